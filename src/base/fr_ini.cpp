/*
 * Parses fr.ini lines into WorkingState. For every line, each key of kKeys is looked for with
 * findKey: text values go to setText, numbers and flags go to setNumber once numberOf has
 * extracted them, and "pinpad=sbrf" anywhere in the line turns the pinpad on. One line can match
 * several keys, and each match is applied. The "driver=" value is kept across lines and converted
 * by driverCode at the end of each line. read decodes the file and writes the lines that apply
 * rejects to the log.
 */
#include "base/fr_ini.h"
#include "base/working_state.h"
#include "util/codepage.h"
#include "util/log.h"
#include <QFile>
#include <algorithm>
#include "base/namespaces.h"

namespace kvp::base {

namespace {

// Text keys take the trimmed rest of the line, Number and Flag keys both go through numberOf, and
// WholeLine keys only need to be present.
enum class Kind { Text, Number, Flag, WholeLine };

struct Key {
    const char* text;
    Kind kind;
};

// Every key the file knows; "com1=" .. "com6=" name the device behind each serial port.
constexpr Key kKeys[] = {
    {"driver=", Kind::Text},        {"check_width", Kind::Number}, {"prndelay", Kind::Number},
    {"cut_shft", Kind::Number},     {"altfeed", Kind::Flag},       {"pinpad=sbrf", Kind::WholeLine},
    {"prnname=", Kind::Text},       {"port=", Kind::Text},         {"speed=", Kind::Text},
    {"pswd=", Kind::Text},          {"pswd2=", Kind::Text},        {"serv=", Kind::Text},
    {"podr=", Kind::Text},          {"timeout=", Kind::Number},    {"dbuser=", Kind::Text},
    {"dbpass=", Kind::Text},        {"line_int=", Kind::Number},   {"runoneprc=", Kind::Flag},
    {"font_size=", Kind::Number},   {"lptport=", Kind::Text},      {"prim_hcopy=", Kind::Number},
    {"prim_loffs=", Kind::Number},  {"atol_tax_type=", Kind::Number},
    {"com1=", Kind::Text},          {"com2=", Kind::Text},         {"com3=", Kind::Text},
    {"com4=", Kind::Text},          {"com5=", Kind::Text},         {"com6=", Kind::Text},
    {"sitekey=", Kind::Text},
};

// Position of the key in the line, -1 when it occurs only inside a longer key (or not at all).
int findKey(const QString& line, const QString& key)
{
    // Example: key "port=" is found at 3 in "lptport=COM1". "lptport=" holds "port=" at 3, so the
    // text from position 0 is compared with "lptport=" and matches. The search then goes on from
    // 4, finds nothing and returns -1.
    for (int from = 0;;) {
        const int p = line.indexOf(key, from);
        if (p < 0)
            return -1;
        bool shadowed = false;
        for (const Key& other : kKeys) {
            const QString o = QString::fromLatin1(other.text);
            // Only longer keys can hide this one, so equal and shorter keys are skipped.
            if (o == key || o.size() <= key.size())
                continue;
            const int inner = o.indexOf(key);
            if (inner >= 0 && p - inner >= 0 && line.mid(p - inner, o.size()) == o) {
                shadowed = true;
                break;
            }
        }
        if (!shadowed)
            return p;
        from = p + 1;
    }
}

void setText(WorkingState& ws, const QString& key, const QString& v)
{
    // apply keeps the "driver=" value itself and never passes it here.
    if (key == QLatin1String("driver="))
        return; // handled after every line
    // A "serv=" line also sets online to true, whatever its value, even an empty one.
    if (key == QLatin1String("prnname=")) ws.prnname = v;
    else if (key == QLatin1String("port=")) ws.fr_port = v;
    else if (key == QLatin1String("speed=")) ws.fr_speed = v;
    else if (key == QLatin1String("pswd=")) ws.fr_password = v;
    else if (key == QLatin1String("pswd2=")) ws.fr_password2 = v;
    else if (key == QLatin1String("serv=")) { ws.central_mode = v; ws.online = true; }
    else if (key == QLatin1String("podr=")) ws.fixed_podr = v;
    else if (key == QLatin1String("sitekey=")) ws.central_site_key = v;
    else if (key == QLatin1String("dbuser=")) ws.dbuser = v;
    else if (key == QLatin1String("dbpass=")) ws.dbpass = v;
    else if (key == QLatin1String("lptport=")) ws.lptport = v;
    else if (key.startsWith(QLatin1String("com"))) ws.com_ports[key.mid(3, 1).toInt()] = v;
}

// altfeed and runoneprc= become true only for exactly 1; any other number sets them false.
void setNumber(WorkingState& ws, const QString& key, int v)
{
    if (key == QLatin1String("check_width")) ws.check_width = v;
    else if (key == QLatin1String("prndelay")) ws.prndelay = v;
    else if (key == QLatin1String("cut_shft")) ws.cut_shft = v;
    else if (key == QLatin1String("altfeed")) ws.altfeed = v == 1;
    else if (key == QLatin1String("timeout=")) ws.exchange_timeout = v;
    else if (key == QLatin1String("line_int=")) ws.line_int = v;
    else if (key == QLatin1String("runoneprc=")) ws.runoneprc = v == 1;
    else if (key == QLatin1String("font_size=")) ws.font_size = v;
    else if (key == QLatin1String("prim_hcopy=")) ws.prim_hcopy = v;
    else if (key == QLatin1String("prim_loffs=")) ws.prim_loffs = v;
    else if (key == QLatin1String("atol_tax_type=")) ws.atol_tax_type = v;
}

} // namespace

// The returned numbers follow the FrDriver values 1 to 6. "prim" is not in the list, so a
// "driver=prim" line gives -1 and leaves the current driver as it is.
int FrIni::driverCode(const QString& name)
{
    static const char* const names[] = {"atol", "shtrih", "primnf", "winprn", "shtrihf", "atolf"};
    for (int i = 0; i < 6; ++i)
        if (name == QLatin1String(names[i]))
            return i + 1;
    return -1;
}

// Example: "check_width=42" is read from index 6, "width=42", which collects 42. Digits anywhere
// after index 6 count, so "prndelay=5 10" gives 510.
bool FrIni::numberOf(const QString& line, int* value)
{
    QString digits;
    for (int i = 6; i < line.size(); ++i)
        if (line[i].isDigit() || line[i] == QLatin1Char('%'))
            digits += line[i];
    bool ok = false;
    const int v = digits.toInt(&ok);
    if (ok && value)
        *value = v;
    return ok;
}

QStringList FrIni::apply(const QStringList& lines, WorkingState& ws)
{
    QStringList bad;
    QString driver;
    // line is a copy, so the trailing CR and LF are removed without touching the caller's list;
    // this strips the CR that CRLF files keep after the split on LF.
    for (QString line : lines) {
        while (line.endsWith(QLatin1Char('\r')) || line.endsWith(QLatin1Char('\n')))
            line.chop(1);
        for (const Key& k : kKeys) {
            const QString key = QString::fromLatin1(k.text);
            const int p = findKey(line, key);
            if (p < 0)
                continue;
            switch (k.kind) {
            case Kind::Text: {
                const QString v = line.mid(p + key.size()).trimmed();
                if (key == QLatin1String("driver="))
                    driver = v;
                else
                    setText(ws, key, v);
                break;
            }
            case Kind::Number:
            case Kind::Flag: {
                int v = 0;
                if (key == QLatin1String("timeout=")) {
                    // the server time-out: a whole number of seconds from 1 to 300; 0, a negative or no
                    // number would wait for ever and leaves 30, more than 300 is cut to 300
                    bool ok = false;
                    v = line.mid(p + key.size()).trimmed().toInt(&ok);
                    // Example: "timeout=500" sets 300 and "timeout=0" sets 30, and both lines are
                    // returned as bad.
                    ws.exchange_timeout = !ok || v <= 0 ? kDefaultTimeout : std::min(v, kMaxTimeout);
                    if (!ok || v <= 0 || v > kMaxTimeout)
                        bad << line;
                } else if (numberOf(line, &v)) {
                    setNumber(ws, key, v);
                } else {
                    bad << line;
                }
                break;
            }
            // The whole text "pinpad=sbrf" must appear in the line; nothing after it is read.
            case Kind::WholeLine:
                ws.pinpad = true;
                break;
            }
        }
        // This runs after every line, so a known driver name sets fr_driver at once. An empty or
        // unknown value gives -1 and leaves fr_driver unchanged.
        const int code = driverCode(driver);
        if (code >= 0)
            ws.fr_driver = code;
    }
    return bad;
}

// A missing or unopenable file returns false and leaves ws untouched; otherwise the result is true
// even when lines were rejected.
bool FrIni::read(const QString& path, WorkingState& ws, Log* log)
{
    QFile f(path);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    const QString text = cp1251::decode_settings(f.readAll());
    const QStringList bad = apply(text.split(QLatin1Char('\n')), ws);
    if (log)
        for (const QString& line : bad) {
            // Rejected lines are sorted again with findKey. Those holding "timeout=" get the range
            // message with the value now in force, and all others get the missing-number message.
            if (findKey(line, QStringLiteral("timeout=")) >= 0)
                log->writelog(QStringLiteral("fr.ini: время ожидания сервера должно быть от 1 до 300 секунд, принято ") +
                              QString::number(ws.exchange_timeout) + QStringLiteral(" с: ") + line);
            else
                log->writelog(QStringLiteral("fr.ini: в строке нет числа, оставлено значение по умолчанию: ") + line);
        }
    return true;
}

} // namespace kvp::base
