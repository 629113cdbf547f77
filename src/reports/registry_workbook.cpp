/*
 * Reads one day's payment registry and writes it as an xlsx workbook with libxlsxwriter. In one
 * read-only transaction, read loads the current cashier's heading and name, then the
 * payment-service groups of the selection (service, payee code and budget code), then every
 * matching payment, placing each payment in its group by a joined key. write lays out each group
 * as its own block: heading lines, a table of payments with commission and amount columns, totals,
 * a summary and the cashier's signature, with a page break after every block. The file is written
 * under a temporary name and moved into place only after a successful close.
 */
#include "reports/registry_workbook.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "reports/report_files.h"
#include "util/clock.h"
#include <QFile>
#include <QHash>
#include <xlsxwriter.h>
#include "reports/namespaces.h"

namespace kvp::reports {

// Column widths in character units for the eleven columns; column 0 holds the row number.
const double RegistryWorkbook::kWidths[kColumns] = {3, 8, 25, 8, 10, 6, 30, 10, 10, 10, 10};

namespace {

// A field caption is the text before the first '|', trimmed: "Meter | x" gives "Meter", and text
// without '|' is kept whole.
QString caption(const QString& fldnm) { return fldnm.section(QLatin1Char('|'), 0, 0).trimmed(); }

const char* const kFrom = "FROM PAYMENTS INNER JOIN SERVICE ON PAYMENTS.KOD_SRV=SERVICE.KOD_SRV\n"
                          "INNER JOIN OPERATOR ON PAYMENTS.OPER_NOM=OPERATOR.OPER_NOM\n";

} // namespace

RegistryWorkbook::RegistryWorkbook(WorkingState& ws, Database& db, Clock& clock) : ws_(ws), db_(db), clock_(clock) {}

RegistryWorkbook::Book RegistryWorkbook::read(const ReportSelection& sel)
{
    Book book;
    // Today's date goes into the printed "Смена" line in short dd.MM.yy form, and the selected day
    // is written in full.
    book.today = clock_.now().toString(QStringLiteral("dd.MM.yy"));
    book.day = sel.day.toString(QStringLiteral("dd.MM.yyyy"));
    Transaction tr(db_, Transaction::Kind::ReadOnly);
    {
        Query q(tr, QStringLiteral("SELECT HDR,OPER FROM OPERATOR INNER JOIN BIS ON OPERATOR.PODR=BIS.PODR WHERE OPER_NOM=:OPER_NOM"));
        q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
        q.open();
        // Without a matching operator, the heading and the cashier name stay empty.
        if (!q.eof()) {
            book.heading = q.text(0);
            book.oper = q.text(1);
        }
    }
    const QString condition = registry_condition(sel);
    struct Key {
        bool orgNull, kbkNull;
    };
    std::vector<Key> keys;
    {
        // The group query keeps payment services only (IS_K = '0') and also groups them by payee
        // code and budget code, so one service can form several groups, ordered by PRIM, then KBK.
        Query q(tr, QStringLiteral("SELECT SERVICE.PRIM,PAYMENTS.KOD_SRV, COUNT(PAYMENTS.KOD_SRV),SERVICE.KOMIS,SERVICE.MIN_SUM,"
                                   "FLDNM.EXP1,FLDNM.EXP2,PP.KOD_ORG,PP.KBK\n")
                        + QString::fromUtf8(kFrom)
                        + QStringLiteral("left JOIN PP ON PAYMENTS.UID=PP.UID\nLEFT JOIN FLDNM ON SERVICE.KOD_SRV=FLDNM.KOD_SRV\n"
                                         "WHERE\n")
                        + condition
                        + QStringLiteral("\nAND SERVICE.IS_K = '0'\nGROUP BY SERVICE.PRIM,PAYMENTS.KOD_SRV,SERVICE.KOMIS,"
                                         "SERVICE.MIN_SUM,FLDNM.EXP1,FLDNM.EXP2,PP.KOD_ORG,PP.KBK\n"
                                         "ORDER BY SERVICE.PRIM,PP.KBK;"));
        bind_registry_condition(q, sel, ws_);
        for (q.open(); !q.eof(); q.next()) {
            Group g;
            g.prim = q.text(0);
            g.kod_srv = q.text(1);
            g.count = q.integer(2);
            // A group is charged to the payer when either KOMIS or MIN_SUM is nonzero; write uses
            // this to choose the commission columns.
            g.charged = !q.amount(3).isZero() || !q.amount(4).isZero();
            g.caption1 = caption(q.text(5));
            g.caption2 = caption(q.text(6));
            g.kod_org = q.text(7);
            g.kbk = q.text(8);
            // Nulls are recorded apart from the text, since a null PP column and an empty one must
            // give different keys.
            keys.push_back({q.isNull(7), q.isNull(8)});
            book.groups.push_back(std::move(g));
        }
    }

    // every group's payments in one pass (in UID order within a group): a group takes the payments of its
    // service with its payee and budget code, or without one where it has none, so each payment is in one group
    const auto key = [](const QString& kod_srv, bool orgNull, const QString& org, bool kbkNull, const QString& kbk) {
        // A null code becomes a marker that differs from empty text, so null and empty codes never
        // share a group.
        return kod_srv + QLatin1Char('\x1f') + (orgNull ? QStringLiteral("\x1e") : org) + QLatin1Char('\x1f')
               + (kbkNull ? QStringLiteral("\x1e") : kbk);
    };
    QHash<QString, size_t> index;
    for (size_t i = 0; i < book.groups.size(); ++i) {
        const Group& g = book.groups[i];
        index.insert(key(g.kod_srv, keys[i].orgNull, g.kod_org, keys[i].kbkNull, g.kbk), i);
    }
    // The inner join with PAYMENTS1 reads only payments that have a commission payment under
    // com_uid; that payment's SUM_PRIH becomes the commission.
    Query q(tr, QStringLiteral("SELECT PAYMENTS.DAT,PAYMENTS.FIO, PAYMENTS.ADR,PAYMENTS1.SUM_PRIH, PAYMENTS.SUM_PRIH, PAYMENTS.NDOC, "
                               "IDNTF.IPDL, PAYMENTS.AB_NOM, PAYMENTS.EXP1, PAYMENTS.EXP2, PAYMENTS.KOD_SRV, PP.KOD_ORG, PP.KBK \n")
                    + QString::fromUtf8(kFrom)
                    + QStringLiteral("INNER JOIN PAYMENTS AS PAYMENTS1 ON PAYMENTS1.uid=PAYMENTS.com_uid\n"
                                     "left JOIN IDNTF ON IDNTF.clnt_id=PAYMENTS.clnt_id\n"
                                     "left JOIN PP ON PAYMENTS.UID=PP.UID\nWHERE\n")
                    + condition + QStringLiteral("\nAND SERVICE.IS_K = '0'\nORDER BY PAYMENTS.KOD_SRV, PAYMENTS.UID;"));
    bind_registry_condition(q, sel, ws_);
    for (q.open(); !q.eof(); q.next()) {
        const auto at = index.constFind(key(q.text(10), q.isNull(11), q.text(11), q.isNull(12), q.text(12)));
        // Payments whose key has no group are skipped.
        if (at == index.constEnd())
            continue;
        book.groups[*at].payments.push_back(
            {q.text(0), q.text(1), q.text(2), q.text(7), q.text(8), q.text(9), q.amount(3), q.amount(4)});
    }
    q.close();
    tr.commit();
    return book;
}

namespace {

// The sheet being written: formats and the row cursor.
class SheetWriter {
public:
    SheetWriter(lxw_workbook* wb, lxw_worksheet* ws) : ws_(ws)
    {
        // plain_ is the default 8-point Times New Roman format; the other formats add wrapping,
        // vertical centring, a thin border, the text number format, and optional bold or
        // alignment.
        plain_ = font(wb);
        const auto cellFormat = [&](bool bold, uint8_t align) {
            lxw_format* f = font(wb);
            format_set_text_wrap(f);
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
            if (align != LXW_ALIGN_NONE)
                format_set_align(f, align);
            format_set_border(f, LXW_BORDER_THIN);
            // "@" marks the cells as text, which matches every value, amounts included, being
            // written as a string.
            format_set_num_format(f, "@");
            if (bold)
                format_set_bold(f);
            return f;
        };
        header_ = cellFormat(true, LXW_ALIGN_NONE);
        cell_ = cellFormat(false, LXW_ALIGN_NONE);
        number_ = cellFormat(false, LXW_ALIGN_CENTER);
        amount_ = cellFormat(false, LXW_ALIGN_RIGHT);
        total_ = cellFormat(true, LXW_ALIGN_NONE);
        totalAmount_ = cellFormat(true, LXW_ALIGN_RIGHT);
    }

