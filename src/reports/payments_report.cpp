/*
 * Builds payment reports from PAYMENTS joined with PP and ORGN, and lets the user edit payment
 * order numbers. lines() writes a fixed-width text report shaped by a Filter. payees() groups a
 * period's payments by payee, then by order date, organization code, budget code and, for payees
 * whose GOKATO is "1", OKATO; payeeWorkbook() and enterOrderNumbers() both work from that
 * grouping. agentWorkbook() writes the aggregated agent report, and setOrderNumber() updates the
 * PP rows of exactly one group. Book writes each workbook to a ".part" file, keeps the first error
 * and passes the file on only in finish().
 */
#include "reports/payments_report.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "reports/report_files.h"
#include "util/clock.h"
#include "util/user_dialogs.h"
#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <map>
#include <xlsxwriter.h>
#include "reports/namespaces.h"

namespace kvp::reports {

namespace {

// Right-aligned in n: cut to n - 1 characters, blanks on the left.
QString right(const QString& s, int n) { return s.left(n - 1).rightJustified(n); }
// Left-aligned in n: cut to n - 1 characters, blanks on the right.
QString left(const QString& s, int n) { return s.left(n - 1).leftJustified(n); }

// One text-report column: `field` is the SQL expression selected, `title` its heading and `width`
// its width in characters; the array index is the column number used by Filter::show and the Col
// constants.
struct ColumnSpec {
    const char* field;
    const char* title;
    int width;
};
// The text report's columns: the field, its heading and width.
const ColumnSpec kSpecs[PaymentsReport::kColumnCount] = {
    {"PAYMENTS.NDOC", " № квитанции", 11}, {"ORGN.SPAYEE", " Получатель", 40},
    {"PP.KBK", " КБК", 21},                 {"PP.OKATO", " ОКАТО", 12},
    {"IDNTF.FIO", " Плательщик", 40},        {"PP.N_PLAT", " Назначение платежа", 50},
    {"PP.NOM_PP", " № п/п", 11},             {"EXPRT.DAT", " Дата п/п", 11},
    {"ORGN.INN", " ИНН получ.", 14},         {"ORGN.KPP", " КПП", 10},
    {"ORGN.BIK", " БИК", 10},                {"ORGN.BANK", " Банк", 40},
    {"ORGN.ACC", " Р/с получ.", 21},         {"ORGN.KOD_ADM", " Код адм", 9},
};

// Shared FROM clause; the inner joins leave out any payment without a PP row or whose PP row has
// no matching organization.
const char* const kFrom = "FROM PAYMENTS\n"
                          "INNER JOIN PP ON PAYMENTS.UID=PP.UID\n"
                          "INNER JOIN ORGN ON PP.KOD_ORG=ORGN.KOD_ORG\n";

} // namespace

// Only references are kept, so the state, database and clock must outlive the report object.
PaymentsReport::PaymentsReport(WorkingState& ws, Database& db, Clock& clock) : ws_(ws), db_(db), clock_(clock) {}

// A single day gives " за <day>г. " with a trailing blank; a range gives " с <from>г. по <to>г."
// with none. Both are used in workbook headings.
QString PaymentsReport::periodText(const QDate& from, const QDate& to)
{
    if (from == to)
        return QStringLiteral(" за ") + from.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("г. ");
    return QStringLiteral(" с ") + from.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("г. по ")
           + to.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("г.");
}

// An empty result means the filter is usable; validity is tested before order, so a missing date
// is reported as such even if the other date is earlier.
QString PaymentsReport::check(const Filter& f)
{
    if (!f.from.isValid() || !f.to.isValid())
        return QStringLiteral("Укажите период");
    if (f.to < f.from)
        return QStringLiteral("Конец периода раньше его начала");
    return QString();
}

// On a bad filter the error goes to `error` when given and the result is empty. Otherwise every
// result column keeps a fixed position whatever is shown: 0 is the date, 1..kColumnCount are the
// spec columns, then the sum and, when grouping, the count.
QStringList PaymentsReport::lines(const Filter& f, QString* error)
{
    const QString bad = check(f);
    if (!bad.isEmpty()) {
        if (error)
            *error = bad;
        return {};
    }
    // With grouping the date is replaced by Null so that it stays out of GROUP BY and each row
    // sums over all days.
    QString sql = QStringLiteral("SELECT ") + (f.grouping ? QStringLiteral("Null,") : QStringLiteral("PAYMENTS.DAT,"));
    QStringList groupBy, orderBy;
    for (int c = 0; c < kColumnCount; ++c) {
        const QString field = QString::fromLatin1(kSpecs[c].field);
        // A hidden column is selected as Null so that later columns keep their index; only shown
        // columns are grouped on.
        sql += (f.show[c] ? field : QStringLiteral("Null")) + QLatin1Char(',');
        if (f.show[c])
            groupBy << field;
    }
    sql += f.grouping ? QStringLiteral("SUM(PAYMENTS.SUM_PRIH),COUNT(PAYMENTS.SUM_PRIH)\n") : QStringLiteral("PAYMENTS.SUM_PRIH\n");
    // a payment without a client record stays in the report (its payer column is empty)
    sql += QString::fromLatin1(kFrom)
           + QStringLiteral("LEFT JOIN IDNTF ON PAYMENTS.CLNT_ID=IDNTF.clnt_id\n"
                            "LEFT JOIN EXPRT ON PAYMENTS.exp_uid=EXPRT.exp_uid\nWHERE\n");
    // Each condition ends in "and"; the chain is always closed by the BETWEEN condition added
    // after it. The ndoc filter binds to the parameter named UID.
    const struct {
        const QString& value;
        const char* condition;
        const char* name;
    } filters[] = {
        {f.ndoc, "PAYMENTS.NDOC STARTING WITH :UID and", "UID"},
        {f.kod_org, "PP.KOD_ORG=:KOD_ORG and", "KOD_ORG"},
        {f.kbk, "PP.kbk STARTING with :KBK and", "KBK"},
        {f.okato, "PP.okato STARTING with :OKATO and", "OKATO"},
        {f.clnt_id, "PAYMENTS.clnt_id=:CLNT_ID and", "CLNT_ID"},
        {f.nplat, "PP.N_PLAT CONTAINING :NPLAT and", "NPLAT"},
        {f.nom_pp, "PP.nom_pp starting with :NOM_PP and", "NOM_PP"},
        {f.inn, "ORGN.INN starting with :INN and", "INN"},
        {f.kpp, "ORGN.KPP starting with :KPP and", "KPP"},
        {f.bik, "ORGN.BIK starting with :BIK and", "BIK"},
        {f.bank, "ORGN.BANK starting with :BANK and", "BANK"},
        {f.acc, "ORGN.ACC starting with :ACC and", "ACC"},
        {f.kod_adm, "ORGN.KOD_ADM starting with :KOD_ADM and", "KOD_ADM"},
    };
    // A filter that is blank after trimming adds no condition; the binding loop below makes the
    // same test, so every placeholder in the SQL gets a value.
    for (const auto& filter : filters)
        if (!filter.value.trimmed().isEmpty())
            sql += QString::fromUtf8(filter.condition) + QLatin1Char('\n');
    if (f.orderDate.isValid())
        sql += QStringLiteral("EXPRT.DAT=:DATPP and\n");
    sql += QStringLiteral("PAYMENTS.DAT BETWEEN :DAT1 AND :DAT2\n");
    // Rows are ordered by payee, budget code and payer, but only by those columns that are shown.
    for (int c : {ColPayee, ColKbk, ColPayer})
        if (f.show[c])
            orderBy << QString::fromLatin1(kSpecs[c].field);
    // With no shown column there is no GROUP BY, so the query returns one row totalling the whole
    // period.
    if (f.grouping) {
        if (!groupBy.isEmpty())
            sql += QStringLiteral("GROUP BY ") + groupBy.join(QLatin1Char(',')) + QLatin1Char('\n');
        if (!orderBy.isEmpty())
            sql += QStringLiteral("ORDER BY ") + orderBy.join(QStringLiteral(", "));
    } else {
        // Without grouping, rows are ordered by date first, and PAYMENTS.UID breaks the remaining
        // ties so the order is stable.
        orderBy.prepend(QStringLiteral("PAYMENTS.DAT"));
        sql += QStringLiteral("ORDER BY ") + orderBy.join(QStringLiteral(", ")) + QStringLiteral(", PAYMENTS.UID");
    }

    Transaction tr(db_, Transaction::Kind::ReadOnly);
    Query q(tr, sql);
    for (const auto& filter : filters)
        if (!filter.value.trimmed().isEmpty())
            q.setParam(QString::fromLatin1(filter.name), filter.value.trimmed());
    if (f.orderDate.isValid())
        q.setParam(QStringLiteral("DATPP"), f.orderDate);
    q.setParam(QStringLiteral("DAT1"), f.from);
    q.setParam(QStringLiteral("DAT2"), f.to);

    QStringList out;
    out << QStringLiteral(" Отчет по платежам с ") + f.from.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral(" по ")
               + f.to.toString(QStringLiteral("dd.MM.yyyy"))
        << QString();
    // The heading uses the same widths as the data lines: an 11-character date column when not
    // grouping, 15 for the sum and 8 for the count.
    QString heading = f.grouping ? QString() : left(QStringLiteral(" Дата"), 11);
    for (int c = 0; c < kColumnCount; ++c)
        if (f.show[c])
            heading += left(QString::fromUtf8(kSpecs[c].title), kSpecs[c].width);
    heading += left(QStringLiteral(" Сумма"), 15);
    if (f.grouping)
        heading += left(QStringLiteral(" Кол-во"), 8);
    // The rule is one character longer than the heading.
    const QString rule(heading.size() + 1, QLatin1Char('-'));
    out << heading << rule;
    Money total;
    qint64 rows = 0;
    // The index of the sum column: with the 14 specs, the sum is result column 15 and the count is
    // column 16.
    const int amount = 1 + kColumnCount;
    for (q.open(); !q.eof(); q.next()) {
        // right() cuts a value to width - 1 characters, which keeps at least one blank between
        // columns; for width 11, a 12-character value is cut to 10 and padded to 11.
        QString line = f.grouping ? QString() : right(q.text(0), 11);
        for (int c = 0; c < kColumnCount; ++c)
            if (f.show[c])
                line += right(q.text(c + 1), kSpecs[c].width);
        const Money sum = q.amount(amount);
        total += sum;
        line += right(sum.text(), 15);
        if (f.grouping)
            line += right(q.text(amount + 1), 8);
        out << line;
        ++rows;
    }
    q.close();
    tr.commit();
    // The footer counts the rows printed (groups when grouping, payments otherwise) and totals
    // their sums.
    out << rule << QStringLiteral("Итого: количество : ") + QString::number(rows) + QStringLiteral(" на сумму ") + total.text()
                       + QStringLiteral(" р.");
    return out;
}

// One ordered query reads every payment of the period. payeeIndex maps a payee key to its position
// in `out`, and groupIndex, kept parallel to `out`, maps each payee's group keys to positions in
// its `groups`.
std::vector<PaymentsReport::Payee> PaymentsReport::payees(const QDate& from, const QDate& to)
{
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    // every payment of the period once, with its payee and the key of its payment order
    Query q(tr, QStringLiteral("SELECT ORGN.INN, ORGN.PAYEE, ORGN.SPAYEE, ORGN.GOKATO, PP.KOD_ORG, PP.KBK, PP.OKATO, EXPRT.DAT, "
                               "PP.NOM_PP, PAYMENTS.EXP_UID1, PAYMENTS.UID, PAYMENTS.NDOC, PAYMENTS.SUM_PRIH, PAYMENTS.DAT, "
                               "PAYMENTS.FIO, PP.INN, PP.N_PLAT, ORGN.ACC, ORGN.BIK\n")
                    + QString::fromLatin1(kFrom)
                    + QStringLiteral("LEFT JOIN EXPRT ON PAYMENTS.exp_uid=EXPRT.exp_uid\n"
                                     "WHERE PAYMENTS.DAT BETWEEN :DAT1 AND :DAT2\n"
                                     "ORDER BY ORGN.INN, ORGN.PAYEE, ORGN.SPAYEE, ORGN.GOKATO, PAYMENTS.SUM_PRIH, PAYMENTS.NDOC, "
                                     "PAYMENTS.UID"));
    q.setParam(QStringLiteral("DAT1"), from);
    q.setParam(QStringLiteral("DAT2"), to);
    std::vector<Payee> out;
    std::map<QString, size_t> payeeIndex;
    std::vector<std::map<QString, size_t>> groupIndex;
    // Marks a NULL with "\x1e" so that it differs from an empty string in the keys, while "\x1f"
    // separates key parts.
    const auto nullable = [](bool isNull, const QString& v) { return isNull ? QStringLiteral("\x1e") : v; };
    for (q.open(); !q.eof(); q.next()) {
        const QString payeeKey = nullable(q.isNull(0), q.text(0)) + QLatin1Char('\x1f') + nullable(q.isNull(1), q.text(1))
                                 + QLatin1Char('\x1f') + nullable(q.isNull(2), q.text(2)) + QLatin1Char('\x1f')
                                 + nullable(q.isNull(3), q.text(3));
        // The value offered is out.size(), which is the index the payee gets when it is new and
        // pushed right after.
        auto [p, newPayee] = payeeIndex.try_emplace(payeeKey, out.size());
        if (newPayee) {
            out.push_back({q.text(0), q.text(1), q.text(2), q.text(3), {}, Money(), 0});
            groupIndex.emplace_back();
        }
        Payee& payee = out[p->second];
        // Only when GOKATO is exactly "1" does OKATO become part of the group key and stay stored
        // in the group.
        const bool split = payee.gokato == QLatin1String("1");
        // Group key: order date, organization code, budget code and, when split, OKATO. For a
        // payee that is not split, payments that differ only in OKATO fall into one group.
        const QString groupKey = (q.isNull(7) ? QStringLiteral("\x1e") : q.text(7)) + QLatin1Char('\x1f') + q.text(4)
                                 + QLatin1Char('\x1f') + nullable(q.isNull(5), q.text(5)) + QLatin1Char('\x1f')
                                 + (split ? nullable(q.isNull(6), q.text(6)) : QString());
        auto [g, newGroup] = groupIndex[p->second].try_emplace(groupKey, payee.groups.size());
        if (newGroup) {
            Group group;
            group.kod_org = q.text(4);
            group.kbk = q.text(5);
            group.kbkNull = q.isNull(5);
            group.split = split;
            group.okato = split ? q.text(6) : QString();
            // okatoNull can be true only for a split group, which is the only case where
            // setOrderNumber binds OKATO.
            group.okatoNull = split && q.isNull(6);
            group.orderDate = q.isNull(7) ? QDate() : q.date(7);
            group.payee = payee.payee;
            group.inn = payee.inn;
            group.acc = q.text(17);
            group.bik = q.text(18);
            payee.groups.push_back(group);
        }
        Group& group = payee.groups[g->second];
        // The group takes the smallest non-null order number among its payments; hasNumber stays
        // false when all of them are null.
        if (!q.isNull(8) && (!group.hasNumber || q.integer(8) < group.number)) {
            group.number = q.integer(8);
            group.hasNumber = true;
        }
        // The group counts as exported as soon as any of its payments has EXP_UID1 set;
        // setOrderNumber and enterOrderNumbers refuse such groups.
        group.exported = group.exported || !q.isNull(9);
        const Money sum = q.amount(12);
        group.sum += sum;
        payee.sum += sum;
        ++payee.count;
        group.payments.push_back({q.text(10), q.text(11), q.text(13), q.text(14), q.text(15), q.text(5), q.text(6),
                                  q.text(16), sum});
    }
    q.close();
    tr.commit();
    // groups by their smallest order number (groups without one first), then date and budget code
    for (Payee& p : out)
        std::stable_sort(p.groups.begin(), p.groups.end(), [](const Group& a, const Group& b) {
            if (a.hasNumber != b.hasNumber)
                return !a.hasNumber;
            if (a.number != b.number)
                return a.number < b.number;
            if (a.orderDate != b.orderDate)
                return a.orderDate < b.orderDate;
            return a.kbk < b.kbk;
        });
    return out;
}

// Derives one worksheet name per payee. Characters forbidden in sheet names become "_", leading
// and trailing apostrophes are dropped and names are cut to 31 characters. The name falls back
// from spayee to payee to "Получатель <n>", where n is the payee's 1-based position.
QStringList PaymentsReport::sheetNames(const std::vector<Payee>& payees)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]:*?/\\\\]"));
    const auto clean = [](QString s) {
        s.replace(forbidden, QStringLiteral("_"));
        s = s.simplified();
        while (s.startsWith(QLatin1Char('\'')))
            s.remove(0, 1);
        s = s.left(31).trimmed();
        while (s.endsWith(QLatin1Char('\'')))
            s.chop(1);
        return s;
    };
    QStringList names;
    QSet<QString> used;
    int n = 0;
    for (const Payee& p : payees) {
        ++n;
        QString base = clean(p.spayee);
        if (base.isEmpty())
            base = clean(p.payee);
        if (base.isEmpty())
            base = QStringLiteral("Получатель %1").arg(n);
        QString name = base;
        // Names are compared case-folded. A repeat gets " (k)" from k = 2, with the base cut so
        // the total stays within 31; with a 31-character base and " (2)", the base is cut to 27.
        for (int k = 2; used.contains(name.toCaseFolded()); ++k) {
            const QString suffix = QStringLiteral(" (%1)").arg(k);
            name = base.left(31 - suffix.size()).trimmed() + suffix;
        }
        used.insert(name.toCaseFolded());
        names << name;
    }
    return names;
}

