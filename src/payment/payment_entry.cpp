/*
 * Runs the payment entry screen for one client visit. It finds the client by name, address,
 * barcode, account number or phone, lists the client's debts, collects the payments stored during
 * the visit, and then confirms or cancels them. Searches, debt deletions and the visit's payments
 * run in the entry transaction, which stays open until confirm() commits it or
 * back()/cancelVisit() roll it back. New clients and screening marks go through the main
 * transaction and are committed at once. The fields cur_clnt_id, cur_adr_id, debts, pending and
 * pending_total are shared by every step and cleared together by reset().
 */
#include "payment/payment_entry.h"
#include "base/working_state.h"
#include "card/pinpad_operations.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "exchange/central_exchange.h"
#include "fiscal/fiscal_printer.h"
#include "fiscal/fiscal_reconciliation.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/unprinted_receipts.h"
#include "import/client_lookup.h"
#include "import/error_line.h"
#include "payment/barcode_account_search.h"
#include "payment/central_barcode_lookup.h"
#include "payment/payment_storing.h"
#include "util/log.h"
#include "util/text.h"
#include "util/user_dialogs.h"
#include <algorithm>
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {

// Turns a UTF-8 literal into a QString; every Cyrillic text of the screen goes through it.
QString S(const char* s) { return QString::fromUtf8(s); }

// The barcode search's central lookup through the exchange.
class ExchangeBarcodeLookup : public CentralBarcodeLookup {
public:
    // Keeps only a reference, so the exchange must outlive the lookup; proceed() creates the
    // lookup and drops it within one barcode search.
    explicit ExchangeBarcodeLookup(exchange::CentralExchange& c) : c_(c) {}
    bool sbybc(const QString& barcode) override { return c_.sbybc(barcode); }

private:
    exchange::CentralExchange& c_;
};

// Treats CRLF and LF alike, so a slip stored with CRLF line ends gives lines without a trailing
// '\r'; e.g. "a\r\nb\n" gives "a", "b" and a final empty line.
QStringList textLines(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return t.split(QLatin1Char('\n'));
}

} // namespace

PaymentEntry::PaymentEntry(Database& db, DbUtils& utils, WorkingState& ws, Log& log, UserDialogs& dialogs)
    : db_(db), utils_(utils), ws_(ws), log_(log), dialogs_(dialogs)
{
}

PaymentEntry::~PaymentEntry() = default;

// The service text goes through align() with width 32 before a blank and the amount, so the
// amounts of all debt lines share one column.
QString PaymentEntry::lineText(const QString& prim, Money amount)
{
    return align(prim, 32, 0) + QLatin1Char(' ') + amount.toString();
}

QString PaymentEntry::totalText() const
{
    return S("Сумма: ") + pending_total.toString() + S(" руб.");
}

// Calls f only when an exchange is attached and the working state names a central mode; otherwise
// the search stays local and f is never run.
void PaymentEntry::central(const std::function<void(exchange::CentralExchange&)>& f)
{
    if (central_ && !ws_.central_mode.isEmpty())
        f(*central_);
}