    static lxw_format* font(lxw_workbook* wb)
    {
        lxw_format* f = workbook_add_format(wb);
        format_set_font_name(f, "Times New Roman");
        format_set_font_size(f, 8);
        format_set_font_color(f, LXW_COLOR_BLACK);
        return f;
    }

    void text(lxw_row_t row, int col, const QString& s, lxw_format* f = nullptr)
    {
        // The text is passed as UTF-8, and a null format falls back to plain_.
        worksheet_write_string(ws_, row, static_cast<lxw_col_t>(col), s.toUtf8().constData(), f ? f : plain_);
    }
    void merged(lxw_row_t row, int first, int last, const QString& s, lxw_format* f)
    {
        // A one-column range is written as a plain cell instead of a merge.
        if (first == last)
            text(row, first, s, f);
        else
            worksheet_merge_range(ws_, row, static_cast<lxw_col_t>(first), row, static_cast<lxw_col_t>(last),
                                  s.toUtf8().constData(), f);
    }
    // The account block (columns 4 to 6): the account alone, or with one or two extra fields.
    void accountBlock(lxw_row_t row, const QStringList& values, lxw_format* f)
    {
        // With three values, each gets its own column: 3, 4 and 5. With two, the first spans
        // columns 3 and 4. With one or none, a single value spans all three, and it is empty when
        // the list is empty.
        if (values.size() >= 3) {
            text(row, 3, values[0], f);
            text(row, 4, values[1], f);
            text(row, 5, values[2], f);
        } else if (values.size() == 2) {
            merged(row, 3, 4, values[0], f);
            text(row, 5, values[1], f);
        } else {
            merged(row, 3, 5, values.value(0), f);
        }
    }