// <work_folder>/exp_exc/<today as yyyyMMdd>, with today taken from the injected clock.
QString PaymentsReport::workbookFolder() const
{
    return QDir(ws_.work_folder).filePath(QStringLiteral("exp_exc/") + clock_.today().toString(QStringLiteral("yyyyMMdd")));
}

namespace {

// A workbook being written under a temporary name: every libxlsxwriter call checked, the first failure kept.
class Book {
public:
    // A stale ".part" is removed first. If the workbook cannot be created, the error is set and
    // every later call does nothing, because they all check ok() or a null format.
    explicit Book(const QString& path) : path_(path), partial_(path + QStringLiteral(".part"))
    {
        QFile::remove(partial_);
        wb_ = workbook_new(QFile::encodeName(partial_).constData());
        if (!wb_) {
            fail(QStringLiteral("Не удалось создать файл ") + QDir::toNativeSeparators(path_));
            return;
        }
        cell_ = format(false, false);
        amount_ = format(false, true);
        bold_ = format(true, false);
        merged_ = format(false, false);
        title_ = wb_ ? workbook_add_format(wb_) : nullptr;
        if (title_)
            format_set_text_wrap(title_);
        if (merged_) {
            format_set_align(merged_, LXW_ALIGN_CENTER);
        }
    }
    // Runs only when finish() was not reached: the half-written file is closed and deleted, and
    // the final path is never touched.
    ~Book()
    {
        if (wb_) { // never closed: nothing of it stays
            workbook_close(wb_);
            QFile::remove(partial_);
        }
    }
    bool ok() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    // Every value is stored as text (number format "@"), wrapped, framed by thin borders and
    // vertically centered. Horizontal and vertical alignment are separate settings in
    // libxlsxwriter, so right alignment for amounts adds to the vertical centering.
    lxw_format* format(bool bold, bool right)
    {
        if (!wb_)
            return nullptr;
        lxw_format* f = workbook_add_format(wb_);
        if (!f) {
            fail(QStringLiteral("Не удалось создать формат"));
            return nullptr;
        }
        format_set_num_format(f, "@");
        format_set_text_wrap(f);
        format_set_border(f, LXW_BORDER_THIN);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        if (right)
            format_set_align(f, LXW_ALIGN_RIGHT);
        if (bold)
            format_set_bold(f);
        return f;
    }