// Reads the operator's shift number from OPERATOR; a missing row or a blank number means no shift,
// and entry does not start. ws_.cur_smena_nom is written even when empty, so a failed open clears
// any earlier shift.
bool PaymentEntry::open()
{
    QString nom;
    try {
        Query q(db_.main(), QStringLiteral("SELECT SMENA_NOM FROM OPERATOR WHERE OPER_NOM=:OPER_NOM;"));
        q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
        q.open();
        if (!q.eof())
            nom = q.text(0).trimmed();
        q.close();
        // Ends the read at once so the main transaction holds nothing between visits.
        db_.main().commit();
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(import::error_line(e));
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    ws_.cur_smena_nom = nom;
    if (nom.isEmpty())
        return false;
    reset();
    return true;
}

// Clears everything of the visit; highlightedDebt -1 means no debt row is highlighted.
void PaymentEntry::reset()
{
    pending_total = Money();
    cur_clnt_id.clear();
    cur_adr_id.clear();
    scanned_barcode.clear();
    scanned_ls_id.clear();
    fio.clear();
    adr.clear();
    ls.clear();
    phone.clear();
    barcode.clear();
    email.clear();
    rasp = false;
    new_client_mode = false;
    confirming = false;
    headerName.clear();
    clientInn.clear();
    employee = false;
    debts.clear();
    pending.clear();
    highlightedDebt = -1;
}

// --- name field

bool PaymentEntry::allDigits(const QString& text)
{
    // Empty text does not count as a number, and only ASCII 0-9 are digits, so proceed() never
    // takes an empty name field for a barcode.
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Filters keys typed into the name field. Digits are allowed only while the field is empty or all
// digits, which is a barcode being typed. A blank is never first and never next to another blank
// at the caret. Backspace (8) and Enter (13) always pass. Any other character must be a Cyrillic
// letter. Example: in "Иванов" with the caret at 6, a blank passes; a second blank at caret 7 is
// refused because text[6] is a blank.
bool PaymentEntry::nameKeyAccepted(const QString& text, int caret, QChar c)
{
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (digit)
        return text.isEmpty() || allDigits(text);
    if (c == QLatin1Char(' ')) {
        if (text.isEmpty())
            return false;
        // The character just before the caret; the next check looks at the one just after it.
        if (caret > 0 && caret <= text.size() && text[caret - 1] == QLatin1Char(' '))
            return false;
        if (caret >= 0 && caret < text.size() && text[caret] == QLatin1Char(' '))
            return false;
        return true;
    }
    if (c == QChar(8) || c == QChar(13))
        return true;
    const ushort u = c.unicode();
    // U+0410..U+044F covers А..я; Ё (U+0401) and ё (U+0451) lie outside that range and are added
    // by hand.
    return (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451;
}

QList<EntryLine> PaymentEntry::nameSuggestions(const QString& prefix)
{
    QList<EntryLine> out;
    const QString name = capitalize(prefix);
    // the first screen of names: a short prefix may match a large part of the table
    Query q(db_.entry(), QStringLiteral("SELECT FIRST 50 FIO,clnt_id FROM IDNTF WHERE FIO STARTING WITH :FIO ORDER BY FIO;"));
    q.setParam(QStringLiteral("FIO"), name);
    for (q.open(); !q.eof(); q.next()) {
        // A first row with an empty name gives an empty list instead of a list that begins with a
        // blank line.
        if (out.isEmpty() && q.text(0).isEmpty())
            break;
        out.append({q.text(0), q.text(1)});
    }
    return out;
}

// The line's key is the client id. The returned note warns only when the client has two or more
// addresses; with one or none it is empty.
QString PaymentEntry::acceptName(const EntryLine& line)
{
    fio = line.text;
    cur_clnt_id = line.key;
    Query q(db_.entry(), QStringLiteral("select count(*) from adr where clnt_id=:clnt_id"));
    q.setParam(QStringLiteral("clnt_id"), cur_clnt_id);
    q.open();
    const qint64 n = q.eof() ? 0 : q.integer(0);
    return n >= 2 ? S("Для данного ФИО найдено адресов: ") + QString::number(n) : QString();
}

// A client id without a chosen address belongs to the name just typed and is dropped. Fewer than 3
// characters, or digits only (a barcode), give no suggestions and leave the address alone.
// Otherwise the client, the address id and the address text are cleared, because a new name search
// starts over.
QList<EntryLine> PaymentEntry::searchName()
{
    if (cur_adr_id.isEmpty())
        cur_clnt_id.clear();
    const QString name = capitalize(fio);
    if (name.size() < 3 || allDigits(name))
        return {};
    cur_clnt_id.clear();
    cur_adr_id.clear();
    adr.clear();
    central([&](exchange::CentralExchange& c) { c.sbynm(name); });
    return nameSuggestions(name);
}

// --- address field

AddressParts PaymentEntry::splitAddress(const QString& text)
{
    // Splits "street house flat". The house starts at the first digit from index 4 on, so digits
    // among the first four characters stay in the street. The house runs to the next blank, and
    // the flat is the first digit run after that blank. Example: "Ленина 12 кв 5" gives street
    // "Ленина", house "12", flat "5". Text of 4 characters or fewer is all street.
    AddressParts p;
    auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    int i = -1;
    if (text.size() > 4) {
        for (int k = 4; k < text.size(); ++k)
            if (isDigit(text[k])) {
                i = k;
                break;
            }
    }
    if (i < 0) {
        p.street = text.trimmed();
        return p;
    }
    p.street = text.left(i).trimmed();
    const int j = text.indexOf(QLatin1Char(' '), i);
    p.house = (j < 0 ? text.mid(i) : text.mid(i, j - i)).trimmed();
    if (j >= 0) {
        for (int k = j + 1; k < text.size(); ++k)
            if (isDigit(text[k])) {
                const int l = text.indexOf(QLatin1Char(' '), k);
                p.flat = (l < 0 ? text.mid(k) : text.mid(k, l - k)).trimmed();
                break;
            }
    }
    return p;
}

QList<EntryLine> PaymentEntry::addressSuggestions(const QString& text)
{
    QList<EntryLine> out;
    const QString t = capitalize(text);
    // Under 3 characters the prefix would match too much, so nothing is listed.
    if (t.size() < 3)
        return out;
    const AddressParts p = splitAddress(t);
    // A short street prefix matches thousands of streets with a million addresses between them, and the
    // list shows the first 50 in street order: the streets are walked in that order through the index on
    // the upper-case name, a growing batch of names at a time, until 50 lines are found.
    Transaction& tr = db_.entry();
    Query names(tr, QStringLiteral("select upper(kl_strt.name) from kl_strt where upper(kl_strt.name) starting with "
                                   "upper(cast(:strt as varchar(40))) order by upper(kl_strt.name)"));
    names.setParam(QStringLiteral("strt"), p.street);
    Query lines(tr, QStringLiteral(
        "select first 50 adr.adr_id, kl_strt.name,adr.dom,adr.kv,idntf.fio  from kl_strt "
        "inner join adr on adr.code=kl_strt.code "
        "inner join idntf on adr.clnt_id=idntf.clnt_id "
        "where upper(kl_strt.name) between :lo and :hi "
        "and upper(adr.dom) containing upper(cast(:dom as varchar(10))) and upper(coalesce(adr.kv, '')) containing "
        "upper(cast(:kv as varchar(10))) "
        "order by upper(kl_strt.name),3,4,5"));
    // Each round covers 4, then 16, then 64 distinct street names and so on, so a narrow prefix
    // takes one query and a broad one only a few rounds.
    int batch = 4;
    names.open();
    while (!names.eof() && out.size() < 50) {
        const QString lo = names.text(0);
        QString hi = lo;
        int distinct = 1;
        // Equal upper-case names that follow each other count as one street. Example with batch 4
        // and names A, A, B, C, D, E: lo is A, hi is D, and the loop breaks with the cursor on E,
        // which becomes the next round's lo.
        for (names.next(); !names.eof(); names.next()) {
            const QString n = names.text(0);
            if (n != hi) {
                if (distinct == batch)
                    break;
                ++distinct;
                hi = n;
            }
        }
        // the cursor stands on the first name of the next batch (or at the end)
        lines.setParam(QStringLiteral("lo"), lo);
        lines.setParam(QStringLiteral("hi"), hi);
        lines.setParam(QStringLiteral("dom"), p.house);
        lines.setParam(QStringLiteral("kv"), p.flat);
        // The range lo..hi is inclusive and ordered by street, house, flat and name, so the rounds
        // add lines in one continuous order; the output stops at 50 inside a round too.
        for (lines.open(); !lines.eof() && out.size() < 50; lines.next())
            out.append({lines.text(1) + QLatin1Char(' ') + lines.text(2) + QLatin1Char(' ') + lines.text(3) + S(" (")
                            + short_fio(lines.text(4)) + QLatin1Char(')'),
                        lines.text(0)});
        lines.close();
        batch *= 4;
    }
    return out;
}

// Fills the address text, the client and the address id from one ADR row; an unknown id leaves all
// three as they were.
void PaymentEntry::acceptAddress(const QString& adrId)
{
    Query q(db_.entry(), QStringLiteral("select (select kl_strt.name from kl_strt where kl_strt.code=adr.code),adr.dom, "
                                        "adr.kv, adr.clnt_id from adr where adr_id=:adrid"));
    q.setParam(QStringLiteral("adrid"), adrId);
    q.open();
    if (q.eof())
        return;
    adr = q.text(0) + QLatin1Char(' ') + q.text(1) + QLatin1Char(' ') + q.text(2);
    cur_clnt_id = q.text(3);
    cur_adr_id = adrId;
}

QList<EntryLine> PaymentEntry::searchAddress()
{
    // Under 3 characters nothing changes; otherwise the chosen client, the name and the address id
    // are dropped before searching.
    const QString t = capitalize(adr);
    if (t.size() < 3)
        return {};
    cur_clnt_id.clear();
    fio.clear();
    cur_adr_id.clear();
    const AddressParts p = splitAddress(t);
    central([&](exchange::CentralExchange& c) { c.sbyadr(p.street, p.house, p.flat); });
    return addressSuggestions(t);
}

// --- "Продолжить ->"

void PaymentEntry::clientWriteFailed(const DbError& e)
{
    // Rolls back the main transaction, logs and tells the cashier; callers go on with their next
    // step.
    db_.main().rollback();
    log_.writelog(import::error_line(e));
    dialogs_.message(S("Не удалось записать данные клиента. ") + e.userText(), QString(), UserDialogs::Icon::Error);
}

QString PaymentEntry::newClient(const QString& name)
{
    // An empty id means the generator failed. The same id is stored as CLNT_ID and EMP_DOC. The
    // commit is on the main transaction, so the client stays even when the visit is rolled back.
    const QString id = utils_.genid(QStringLiteral("clnt_id_gen"));
    if (id.isEmpty()) {
        dialogs_.message(S("Не удалось получить номер нового клиента."), QString(), UserDialogs::Icon::Error);
        return QString();
    }
    try {
        Query q(db_.main(), QStringLiteral("insert into idntf (clnt_id,fio,emp_doc) values (:clnt_id,:fio,:emp_doc)"));
        q.setParam(QStringLiteral("clnt_id"), id);
        q.setParam(QStringLiteral("fio"), name);
        q.setParam(QStringLiteral("emp_doc"), id);
        q.execute();
        log_.writelog(S("Добавление клиента ") + name + S(" под номером ") + id);
        db_.main().commit();
    } catch (const DbError& e) {
        clientWriteFailed(e);
        return QString();
    }
    return id;
}

// Resolves the client in numbered steps, most of them only while no client id is known yet. The
// steps are: barcode in the name field, adding an unknown name, barcode search, forwarding to the
// central exchange, account number, linking an account without a client, phone, debt list, header
// and screening. It returns true only when a client id results; an address alone ends at step 10.
bool PaymentEntry::proceed()
{
    // 1
    scanned_barcode.clear();
    scanned_ls_id.clear();
    // a barcode read into the name field (scanners may add a blank) is a barcode, not a name
    if (allDigits(fio.trimmed()) && barcode.isEmpty()) {
        barcode = fio.trimmed();
        fio.clear();
    }
    fio = capitalize(fio);
    try {
        // 2
        if (!fio.isEmpty() && cur_clnt_id.isEmpty()) {
            // The name counts as unknown only when no suggestion was accepted. A declined or
            // failed add leaves the client empty, and later steps may still find one.
            if (dialogs_.askYesNo(S("Клиент ") + fio + S(" не найден, добавить?"))) {
                const QString id = newClient(fio);
                if (!id.isEmpty())
                    cur_clnt_id = id;
            }
        }
        // 3
        if (!barcode.isEmpty() && cur_clnt_id.isEmpty()) {
            // The lookup exists only in central mode; otherwise the search gets a null lookup.
            std::unique_ptr<ExchangeBarcodeLookup> lookup;
            if (central_ && !ws_.central_mode.isEmpty())
                lookup = std::make_unique<ExchangeBarcodeLookup>(*central_);
            BarcodeAccountSearch search(db_.entry(), lookup.get(), &log_);
            scanned_barcode = barcode;
            const BarcodeSearchResult r = search.search(barcode);
            // An exact match gives the client, or its address when the row has no client. An
            // account match only fills the account number for step 5 and drops the barcode.
            if (r.exactMatch) {
                cur_clnt_id = r.clntId;
                if (cur_clnt_id.isEmpty())
                    cur_adr_id = r.adrId;
                scanned_ls_id = r.lsId;
            } else if (r.accountMatch) {
                ls = r.account;
                barcode.clear();
                scanned_ls_id = r.lsId;
            }
        }
        // 4
        if (!ls.isEmpty() || !phone.isEmpty())
            central([&](exchange::CentralExchange& c) { c.sbyls(ls, phone); });
        // 5
        QString lastLsId;
        if (!ls.isEmpty()) {
            struct Row {
                QString clnt, adrId, lsId, text;
            };
            QList<Row> rows;
            // One row per client and address sharing the account number, each with its smallest
            // LS_ID; nameless rows sort last.
            Query q(db_.entry(), QStringLiteral(
                "select ls.clnt_id,ls.adr_id,min (ls.ls_id),idntf.fio,adr.adr_txt from ls "
                "left join idntf on ls.clnt_id=idntf.clnt_id "
                "left join adr on ls.adr_id=adr.adr_id "
                "where ls.nom_ab =:ls "
                "group by 1,2,4,5 order by idntf.fio collate PXW_CYRL nulls last, adr.adr_txt collate PXW_CYRL"));
            q.setParam(QStringLiteral("ls"), ls);
            for (q.open(); !q.eof(); q.next())
                rows.append({q.text(0), q.text(1), q.text(2), q.text(3) + S(", ") + q.text(4)});
            q.close();
            int chosen = rows.isEmpty() ? -1 : 0;
            // Several clients share the number: chooseClient picks one. Without the callback, or
            // on an out-of-range answer, the first row is taken; e.g. three rows and an answer of
            // -1 take row 0.
            if (rows.size() > 1 && chooseClient) {
                QStringList texts;
                for (const Row& r : rows)
                    texts << r.text;
                const int c = chooseClient(texts);
                chosen = c >= 0 && c < rows.size() ? c : 0;
            }
            if (chosen >= 0) {
                cur_clnt_id = rows[chosen].clnt;
                cur_adr_id = rows[chosen].adrId;
                lastLsId = rows[chosen].lsId; // the row chosen is the row linked below
            } else {
                // No row means an unknown account; both ids are cleared and the phone step
                // decides.
                cur_clnt_id.clear();
                cur_adr_id.clear();
            }
            // 6
            if (!cur_adr_id.isEmpty() && cur_clnt_id.isEmpty()
                && dialogs_.askYesNo(S("Лицевой счет существует, но ФИО клиента не найдены, добавить?"))) {
                // Reached when the account row has an address but no client. An existing client
                // with exactly this name is reused; otherwise a new one is created.
                const std::optional<QString> answer = dialogs_.askText(S("Ввод клиента"), S("Введите ФИО клиента"));
                const QString name = capitalize(answer.value_or(QString()).trimmed());
                if (!name.isEmpty()) {
                    Query f(db_.main(), QStringLiteral("select clnt_id from idntf where fio = :fio"));
                    f.setParam(QStringLiteral("fio"), name);
                    f.open();
                    QString id = f.eof() ? QString() : f.text(0);
                    f.close();
                    if (id.isEmpty())
                        id = newClient(name);
                    if (!id.isEmpty()) {
                        cur_clnt_id = id;
                        // the links belong to the visit: "Отмена" undoes them with its payments
                        try {
                            // Both links are written in the entry transaction. Each update fails
                            // on its own and is reported, and the other one still runs.
                            Query u(db_.entry(), QStringLiteral("update ls set clnt_id=:clnt_id where ls_id=:ls_id"));
                            u.setParam(QStringLiteral("clnt_id"), id);
                            u.setParam(QStringLiteral("ls_id"), lastLsId);
                            u.execute();
                            log_.writelog(S("Обновление л/с ") + lastLsId);
                        } catch (const DbError& e) {
                            clientWriteFailed(e);
                        }
                        try {
                            Query u(db_.entry(), QStringLiteral("update adr set clnt_id=:clnt_id where adr_id=:adr_id"));
                            u.setParam(QStringLiteral("clnt_id"), id);
                            u.setParam(QStringLiteral("adr_id"), cur_adr_id);
                            u.execute();
                            log_.writelog(S("Обновление адреса ") + cur_adr_id);
                        } catch (const DbError& e) {
                            clientWriteFailed(e);
                        }
                    }
                }
            }
        }
        // 7
        if (!phone.isEmpty() && cur_clnt_id.isEmpty()) {
            // The first account row with this phone number gives the client.
            Query q(db_.entry(), QStringLiteral("select clnt_id from ls where ls.phone_num =:ls"));
            q.setParam(QStringLiteral("ls"), phone);
            q.open();
            if (!q.eof())
                cur_clnt_id = q.text(0);
        }
        // 8
        if (!cur_clnt_id.isEmpty() || !cur_adr_id.isEmpty()) {
            central([&](exchange::CentralExchange& c) { c.lslist(cur_clnt_id, cur_adr_id); });
            // pending payments stay: the list, its total and the entry transaction belong together
            if (!new_client_mode && pending.isEmpty()) {
                debts.clear();
                pending.clear();
                email.clear();
            }
            // loadDebts() appends, so rows kept above stay and are not listed twice.
            loadDebts();
        }
        // 9
        if (!cur_clnt_id.isEmpty()) {
            Query q(db_.entry(), QStringLiteral("select fio,inn,sotr,terr from idntf where clnt_id =:ls"));
            q.setParam(QStringLiteral("ls"), cur_clnt_id);
            q.open();
            QString terr;
            if (!q.eof()) {
                headerName = q.text(0);
                clientInn = q.text(1);
                // The employee flag is set only when SOTR is "1" and ws_.nosotr is not set.
                employee = q.text(2) == QLatin1String("1") && !ws_.nosotr;
                terr = q.text(3);
            }
            q.close();
            highlightedDebt = debts.isEmpty() ? -1 : 0;
            // screen() runs only while the client's TERR is not "1". screen() stores "1" when the
            // cashier answers no, so that client is not asked again.
            if (terr != QLatin1String("1"))
                screen();
            log_.writelog(S("Ввод платежей."));
            return true;
        }
    } catch (const DbError& e) {
        // Any database error in the steps ends proceed() with a message; nothing of the visit is
        // confirmed.
        db_.main().rollback();
        log_.writelog(import::error_line(e));
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    // 10
    dialogs_.message(S("Клиент не найден или не введен"));
    return false;
}

void PaymentEntry::screen()
{
    // Looks only for an exact match of the header name in TERR. The question is logged before it
    // is asked. A yes leaves the client unchanged; a no stores TERR='1' and commits it at once.
    Query q(db_.entry(), QStringLiteral("select fio,bdate,adr from terr where fio =:fio"));
    q.setParam(QStringLiteral("fio"), headerName);
    q.open();
    if (q.eof())
        return;
    const QString text = S("Обнаружено совпадение ФИО клиента с записью в справочнике террористов:\r\n") + q.text(0) + S("\r\n")
                         + S("Дата рождения: ") + q.text(1) + S("\r\n") + S("Адрес: ") + q.text(2) + S("\r\n")
                         + S("Действительно ли данный клиент является террористом?");
    q.close();
    log_.writelog(text);
    if (dialogs_.askYesNo(text))
        return;
    try {
        Query u(db_.main(), QStringLiteral("update idntf set terr='1' where clnt_id=:clnt_id"));
        u.setParam(QStringLiteral("clnt_id"), cur_clnt_id);
        u.execute();
        log_.writelog(S("Обновление клиента ") + cur_clnt_id);
        db_.main().commit();
    } catch (const DbError& e) {
        clientWriteFailed(e);
    }
}

// --- debt list

void PaymentEntry::loadDebts()
{
    // The list's first row is a header holding the client name, with the key " " plus the client
    // id. After it comes one line per service, account number, phone, address and client, keyed by
    // the group's smallest LS_ID. Services with BLK set are left out, and the filters narrow the
    // list to the current client and/or address.
    QString sql = QStringLiteral("select service.prim,sum(ls.sum_usl),min(ls.ls_id),ls.clnt_id,idntf.fio from ls "
                                 "inner join service on ls.kod_srv=service.kod_srv "
                                 "inner join idntf on ls.clnt_id=idntf.clnt_id "
                                 "where ls.ls_id is not null and service.blk is null");
    if (!cur_clnt_id.isEmpty())
        sql += QStringLiteral(" and ls.clnt_id=:clnt_id");
    if (!cur_adr_id.isEmpty())
        sql += QStringLiteral(" and ls.adr_id=:adr_id");
    sql += QStringLiteral(" group by service.prim, ls.nom_ab,ls.phone_num,ls.adr_id,ls.clnt_id,idntf.fio order by 1");
    Query q(db_.entry(), sql);
    if (!cur_clnt_id.isEmpty())
        q.setParam(QStringLiteral("clnt_id"), cur_clnt_id);
    if (!cur_adr_id.isEmpty())
        q.setParam(QStringLiteral("adr_id"), cur_adr_id);
    bool first = true;
    for (q.open(); !q.eof(); q.next()) {
        if (first) {
            // restoreDebt() finds this header by the key " " + client id.
            debts.append({q.text(4), QLatin1Char(' ') + q.text(3)});
            first = false;
        }
        const QString key = q.text(2);
        // Rows already listed, or already paid in this visit, are skipped, so a reload after a
        // payment does not show it again.
        const bool listed = std::any_of(debts.begin(), debts.end(), [&](const EntryLine& l) { return l.key == key; })
                            || std::any_of(pending.begin(), pending.end(), [&](const PendingLine& p) { return p.LS_ID == key; });
        if (!listed)
            debts.append({lineText(q.text(0), q.amount(1)), key});
    }
}

QString PaymentEntry::debtDetail(int row, QString* hint)
{
    // The hint is cleared first, so an empty result never leaves an earlier hint behind.
    if (hint)
        hint->clear();
    if (!payable(row))
        return QString();
    Query q(db_.entry(), QStringLiteral(
        "select service.prim,idntf.fio,"
        "(select first 1 socr||' '||name from okato2 where okato2.code starting with (substring(adr.code from 1 for 11)) "
        "and substring(adr.code from 12 for 2)='00'),"
        "(select first 1 socr||' '||name from kl_strt where kl_strt.code=adr.code),"
        "adr.dom,adr.korp,adr.kv, ls.nom_ab, ls.sum_usl from ls "
        "inner join service on ls.kod_srv=service.kod_srv "
        "left join idntf on ls.clnt_id=idntf.clnt_id "
        "left join adr on ls.adr_id=adr.adr_id "
        " where ls.ls_id=:id"));
    q.setParam(QStringLiteral("id"), debts[row].key);
    q.open();
    if (q.eof())
        return QString();
    if (hint)
        *hint = q.text(0);
    QStringList place;
    // Columns 2..6 are the region (an OKATO code beginning with the address code's first 11
    // characters, for addresses whose characters 12-13 are "00"), the street, house, building and
    // flat. Empty parts are left out, so no ", ," appears.
    for (int i = 2; i <= 6; ++i)
        if (!q.text(i).trimmed().isEmpty())
            place << q.text(i).trimmed();
    return QStringList{q.text(0), S("Клиент: ") + q.text(1), place.join(S(", ")), S("Л/с №: ") + q.text(7),
                       S("Задолженность: ") + q.amount(8).toString()}
        .join(QLatin1Char('\n'));
}

void PaymentEntry::deleteDebt(int row)
{
    // Rows that payable() refuses, and a "no" answer, change nothing.
    if (!payable(row) || !dialogs_.askYesNo(S("Удалить информацию о задолженности?")))
        return;
    const QString id = debts[row].key;
    bool done = false;
    // The central exchange deletes the row first. A local delete runs only when it did not, and
    // that delete is in the entry transaction, so rolling back the visit undoes it.
    if (central_ && !ws_.central_mode.isEmpty())
        done = central_->dells(id);
    if (!done) {
        try {
            Query q(db_.entry(), QStringLiteral("delete from ls where ls_id=:uid"));
            q.setParam(QStringLiteral("uid"), id);
            q.execute();
        } catch (const DbError& e) {
            log_.writelog(import::error_line(e));
            dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
            return;
        }
    }
    debts.removeAt(row);
    // Keeps the highlight inside the list; e.g. with 3 rows and row 2 highlighted, removing row 2
    // moves the highlight to 1, and an empty list gives -1.
    if (highlightedDebt >= debts.size())
        highlightedDebt = debts.size() - 1;
}

PaymentOpening PaymentEntry::openingForDebt(int row) const
{
    // Same opening as a new payment, but bound to the debt's LS_ID with the series hidden; an
    // unpayable row gives an empty LS_ID.
    PaymentOpening o = openingForNew();
    o.LS_ID = payable(row) ? debts[row].key : QString();
    o.seriesVisible = false;
    return o;
}

PaymentOpening PaymentEntry::openingForNew() const
{
    PaymentOpening o;
    o.CLNT_ID = cur_clnt_id;
    o.ADR_ID = cur_adr_id;
    o.clientName = headerName;
    o.clientInn = clientInn;
    // A new payment window closes after OK and shows the series; the scanned barcode and account
    // id carry over from proceed().
    o.closeAfterOk = true;
    o.seriesVisible = true;
    o.employee = employee;
    o.scannedLsId = scanned_ls_id;
    o.scannedBarcode = scanned_barcode;
    return o;
}

QString PaymentEntry::highlightedDebtLsId() const
{
    // Empty when no payable row is highlighted.
    return payable(highlightedDebt) ? debts[highlightedDebt].key : QString();
}

void PaymentEntry::append(const StoredPayment& stored)
{
    // The stored payment joins the visit with everything cancelPending() needs: its receipt
    // FR_UID, the rows to restore and the provider sum.
    pending.append({stored.lineText, stored.UID, stored.LS_ID, stored.FR_UID, stored.total, stored.restore, stored.providerSum});
    pending_total += stored.total;
    // The highlighted debt row leaves the list and the highlight is cleared.
    if (payable(highlightedDebt)) {
        debts.removeAt(highlightedDebt);
        highlightedDebt = -1;
    }
}

bool PaymentEntry::paidInVisit(const QString& lsId) const
{
    return std::any_of(pending.begin(), pending.end(), [&](const PendingLine& p) { return p.LS_ID == lsId; });
}

// --- pending list

QString PaymentEntry::pendingDetail(int row)
{
    // Shows the FR.SM amount and the receipt text of the payment's receipt. Separator lines of 40
    // dashes are removed with either line end.
    if (row < 0 || row >= pending.size())
        return QString();
    Query q(db_.entry(), QStringLiteral("select fr.sm,fr.txt1 from fr where fr_uid=(select fr_uid from payments where uid=:uid)"));
    q.setParam(QStringLiteral("uid"), pending[row].UID);
    q.open();
    if (q.eof())
        return QString();
    QString txt = q.text(1);
    txt.remove(QStringLiteral("----------------------------------------\r\n"));
    txt.remove(QStringLiteral("----------------------------------------\n"));
    return S("Сумма: ") + q.text(0) + QLatin1Char('\n') + txt;
}

bool PaymentEntry::cancelPending(int row)
{
    // Refused once confirmation has begun, because the receipts may already be printing.
    if (row < 0 || row >= pending.size() || confirming)
        return false;
    const PendingLine line = pending[row];
    if (!dialogs_.askYesNo(S("Отменить платеж?")))
        return false;
    log_.writelog(S("Отмена платежа №") + line.UID);
    // the cancellation is whole or nothing: its deletions and restorations share a savepoint
    bool savepoint = false;
    try {
        db_.entry().executeImmediate(QStringLiteral("SAVEPOINT KVP_CANCEL"));
        savepoint = true;
        // Reads every payment of the same receipt (same FR_UID), so all payments printed together
        // are cancelled together.
        Query q(db_.entry(), QStringLiteral(
            "select com_uid,service.use_ls,fr.sm,fr.com,ls_id,uid,clnt_id "
            "from payments inner join service on payments.kod_srv=service.kod_srv "
            "inner join fr on payments.fr_uid=fr.fr_uid where payments.fr_uid = (select fr_uid from payments where uid=:uid) "
            "order by ls_id"));
        q.setParam(QStringLiteral("uid"), line.UID);
        QStringList uids;
        Money receipt;
        bool first = true;
        for (q.open(); !q.eof(); q.next()) {
            if (first) {
                // A service with USE_LS above 1 is refused with the online message; the savepoint
                // is released because nothing has changed yet.
                if (q.integer(1) > 1) {
                    q.close();
                    db_.entry().executeImmediate(QStringLiteral("RELEASE SAVEPOINT KVP_CANCEL ONLY"));
                    dialogs_.message(S("Невозможно отменить Online платеж."));
                    return false;
                }
                // The amount taken off the visit total is the receipt's FR.SM plus FR.COM; text
                // that does not parse counts as 0.
                receipt = Money::parseOr0(q.text(2)) + Money::parseOr0(q.text(3));
                first = false;
            }
            // Each payment's UID and, when present, its commission UID are deleted from both
            // PAYMENTS and PP.
            uids << q.text(5);
            if (!q.text(0).isEmpty())
                uids << q.text(0);
        }
        q.close();
        for (const char* table : {"payments", "pp"}) {
            Query d(db_.entry(), QStringLiteral("delete from %1 where uid=:uid").arg(QLatin1String(table)));
            for (const QString& u : uids) {
                d.setParam(QStringLiteral("uid"), u);
                d.execute();
            }
        }
        // the account, counter and KBK rows the line's store changed go back as they were, the latest
        // store first
        for (int i = pending.size() - 1; i >= 0; --i)
            if (i == row || (!line.FR_UID.isEmpty() && pending[i].FR_UID == line.FR_UID))
                restore_rows(db_.entry(), pending[i].restore);
        // first still being true means the query found no rows.
        if (first)
            receipt = line.total; // the rows are gone already: the line's own total
        // Only this savepoint is released; the entry transaction stays open, and its changes last
        // only when confirm() commits.
        db_.entry().executeImmediate(QStringLiteral("RELEASE SAVEPOINT KVP_CANCEL ONLY"));
        pending_total -= receipt;
    } catch (const DbError& e) {
        log_.writelog(import::error_line(e));
        // The rollback to the savepoint runs only when the savepoint exists and the connection is
        // alive; a failing rollback is only logged.
        if (savepoint && !e.connectionLost()) {
            try {
                db_.entry().executeImmediate(QStringLiteral("ROLLBACK TO SAVEPOINT KVP_CANCEL"));
            } catch (const DbError& again) {
                log_.writelog(import::error_line(again));
            }
        }
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    // The debt goes back into the list only after the database part succeeded.
    if (!line.LS_ID.isEmpty())
        restoreDebt(line.LS_ID);
    // every line of the same receipt leaves with it
    for (int i = pending.size() - 1; i >= 0; --i)
        if (i == row || (!line.FR_UID.isEmpty() && pending[i].FR_UID == line.FR_UID))
            pending.removeAt(i);
    return true;
}

void PaymentEntry::restoreDebt(const QString& lsId)
{
    // Regroups the rows of the same service, account number and phone as the cancelled LS row, the
    // same way loadDebts() groups them.
    Query q(db_.entry(), QStringLiteral(
        "select service.prim,sum(ls.sum_usl),min(ls.ls_id),ls.clnt_id from ls "
        "inner join service on ls.kod_srv=service.kod_srv "
        "where ls.kod_srv=(select kod_srv from ls where ls_id=:ls_id) "
        "and ls.nom_ab=(select nom_ab from ls where ls_id=:ls_id) "
        "and ls.phone_num=(select phone_num from ls where ls_id=:ls_id) "
        "group by service.prim, ls.nom_ab,ls.phone_num,ls.adr_id,ls.clnt_id "));
    q.setParam(QStringLiteral("ls_id"), lsId);
    for (q.open(); !q.eof(); q.next()) {
        const QString key = q.text(2);
        if (std::any_of(debts.begin(), debts.end(), [&](const EntryLine& l) { return l.key == key; }))
            continue;
        const EntryLine line{lineText(q.text(0), q.amount(1)), key};
        const QString header = QLatin1Char(' ') + q.text(3);
        int at = -1;
        for (int i = 0; i < debts.size(); ++i)
            if (debts[i].key == header)
                at = i;
        // The line goes right after the client's header. When the header is the last row,
        // appending puts it there too, and with no header it goes to the end.
        if (at >= 0 && at < debts.size() - 1)
            debts.insert(at + 1, line);
        else
            debts.append(line);
    }
}

// --- name correction and leaving

void PaymentEntry::correctName()
{
    // A cancelled dialog or a blank answer changes nothing.
    const std::optional<QString> answer = dialogs_.askText(S("Уточнение ФИО."), S("Уточнение ФИО."), headerName);
    if (!answer)
        return;
    const QString name = capitalize(answer->trimmed());
    if (name.isEmpty())
        return;
    try {
        Transaction& tr = db_.entry();
        Query owner(tr, QStringLiteral("select clnt_id from idntf where fio=:fio"));
        owner.setParam(QStringLiteral("fio"), name);
        owner.open();
        const QString other = owner.eof() ? QString() : owner.text(0);
        owner.close();
        qint64 elsewhere = 0;
        if (!cur_adr_id.isEmpty()) {
            Query c(tr, QStringLiteral("select count(*) from ls where clnt_id=:clnt_id and adr_id<>:adr_id"));
            c.setParam(QStringLiteral("clnt_id"), cur_clnt_id);
            c.setParam(QStringLiteral("adr_id"), cur_adr_id);
            c.open();
            elsewhere = c.eof() ? 0 : c.integer(0);
        }
        // When the client has accounts at another address, or the new name belongs to another
        // client, the name is not rewritten in place. Instead, ADR and LS rows move to the client
        // found or created under the new name, limited to the current address when one is set.
        // Example: client 7 with accounts at A and B, current address A; only A's rows move and B
        // stays with client 7. Otherwise the client's own IDNTF name is rewritten.
        if (elsewhere > 0 || (!other.isEmpty() && other != cur_clnt_id)) {
            // visit mode: the lookup never commits the entry transaction, which holds the pending payments
            import::ClientLookup lookup(db_, log_, import::CommitPolicy::never());
            const QString clid = lookup.findOrCreate(name);
            if (clid.isEmpty()) {
                dialogs_.message(S("Не удалось записать данные клиента."), QString(), UserDialogs::Icon::Error);
                return;
            }
            const QString tail = cur_adr_id.isEmpty() ? QString() : QStringLiteral(" and adr_id=:adr_id");
            for (const char* table : {"adr", "ls"}) {
                Query u(tr, QStringLiteral("update %1 set clnt_id=:clid where clnt_id=:clnt_id").arg(QLatin1String(table)) + tail);
                u.setParam(QStringLiteral("clid"), clid);
                u.setParam(QStringLiteral("clnt_id"), cur_clnt_id);
                if (!cur_adr_id.isEmpty())
                    u.setParam(QStringLiteral("adr_id"), cur_adr_id);
                u.execute();
            }
        } else {
            Query u(tr, QStringLiteral("update idntf set fio=:fio where clnt_id=:clnt_id"));
            u.setParam(QStringLiteral("fio"), name);
            u.setParam(QStringLiteral("clnt_id"), cur_clnt_id);
            u.execute();
        }
        headerName = name;
        // The header row's text follows the new name.
        if (!debts.isEmpty() && debts.first().header())
            debts.first().text = name;
    } catch (const DbError& e) {
        log_.writelog(import::error_line(e));
        dialogs_.message(S("Не удалось записать данные клиента. ") + e.userText(), QString(), UserDialogs::Icon::Error);
    }
}

bool PaymentEntry::back()
{
    // Rolling back the entry transaction undoes the visit's payments, links and deletions; the
    // caller gets ws_.nofio.
    new_client_mode = false;
    pending_total = Money();
    pending.clear();
    if (db_.entry().active()) {
        db_.entry().rollback();
        log_.writelog(S("Отмена ввода."));
    }
    return ws_.nofio;
}

void PaymentEntry::newClient()
{
    // Debts and pending stay. new_client_mode keeps proceed() from clearing the debt list for the
    // next client.
    new_client_mode = true;
    // the next client is found afresh: nothing of the last one is kept but its lists
    fio.clear();
    adr.clear();
    ls.clear();
    phone.clear();
    barcode.clear();
    cur_clnt_id.clear();
    cur_adr_id.clear();
    log_.writelog(S("Новый клиент."));
}

bool PaymentEntry::mayDrop()
{
    QStringList online;
    // Lines with a provider sum were already accepted online by the provider; with none of them
    // the visit may be dropped without asking.
    for (const PendingLine& p : pending)
        if (p.providerSum)
            online << S("Платеж ") + p.UID + S(" на сумму ") + p.providerSum->toString();
    if (online.isEmpty())
        return true;
    const QString list = online.join(S("\r\n"));
    // Singular and plural wording for one or several online payments.
    if (!dialogs_.askYesNo(list + (online.size() == 1 ? S(" уже принят поставщиком online. Отменить ввод?")
                                                       : S("\r\nуже приняты поставщиком online. Отменить ввод?"))))
        return false;
    // When the cashier agrees, the text is both logged and shown as a warning before the visit may
    // be dropped.
    const QString told = list + S("\r\nПоставщик оставил у себя ") + (online.size() == 1 ? S("этот платеж") : S("эти платежи")) +
                         S(", в программе ") + (online.size() == 1 ? S("он не записан") : S("они не записаны")) +
                         S(". Платеж, введенный снова, будет записан без повторного запроса поставщику; до тех пор он "
                           "показывается при запуске программы.");
    log_.writelog(told);
    dialogs_.message(told, QString(), UserDialogs::Icon::Warning);
    return true;
}

void PaymentEntry::cancelVisit()
{
    // The same rollback as back(), followed by a notice to the lists.
    if (db_.entry().active()) {
        db_.entry().rollback();
        log_.writelog(S("Отмена ввода."));
    }
    pending.clear();
    pending_total = Money();
    if (listsChanged)
        listsChanged();
}

// --- confirmation

bool PaymentEntry::confirm(bool card)
{
    // confirming is set at step 4 and cleared only by reset(), so a visit is confirmed once and
    // its lines can no longer be cancelled.
    if (confirming)
        return false;
    // Type 0 is cash and 1 is card; it is logged and passed to printReceipts().
    const int type = card ? 1 : 0;
    // 1. change before
    if (!card && ws_.change == QLatin1String("1") && pending_total > Money() && changeWindow) {
        // In change mode "1" for cash, the change window comes first; a false answer stops before
        // anything is committed.
        if (!changeWindow(pending_total, ws_.change))
            return false;
    }
    // 2. card
    if (card) {
        if (!pinpad_) {
            dialogs_.message(S("Не удалось оплатить картой."));
            return false;
        }
        qint64 id = 0;
        // One card purchase covers the whole visit total; the operation id comes back through id
        // and is logged whatever rc is.
        const int rc = pinpad_->pinpad_purchase(pending_total, db_.entry(), &id);
        log_.writelog(S("Оплата картой, id операции: ") + QString::number(id));
        if (rc != 0) {
            dialogs_.message(S("Не удалось оплатить картой."));
            return false;
        }
        QString slip;
        try {
            Query f(db_.entry(), QStringLiteral("select fr_uid from payments where uid = :uid"));
            Query u(db_.entry(), QStringLiteral("update payments set acq_id = :acq_id where fr_uid = :fr_uid"));
            // The operation id is stored on every payment of each pending line's receipt. Errors
            // here and in the slip lookup are only logged, and confirmation goes on.
            for (const PendingLine& p : pending) {
                log_.writelog(S("Проставляем id операции ") + QString::number(id) + S(" на платеже ") + p.UID);
                f.setParam(QStringLiteral("uid"), p.UID);
                f.open();
                const QString fr = f.eof() ? QString() : f.text(0);
                f.close();
                u.setParam(QStringLiteral("acq_id"), id);
                u.setParam(QStringLiteral("fr_uid"), fr);
                u.execute();
            }
            Query c(db_.entry(), QStringLiteral("select cheque from acquiring where id = :id"));
            c.setParam(QStringLiteral("id"), id);
            c.open();
            slip = c.eof() ? QString() : c.text(0);
        } catch (const DbError& e) {
            log_.writelog(import::error_line(e));
        }
        // A missing slip is only logged. The slip is printed as plain text only when a register
        // session exists, with the register connected just for that print.
        if (slip.isEmpty()) {
            log_.writelog(S("Не нашли чек СБ для печати, id операции: ") + QString::number(id));
        } else if (reg_) {
            log_.writelog(S("Оплата картой"));
            reg_->fr_connect();
            if (FiscalPrinter* p = reg_->printer()) {
                p->document_lines = textLines(slip);
                p->print_text(false);
            }
            reg_->fr_disconnect();
        }
    }
    // 3. the visit becomes durable before anything is printed
    try {
        // The visit is committed before any receipt prints, so a print failure never loses a
        // payment. A failed commit returns false with confirming still false.
        db_.entry().commit();
    } catch (const DbError& e) {
        log_.writelog(S("Подтверждение ввода, ошибка: ") + e.message());
        dialogs_.message(S("Платежи не сохранены. ") + e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    // 4
    log_.writelog(S("Подтверждение ввода, тип оплаты ") + QString::number(type));
    // From here on the visit's lines can no longer be cancelled.
    confirming = true;
    // 5
    printReceipts(type);
    // 6
    try {
        // Commits whatever printing left open in either transaction; errors are only logged,
        // because the payments are already durable.
        if (db_.entry().active()) {
            db_.entry().commit();
            log_.writelog(S("commit 2 "));
        }
        if (db_.main().active()) {
            db_.main().commit();
            log_.writelog(S("commit 1 "));
        }
    } catch (const DbError& e) {
        log_.writelog(S("Подтверждение ввода, ошибка: ") + e.message());
    }
    // 7
    if (ws_.change == QLatin1String("2")) {
        // Change mode "2" shows the change window after printing, and its answer is ignored.
        log_.writelog(S("Сдача "));
        if (changeWindow)
            changeWindow(pending_total, ws_.change);
    }
    // 8
    if (central_ && !ws_.central_mode.isEmpty() && ws_.online)
        central_->addpmnt();
    // 9
    log_.writelog(S("q3 "));
    // Lets the owner refresh its lists after the visit.
    if (listsChanged)
        listsChanged();
    return true;
}

void PaymentEntry::printReceipts(int type)
{
    // Each pending line's stored receipt is read and committed in the main transaction. A line
    // whose read fails is skipped; its message is only logged.
    QStringList failed;
    const int n = pending.size();
    for (int i = 0; i < n; ++i) {
        std::optional<StoredReceipt> r;
        try {
            r = read_stored_receipt(db_.main(), pending[i].UID);
            db_.main().commit();
        } catch (const DbError& e) {
            db_.main().rollback();
            log_.writelog(import::error_line(e));
        }
        if (!r)
            continue;
        // The visit's last line is marked as the last receipt, and the payment type is marked on
        // each.
        r->data.last = i == n - 1;
        r->data.card = type == 1;
        log_.writelog(S("Подтверждение ввода"));
        // Without a register session or printer, nothing is printed or reported for the line.
        if (!reg_ || !rec_)
            continue;
        reg_->fr_connect();
        std::optional<PrintOutcome> commission; // the commission receipt of its own, when it was tried
        const PrintOutcome o = print_stored_receipt(*reg_, *rec_, log_, *r, email, rasp, ReceiptData::Part::Group, &commission);
        reg_->fr_disconnect();
        // a group's receipts are each told with their own amount
        const bool split = reg_->printer() && reg_->printer()->separateCommission(r->data);
        const QString sum = split ? Money::parseOr0(r->data.amount).toString() : r->total().toString();
        const QString comSum = Money::parseOr0(r->data.commission).toString();
        // The order of the checks matters: the commission cases come first, and only when the
        // payment receipt was registered. After them come an unknown payment receipt, an
        // unregistered one that was not skipped, and an incomplete one. Example: the payment is
        // registered and the commission not, with code 5; the message names the commission amount,
        // code 5 and «Печать чека».
        if (commission && o.registered() && commission->state == PrintOutcome::State::Unknown)
            failed << S("ФР не ответил: неизвестно, напечатан ли чек комиссии на сумму ") + comSum
                          + S(". Чек будет сверен с ФР перед следующей печатью и при запуске.");
        else if (commission && o.registered() && commission->registered() && !commission->complete)
            failed << S("Чек комиссии на сумму ") + comSum + S(" зарегистрирован на ФР, но напечатан не полностью.");
        else if (commission && o.registered() && !commission->registered() && !commission->skipped)
            failed << S("Чек платежа на сумму ") + sum + S(" напечатан, чек комиссии на сумму ") + comSum
                          + S(" не напечатан (код ") + QString::number(commission->code)
                          + S("). Его можно напечатать командой «Печать чека».");
        else if (o.state == PrintOutcome::State::Unknown)
            failed << S("ФР не ответил: неизвестно, напечатан ли чек на сумму ") + sum + S(". Чек будет сверен с ФР перед "
                                                                                          "следующей печатью и при запуске.");
        else if (!o.registered() && !o.skipped)
            failed << S("Чек на сумму ") + sum + S(" не напечатан (код ") + QString::number(o.code)
                          + S("). Платеж сохранен, чек можно напечатать командой «Печать чека».");
        else if (o.registered() && !o.complete)
            failed << S("Чек на сумму ") + sum + S(" зарегистрирован на ФР, но напечатан не полностью.");
    }
    // All failures of the visit are logged and shown together in one warning after every receipt
    // was tried.
    if (!failed.isEmpty()) {
        log_.writelog(failed.join(QLatin1Char(' ')));
        dialogs_.message(failed.join(QLatin1Char('\n')), QString(), UserDialogs::Icon::Warning);
    }
}

} // namespace kvp::payment