    lxw_worksheet* ws_;
    lxw_format *plain_, *header_, *cell_, *number_, *amount_, *total_, *totalAmount_;
};

} // namespace

bool RegistryWorkbook::write(const Book& book, const QString& path, QString* error)
{
    // The workbook is built in path plus ".part", and any leftover part file is removed first.
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    lxw_workbook* wb = workbook_new(QFile::encodeName(partial).constData());
    if (!wb) {
        if (error)
            *error = QStringLiteral("Не удалось создать файл ") + path;
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    SheetWriter w(wb, ws);
    worksheet_set_landscape(ws);
    // Margins are given in inches: 20/72 is about 0.28.
    const double margin = 20.0 / 72.0; // 20 points, in inches
    worksheet_set_margins(ws, margin, margin, margin, margin);
    for (int c = 0; c < kColumns; ++c)
        worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), kWidths[c], w.plain_);

    std::vector<lxw_row_t> breaks;
    lxw_row_t r = 0;
    const Money zero;
    // Each group's block starts with five heading lines at rows r, r+1, r+3, r+5 and r+7, so the
    // table header sits 9 rows down.
    for (const Group& g : book.groups) {
        w.text(r, 0, book.heading);
        w.text(r + 1, 0, QStringLiteral("Смена : ") + book.today);
        w.text(r + 3, 0, QStringLiteral("РЕЕСТР ПЛАТЕЖЕЙ за ") + book.day);
        w.text(r + 5, 0, QStringLiteral("Наименование получателя средств: ") + g.prim
                             + (g.kbk.isEmpty() ? QString() : QStringLiteral(" (КБК ") + g.kbk + QLatin1Char(')')));
        w.text(r + 7, 0, QStringLiteral("Количество платежей: ") + QString::number(g.count));
        r += 9;

        QStringList captions{QStringLiteral("Л/с")};
        // The optional captions widen the account block: both present give three columns, one
        // gives two, and none leaves the account spanning all three.
        const bool first = !g.caption1.isEmpty(), second = !g.caption2.isEmpty();
        if (first)
            captions << g.caption1;
        if (second)
            captions << g.caption2;
        w.text(r, 0, QStringLiteral("№"), w.header_);
        w.text(r, 1, QStringLiteral("Дата"), w.header_);
        w.text(r, 2, QStringLiteral("ФИО клиента"), w.header_);
        w.accountBlock(r, captions, w.header_);
        w.text(r, 6, QStringLiteral("Адрес клиента"), w.header_);
        w.text(r, 7, QStringLiteral("Комиссия с плательщика"), w.header_);
        w.text(r, 8, QStringLiteral("Комиссия с получателя"), w.header_);
        w.text(r, 9, QStringLiteral("Сумма принятого"), w.header_);
        w.text(r, 10, QStringLiteral("Сумма к перечислению"), w.header_);
        ++r;

        Money commission, amount;
        int n = 0;
        for (const Payment& p : g.payments) {
            commission += p.commission;
            amount += p.amount;
            w.text(r, 0, QString::number(++n), w.number_);
            w.text(r, 1, p.dat, w.cell_);
            w.text(r, 2, p.fio, w.cell_);
            QStringList account{p.ab_nom};
            if (first)
                account << p.exp1;
            if (second)
                account << p.exp2;
            w.accountBlock(r, account, w.cell_);
            w.text(r, 6, p.adr, w.cell_);
            // In charged groups the commission is shown as the payer's, and the accepted sum
            // includes it; otherwise the commission is the payee's. For commission 20 and amount
            // 1000, charged gives 20, 0, 1020, 1000, and not charged gives 0, 20, 1000, 1000.
            const Money cols[4] = {g.charged ? p.commission : zero, g.charged ? zero : p.commission,
                                   g.charged ? p.commission + p.amount : p.amount, p.amount};
            for (int i = 0; i < 4; ++i)
                w.text(r, 7 + i, cols[i].text(), w.amount_);
            ++r;
        }
        // The group total repeats the same choice on the summed commission and amount.
        const Money accepted = g.charged ? commission + amount : amount;
        w.text(r, 6, QStringLiteral("Итого:"), w.total_);
        const Money totals[4] = {g.charged ? commission : zero, g.charged ? zero : commission, accepted, amount};
        for (int i = 0; i < 4; ++i)
            w.text(r, 7 + i, totals[i].text(), w.totalAmount_);
        r += 2;

        const QString labels[4] = {QStringLiteral("                         Итого сумма принятых переводов      "),
                                   QStringLiteral("                         Итого сумма комиссий с плательщика  "),
                                   QStringLiteral("                         Итого сумма комиссий с получателя   "),
                                   QStringLiteral("                         Итого к перечислению                ")};
        // The summary block lists the accepted sum first, then the payer's and the payee's
        // commission, then the amount to transfer, with each value in column 3.
        const Money values[4] = {accepted, g.charged ? commission : zero, g.charged ? zero : commission, amount};
        for (int i = 0; i < 4; ++i) {
            w.text(r, 0, labels[i]);
            w.text(r, 3, values[i].text());
            ++r;
        }
        ++r;
        w.text(r, 0, QStringLiteral("Кассир            ________________________  ") + book.oper);
        w.text(r + 1, 0, QStringLiteral("                                                 ФИО"));
        r += 2;
        // A break follows each block, up to LXW_BREAKS_MAX of them.
        if (breaks.size() < LXW_BREAKS_MAX)
            breaks.push_back(r);
    }
    if (!breaks.empty()) {
        // libxlsxwriter reads the break list up to a zero entry.
        breaks.push_back(0);
        worksheet_set_h_pagebreaks(ws, breaks.data());
    }
    // The file is only produced by workbook_close; on failure, the part file is removed and the
    // library's error text is reported.
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) {
        QFile::remove(partial);
        if (error)
            *error = QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(": ") + QString::fromUtf8(lxw_strerror(rc));
        return false;
    }
    // A successfully closed part file is handed to put_in_place for path, and its result is
    // returned.
    return put_in_place(partial, path, error);
}

} // namespace kvp::reports