    // An empty name passes null, which lets libxlsxwriter choose its default sheet name.
    lxw_worksheet* sheet(const QString& name)
    {
        if (!ok())
            return nullptr;
        lxw_worksheet* ws = workbook_add_worksheet(wb_, name.isEmpty() ? nullptr : name.toUtf8().constData());
        if (!ws)
            fail(QStringLiteral("Не удалось добавить лист «") + name + QStringLiteral("»"));
        return ws;
    }
    // Only the first failing call is recorded; later errors are ignored.
    void check(lxw_error rc)
    {
        if (rc != LXW_NO_ERROR && ok())
            fail(QString::fromUtf8(lxw_strerror(rc)));
    }
    void text(lxw_worksheet* ws, int row, int col, const QString& s, lxw_format* f)
    {
        if (ok())
            check(worksheet_write_string(ws, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(col), s.toUtf8().constData(), f));
    }
    // Columns first..last over rows top..bottom; one row is a plain cell (one cell cannot be merged).
    void merge(lxw_worksheet* ws, int top, int bottom, int col, const QString& s)
    {
        if (!ok())
            return;
        // Merges one column from top to bottom; a group of one row is written as an ordinary cell
        // instead.
        if (bottom > top)
            check(worksheet_merge_range(ws, static_cast<lxw_row_t>(top), static_cast<lxw_col_t>(col),
                                        static_cast<lxw_row_t>(bottom), static_cast<lxw_col_t>(col), s.toUtf8().constData(), merged_));
        else
            text(ws, top, col, s, merged_);
    }
    void widths(lxw_worksheet* ws, const std::vector<double>& w)
    {
        for (size_t c = 0; c < w.size() && ok(); ++c)
            check(worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), w[c], nullptr));
    }

    // Closes the workbook and gives it its name; false with the error otherwise.
    bool finish()
    {
        // wb_ is cleared before closing, so the destructor does not close it a second time and a
        // second finish() returns false.
        lxw_workbook* wb = wb_;
        wb_ = nullptr;
        if (!wb)
            return false;
        const lxw_error rc = workbook_close(wb);
        if (ok() && rc != LXW_NO_ERROR)
            fail(QStringLiteral("Не удалось записать файл ") + QDir::toNativeSeparators(path_) + QStringLiteral(": ")
                 + QString::fromUtf8(lxw_strerror(rc)));
        // On any failure the partial file is removed and the final path is left as it was.
        if (!ok()) {
            QFile::remove(partial_);
            return false;
        }
        QString error;
        // The closed file is handed to put_in_place with the final name; its error, if any,
        // becomes the book's error.
        if (!put_in_place(partial_, path_, &error))
            fail(error);
        return ok();
    }

    lxw_format *cell_ = nullptr, *amount_ = nullptr, *bold_ = nullptr, *merged_ = nullptr, *title_ = nullptr;

