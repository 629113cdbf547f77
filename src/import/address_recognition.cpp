/*
 * Splits a free-text address into locality, locality type and code, street type, street, house and
 * flat. recognize runs a fixed pipeline: it drops a leading district, turns Latin look-alikes into
 * Cyrillic and applies the table's text rules ('T'). It then splits the text into tokens, cuts
 * house and flat from the end, takes the street type and the locality in front of it, or looks the
 * locality up in the OKATO directory, and applies stage '1' and '2' rules. cleanUp runs stages
 * 'C', 'A' and 'B' with fixed rewrites in between. Rules come from ADR_RULES in ORD, ID order and
 * are applied in that order.
 */
#include "import/address_recognition.h"
#include "db/database.h"
#include "db/query.h"
#include "util/text.h"
#include <QRegularExpression>

namespace kvp::import {

namespace {

bool isCyrillic(QChar c)
{
    const char16_t u = c.unicode();
    // The basic Cyrillic capitals and small letters, plus Ё and ё.
    return (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451;
}

bool isTokenChar(QChar c)
{
    // A token is a run of Cyrillic letters, digits, '-', '/' or '\'. Latin letters, spaces and
    // punctuation split tokens and are dropped.
    return isCyrillic(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
           c == QLatin1Char('/') || c == QLatin1Char('\\');
}

bool startsWithDigit(const QString& s) { return !s.isEmpty() && s[0].isDigit(); }

// The first character upper case, every other Cyrillic letter lower case.
QString capitalToken(const QString& t)
{
    // A non-Cyrillic character after the first keeps its case, so "УЛИЦА" becomes "Улица" and "5а"
    // stays "5а".
    QString r = t;
    for (qsizetype i = 0; i < r.size(); ++i)
        if (i == 0)
            r[i] = r[i].toUpper();
        else if (isCyrillic(r[i]))
            r[i] = r[i].toLower();
    return r;
}

QString lowerFirst(const QString& s)
{
    if (s.isEmpty())
        return s;
    QString r = s;
    r[0] = r[0].toLower();
    return r;
}

// For example, "ул. Ленина, 5 а" gives "Ул", "Ленина", "5", "А"; step 4 of recognize later glues
// "5" and "А".
QStringList tokens(const QString& text)
{
    QStringList out;
    QString cur;
    for (QChar c : text) {
        if (isTokenChar(c)) {
            cur += c;
        } else if (!cur.isEmpty()) {
            out << capitalToken(cur);
            cur.clear();
        }
    }
    if (!cur.isEmpty())
        out << capitalToken(cur);
    return out;
}

// src replaced by dst wherever no digit stands right before or after it.
QString replaceApartFromDigits(const QString& text, const QString& src, const QString& dst)
{
    // An empty src returns the text unchanged; without this check indexOf would keep matching at
    // the same place.
    if (src.isEmpty())
        return text;
    QString r;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype at = text.indexOf(src, i);
        if (at < 0)
            break;
        const qsizetype end = at + src.size();
        const bool digitBefore = at > 0 && text[at - 1].isDigit();
        const bool digitAfter = end < text.size() && text[end].isDigit();
        // A match next to a digit is copied through its first character, and the search resumes
        // one character later, so an overlapping match is still tried. For example, "К" in "5К" is
        // kept.
        if (digitBefore || digitAfter) {
            r += text.mid(i, at + 1 - i);
            i = at + 1;
            continue;
        }
        r += text.mid(i, at - i) + dst;
        i = end;
    }
    r += text.mid(i);
    return r;
}

// Step 4 of recognize removes these words from anywhere except the last position.
const QStringList& markers()
{
    static const QStringList m{QStringLiteral("Д"),      QStringLiteral("Кв"),   QStringLiteral("К"),
                               QStringLiteral("Ком"),    QStringLiteral("Офис"), QStringLiteral("Оф"),
                               QStringLiteral("Корп"),   QStringLiteral("Место"), QStringLiteral("Дом"),
                               QStringLiteral("Корпус"), QStringLiteral("С"),    QStringLiteral("П"),
                               QStringLiteral("Х")};
    return m;
}

// Letters that step 4 glues onto a preceding number, e.g. "12" followed by "А" gives "12А".
const QStringList& houseLetters()
{
    static const QStringList l{QStringLiteral("А"), QStringLiteral("Аа"), QStringLiteral("Б"),
                               QStringLiteral("В"), QStringLiteral("Г"),  QStringLiteral("Д")};
    return l;
}

bool isStreetTypeWord(const QString& t, int position)
{
    static const QStringList words{QStringLiteral("Ул"),  QStringLiteral("Проезд"),   QStringLiteral("Пр-зд"),
                                   QStringLiteral("Пр-т"), QStringLiteral("Пер"),     QStringLiteral("Переулок"),
                                   QStringLiteral("Пр-кт"), QStringLiteral("Пр-к"),   QStringLiteral("Пер-к")};
    // "П" counts as a street type only after the first token.
    return words.contains(t) || (t == QStringLiteral("П") && position > 0);
}

QString normalStreetType(const QString& lowered)
{
    // Variant spellings become one form: "пр-т" and "пр-к" become "пр-кт"; "п", "пер-к" and
    // "переулок" become "пер"; "пр-зд" becomes "проезд".
    if (lowered == QStringLiteral("пр-т") || lowered == QStringLiteral("пр-к"))
        return QStringLiteral("пр-кт");
    if (lowered == QStringLiteral("п") || lowered == QStringLiteral("пер-к") || lowered == QStringLiteral("переулок"))
        return QStringLiteral("пер");
    if (lowered == QStringLiteral("пр-зд"))
        return QStringLiteral("проезд");
    return lowered;
}

// The street type a last word stands for, empty when it is none.
QString lastWordType(const QString& t, int position)
{
    // Used only for the last token. "Городок" is known here but not in isStreetTypeWord, and
    // "Пр-т" here is not.
    static const QHash<QString, QString> map{
        {QStringLiteral("Ул"), QStringLiteral("ул")},        {QStringLiteral("Проезд"), QStringLiteral("проезд")},
        {QStringLiteral("Пр-кт"), QStringLiteral("пр-кт")},  {QStringLiteral("Пр-зд"), QStringLiteral("проезд")},
        {QStringLiteral("Переулок"), QStringLiteral("пер")}, {QStringLiteral("Пер"), QStringLiteral("пер")},
        {QStringLiteral("Городок"), QStringLiteral("городок")}};
    if (t == QStringLiteral("П"))
        return position > 0 ? QStringLiteral("пер") : QString();
    return map.value(t);
}

bool conditionsHold(const AddressRule& r, const RecognizedAddress& a)
{
    // An empty condition matches anything; every non-empty condition must equal the address's
    // field.
    return (r.ifType.isEmpty() || r.ifType == a.streetType) && (r.ifLocality.isEmpty() || r.ifLocality == a.locality) &&
           (r.ifLocalityType.isEmpty() || r.ifLocalityType == a.localityType);
}

} // namespace

QString RecognizedAddress::joined() const
{
    // Fields are joined by '|' in a fixed order, and empty fields leave adjacent separators.
    return QStringList{locality, localityType, localityCode, streetType, street, altStreet, house, flat}.join(
        QLatin1Char('|'));
}

AddressRules AddressRules::load(Transaction& tr, const QString& defokato)
{
    // Rows with an empty DEFOKATO apply to every region, the others only to the given one. ORD, ID
    // order is the application order.
    AddressRules rules;
    Query q(tr, QStringLiteral(
                    "select stage, kind, src, dst, if_tip, if_loc, if_loc_tip, set_tip, set_loc, set_loc_tip,"
                    " set_loc_code, set_dom from adr_rules where defokato = '' or defokato = :defokato"
                    " order by ord, id"));
    q.setParam(QStringLiteral("defokato"), defokato.trimmed());
    for (q.open(); !q.eof(); q.next()) {
        AddressRule r;
        // Only the first character of STAGE and KIND is kept. An empty column gives a null
        // character, which matches no stage that the code applies and falls to the default kind.
        r.stage = q.text(0).isEmpty() ? QChar() : q.text(0)[0];
        r.kind = q.text(1).isEmpty() ? QChar() : q.text(1)[0];
        r.src = q.text(2);
        r.dst = q.text(3);
        r.ifType = q.text(4);
        r.ifLocality = q.text(5);
        r.ifLocalityType = q.text(6);
        r.setType = q.text(7);
        r.setLocality = q.text(8);
        r.setLocalityType = q.text(9);
        r.setLocalityCode = q.text(10);
        r.setHouse = q.text(11);
        rules.add(r);
    }
    q.close();
    return rules;
}

QString AddressRules::applyToText(const QString& text) const
{
    QString s = text;
    for (const AddressRule& r : rules_) {
        // Only stage 'T' rules apply here, each to the output of the previous one. Kind 'D' skips
        // matches that touch a digit.
        if (r.stage != QLatin1Char('T') || r.src.isEmpty())
            continue;
        if (r.kind == QLatin1Char('D'))
            s = replaceApartFromDigits(s, r.src, r.dst);
        else
            s.replace(r.src, r.dst);
    }
    return s;
}

void AddressRules::apply(QChar stage, RecognizedAddress& a) const
{
    static const QRegularExpression digitBlank(QStringLiteral("^(\\d) "));
    // Each rule sees the address as changed by earlier rules, so one rule's set fields can satisfy
    // the conditions of later rules.
    for (const AddressRule& r : rules_) {
        if (r.stage != stage || !conditionsHold(r, a))
            continue;
        bool hit = false;
        switch (r.kind.unicode()) {
        case 'R':
            if (!r.src.isEmpty() && a.street.contains(r.src)) {
                a.street.replace(r.src, r.dst);
                hit = true;
            }
            break;
        case 'W':
            if (a.street == r.src) {
                a.street = r.dst;
                hit = true;
            }
            break;
        case 'C':
            if (!r.src.isEmpty() && a.street.contains(r.src)) {
                a.street = a.street.remove(r.src).trimmed();
                hit = true;
            }
            break;
        case 'H':
            // The street is replaced whole, and an existing house moves in front of the flat. For
            // example, house "5" with flat "3" gives flat "5 3", and the house becomes SET_DOM.
            if (a.street == r.src) {
                a.street = r.dst;
                if (!a.house.isEmpty())
                    a.flat = a.flat.isEmpty() ? a.house : a.house + QLatin1Char(' ') + a.flat;
                a.house = r.setHouse;
                hit = true;
            }
            break;
        case 'M':
            // The whole street text is really a locality: it becomes DST, and the street, its type
            // and the alternative street are cleared.
            if (a.street == r.src) {
                a.locality = r.dst;
                a.street.clear();
                a.streetType.clear();
                a.altStreet.clear();
                hit = true;
            }
            break;
        case 'L':
            if (a.locality == r.src) {
                // An empty DST keeps the locality but still counts as a hit, so the set fields
                // still apply.
                if (!r.dst.isEmpty())
                    a.locality = r.dst;
                hit = true;
            }
            break;
        case 'O':
            // Only a single digit followed by a space matches. "3 Линия" of type "линия" becomes
            // "3-я Линия"; "12 …" does not match.
            if (digitBlank.match(a.street).hasMatch()) {
                const bool feminine = a.streetType == QStringLiteral("ул") || a.streetType == QStringLiteral("линия");
                a.street.insert(1, feminine ? QStringLiteral("-я") : QStringLiteral("-й"));
                hit = true;
            }
            break;
        default:
            break;
        }
        // The set fields apply only when the rule's own test matched.
        if (!hit)
            continue;
        if (!r.setType.isEmpty())
            a.streetType = r.setType;
        if (!r.setLocality.isEmpty())
            a.locality = r.setLocality;
        if (!r.setLocalityType.isEmpty())
            a.localityType = r.setLocalityType;
        if (!r.setLocalityCode.isEmpty())
            a.localityCode = r.setLocalityCode;
    }
}

LocalityDirectory LocalityDirectory::load(Transaction& tr)
{
    LocalityDirectory d;
    // Keeps only codes whose characters 12–13 are "00" and reads them in code order.
    Query q(tr, QStringLiteral("select name, code, socr from okato2 where substring(code from 12 for 2) = '00'"
                               " order by code"));
    for (q.open(); !q.eof(); q.next())
        d.add(q.text(0), q.text(1), q.text(2));
    q.close();
    return d;
}

const LocalityDirectory::Entry* LocalityDirectory::find(const QString& name, const QString& prefix) const
{
    const auto it = byName_.constFind(name);
    if (it == byName_.constEnd())
        return nullptr;
    // The first entry of that name whose code begins with `prefix`; an empty prefix accepts any
    // code.
    for (const Entry& e : *it)
        if (e.code.startsWith(prefix))
            return &e;
    return nullptr;
}

AddressRecognizer::AddressRecognizer(QString defokato, const AddressRules& rules, const LocalityDirectory& localities)
    : defokato_(defokato.trimmed()), rules_(rules), localities_(localities)
{
}

QString AddressRecognizer::cyrillicLookalikes(const QString& text)
{
    static const QString latin = QStringLiteral("aceopxyABCEHKMOPTX");
    static const QString cyrillic = QStringLiteral("асеорхуАВСЕНКМОРТХ");
    QString r = text;
    qsizetype i = 0;
    while (i < r.size()) {
        if (!r[i].isLetter()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        bool cyr = false;
        while (end < r.size() && r[end].isLetter()) {
            cyr = cyr || isCyrillic(r[end]);
            ++end;
        }
        // Only a letter run holding at least one Cyrillic letter is converted, so an all-Latin
        // word stays Latin. A word with Latin "p" and "o" among Cyrillic letters becomes wholly
        // Cyrillic.
        if (cyr)
            for (qsizetype k = i; k < end; ++k)
                if (const qsizetype at = latin.indexOf(r[k]); at >= 0)
                    r[k] = cyrillic[at];
        i = end;
    }
    return r;
}

RecognizedAddress AddressRecognizer::recognize(const QString& input) const
{
    RecognizedAddress a;
    QString text = input;
    // 1. a district named in front: only what follows it
    static const QString district = QStringLiteral("Александровский р-н,");
    // Everything up to and including the district prefix is discarded.
    if (const qsizetype at = text.indexOf(district); at >= 0)
        text = text.mid(at + district.size());
    // 2. look-alike Latin letters, then the generic replacements
    text = rules_.applyToText(cyrillicLookalikes(text));

    // 3. words
    QStringList t = tokens(text);

    // 4. markers, "Пр", house letters
    bool typeFound = false;
    for (int i = 0; i < t.size();) {
        // A removed token leaves i unchanged, so the token that moves into its place is checked
        // too.
        if (markers().contains(t[i]) && i != t.size() - 1) {
            t.removeAt(i);
            continue;
        }
        if (t[i] == QStringLiteral("Пр")) {
            t.removeAt(i);
            a.streetType = QStringLiteral("проезд");
            typeFound = true;
            continue;
        }
        // A token glued with a house letter is not checked again.
        if (startsWithDigit(t[i]) && i + 1 < t.size() && houseLetters().contains(t[i + 1])) {
            t[i] += t[i + 1];
            t.removeAt(i + 1);
        }
        ++i;
    }

    // 5. house and flat
    int found = -1;
    // The last token that starts with a digit, never index 0, so a leading number is never a
    // house.
    for (int i = int(t.size()) - 1; i >= 1; --i)
        if (startsWithDigit(t[i])) {
            found = i;
            break;
        }
    // A number at index 1 counts only when there are at most three tokens. For
    // ["Ленина","12","5"], found=2 and "12" is numeric, so the house is "12", the flat is "5" and
    // t becomes ["Ленина"]. The flat joins every token from found on without separators. Without a
    // numeric neighbour, tokens after the house are dropped.
    if (found >= 2 || (found == 1 && t.size() <= 3)) {
        int cut = found;
        if (startsWithDigit(t[found - 1])) {
            cut = found - 1;
            a.house = t[cut];
            a.flat = t.mid(found).join(QString());
        } else {
            a.house = t[found];
        }
        t = t.mid(0, cut);
    }

    // 6. a district between the first and the last word
    for (int i = 1; i + 1 < t.size(); ++i)
        if (t[i] == QStringLiteral("Район") || t[i] == QStringLiteral("Р-н") || t[i] == QStringLiteral("Рон")) {
            // Removes the district word and the name in front of it; only the first interior match
            // is removed.
            t.removeAt(i);
            t.removeAt(i - 1);
            break;
        }

    // 7. street type and the locality in front of it
    int typeAt = -1;
    for (int i = 0; i < t.size(); ++i)
        if (isStreetTypeWord(t[i], i)) {
            typeAt = i;
            break;
        }
    // The type word must not be last, so a street name can follow it.
    if (typeAt >= 0 && typeAt < t.size() - 1) {
        a.streetType = normalStreetType(lowerFirst(t[typeAt]));
        typeFound = true;
        // A number just before the type is swapped behind it, so it joins the street side and
        // later becomes the ordinal.
        if (typeAt > 0 && startsWithDigit(t[typeAt - 1])) {
            t.swapItemsAt(typeAt - 1, typeAt);
            --typeAt;
        }
        QStringList name;
        for (int i = 0; i < typeAt; ++i) {
            if (t[i] == QStringLiteral("Пензенская") || t[i] == QStringLiteral("Обл"))
                continue;
            // A token shorter than three characters becomes the locality type, and the last such
            // token wins. Longer tokens build the locality name.
            if (t[i].size() < 3)
                a.localityType = t[i];
            else
                name << t[i];
        }
        a.locality = name.join(QLatin1Char(' '));
        t = t.mid(typeAt + 1);
    } else if (!t.isEmpty() && !lastWordType(t.last(), int(t.size()) - 1).isEmpty()) {
        a.streetType = lastWordType(t.last(), int(t.size()) - 1);
        typeFound = true;
        t.removeLast();
        if (t.size() >= 2 && t[1] == QStringLiteral("Обл"))
            t = t.mid(2);
        else if (t.size() >= 2 && t[1] == QStringLiteral("Г"))
            t.swapItemsAt(0, 1);
        if (!t.isEmpty()) {
            if (t[0].size() < 3) {
                a.localityType = t[0];
                if (t.size() > 1)
                    a.locality = t[1];
                t = t.mid(2);
            } else {
                a.locality = t[0];
                t = t.mid(1);
            }
        }
    }

    // 8.
    a.locality = a.locality.trimmed();
    // For example, "Г" becomes "г".
    a.localityType = lowerFirst(a.localityType);

    // 9. the locality from the directory
    if (a.streetType.isEmpty() && a.locality.isEmpty() && t.size() >= 2) {
        const QString region = defokato_.left(2);
        const LocalityDirectory::Entry* e = nullptr;
        QString name;
        int used = 0;
        if ((e = localities_.find(t[0], region))) {
            name = t[0];
            used = 1;
        } else if (t.size() > 2 || a.house.isEmpty()) {
            name = t[0] + QLatin1Char(' ') + t[1];
            if ((e = localities_.find(name, QString())))
                used = 2;
        }
        if (e && e->type == QStringLiteral("р-н")) {
            // the locality inside the district: districts share their first five digits with it
            const QString inside = e->code.left(5);
            const LocalityDirectory::Entry* f = nullptr;
            if (used < t.size() && (f = localities_.find(t[used], inside))) {
                name = t[used];
                used += 1;
            } else if (used + 1 < t.size() && (f = localities_.find(t[used] + QLatin1Char(' ') + t[used + 1], inside))) {
                name = t[used] + QLatin1Char(' ') + t[used + 1];
                used += 2;
            }
            if (f)
                e = f;
        }
        // The second token alone within the region is tried last; used=2 also discards the first
        // token.
        if (!e && (e = localities_.find(t[1], region))) {
            name = t[1];
            used = 2;
        }
        if (e) {
            a.locality = name;
            a.localityType = e->type;
            a.localityCode = e->code;
            t = t.mid(used);
        }
    }

    // 10. street name and the ordinal kept aside
    QString ordinal;
    QStringList street;
    for (QString tok : t) {
        // A token starting with 1–9 that does not end in "о" is an ordinal, and the last such
        // token wins. "-ий", "-ый" and "-ой" become "-й", e.g. "2-ой" becomes "2-й". A token
        // starting with 0 stays in the street.
        if (!tok.isEmpty() && tok[0] >= QLatin1Char('1') && tok[0] <= QLatin1Char('9') &&
            !tok.endsWith(QStringLiteral("о"))) {
            for (const QString& end : {QStringLiteral("-ий"), QStringLiteral("-ый"), QStringLiteral("-ой")})
                if (tok.endsWith(end)) {
                    tok.chop(end.size());
                    tok += QStringLiteral("-й");
                }
            ordinal = tok;
        } else {
            street << tok;
        }
    }
    a.street = street.join(QLatin1Char(' '));
    // Set when a type was found but neither a street name nor an ordinal remains.
    a.streetMissing = typeFound && a.street.trimmed().isEmpty() && ordinal.isEmpty();

    // 11.
    rules_.apply(QLatin1Char('1'), a);
    // 12.
    if (!ordinal.isEmpty()) {
        // For example, "Садовый" with "3-й" gives street "Садовый 3-й" and alternative "3-й
        // Садовый".
        a.altStreet = (ordinal + QLatin1Char(' ') + a.street).trimmed();
        a.street = a.street + QLatin1Char(' ') + ordinal;
    }
    a.street = a.street.trimmed();
    if (a.streetType.isEmpty())
        a.streetType = QStringLiteral("ул");
    // 13.
    rules_.apply(QLatin1Char('2'), a);
    a.streetType = a.streetType.trimmed();
    a.house = a.house.toUpper();
    return a;
}

// Cuts the street at '/', except for one named street. It runs stage 'C', removes "Ул." and "Пер."
// forms from the street and "Г." from the locality, then runs stage 'A', adds an ordinal ending,
// then runs stage 'B'.
void AddressRecognizer::cleanUp(RecognizedAddress& a) const
{
    a.house = a.house.trimmed();
    a.flat = a.flat.trimmed();
    // A flat of "0" is treated as no flat.
    if (a.flat == QStringLiteral("0"))
        a.flat.clear();
    if (!a.street.isEmpty()) {
        if (a.street.contains(QLatin1Char('/')) && a.street != QStringLiteral("п/л Салют"))
            a.street = a.street.left(a.street.indexOf(QLatin1Char('/')));
        rules_.apply(QLatin1Char('C'), a);
        // The form with a trailing space is removed first; a remaining "Ул." without a space is
        // handled next.
        if (a.street.contains(QStringLiteral("Ул. "))) {
            a.street.remove(QStringLiteral("Ул. "));
            a.streetType = QStringLiteral("ул");
        }
        if (a.street.contains(QStringLiteral("Ул."))) {
            a.street = util::capitalize(a.street.remove(QStringLiteral("Ул."))).trimmed();
            a.streetType = QStringLiteral("ул");
        }
        if (a.street.contains(QStringLiteral("Пер."))) {
            a.street = a.street.remove(QStringLiteral("Пер.")).trimmed();
            a.streetType = QStringLiteral("пер");
        }
        if (a.locality.contains(QStringLiteral("Г.")))
            a.locality = a.locality.remove(QStringLiteral("Г.")).trimmed();
        rules_.apply(QLatin1Char('A'), a);
        if (a.streetType == QStringLiteral("ул."))
            a.streetType = QStringLiteral("ул");
        else if (a.streetType == QStringLiteral("пер."))
            a.streetType = QStringLiteral("пер");
        a.street = a.street.trimmed();
        // A street ending in a digit gets an ordinal ending, except for type "тер" and one named
        // street. For example, "Парковая-3" of type "ул" becomes "Парковая 3-я".
        if (!a.street.isEmpty() && a.street.back().isDigit() && a.streetType != QStringLiteral("тер") &&
            a.street != QStringLiteral("Кан 2")) {
            if (a.street.size() >= 2 && a.street[a.street.size() - 2] == QLatin1Char('-'))
                a.street[a.street.size() - 2] = QLatin1Char(' ');
            const bool feminine = a.streetType == QStringLiteral("ул") || a.streetType == QStringLiteral("линия");
            a.street += feminine ? QStringLiteral("-я") : QStringLiteral("-й");
        }
    }
    rules_.apply(QLatin1Char('B'), a);
    a.house = a.house.toUpper();
}

} // namespace kvp::import