private:
    void fail(const QString& e)
    {
        if (error_.isEmpty())
            error_ = e;
    }
    QString path_, partial_;
    lxw_workbook* wb_ = nullptr;
    QString error_;
};

// Amount text followed directly by "р." with no blank between.
QString rub(Money m) { return m.text() + QStringLiteral("р."); }

// One day gives "dd.MM.yy"; a range gives "from-to" in that format.
QString file_period(const QDate& from, const QDate& to)
{
    QString s = from.toString(QStringLiteral("dd.MM.yy"));
    if (to != from)
        s += QLatin1Char('-') + to.toString(QStringLiteral("dd.MM.yy"));
    return s;
}

// `prefix` + the first free number + " " + the period + ".xlsx" in `folder` (made when missing).
QString workbook_path(const QString& folder, const QString& prefix, const QDate& from, const QDate& to, QString* error)
{
    // An empty path from numbered_file_name is reported as a failure to create the folder; `error`
    // must be non-null here.
    const QString path = numbered_file_name(folder, prefix, QLatin1Char(' ') + file_period(from, to) + QStringLiteral(".xlsx"));
    if (path.isEmpty())
        *error = QStringLiteral("Не удалось создать папку ") + QDir::toNativeSeparators(folder);
    return path;
}

// The per-payee registry: its columns (heading, width), one table for the whole layout.
const struct {
    const char* heading;
    double width;
} kPayeeColumns[] = {
    {"№", 5},          {"Номер п/п", 10}, {"Дата п/п", 11},        {"Сумма п/п", 13},
    {"№ квитанции", 12}, {"Дата", 11},   {"Сумма", 12},           {"Плательщик", 28},
    {"ИНН плательщика", 14}, {"КБК", 22}, {"ОКАТО", 12},           {"Назначение платежа", 45},
};
// Column 0 holds the row number; columns 1..11 take the 11 columns of the agent query in order.
const struct {
    const char* heading;
    double width;
} kAgentColumns[] = {
    {"№", 5},    {"Получатель", 40}, {"ИНН", 13},  {"КПП", 11},     {"Сумма", 14},  {"Р/с", 22},
    {"Банк", 30}, {"БИК", 11},       {"Кор. счет", 22}, {"КБК", 22}, {"ОКАТО", 12}, {"Наименование КБК", 35},
};

} // namespace

QString PaymentsReport::payeeWorkbook(const QDate& from, const QDate& to, const QString& folder, QString* error)
{
    // With no payment in the period, no file is made.
    const std::vector<Payee> list = payees(from, to);
    if (list.empty()) {
        *error = QStringLiteral("Нет платежей за период");
        return QString();
    }
    const QString path = workbook_path(folder, QStringLiteral("Реестр принятых платежей_"), from, to, error);
    if (path.isEmpty())
        return QString();
    const QStringList names = sheetNames(list);
    Book book(path);
    const QString period = periodText(from, to);
    // each payee's sheet goes in front of the ones before it
    for (size_t i = list.size(); i-- > 0 && book.ok();) {
        const Payee& p = list[i];
        // names[i] belongs to list[i], because sheetNames() builds its names in list order.
        lxw_worksheet* ws = book.sheet(names[static_cast<int>(i)]);
        if (!ws)
            break;
        std::vector<double> widths;
        for (const auto& c : kPayeeColumns)
            widths.push_back(c.width);
        book.widths(ws, widths);
        // The title goes in the first cell with the payee on a second line; headings are on row 3
        // and data starts on row 4.
        book.text(ws, 0, 0, QStringLiteral("РЕЕСТР ПРИНЯТЫХ ПЛАТЕЖЕЙ") + period + QLatin1Char('\n') + p.payee, book.title_);
        for (int c = 0; c < static_cast<int>(std::size(kPayeeColumns)); ++c)
            book.text(ws, 3, c, QString::fromUtf8(kPayeeColumns[c].heading), book.bold_);
        int row = 4;
        int n = 0;
        for (const Group& g : p.groups) {
            // `top` holds the group's first row, so the group's four columns can be merged down to
            // its last payment once the payments are written. Every group has at least one
            // payment, so row - 1 is never less than top.
            const int top = row;
            for (const Payment& pm : g.payments) {
                book.text(ws, row, 4, pm.ndoc, book.cell_);
                book.text(ws, row, 5, pm.dat, book.cell_);
                book.text(ws, row, 6, rub(pm.sum), book.amount_);
                book.text(ws, row, 7, pm.fio, book.cell_);
                // A payer INN of "0" is shown blank.
                book.text(ws, row, 8, pm.inn == QLatin1String("0") ? QString() : pm.inn, book.cell_);
                book.text(ws, row, 9, pm.kbk, book.cell_);
                book.text(ws, row, 10, pm.okato, book.cell_);
                book.text(ws, row, 11, pm.nplat.left(100), book.cell_);
                ++row;
            }
            // n numbers the groups within one sheet, starting at 1.
            const QString values[4] = {QString::number(++n), g.hasNumber ? QString::number(g.number) : QString(),
                                       g.orderDate.isValid() ? g.orderDate.toString(QStringLiteral("dd.MM.yyyy")) : QString(),
                                       rub(g.sum)};
            for (int c = 0; c < 4; ++c)
                book.merge(ws, top, row - 1, c, values[c]);
        }
        // The payee's total appears both under the group sums (column 3) and under the payment
        // sums (column 6), with the payment count in column 4.
        book.text(ws, row, 2, QStringLiteral("ИТОГО:"), book.bold_);
        book.text(ws, row, 3, rub(p.sum), book.bold_);
        book.text(ws, row, 4, QString::number(p.count) + QStringLiteral(" шт. "), book.bold_);
        book.text(ws, row, 6, rub(p.sum), book.bold_);
    }
    if (!book.finish()) {
        *error = book.error();
        return QString();
    }
    return path;
}

// Two grouped queries run in one read-only transaction. The first covers payees whose GOKATO is
// null, '0' or '' with OKATO selected as Null; the second covers GOKATO '1', split by OKATO. Their
// rows are listed in that order, and a payee with any other GOKATO matches neither query.
QString PaymentsReport::agentWorkbook(const QDate& from, const QDate& to, const QString& folder, QString* error)
{
    struct Row {
        QStringList cells;
        Money sum;
    };
    std::vector<Row> rows;
    {
        Transaction tr(db_, Transaction::Kind::ReadOnly);
        for (bool split : {false, true}) {
            Query q(tr, QStringLiteral("SELECT ORGN.PAYEE,ORGN.INN,ORGN.KPP,SUM(PAYMENTS.SUM_PRIH),ORGN.ACC,ORGN.BANK,ORGN.BIK,"
                                       "ORGN.CACC,PP.KBK,%1,KBK.PRIM1 ")
                            .arg(split ? QStringLiteral("PP.OKATO") : QStringLiteral("Null"))
                        + QString::fromLatin1(kFrom)
                        + QStringLiteral("LEFT JOIN KBK ON PP.KBK=KBK.KBK\n"
                                         "WHERE PAYMENTS.DAT BETWEEN :DAT1 AND :DAT2 AND %1\n"
                                         "GROUP BY ORGN.PAYEE,ORGN.INN,ORGN.KPP,ORGN.ACC,ORGN.BANK,ORGN.BIK,ORGN.CACC,PP.KBK,%2"
                                         "KBK.PRIM1\nORDER BY ORGN.PAYEE,PP.KBK%3")
                              .arg(split ? QStringLiteral("ORGN.GOKATO='1'") : QStringLiteral("(ORGN.GOKATO IS NULL OR ORGN.GOKATO IN ('0',''))"),
                                   split ? QStringLiteral("PP.OKATO,") : QString(), split ? QStringLiteral(",PP.OKATO") : QString()));
            q.setParam(QStringLiteral("DAT1"), from);
            q.setParam(QStringLiteral("DAT2"), to);
            for (q.open(); !q.eof(); q.next()) {
                Row r;
                r.sum = q.amount(3);
                // The 11 cells follow the select order, and cell 3 is the summed amount formatted
                // with rub().
                for (int c = 0; c < 11; ++c)
                    r.cells << (c == 3 ? rub(r.sum) : q.text(c));
                rows.push_back(std::move(r));
            }
        }
        tr.commit();
    }
    if (rows.empty()) {
        *error = QStringLiteral("Нет платежей за период");
        return QString();
    }
    const QString path = workbook_path(folder, QStringLiteral("Отчет агента_"), from, to, error);
    if (path.isEmpty())
        return QString();
    Book book(path);
    lxw_worksheet* ws = book.sheet(QStringLiteral("Отчет агента"));
    if (ws) {
        std::vector<double> widths;
        for (const auto& c : kAgentColumns)
            widths.push_back(c.width);
        book.widths(ws, widths);
        book.text(ws, 0, 0, QStringLiteral("Отчет агента"), nullptr);
        // A single day reuses periodText; a range gets its own "за период с … по …" wording.
        book.text(ws, 2, 0,
                  from == to ? periodText(from, to)
                             : QStringLiteral("за период с ") + from.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("г. по ")
                                   + to.toString(QStringLiteral("dd.MM.yyyy")) + QStringLiteral("г."),
                  nullptr);
        for (int c = 0; c < static_cast<int>(std::size(kAgentColumns)); ++c)
            book.text(ws, 3, c, QString::fromUtf8(kAgentColumns[c].heading), book.bold_);
        int row = 4;
        Money total;
        for (const Row& r : rows) {
            // Row numbers start at 1 because data starts on sheet row 4.
            book.text(ws, row, 0, QString::number(row - 3), book.cell_);
            for (int c = 0; c < 11; ++c)
                book.text(ws, row, c + 1, r.cells[c], c == 3 ? book.amount_ : book.cell_);
            total += r.sum;
            ++row;
        }
        book.text(ws, row, 3, QStringLiteral("ИТОГО:"), book.bold_);
        book.text(ws, row, 4, rub(total), book.amount_);
    }
    if (!book.finish()) {
        *error = book.error();
        return QString();
    }
    return path;
}

// Checks that the number has 1 to 18 digits, which always fits in qint64, so toLongLong cannot
// overflow. Groups that are already exported are refused before any write.
bool PaymentsReport::setOrderNumber(const QDate& from, const QDate& to, const Group& g, const QString& number, QString* error)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,18}$"));
    if (!digits.match(number.trimmed()).hasMatch()) {
        *error = QStringLiteral("Номер п/п должен состоять только из цифр");
        return false;
    }
    if (g.exported) {
        *error = QStringLiteral("Платежи уже выгружены в БИС: номер п/п не изменен");
        return false;
    }
    // exactly the group's payments: its order date, payee, budget code and (when split) OKATO, none of
    // them exported meanwhile
    Transaction tr(db_);
    // IS NOT DISTINCT FROM lets a null budget code, OKATO or order date match, which is why those
    // parameters are bound as NULL below. Payments exported since the group was read (EXP_UID1
    // set) are left out.
    Query q(tr, QStringLiteral("UPDATE PP SET NOM_PP=:NOM_PP WHERE PP.KOD_ORG=:KOD_ORG AND PP.KBK IS NOT DISTINCT FROM :KBK%1 "
                               "AND PP.UID IN (SELECT PAYMENTS.UID FROM PAYMENTS LEFT JOIN EXPRT ON PAYMENTS.exp_uid=EXPRT.exp_uid "
                               "WHERE PAYMENTS.DAT BETWEEN :DAT1 AND :DAT2 AND EXPRT.DAT IS NOT DISTINCT FROM :D "
                               "AND PAYMENTS.EXP_UID1 IS NULL)")
                    .arg(g.split ? QStringLiteral(" AND PP.OKATO IS NOT DISTINCT FROM :OKATO") : QString()));
    q.setParam(QStringLiteral("NOM_PP"), number.trimmed().toLongLong());
    q.setParam(QStringLiteral("KOD_ORG"), g.kod_org);
    if (g.kbkNull)
        q.setParamNull(QStringLiteral("KBK"));
    else
        q.setParam(QStringLiteral("KBK"), g.kbk);
    if (g.split) {
        if (g.okatoNull)
            q.setParamNull(QStringLiteral("OKATO"));
        else
            q.setParam(QStringLiteral("OKATO"), g.okato);
    }
    q.setParam(QStringLiteral("DAT1"), from);
    q.setParam(QStringLiteral("DAT2"), to);
    if (g.orderDate.isValid())
        q.setParam(QStringLiteral("D"), g.orderDate);
    else
        q.setParamNull(QStringLiteral("D"));
    q.execute();
    tr.commit();
    return true;
}

// Asks for an order number for each group that is not exported and returns how many were saved.
// Exported groups are collected and listed in one warning at the end.
int PaymentsReport::enterOrderNumbers(const QDate& from, const QDate& to, UserDialogs& dialogs)
{
    int changed = 0;
    QStringList refused;
    // The groups are read once at the start, so numbers saved during the loop do not change the
    // groups asked about later.
    for (const Payee& p : payees(from, to)) {
        for (const Group& g : p.groups) {
            if (g.exported) {
                refused << p.payee + QStringLiteral(", КБК ") + g.kbk;
                continue;
            }
            const QString prompt = QStringLiteral("Введите номер п/п для платежей за заданный период со следующими реквизитами:\n")
                                   + QStringLiteral("Сумма : ") + g.sum.text() + QLatin1Char('\n')
                                   + QStringLiteral("Получатель : ") + g.payee + QLatin1Char('\n')
                                   + QStringLiteral("ИНН : ") + g.inn + QLatin1Char('\n')
                                   + QStringLiteral("р/с : ") + g.acc + QLatin1Char('\n')
                                   + QStringLiteral("БИК : ") + g.bik + QLatin1Char('\n')
                                   + QStringLiteral("КБК : ") + g.kbk + QLatin1Char('\n')
                                   + QStringLiteral("ОКАТО : ") + g.okato;
            QString initial = g.hasNumber ? QString::number(g.number) : QString();
            for (;;) {
                const std::optional<QString> answer = dialogs.askText(QStringLiteral("Номер п/п"), prompt, initial);
                // Cancelling ends the whole run at once and returns the count so far, without the
                // list of refused groups.
                if (!answer)
                    return changed;
                // A blank answer skips this group and leaves its number unchanged.
                if (answer->trimmed().isEmpty())
                    break;
                QString error;
                if (setOrderNumber(from, to, g, *answer, &error)) {
                    ++changed;
                    break;
                }
                dialogs.message(error, QStringLiteral("Номер п/п"), UserDialogs::Icon::Warning);
                // After a rejected number the dialog opens again with the rejected text, not the
                // stored number.
                initial = *answer;
            }
        }
    }
    if (!refused.isEmpty())
        dialogs.message(QStringLiteral("Платежи уже выгружены в БИС, номера п/п не изменены:\n") + refused.join(QLatin1Char('\n')),
                        QStringLiteral("Номер п/п"), UserDialogs::Icon::Warning);
    return changed;
}

} // namespace kvp::reports
