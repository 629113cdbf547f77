// The table browser, its metadata, the users, departments and settings windows, on a real database.
#include "test_doubles.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "db/script_runner.h"
#include "test_database.h"
#include "util/log.h"
#include "admin/admin_commands.h"
#include "admin/record_editor.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "admin/record_window.h"
#include <QLineEdit>
#include <QPushButton>
#include "admin/table_browser.h"
#include "admin/user_editor.h"
#include "admin/department_editor.h"
#include "admin/directory_cleanup.h"
#include "admin/settings_window.h"
#include <QCheckBox>
#include "util/md5.h"
#include "admin/table_browser_window.h"
#include <QAction>
#include "db/journal.h"
#include "widgets/list_window.h"
#include "widgets/list_window_logic.h"
#include "widgets/table_metadata.h"
#include "widgets/value_picker_logic.h"
#include <QRegularExpression>
#include <QTableView>
#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace kvp::widgets;
using namespace kvp::admin;
using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::util;

namespace {
// Each test builds its own fixture. Members are set up in declaration order, and that order
// matters: the log writes into the temporary folder, and the utilities hold both the database and
// the log. Moving a member above one it uses would hand it an object that is not yet constructed.
struct BrowserFixture {
    QTemporaryDir dir;
    Log log{dir.path()};
    Database db;
    DbUtils utils{db, log};
    ScriptedDialogs dialogs;
    BrowserFixture()
    {
        // The static counter outlives each fixture, so every fixture in the run attaches its own
        // copy (browser_1.fdb, browser_2.fdb, ...). Without it, one test's inserts and deletes
        // would reach the tests after it.
        static int n = 0;
        db.attach(TestDatabase::shared().freshCopy(QStringLiteral("browser_%1.fdb").arg(++n)), QStringLiteral("SYSDBA"),
                  QStringLiteral("x"));
        // Journal rows written through the utilities name operator "1". The user tests below also
        // treat "1" as the administrator at work.
        utils.setOperatorSource([] { return QStringLiteral("1"); });
        // Questions the test does not script are meant to be answered "Да". Tests that need "Нет"
        // queue their answers in yesNo.
        dialogs.defaultYes = true;
    }
    // Gives the first column of the first row as text, so counts compare as strings such as "0".
    // The NULL checks below wrap the column in COALESCE, because NULL cannot be told apart from an
    // empty value here.
    QString value(const QString& sql, const QVariantMap& params = {}) { return first_value(db, sql, params); }
    void exec(const QString& sql)
    {
        // Writes go through the main transaction and are committed before returning. Readers on
        // other transactions (the browser's list transaction, the picker's entry transaction) see
        // them only after that commit.
        Query q(db.main());
        // A PSQL block carries semicolons of its own, so it goes through setPsql. Every other
        // statement is plain SQL.
        if (sql.startsWith(QLatin1String("EXECUTE BLOCK")))
            q.setPsql(sql);
        else
            q.setSql(sql);
        q.execute();
        db.main().commit();
    }
    // Joins every *.log file in the temporary folder, in the order entryList returns them.
    QString logText() const
    {
        QString all;
        for (const QString& f : QDir(dir.path()).entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile file(dir.path() + QLatin1Char('/') + f);
            file.open(QIODevice::ReadOnly);
            // The log bytes are decoded from windows-1251, so Cyrillic log lines compare with
            // QString literals. A file that fails to open reads as empty and adds nothing.
            QStringDecoder decode("windows-1251");
            all += decode(file.readAll());
        }
        return all;
    }
};

// The ten tables whose metadata must describe every column. All of them but RS_EXP must also hold
// demo rows.
const QStringList kBrowserTables = {QStringLiteral("IDNTF"), QStringLiteral("ADR"), QStringLiteral("LS"),
                                    QStringLiteral("TERR"), QStringLiteral("PMNT_TMP"), QStringLiteral("FLDNM"),
                                    QStringLiteral("RS"), QStringLiteral("RSI"), QStringLiteral("RS_EXP"),
                                    QStringLiteral("EML")};
} // namespace

TEST(BrowserMetadata, TenTablesDescribedWholeWithKeysAndRows)
{
    BrowserFixture f;
    int described = 0;
    for (const QString& t : kBrowserTables) {
        SCOPED_TRACE(t.toStdString());
        // The log is passed so that metadata rows naming no real column are reported rather than
        // dropped silently.
        const TableMetadata m = TableMetadata::read(f.db.main(), t, &f.log);
        // every column of the table has its row, and every row names a column of the table
        const QString columns = f.value(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME=:T"),
                                        {{QStringLiteral("T"), t}});
        // Comparing against the engine's own column list catches metadata that misses a column and
        // metadata that invents one.
        EXPECT_EQ(static_cast<int>(m.columns().size()), columns.toInt());
        described += static_cast<int>(m.columns().size());
        EXPECT_FALSE(m.keys().empty());
        EXPECT_FALSE(m.listed().empty());
        for (const ColumnMeta& c : m.columns()) {
            EXPECT_FALSE(c.caption.isEmpty()) << c.field.toStdString();
            // An underscore in a caption means a raw field name leaked through in place of a
            // Russian caption.
            EXPECT_FALSE(c.caption.contains(QLatin1Char('_'))) << c.field.toStdString();
        }
        // the demo data fill every list but the registries made, which the exports fill
        if (t != QLatin1String("RS_EXP")) {
            EXPECT_NE(f.value(QStringLiteral("SELECT COUNT(*) FROM ") + t), QStringLiteral("0"));
        }
    }
    // The total over all ten tables moves with any column added to or dropped from one of them. It
    // must then be updated together with the schema.
    EXPECT_EQ(described, 172); // 170 columns and the two new keys

    const TableMetadata ls = TableMetadata::read(f.db.main(), QStringLiteral("LS"));
    const ColumnMeta* client = ls.column(QStringLiteral("CLNT_ID"));
    ASSERT_TRUE(client);
    // The account's client column is a listed reference into the clients table. The grid shows the
    // client's text through a join in place of the stored key.
    EXPECT_TRUE(client->listsReference());
    EXPECT_EQ(client->refTable, QStringLiteral("IDNTF"));
    EXPECT_FALSE(ls.column(QStringLiteral("RS_IMP_ID"))->hasControl()); // a timestamp has no control
    // Password columns of the mail settings and of the registries are masked and never listed in a
    // grid.
    for (const auto& [t, fld] : {std::pair{"EML", "PSWD"}, std::pair{"RS", "RS_PSW"}}) {
        const TableMetadata meta = TableMetadata::read(f.db.main(), QString::fromLatin1(t));
        const ColumnMeta* p = meta.column(QString::fromLatin1(fld));
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->masked);
        EXPECT_FALSE(p->listed());
    }
}

TEST(BrowserMetadata, GeneratorFedKeysForSanctionsAndMailRows)
{
    BrowserFixture f;
    // Two identical sanctions rows must still get distinct keys from the generator. Otherwise
    // editing or deleting one of them would touch both.
    f.exec(QStringLiteral("INSERT INTO TERR (FIO, BDATE, ADR) VALUES ('Петров П.П.', '1970', 'г Казань')"));
    f.exec(QStringLiteral("INSERT INTO TERR (FIO, BDATE, ADR) VALUES ('Петров П.П.', '1970', 'г Казань')"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(DISTINCT TERR_ID) FROM TERR WHERE FIO='Петров П.П.'")), QStringLiteral("2"));
    // A mail settings row inserted without its key gets one filled in, so no EML row is left with
    // a NULL key.
    f.exec(QStringLiteral("INSERT INTO EML (HOST, PORT) VALUES ('smtp.example', 25)"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM EML WHERE EML_ID IS NULL")), QStringLiteral("0"));
}

TEST(BrowserMetadata, ReapplyingKeepsEditsAndMissingColumnsAreSkippedAndLogged)
{
    BrowserFixture f;
    // An administrator's caption edit, and a deleted metadata row, must survive a rerun of the
    // metadata script.
    f.exec(QStringLiteral("UPDATE IFVIEW SET TTL='Счет абонента' WHERE TBL='LS' AND FLD='NOM_AB'"));
    f.exec(QStringLiteral("DELETE FROM IFVIEW WHERE TBL='LS' AND FLD='DATA'"));
    QFile script(QDir(SchemaInstaller::schemaFolder()).filePath(QStringLiteral("082_table_metadata.sql")));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    // The script holds many statements, so it runs through ScriptRunner and not through exec.
    const ScriptResult r = ScriptRunner(f.db).run(QString::fromUtf8(script.readAll()));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    // The edited caption is kept, and the deleted row comes back with the script's own caption.
    EXPECT_EQ(f.value(QStringLiteral("SELECT TTL FROM IFVIEW WHERE TBL='LS' AND FLD='NOM_AB'")), QStringLiteral("Счет абонента"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT TTL FROM IFVIEW WHERE TBL='LS' AND FLD='DATA'")), QStringLiteral("Период"));

    // Two metadata rows naming no column of LS. The second carries a double quote and a semicolon
    // in its field name, so that name must never be built into a statement.
    f.exec(QStringLiteral("INSERT INTO IFVIEW (TBL, FLD, TTL, TP, LST, ORD) VALUES ('LS', 'NO_SUCH', 'Нет', '37', '1', 5)"));
    f.exec(QStringLiteral("INSERT INTO IFVIEW (TBL, FLD, TTL, TP, LST, ORD) VALUES ('LS', 'X\"; DROP', 'Нет', '37', '1', 6)"));
    const TableMetadata m = TableMetadata::read(f.db.main(), QStringLiteral("LS"), &f.log);
    EXPECT_FALSE(m.column(QStringLiteral("NO_SUCH")));
    EXPECT_FALSE(m.column(QStringLiteral("X\"; DROP")));
    // Only the first missing column's log line is checked, in the Russian wording the reader
    // writes.
    EXPECT_TRUE(f.logText().contains(QStringLiteral("LS.NO_SUCH отсутствует")));
}

namespace {
// True when a caption is Russian text, not a field name.
bool russian(const QString& caption)
{
    // Compiled once for all calls. Any Latin letter, underscore or dollar sign marks a caption as
    // a field name, and an empty caption fails as well.
    static const QRegularExpression latin(QStringLiteral("[A-Za-z_$]"));
    return !caption.isEmpty() && !latin.match(caption).hasMatch();
}
} // namespace

TEST(ListCaptions, ListsAndPickersShowRussianCaptionsAndFittedWidths)
{
    BrowserFixture f;
    // One journal row, so the journal list has at least one row whose width can be measured.
    f.exec(QStringLiteral("INSERT INTO JRNL (QUERY_UPD, OPER_NOM, TAB_NAME) VALUES ('x', '1', 'KBK')"));
    const struct {
        const char* caption;
        QString sql;
    } lists[] = {
        {"Смены", QString::fromUtf8(ListWindowLogic::kShiftsSql)},
        {"ОКАТО", QString::fromUtf8(ListWindowLogic::kOkatoSql)},
        {"Выгрузки в БИС", QString::fromUtf8(ListWindowLogic::kBisExportsSql)},
        {"Работающие пользователи", QString::fromUtf8(ListWindowLogic::kActiveUsersSql)},
        {"Журнал изменений", QString::fromUtf8(JournalViewer::kListSql)},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.caption);
        // Each list opens through its own logic with the statement the application uses. The
        // window is built afterwards, over the opened model.
        ListWindowLogic logic(f.db, f.utils, f.dialogs, QString::fromUtf8(l.caption), l.sql);
        logic.open();
        for (const QString& c : logic.model().captions())
            EXPECT_TRUE(russian(c)) << c.toStdString();
        ListWindow w(logic, f.db, f.utils, f.dialogs);
        for (int i = 0; i < logic.model().columnCount(); ++i) {
            // Widths are capped at 400 pixels. Below that cap a column is at least as wide as its
            // widest text in the grid's font: a 250-pixel text needs at least 250, and a 600-pixel
            // one needs 400.
            EXPECT_LE(w.grid()->columnWidth(i), 400);
            // no name is cut: each column is as wide as its longest text
            int longest = 0;
            for (int r = 0; r < logic.model().rows(); ++r)
                longest = qMax(longest, w.grid()->fontMetrics().horizontalAdvance(logic.model().text(r, i)));
            EXPECT_GE(w.grid()->columnWidth(i), qMin(400, longest)) << i;
        }
    }
    // the payments of a shift ("Платежи") and a value picker
    ListWindowLogic shifts(f.db, f.utils, f.dialogs, QStringLiteral("Смены"), QString::fromUtf8(ListWindowLogic::kShiftsSql));
    shifts.open();
    // The payments list runs the shifts logic's payments statement with its UID parameter set to
    // "1".
    ListWindowLogic payments(f.db, f.utils, f.dialogs, QStringLiteral("Платежи"), shifts.paymentsSql(),
                             {{QStringLiteral("UID"), QStringLiteral("1")}});
    payments.open();
    for (const QString& c : payments.model().captions())
        EXPECT_TRUE(russian(c)) << c.toStdString();
    // A plain picker statement, with no captions of its own, still shows the metadata captions of
    // the clients' columns, in the order the statement selects them.
    ValuePickerLogic picker(f.db.main(), QStringLiteral("SELECT CLNT_ID,FIO,DOC_NOM FROM IDNTF WHERE FIO STARTING WITH :FLT ORDER BY FIO"));
    picker.open();
    EXPECT_EQ(picker.model().captions(),
              (QStringList{QStringLiteral("Номер клиента"), QStringLiteral("ФИО"), QStringLiteral("Серия и номер док.")}));
    // The header the grid shows matches the caption list, so the view and the model agree.
    EXPECT_EQ(picker.model().headerData(1, Qt::Horizontal).toString(), QStringLiteral("ФИО"));
}

TEST(TableBrowserList, ReadsInPartsOpensAtEndAtARowAndSearchesTheWholeTable)
{
    BrowserFixture f;
    // 1,000 more clients than one part holds, named so that the hit lies beyond the rows read
    f.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1000) DO BEGIN "
                          "INSERT INTO IDNTF (CLNT_ID, FIO) VALUES (LPAD(:I, 6, '0'), 'Клиент ' || :I); I = I + 1; END END"));
    TableBrowser b(f.db, f.log, QStringLiteral("IDNTF"), QStringLiteral("Клиенты"), true);
    b.open();
    // Opening reads exactly one part, and the model reports that more rows are left.
    EXPECT_EQ(b.model().rows(), PagedQueryModel::kChunk);
    EXPECT_TRUE(b.model().canFetchMore(QModelIndex()));
    EXPECT_EQ(b.model().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Номер клиента"));
    EXPECT_EQ(b.model().text(0, 0), QStringLiteral("000000")); // key order

    // Ctrl+End: the last rows, the last one at the bottom; scrolling up reads the rows before
    b.openAtEnd();
    const int last = b.model().rows() - 1;
    const QString lastKey = f.value(QStringLiteral("SELECT MAX(CLNT_ID) FROM IDNTF"));
    EXPECT_EQ(b.keyValues(last).value(0).toString(), lastKey);
    EXPECT_TRUE(b.model().readBefore());
    EXPECT_EQ(b.keyValues(b.model().rows() - 1).value(0).toString(), lastKey);

    // reopening lands on the saved row, with rows above it to scroll to
    b.openAt({QStringLiteral("000500")});
    const int at = b.model().find({QStringLiteral("000500")});
    ASSERT_GE(at, 1);
    EXPECT_EQ(b.model().text(at, 1), QStringLiteral("Клиент 500"));
    EXPECT_EQ(b.model().text(at - 1, 1), QStringLiteral("Клиент 499"));

    // F7 from the top finds a row far beyond the first screen, case ignored, and continues after it
    b.open();
    // With parts of 300 rows, the hits on "Клиент 97" and "Клиент 970" lie in different parts, so
    // the search has to read on.
    b.searchPart = 300; // the search goes through several parts
    const int fio = 1;
    // search takes a column, the row to start after (-1 for the top) and the text, with case
    // ignored. It returns the row found, -1 when nothing matches, and -2 when the callback returns
    // false.
    int hit = b.search(fio, -1, QStringLiteral("клиент 97"));
    ASSERT_GE(hit, 0);
    EXPECT_EQ(b.model().text(hit, fio), QStringLiteral("Клиент 97"));
    // Starting after the first hit, the next match in key order is client 970. Clients 98 to 969
    // do not match, so skipping or rereading rows would show up here.
    hit = b.search(fio, hit, QStringLiteral("клиент 97"));
    ASSERT_GE(hit, 0);
    EXPECT_EQ(b.model().text(hit, fio), QStringLiteral("Клиент 970"));
    EXPECT_EQ(b.search(fio, -1, QStringLiteral("Нет такого")), -1);
    EXPECT_EQ(b.search(fio, -1, QStringLiteral("Клиент"), [] { return false; }), -2);
    int parts = 0;
    // The callback lets the first part through and then stops. The result is -2, the same as
    // Escape, and not -1, because the table was not searched to its end.
    EXPECT_EQ(b.search(fio, -1, QStringLiteral("Нет такого"), [&] { return ++parts < 2; }), -2); // Escape in the middle

    // sorted by a column: the list follows it
    b.sortBy(fio);
    // Sorting by the name column reorders the list, so the first two names come in ascending
    // order.
    EXPECT_LE(QString::compare(b.model().text(0, fio), b.model().text(1, fio)), 0);

    // The accounts' client column (a name through the join): past the first part it is looked for among
    // the clients alone, then among the accounts naming the clients found; with more clients found than
    // the browser takes, the walk goes on. Either way the same rows are found as the join gives.
    f.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 700) DO BEGIN "
                          "INSERT INTO LS (LS_ID, CLNT_ID, KOD_SRV, NOM_AB) VALUES ('L' || LPAD(:I, 4, '0'), "
                          "LPAD(MOD(:I * 7, 1000), 6, '0'), '100', 'L' || :I); I = I + 1; END END"));
    TableBrowser ls(f.db, f.log, QStringLiteral("LS"), QStringLiteral("Лицевые счета"), true);
    ls.open();
    const int client = ls.model().columnNames().indexOf(QStringLiteral("FIO"));
    ASSERT_GE(client, 0);
    // The expected hit comes from the database itself: the first account after the given key whose
    // joined client name contains the text. The browser's own walk must give the same row.
    const auto joined = [&](const QString& text, const QString& after) {
        return f.value(QStringLiteral("SELECT FIRST 1 LS.LS_ID FROM LS LEFT JOIN IDNTF C ON C.CLNT_ID = LS.CLNT_ID "
                                      "WHERE C.FIO CONTAINING :T AND LS.LS_ID > :A ORDER BY LS.LS_ID"),
                       {{QStringLiteral("T"), text}, {QStringLiteral("A"), after}});
    };
    ls.searchPart = 100;
    // Two passes. The first uses the default limit on referenced keys. The second uses 5, fewer
    // than the 11 clients found, so the search must take the clients in batches.
    for (const int referenced : {TableBrowser::kReferencedKeys, 5}) {
        SCOPED_TRACE(referenced);
        ls.referencedKeys = referenced;
        ls.open();
        QString after;
        // "клиент 99" names 11 clients; the first account naming one lies past the first part
        for (int n = 0; n < 3; ++n) {
            const QString expected = joined(QStringLiteral("клиент 99"), after);
            ASSERT_FALSE(expected.isEmpty());
            // Each round starts after the previous hit, found again by its key. The first round
            // starts from the top.
            const int row = ls.search(client, after.isEmpty() ? -1 : ls.model().find({after}), QStringLiteral("клиент 99"));
            ASSERT_GE(row, 0);
            EXPECT_EQ(ls.keyValues(row).value(0).toString(), expected);
            // The first hit must lie beyond the first searchPart rows, which proves the search
            // looked past what was already read.
            if (n == 0) {
                EXPECT_GT(f.value(QStringLiteral("SELECT COUNT(*) FROM LS WHERE LS_ID < :A"), {{QStringLiteral("A"), expected}}).toInt(),
                          ls.searchPart);
            }
            after = expected;
        }
        // An unmatched text ends with -1, and a callback that refuses at once ends with -2, in
        // both passes.
        EXPECT_EQ(ls.search(client, -1, QStringLiteral("Нет такого")), -1);
        EXPECT_EQ(ls.search(client, -1, QStringLiteral("клиент 99"), [] { return false; }), -2);
    }
}

TEST(TableBrowserList, GoesOnReadingWhenAnotherListEndsTheTransactionAndSortsOnTheKeysAlone)
{
    BrowserFixture f;
    // Client i is named by 7·i mod 1000, so name order differs from key order. INN holds i, and
    // the reference set up further down joins on it.
    f.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1000) DO BEGIN "
                          "INSERT INTO IDNTF (CLNT_ID, FIO, INN) VALUES (LPAD(:I, 6, '0'), 'Клиент ' || MOD(:I * 7, 1000), :I); "
                          "I = I + 1; END END"));
    TableBrowser b(f.db, f.log, QStringLiteral("IDNTF"), QStringLiteral("Клиенты"), true);
    b.open();
    const auto keys = [&] {
        QStringList k;
        for (int r = 0; r < b.model().rows(); ++r)
            k << b.keyValues(r).value(0).toString();
        return k;
    };
    // The main window's payment list starts its part afresh by ending the shared list transaction: the
    // browser's cursor ends with it, and the next part is read from the row after the last one shown.
    QStringList all;
    {
        // The full key list is read on the main transaction and committed, so the browser's list
        // transaction is left alone.
        Query q(f.db.main(), QStringLiteral("SELECT CLNT_ID FROM IDNTF ORDER BY CLNT_ID"));
        for (q.open(); !q.eof(); q.next())
            all << q.text(0);
        f.db.main().commit();
    }
    // After the first part plus one more read, the list must hold exactly two parts.
    const int two = 2 * PagedQueryModel::kChunk;
    const struct {
        const char* name;
        std::function<void()> open;
        std::function<bool()> read;
        QStringList expected;
    } cases[] = {
        {"below", [&] { b.open(); }, [&] { return b.model().readMore(); }, all.mid(0, two)},
        {"above", [&] { b.openAtEnd(); }, [&] { return b.model().readBefore(); }, all.mid(all.size() - two)},
        {"as the view scrolls",
         [&] { b.open(); },
         [&] {
             b.model().fetchMore(QModelIndex());
             return true;
         },
         all.mid(0, two)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.open();
        QStringList failures;
        // The failures connection is removed at the end of each round. The lambda captures a list
        // local to that round and must not outlive it.
        QObject::connect(&b.model(), &PagedQueryModel::readFailed, [&](const QString& t) { failures << t; });
        // Rolling back the list transaction ends the browser's open cursor. The next read has to
        // restart its statement from the last row shown.
        f.db.list().rollback();
        EXPECT_TRUE(c.read());
        // Each row appears once and in key order, so a restart that repeats or skips a row fails
        // here.
        EXPECT_EQ(keys(), c.expected); // in key order, none twice, none skipped
        EXPECT_TRUE(failures.isEmpty());
        QObject::disconnect(&b.model(), &PagedQueryModel::readFailed, nullptr, nullptr);
    }

    // sorted by the name: the engine sorts the names and keys alone, the rows come by their keys
    const int fio = 1;
    // After sorting by name, the model must hold exactly one part.
    b.sortBy(fio);
    ASSERT_EQ(b.model().rows(), PagedQueryModel::kChunk);
    {
        // The first 200 rows must match the engine's order by name and then by key. The key breaks
        // ties between equal names, and every column must belong to the row of that key.
        Query q(f.db.main(), QStringLiteral("SELECT FIRST 200 CLNT_ID, FIO, INN FROM IDNTF ORDER BY FIO, CLNT_ID"));
        int r = 0;
        for (q.open(); !q.eof(); q.next(), ++r) {
            EXPECT_EQ(b.keyValues(r).value(0).toString(), q.text(0)) << r;
            EXPECT_EQ(b.model().text(r, fio), q.text(1)) << r;
            EXPECT_EQ(b.model().text(r, 2), q.text(2)) << r;
        }
        f.db.main().commit();
    }
    // Accounts sorted by a column with long runs of equal values: by the account number (never NULL, the
    // first column of an index: walked along it a screen at a time) and by the amount (NULL in a third of
    // the rows: read along the index on the amount and the key, never sorted whole); the whole list read
    // on comes in the database's own order, every row once.
    f.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 700) DO BEGIN "
                          "INSERT INTO LS (LS_ID, KOD_SRV, NOM_AB, PHONE_NUM, SUM_USL) VALUES ('T' || LPAD(:I, 4, '0'), '100', "
                          "'T' || MOD(:I, 2), :I, IIF(MOD(:I, 3) = 0, NULL, MOD(:I, 5))); I = I + 1; END END"));
    TableBrowser ls(f.db, f.log, QStringLiteral("LS"), QStringLiteral("Лицевые счета"), true);
    ls.open();
    for (const char* column : {"NOM_AB", "SUM_USL"}) {
        SCOPED_TRACE(column);
        const int c = ls.model().columnNames().indexOf(QLatin1String(column));
        ASSERT_GE(c, 0);
        ls.sortBy(c);
        EXPECT_EQ(ls.model().rows(), PagedQueryModel::kChunk); // a screen, though 350 rows share the first value
        if (QLatin1String(column) == QLatin1String("SUM_USL")) {
            Query list(f.db.main(), ls.model().sql({}));
            // The plan of the amount-sorted statement must walk IX_LS_SUM_USL and contain no Sort,
            // so the list never sorts the whole table.
            const QString plan = list.plan();
            EXPECT_TRUE(plan.contains(QLatin1String("IX_LS_SUM_USL")) && !plan.contains(QLatin1String("Sort")))
                << plan.toStdString();
            f.db.main().commit();
        }
        // Reads until readMore reports nothing more. The whole list must then match ORDER BY the
        // column and LS_ID, with no row repeated or lost across runs of equal values.
        while (ls.model().readMore())
            ;
        Query q(f.db.main(), QStringLiteral("SELECT LS_ID FROM LS ORDER BY %1, LS_ID").arg(QLatin1String(column)));
        QStringList expected, got;
        for (q.open(); !q.eof(); q.next())
            expected << q.text(0);
        f.db.main().commit();
        for (int r = 0; r < ls.model().rows(); ++r)
            got << ls.keyValues(r).value(0).toString();
        EXPECT_EQ(got, expected);
    }

    // a sorted list cannot be sought: it says so instead of stopping without a word
    QStringList failures;
    QObject::connect(&b.model(), &PagedQueryModel::readFailed, [&](const QString& t) { failures << t; });
    // A sorted list cannot resume after its cursor ends. The model emits kInterrupted exactly once
    // and keeps the rows it already has.
    f.db.list().rollback();
    b.model().fetchMore(QModelIndex());
    EXPECT_EQ(failures, QStringList{QString::fromUtf8(PagedQueryModel::kInterrupted)});
    EXPECT_EQ(b.model().rows(), PagedQueryModel::kChunk);

    // A sort that runs past the browser's own bound ends with its message (not the lost connection's),
    // and the list opens again in key order. The reference through a column without an index makes
    // the join slow enough.
    f.exec(QStringLiteral("UPDATE IFVIEW SET RL_TBL='IDNTF', RL_FLD='FIO', RL_KFLD='INN', LST='1' WHERE TBL='IDNTF' AND FLD='EMP_DOC'"));
    f.exec(QStringLiteral("UPDATE IDNTF SET EMP_DOC = INN WHERE CHAR_LENGTH(INN) <= 8"));
    b.open();
    // The reference's text column is the second FIO column, found by searching after the own name
    // column.
    const int slow = b.model().columnNames().indexOf(QStringLiteral("FIO"), fio + 1);
    ASSERT_GT(slow, fio);
    // With a 1 ms bound the sort must throw DbError. failureText maps it to the browser's kTooLong
    // text, not to a lost-connection message.
    b.longReadBound = std::chrono::milliseconds(1);
    try {
        b.sortBy(slow);
        ADD_FAILURE() << "the sort was not stopped";
    } catch (const DbError& e) {
        EXPECT_EQ(TableBrowser::failureText(e), QString::fromUtf8(TableBrowser::kTooLong));
    }
    // only the sort's statement ended: the connection stays, and every other cursor on it
    EXPECT_FALSE(f.db.lost());
    EXPECT_TRUE(f.db.attached());
    EXPECT_EQ(f.db.statementBound(), Database::kStatementBound);
    b.longReadBound = TableBrowser::kLongRead;
    // With the usual bound restored, sortBy(-1) returns the list to key order, one part deep.
    b.sortBy(-1);
    EXPECT_EQ(b.model().rows(), PagedQueryModel::kChunk);
}

TEST(TableBrowserList, ReferencesShowTextThroughAliasedJoinsAndSanctionsCaptionHasItsDate)
{
    BrowserFixture f;
    // a second reference to IDNTF in the same list (two joins to one table)
    f.exec(QStringLiteral("UPDATE IFVIEW SET RL_TBL='IDNTF', RL_FLD='FIO', RL_KFLD='CLNT_ID', LST='1' WHERE TBL='IDNTF' AND FLD='EMP_DOC'"));
    f.exec(QStringLiteral("UPDATE IFVIEW SET RL_TBL='IDNTF', RL_FLD='FIO', RL_KFLD='CLNT_ID', LST='1' WHERE TBL='LS' AND FLD='KOD_ORG'"));
    TableBrowser ls(f.db, f.log, QStringLiteral("LS"), QStringLiteral("Лицевые счета"), true);
    ls.open();
    ASSERT_GT(ls.model().rows(), 0);
    EXPECT_TRUE(ls.statement().contains(QStringLiteral("LEFT JOIN \"IDNTF\" R1")));
    const int client = 0; // LS.CLNT_ID shows IDNTF.FIO
    const QString fio = f.value(QStringLiteral("SELECT I.FIO FROM LS JOIN IDNTF I ON I.CLNT_ID = LS.CLNT_ID WHERE LS.LS_ID = :K"),
                                {{QStringLiteral("K"), ls.keyValues(0).value(0)}});
    EXPECT_EQ(ls.model().text(0, client), fio);
    // LST='2' makes the column show its stored key and not the joined text, so the first cell
    // changes.
    f.exec(QStringLiteral("UPDATE IFVIEW SET LST='2' WHERE TBL='LS' AND FLD='CLNT_ID'"));
    ls.open();
    EXPECT_NE(ls.model().text(0, client), fio); // "2": the stored key

    TableBrowser terr(f.db, f.log, QStringLiteral("TERR"), QStringLiteral("Справочник террористов"), true);
    terr.open();
    // The sanctions list's caption has the list's date appended to the given title.
    EXPECT_EQ(terr.caption(), QStringLiteral("Справочник террористов от 01.11.2024"));
}

TEST(TableBrowserList, WindowKeysAndTheCashiersViewOnlyList)
{
    BrowserFixture f;
    // The same checks for the administrator and for the cashier. Only the administrator may add or
    // delete.
    for (bool admin : {true, false}) {
        SCOPED_TRACE(admin);
        TableBrowser b(f.db, f.log, QStringLiteral("IDNTF"), QStringLiteral("Клиенты"), admin);
        b.open();
        TableBrowserWindow w(b, f.dialogs);
        QStringList opened;
        // The stub records the requested mode and returns false, so no editor window opens and the
        // list is not reread.
        w.openRecord = [&](const QString& mode, int) {
            opened << mode;
            return false;
        };
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Клиенты"));
        // The key column stays in the model but is hidden in the grid.
        EXPECT_TRUE(w.grid()->isColumnHidden(b.firstKeyColumn())); // the key is not shown
        EXPECT_EQ(w.findChild<QAction*>(QStringLiteral("btnNew"))->isEnabled(), admin);
        EXPECT_EQ(w.findChild<QAction*>(QStringLiteral("btnDelete"))->isEnabled(), admin);
        // Ctrl+End in the grid makes the current row the last one, the row with the largest key.
        QTest::keyClick(w.grid(), Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(w.grid()->currentIndex().row(), b.model().rows() - 1);
        EXPECT_EQ(b.keyValues(w.grid()->currentIndex().row()).value(0).toString(),
                  f.value(QStringLiteral("SELECT MAX(CLNT_ID) FROM IDNTF")));
        f.dialogs.clear();
        // Delete and then Return. The administrator asks for "del" and then "edit". The cashier
        // gets a refusal message for Delete and opens the row in "view" mode.
        QTest::keyClick(w.grid(), Qt::Key_Delete);
        QTest::keyClick(w.grid(), Qt::Key_Return);
        if (admin) {
            EXPECT_EQ(opened, (QStringList{QStringLiteral("del"), QStringLiteral("edit")}));
        } else {
            EXPECT_EQ(opened, (QStringList{QStringLiteral("view")}));
            EXPECT_EQ(f.dialogs.messages, (QStringList{QStringLiteral("Изменять справочники может только администратор.")}));
        }
    }
}

namespace {
// The editor of one row: the values it loads, changed as the test says, then applied.
RecordEditor::Result applyEdit(BrowserFixture& f, const QString& table, const QString& mode, const QVariantList& keys,
                               const QMap<QString, QString>& changes, QVariantList* written = nullptr)
{
    // Metadata is read afresh for every edit. The loaded values are overlaid with the test's
    // changes and then applied. keys() is read after apply, so a copy reports the key it was
    // given.
    RecordEditor e(f.db, f.utils, f.dialogs, TableMetadata::read(f.db.main(), table), mode, keys);
    QMap<QString, QString> values = e.load();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        values.insert(it.key(), it.value());
    const RecordEditor::Result r = e.apply(values);
    if (written)
        *written = e.keys();
    return r;
}
} // namespace

TEST(RecordEditorSave, NumbersDatesEmptyFieldsAndTheQuestion)
{
    BrowserFixture f;
    const QString ls = f.value(QStringLiteral("SELECT MIN(LS_ID) FROM LS"));
    const QString sumOf = QStringLiteral("SELECT SUM_USL FROM LS WHERE LS_ID = '%1'").arg(ls);
    // The cases run in order on one row, and each builds on the one before. The last case answers
    // "Нет", so the amount keeps the -5,5 from the second case.
    const struct {
        const char* field;
        const char* typed;
        bool answer;
        const char* column;
        const char* stored; // "" = NULL
    } cases[] = {
        {"SUM_USL", "12,5", true, "SUM_USL", "12,5"},
        {"SUM_USL", "-5,5", true, "SUM_USL", "-5,5"},
        {"POK_SCH1", "", true, "POK_SCH1", ""},
        {"SUM_USL", "99", false, "SUM_USL", "-5,5"}, // "Нет": unchanged
    };
    // A value is set first, so the empty case proves that clearing a number stores NULL.
    f.exec(QStringLiteral("UPDATE LS SET POK_SCH1 = 123 WHERE LS_ID = '%1'").arg(ls));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case queues its own answer to "Внести изменение в таблицу?".
        f.dialogs.yesNo.push_back(c.answer);
        EXPECT_EQ(applyEdit(f, QStringLiteral("LS"), QStringLiteral("edit"), {ls}, {{QString::fromLatin1(c.field), QString::fromUtf8(c.typed)}}),
                  c.answer ? RecordEditor::Result::Done : RecordEditor::Result::Cancelled);
        EXPECT_EQ(f.value(QStringLiteral("SELECT %1 FROM LS WHERE LS_ID = '%2'").arg(QString::fromLatin1(c.column), ls)),
                  QString::fromUtf8(c.stored));
    }
    // Stored as a numeric with two places: cast to text it reads -5.50, while value() shows the
    // comma form.
    EXPECT_EQ(f.value(QStringLiteral("SELECT CAST(SUM_USL AS VARCHAR(20)) FROM LS WHERE LS_ID = '%1'").arg(ls)), QStringLiteral("-5.50"));
    EXPECT_TRUE(f.dialogs.questions.contains(QStringLiteral("Внести изменение в таблицу?")));

    // bad numbers and dates: told by the field's caption, nothing written, nothing asked
    f.dialogs.clear();
    // Each bad value is refused before any question is asked. The message names the field's
    // caption, and the amount keeps its earlier value.
    EXPECT_EQ(applyEdit(f, QStringLiteral("LS"), QStringLiteral("edit"), {ls}, {{QStringLiteral("SUM_USL"), QStringLiteral("12,5,3")}}),
              RecordEditor::Result::Refused);
    EXPECT_EQ(applyEdit(f, QStringLiteral("LS"), QStringLiteral("edit"), {ls}, {{QStringLiteral("POK_SCH2"), QStringLiteral("1,5")}}),
              RecordEditor::Result::Refused);
    const QString client = f.value(QStringLiteral("SELECT MIN(CLNT_ID) FROM IDNTF"));
    EXPECT_EQ(applyEdit(f, QStringLiteral("IDNTF"), QStringLiteral("edit"), {client}, {{QStringLiteral("BDATE"), QStringLiteral("31.02.1980")}}),
              RecordEditor::Result::Refused);
    EXPECT_EQ(f.dialogs.messages, (QStringList{QStringLiteral("Неверное значение в поле \"Сумма\""),
                                               QStringLiteral("Неверное значение в поле \"Предыдущее показание 2\""),
                                               QStringLiteral("Неверное значение в поле \"Дата рождения\"")}));
    EXPECT_TRUE(f.dialogs.questions.isEmpty());
    EXPECT_EQ(f.value(sumOf), QStringLiteral("-5,5"));

    // an apostrophe is stored as typed; an empty date stays NULL
    EXPECT_EQ(applyEdit(f, QStringLiteral("IDNTF"), QStringLiteral("edit"), {client},
                        {{QStringLiteral("FIO"), QStringLiteral("Д'Артаньян Шарль")}, {QStringLiteral("BDATE"), QString()}}),
              RecordEditor::Result::Done);
    EXPECT_EQ(f.value(QStringLiteral("SELECT FIO FROM IDNTF WHERE CLNT_ID = '%1'").arg(client)), QStringLiteral("Д'Артаньян Шарль"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COALESCE(CAST(BDATE AS VARCHAR(10)), 'NULL') FROM IDNTF WHERE CLNT_ID = '%1'").arg(client)),
              QStringLiteral("NULL"));

    // the row went away on another workstation
    f.exec(QStringLiteral("INSERT INTO TERR (FIO) VALUES ('Удаляемый')"));
    const QString gone = f.value(QStringLiteral("SELECT TERR_ID FROM TERR WHERE FIO = 'Удаляемый'"));
    RecordEditor e(f.db, f.utils, f.dialogs, TableMetadata::read(f.db.main(), QStringLiteral("TERR")), QStringLiteral("edit"), {gone});
    QMap<QString, QString> values = e.load();
    f.exec(QStringLiteral("DELETE FROM TERR WHERE FIO = 'Удаляемый'"));
    f.dialogs.clear();
    EXPECT_EQ(e.apply(values), RecordEditor::Result::Refused);
    EXPECT_EQ(f.dialogs.messages, QStringList{QStringLiteral("Запись изменена или удалена на другом рабочем месте.")});
}

TEST(RecordEditorSave, CopiesMailSettingsTwinRowsRegistriesAndRowsInUse)
{
    BrowserFixture f;
    // a copy of an account with the key left empty gets the trigger's key
    const QString ls = f.value(QStringLiteral("SELECT MIN(LS_ID) FROM LS"));
    QVariantList written;
    // A copy whose key field is left empty is saved, and the trigger gives it a key. written then
    // holds that one key.
    EXPECT_EQ(applyEdit(f, QStringLiteral("LS"), QStringLiteral("copy"), {ls},
                        {{QStringLiteral("LS_ID"), QString()}, {QStringLiteral("NOM_AB"), QStringLiteral("КОПИЯ-1")}}, &written),
              RecordEditor::Result::Done);
    ASSERT_EQ(written.size(), 1);
    EXPECT_FALSE(written[0].toString().isEmpty());
    EXPECT_EQ(f.value(QStringLiteral("SELECT NOM_AB FROM LS WHERE LS_ID = :K"), {{QStringLiteral("K"), written[0]}}), QStringLiteral("КОПИЯ-1"));

    // the mail settings are saved, their password masked in the journal
    const QString eml = f.value(QStringLiteral("SELECT MIN(EML_ID) FROM EML"));
    EXPECT_EQ(applyEdit(f, QStringLiteral("EML"), QStringLiteral("edit"), {eml},
                        {{QStringLiteral("HOST"), QStringLiteral("smtp.demobank.example")}, {QStringLiteral("PSWD"), QStringLiteral("секрет42")}}),
              RecordEditor::Result::Done);
    EXPECT_EQ(f.value(QStringLiteral("SELECT HOST FROM EML")), QStringLiteral("smtp.demobank.example"));
    const QString journal = f.value(QStringLiteral("SELECT FIRST 1 PRMS FROM JRNL WHERE TAB_NAME = 'EML' ORDER BY JR_UID DESC"));
    EXPECT_TRUE(journal.contains(QStringLiteral("smtp.demobank.example")));
    EXPECT_FALSE(journal.contains(QStringLiteral("секрет42")));

    // one of two equal sanctions rows
    f.exec(QStringLiteral("INSERT INTO TERR (FIO, BDATE) VALUES ('Двойник', '1980')"));
    f.exec(QStringLiteral("INSERT INTO TERR (FIO, BDATE) VALUES ('Двойник', '1980')"));
    const QString one = f.value(QStringLiteral("SELECT MIN(TERR_ID) FROM TERR WHERE FIO = 'Двойник'"));
    EXPECT_EQ(applyEdit(f, QStringLiteral("TERR"), QStringLiteral("del"), {one}, {}), RecordEditor::Result::Done);
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM TERR WHERE FIO = 'Двойник'")), QStringLiteral("1"));

    // a registry's comment: its send time is never written back
    f.exec(QStringLiteral("INSERT INTO RS_EXP (RS_EXP_ID, RS_ID, RS_NUM, RS_DT, FN, SENT) VALUES (77, 1, 1, CURRENT_DATE, 'x.txt', "
                          "TIMESTAMP '2026-01-02 10:00:00')"));
    EXPECT_EQ(applyEdit(f, QStringLiteral("RS_EXP"), QStringLiteral("edit"), {77}, {{QStringLiteral("CMT"), QStringLiteral("проверено")}}),
              RecordEditor::Result::Done);
    EXPECT_EQ(f.value(QStringLiteral("SELECT CMT FROM RS_EXP WHERE RS_EXP_ID = 77")), QStringLiteral("проверено"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT SENT FROM RS_EXP WHERE RS_EXP_ID = 77")), QStringLiteral("02.01.2026 10:00:00"));

    // rows in use are not deleted
    const QString client = f.value(QStringLiteral("SELECT MIN(CLNT_ID) FROM LS"));
    f.dialogs.clear();
    // A client named by accounts is not deleted. The single message lists the referencing tables,
    // accounts among them, and the client row stays.
    EXPECT_EQ(applyEdit(f, QStringLiteral("IDNTF"), QStringLiteral("del"), {client}, {}), RecordEditor::Result::Refused);
    ASSERT_EQ(f.dialogs.messages.size(), 1);
    EXPECT_TRUE(f.dialogs.messages[0].startsWith(QStringLiteral("Запись нельзя удалить: на нее ссылаются ")));
    EXPECT_TRUE(f.dialogs.messages[0].contains(QStringLiteral("лицевые счета (")));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM IDNTF WHERE CLNT_ID = :K"), {{QStringLiteral("K"), client}}), QStringLiteral("1"));
    // The registry with key 1 is refused as well, because a service names it.
    EXPECT_EQ(applyEdit(f, QStringLiteral("RS"), QStringLiteral("del"), {1}, {}), RecordEditor::Result::Refused); // named by service 100
}

TEST(RecordEditorWindow, BuildsControlsByKindAndSavesWhatIsTyped)
{
    BrowserFixture f;
    const QString ls = f.value(QStringLiteral("SELECT MIN(LS_ID) FROM LS"));
    // The window builds one control per column from the metadata, in edit mode on the first
    // account.
    RecordEditor e(f.db, f.utils, f.dialogs, TableMetadata::read(f.db.main(), QStringLiteral("LS")), QStringLiteral("edit"), {ls});
    RecordWindow w(e, f.dialogs);
    ASSERT_TRUE(w.load());
    auto* key = w.findChild<QLineEdit*>(QStringLiteral("fld_LS_ID"));
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->isReadOnly()); // the key is not edited
    // A reference shows the joined text in its ref_ field next to the key field.
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("ref_CLNT_ID"))->text(),
              f.value(QStringLiteral("SELECT I.FIO FROM LS JOIN IDNTF I ON I.CLNT_ID = LS.CLNT_ID WHERE LS_ID = :K"), {{QStringLiteral("K"), ls}}));
    EXPECT_FALSE(w.findChild<QLineEdit*>(QStringLiteral("fld_RS_IMP_ID"))); // a timestamp has no control
    // the picker of a reference fills the key and its text
    w.pick = [](const QString& sql) -> std::optional<QStringList> {
        EXPECT_TRUE(sql.contains(QStringLiteral("STARTING WITH UPPER(:FLT)")));
        return QStringList{QStringLiteral("110"), QStringLiteral("Водоканал")};
    };
    w.findChild<QPushButton*>(QStringLiteral("pick_KOD_SRV"))->click();
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("ref_KOD_SRV"))->text(), QStringLiteral("Водоканал"));
    w.findChild<QLineEdit*>(QStringLiteral("fld_SUM_USL"))->setText(QStringLiteral("77,7"));
    w.findChild<QLineEdit*>(QStringLiteral("fld_NOM_AB"))->setText(QStringLiteral("ОКНО-1"));
    // Apply saves what was typed: the picked service key, and the comma amount stored as 77.70.
    w.findChild<QPushButton*>(QStringLiteral("btnApply"))->click();
    EXPECT_TRUE(w.changed());
    EXPECT_EQ(f.value(QStringLiteral("SELECT KOD_SRV || '|' || SUM_USL FROM LS WHERE LS_ID = :K"), {{QStringLiteral("K"), ls}}),
              QStringLiteral("110|77.70"));

    // the view mode has nothing but "Отмена"; the mail password is shown as dots
    const QString eml = f.value(QStringLiteral("SELECT MIN(EML_ID) FROM EML"));
    // View mode builds no apply button. Fields are read-only, and the password shows as dots.
    RecordEditor v(f.db, f.utils, f.dialogs, TableMetadata::read(f.db.main(), QStringLiteral("EML")), QStringLiteral("view"), {eml});
    RecordWindow view(v, f.dialogs);
    ASSERT_TRUE(view.load());
    EXPECT_FALSE(view.findChild<QPushButton*>(QStringLiteral("btnApply")));
    EXPECT_EQ(view.findChild<QLineEdit*>(QStringLiteral("fld_PSWD"))->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(view.findChild<QLineEdit*>(QStringLiteral("fld_HOST"))->isReadOnly());
}

TEST(ValuePickerParts, ReadsAScreenAtATimeAndFiltersByTheStartOfTheText)
{
    BrowserFixture f;
    // Client keys P000000 to P000999 with names "ЯКЛИЕНТ i", so the picker's list is longer than
    // one part.
    f.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1000) DO BEGIN "
                          "INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('P' || LPAD(:I, 6, '0'), 'ЯКЛИЕНТ ' || :I); I = I + 1; END END"));
    const TableMetadata ls = TableMetadata::read(f.db.main(), QStringLiteral("LS"));
    // The picker statement comes from the account's client reference, as the record editor builds
    // it.
    ValuePickerLogic picker(f.db.main(), RecordEditor::pickerSql(*ls.column(QStringLiteral("CLNT_ID"))));
    picker.open();
    EXPECT_EQ(picker.model().rows(), ValuePickerLogic::kChunk);
    EXPECT_EQ(picker.model().captions(), (QStringList{QStringLiteral("Номер клиента"), QStringLiteral("ФИО")}));
    ASSERT_TRUE(picker.model().canFetchMore(QModelIndex()));
    // One more read adds one part of kChunk rows.
    picker.model().fetchMore(QModelIndex());
    EXPECT_EQ(picker.model().rows(), 2 * ValuePickerLogic::kChunk);
    // The lower-case filter is upper-cased and matched against the start of the names: 99 and 990
    // to 999 match, eleven in all, with nothing more to read.
    picker.setFilter(QStringLiteral("яклиент 99"));
    EXPECT_EQ(picker.model().rows(), 11); // 99 and 990..999
    EXPECT_FALSE(picker.model().canFetchMore(QModelIndex()));

    // names are stored as typed: the filter finds them in any case of either side, through the index
    f.exec(QStringLiteral("EXECUTE BLOCK AS BEGIN INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('Q1', 'юрьев Юрий'); "
                          "INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('Q2', 'ЮРЬЕВА Анна'); "
                          "INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('Q3', 'Юрьевский Иван'); END"));
    for (const QString& typed : {QStringLiteral("юрьев"), QStringLiteral("Юрьев"), QStringLiteral("ЮРЬЕВ")}) {
        SCOPED_TRACE(typed.toStdString());
        picker.setFilter(typed);
        ASSERT_EQ(picker.model().rows(), 3);
        EXPECT_EQ(picker.model().text(0, 1), QStringLiteral("юрьев Юрий"));
        EXPECT_EQ(picker.model().text(2, 1), QStringLiteral("Юрьевский Иван"));
    }
    Query plan(f.db.main(), RecordEditor::pickerSql(*ls.column(QStringLiteral("CLNT_ID"))));
    EXPECT_TRUE(plan.plan().contains(QStringLiteral("IX_IDNTF_UPPER_FIO"))) << plan.plan().toStdString();
    f.db.main().commit();
}

TEST(ChangeRightsRoles, OnlyTheAdministratorChangesReferenceData)
{
    BrowserFixture f;
    WorkingState ws;
    Notices notices;
    AdminCommands commands(ws, f.db, f.utils, f.log, f.dialogs, notices, nullptr);
    const QString ivanov = f.value(QStringLiteral("SELECT CLNT_ID FROM IDNTF WHERE FIO = 'Иванов Иван Иванович'"));
    ASSERT_FALSE(ivanov.isEmpty());
    const QString pickerSql = QStringLiteral("SELECT CLNT_ID,FIO,DOC_NOM FROM IDNTF WHERE FIO STARTING WITH :FLT ORDER BY FIO");
    for (const char* role : {"2", "0"}) {
        SCOPED_TRACE(role);
        // Role "2" is the cashier and role "0" the administrator. The code checks for "0" only.
        ws.cur_role = QString::fromLatin1(role);
        const bool admin = ws.cur_role == QLatin1String("0");
        // the list window: view only for the cashier
        bool shown = false;
        // The window is not shown. The stub only checks that "Новая" is enabled for the
        // administrator alone.
        commands.showWindow = [&](QDialog& w) {
            shown = true;
            EXPECT_EQ(w.findChild<QAction*>(QStringLiteral("btnNew"))->isEnabled(), admin);
        };
        commands.browse(QStringLiteral("IDNTF"), QStringLiteral("Клиенты"));
        EXPECT_TRUE(shown);
        // Delete in the payment window's client picker, "Да": refused for the cashier; for the administrator
        // refused too while his address and accounts name him
        ValuePickerLogic picker(f.db.entry(), pickerSql);
        picker.open();
        int row = 0;
        while (row < picker.model().rows() && picker.model().text(row, 0) != ivanov)
            ++row;
        ASSERT_LT(row, picker.model().rows());
        f.dialogs.clear();
        // One "Да" is queued. Both roles are still refused: the cashier for the role, and the
        // administrator because the client is referenced.
        f.dialogs.yesNo = {true};
        EXPECT_FALSE(picker.deleteRow(f.dialogs, row));
        ASSERT_EQ(f.dialogs.messages.size(), 1);
        if (admin)
            EXPECT_TRUE(f.dialogs.messages[0].startsWith(QStringLiteral("Запись нельзя удалить: на нее ссылаются адреса")));
        else
            EXPECT_EQ(f.dialogs.messages[0], QStringLiteral("Изменять справочники может только администратор."));
        EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM IDNTF WHERE CLNT_ID = :K"), {{QStringLiteral("K"), ivanov}}), QStringLiteral("1"));
        f.db.entry().rollback();
    }
    // a client nobody names is deleted by the administrator
    f.exec(QStringLiteral("INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('X1', 'Ааааев Лишний')"));
    ValuePickerLogic picker(f.db.main(), pickerSql);
    picker.open();
    ASSERT_EQ(picker.model().text(0, 0), QStringLiteral("X1"));
    f.dialogs.yesNo = {true};
    // Nothing references this client, so the administrator's delete succeeds and the row is gone.
    EXPECT_TRUE(picker.deleteRow(f.dialogs, 0));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM IDNTF WHERE CLNT_ID = 'X1'")), QStringLiteral("0"));
}

TEST(Users, RulesOfSavingAddingAndDeleting)
{
    BrowserFixture f;
    UserEditor users(f.db, f.utils, f.dialogs, QStringLiteral("1")); // the administrator at work
    // a cashier with shifts and payments is not deleted: the lists keep her rows; "Нет" leaves her as she is
    const QString before = f.value(QStringLiteral("SELECT COUNT(*) FROM PAYMENTS P INNER JOIN OPERATOR O ON P.OPER_NOM = O.OPER_NOM"));
    // A shift for operator "2" marks her as having worked, so removing her asks first.
    f.exec(QStringLiteral("INSERT INTO SMENA (SMENA_NOM, OPER_NOM, PODR) VALUES ('900', '2', '0101')"));
    f.dialogs.yesNo = {false};
    EXPECT_FALSE(users.remove(QStringLiteral("2")));
    ASSERT_EQ(f.dialogs.questions.size(), 1);
    EXPECT_TRUE(f.dialogs.questions[0].startsWith(QStringLiteral("Пользователь Смирнова Е.А. уже работал с программой (смен: 1")));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM OPERATOR WHERE OPER_NOM = '2'")), QStringLiteral("1"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM PAYMENTS P INNER JOIN OPERATOR O ON P.OPER_NOM = O.OPER_NOM")), before);
    // "Да" blocks her (BLK = '1') in place of deleting, so the lists keep her rows.
    f.dialogs.yesNo = {true}; // "Блокирован" instead
    EXPECT_TRUE(users.remove(QStringLiteral("2")));
    EXPECT_EQ(f.value(QStringLiteral("SELECT BLK FROM OPERATOR WHERE OPER_NOM = '2'")), QStringLiteral("1"));

    // oneself and the last administrator
    f.dialogs.clear();
    // Four refusals in order. Removing oneself, or demoting oneself, as operator "1". Then, as
    // operator "2", removing or demoting the last administrator. The role stays "0".
    EXPECT_FALSE(users.remove(QStringLiteral("1")));
    UserRecord admin = users.load(QStringLiteral("1"));
    admin.usrrol = QStringLiteral("2");
    EXPECT_FALSE(users.save(admin, QString()));
    UserEditor other(f.db, f.utils, f.dialogs, QStringLiteral("2"));
    EXPECT_FALSE(other.remove(QStringLiteral("1")));
    EXPECT_FALSE(other.save(admin, QString()));
    EXPECT_EQ(f.dialogs.messages, (QStringList{QStringLiteral("Нельзя удалить самого себя."),
                                               QStringLiteral("Нельзя лишить прав администратора или заблокировать самого себя."),
                                               QStringLiteral("Нельзя удалить последнего администратора."),
                                               QStringLiteral("Нельзя лишить прав или заблокировать последнего администратора.")}));
    EXPECT_EQ(f.value(QStringLiteral("SELECT USRROL FROM OPERATOR WHERE OPER_NOM = '1'")), QStringLiteral("0"));

    // a new user: the password rules, the role; the password's hash is masked in the journal
    UserRecord fresh;
    fresh.oper = QStringLiteral("Петрова А.Б.");
    fresh.podr = QStringLiteral("0101");
    fresh.usrrol = QStringLiteral("5");
    fresh.operdays = QStringLiteral("3");
    f.dialogs.clear();
    // Role "5" lies outside 0 to 3. An empty password and an 11-character one are refused as well,
    // each with its own message.
    EXPECT_FALSE(users.insert(fresh, QStringLiteral("12345")));
    fresh.usrrol = QStringLiteral("2");
    EXPECT_FALSE(users.insert(fresh, QString()));
    EXPECT_FALSE(users.insert(fresh, QStringLiteral("12345678901")));
    EXPECT_EQ(f.dialogs.messages, (QStringList{QStringLiteral("Роль пользователя должна быть числом от 0 до 3."),
                                               QStringLiteral("Пароль не может быть пустым."),
                                               QStringLiteral("Пароль не может быть длиннее 10 символов.")}));
    // Insertion fills oper_nom, and PASS holds the MD5 of the password, never the password itself.
    ASSERT_TRUE(users.insert(fresh, QStringLiteral("пароль1")));
    EXPECT_FALSE(fresh.oper_nom.isEmpty());
    EXPECT_EQ(f.value(QStringLiteral("SELECT PASS FROM OPERATOR WHERE OPER_NOM = :N"), {{QStringLiteral("N"), fresh.oper_nom}}),
              kvp::util::md5(QStringLiteral("пароль1")));
    // saved with an empty password field: the password stays; with a new one: changed, masked in the journal
    UserRecord saved = users.load(fresh.oper_nom);
    saved.comport = QStringLiteral("3");
    // An empty password field on save keeps the stored hash.
    EXPECT_TRUE(users.save(saved, QString()));
    EXPECT_EQ(f.value(QStringLiteral("SELECT PASS FROM OPERATOR WHERE OPER_NOM = :N"), {{QStringLiteral("N"), fresh.oper_nom}}),
              kvp::util::md5(QStringLiteral("пароль1")));
    EXPECT_TRUE(users.save(saved, QStringLiteral("новый2")));
    // After a password change, the journal shows stars and not the new hash.
    const QString journal = f.value(QStringLiteral("SELECT FIRST 1 PRMS FROM JRNL WHERE TAB_NAME = 'OPERATOR' ORDER BY JR_UID DESC"));
    EXPECT_TRUE(journal.contains(QStringLiteral("*****")));
    EXPECT_FALSE(journal.contains(kvp::util::md5(QStringLiteral("новый2"))));
    // a user who never worked is deleted after the question
    f.dialogs.yesNo = {true};
    EXPECT_TRUE(users.remove(fresh.oper_nom));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM OPERATOR WHERE OPER_NOM = :N"), {{QStringLiteral("N"), fresh.oper_nom}}),
              QStringLiteral("0"));
}

TEST(Departments, SavedByTheLoadedCodeAndKeptWhileInUse)
{
    BrowserFixture f;
    DepartmentEditor deps(f.db, f.utils, f.dialogs);
    // a new department made from an existing one, the commission boxes as NOKOMIS
    DepartmentRecord r = deps.load(QStringLiteral("0101"));
    ASSERT_EQ(r.podr, QStringLiteral("0101"));
    r.podr = QStringLiteral("0202");
    // The two commission boxes are stored as one NOKOMIS value: only the internal box set gives
    // "2", and "3" reads back as both boxes set.
    r.noExternal = false;
    r.noInternal = true;
    ASSERT_TRUE(deps.insert(r));
    EXPECT_EQ(f.value(QStringLiteral("SELECT NOKOMIS FROM BIS WHERE PODR = '0202'")), QStringLiteral("2"));
    EXPECT_EQ(DepartmentEditor::nokomisBoxes(QStringLiteral("3")), std::make_pair(true, true));
    // saved by the code it was loaded with: a changed code renames an unused department
    r.kassa = QStringLiteral("20202810000000000001");
    r.podr = QStringLiteral("0303");
    r.noInternal = false;
    // Saved by the code it was loaded with: the row for 0202 becomes 0303. With both boxes clear,
    // NOKOMIS is NULL.
    ASSERT_TRUE(deps.save(QStringLiteral("0202"), r));
    EXPECT_EQ(f.value(QStringLiteral("SELECT KASSA || '|' || COALESCE(NOKOMIS, 'NULL') FROM BIS WHERE PODR = '0303'")),
              QStringLiteral("20202810000000000001|NULL"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM BIS WHERE PODR = '0202'")), QStringLiteral("0"));
    // a department of users, shifts or payments keeps its code and its row
    f.dialogs.clear();
    DepartmentRecord used = deps.load(QStringLiteral("0101"));
    used.podr = QStringLiteral("0909");
    // A department in use keeps its code and its row. The second message, from remove, names users
    // as the first referencing table.
    EXPECT_FALSE(deps.save(QStringLiteral("0101"), used));
    EXPECT_FALSE(deps.remove(QStringLiteral("0101")));
    ASSERT_EQ(f.dialogs.messages.size(), 2);
    EXPECT_TRUE(f.dialogs.messages[1].startsWith(QStringLiteral("Подразделение 0101 нельзя удалить: на него ссылаются пользователи (")));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM BIS WHERE PODR = '0101'")), QStringLiteral("1"));
    f.dialogs.yesNo = {true};
    // The renamed department is unused, so it is removed after the "Да".
    EXPECT_TRUE(deps.remove(QStringLiteral("0303")));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM BIS WHERE PODR = '0303'")), QStringLiteral("0"));
}

TEST(NamedSettingsWindow, SavesAllThirtySevenKeepsTheHiddenOnesAndTheNumberAsTyped)
{
    BrowserFixture f;
    // Values for two settings the window does not show, and one setting missing from the table.
    // Saving must keep the first two and write the third.
    f.exec(QStringLiteral("UPDATE OR INSERT INTO NSTR (NM, VL) VALUES ('serkv', 'АБ') MATCHING (NM)"));
    f.exec(QStringLiteral("UPDATE OR INSERT INTO NSTR (NM, VL) VALUES ('scheck', '1') MATCHING (NM)"));
    f.exec(QStringLiteral("DELETE FROM NSTR WHERE NM = 'bpa_adr'"));
    SettingsEditor editor(f.db, f.utils, f.dialogs);
    SettingsWindow w(editor, f.dialogs);
    ASSERT_TRUE(w.load());
    // The editor knows exactly 37 settings, and the count after saving is checked against these
    // names.
    EXPECT_EQ(SettingsEditor::settings().size(), 37u);
    // "limit", "add" and "extexp" are shown; the hidden ones have no control
    for (const char* shown : {"limit", "add", "extexp"})
        EXPECT_TRUE(w.check(QString::fromLatin1(shown))) << shown;
    EXPECT_FALSE(w.edit(QStringLiteral("serkv")));
    w.edit(QStringLiteral("cntval"))->setText(QStringLiteral("100"));
    w.check(QStringLiteral("noper"))->setChecked(true);
    // The two "change" boxes together give one stored value. This combination stores "0".
    w.findChild<QCheckBox*>(QStringLiteral("chk_change1"))->setChecked(false);
    w.findChild<QCheckBox*>(QStringLiteral("chk_change2"))->setChecked(true);
    w.save();
    EXPECT_TRUE(w.saved());
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM NSTR WHERE NM IN ('chk_hdr','cacc','bikbnk','def_cit','id_sum','defokato','serkv',"
                                     "'bpa_name','bpa_adr','bnk_nm','bnk_inn','bnk_kpp','bnk_okat','cntval','limit','add','change','extexp',"
                                     "'scheck','ident','delprn','sfio','fiochk','centpko','noper','pmntedt','repprn','noret','mansrch',"
                                     "'nosotr','empcnt','nofio','namedcnt','noclose','cmtondel','pkochk','extexp2')")),
              QStringLiteral("37"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT VL FROM NSTR WHERE NM = 'cntval'")), QStringLiteral("100"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT VL FROM NSTR WHERE NM = 'serkv'")), QStringLiteral("АБ"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT VL FROM NSTR WHERE NM = 'scheck'")), QStringLiteral("1"));
    // COALESCE gives an empty result, so the missing setting is written as an empty value and not
    // as NULL.
    EXPECT_EQ(f.value(QStringLiteral("SELECT COALESCE(VL, 'NULL') FROM NSTR WHERE NM = 'bpa_adr'")), QString());
    EXPECT_EQ(f.value(QStringLiteral("SELECT VL FROM NSTR WHERE NM = 'change'")), QStringLiteral("0"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT VL FROM NSTR WHERE NM = 'noper'")), QStringLiteral("1"));
    // a number with a comma is stored with a point; a bad one is refused and nothing is written
    SettingsWindow again(editor, f.dialogs);
    ASSERT_TRUE(again.load());
    // A decimal comma is stored as a point: "2,5" becomes "2.5".
    again.edit(QStringLiteral("cntval"))->setText(QStringLiteral("2,5"));
    again.save();
    EXPECT_EQ(f.value(QStringLiteral("SELECT VL FROM NSTR WHERE NM = 'cntval'")), QStringLiteral("2.5"));
    SettingsWindow bad(editor, f.dialogs);
    ASSERT_TRUE(bad.load());
    bad.edit(QStringLiteral("cntval"))->setText(QStringLiteral("12,5,3"));
    // A bad number refuses the whole save. The message names the field's caption, and the cleared
    // checkbox is not written either, so noper stays "1".
    bad.check(QStringLiteral("noper"))->setChecked(false);
    f.dialogs.clear();
    bad.save();
    EXPECT_FALSE(bad.saved());
    EXPECT_EQ(f.dialogs.messages, QStringList{QStringLiteral("Неверное значение в поле \"Мин. разница показ., руб.\"")});
    EXPECT_EQ(f.value(QStringLiteral("SELECT VL FROM NSTR WHERE NM = 'noper'")), QStringLiteral("1"));
}

TEST(DirectoryCleanups, NamesMergeOnlyAtAFullSharedAddressAndFlatsOnlyWithinOneBuilding)
{
    BrowserFixture f;
    const QString code = QStringLiteral("16000001000000400");
    // Full and short forms of two names. The first pair lives at house 1 flat 12 and house 11 flat
    // 2, which run together as the same digits. The second pair shares one house and flat, and its
    // full-name client has an account.
    f.exec(QStringLiteral("INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('T1', 'Сидоров Петр Петрович')"));
    f.exec(QStringLiteral("INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('T2', 'Сидоров П.П.')"));
    f.exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KV) VALUES ('TA1', 'T1', '%1', '1', '12')").arg(code));
    f.exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KV) VALUES ('TA2', 'T2', '%1', '11', '2')").arg(code));
    f.exec(QStringLiteral("INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('T3', 'Орлова Анна Ивановна')"));
    f.exec(QStringLiteral("INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('T4', 'Орлова А.И.')"));
    f.exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KV) VALUES ('TA3', 'T3', '%1', '7', '3')").arg(code));
    f.exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KV) VALUES ('TA4', 'T4', '%1', '7', '3')").arg(code));
    f.exec(QStringLiteral("INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB) VALUES ('TL3', 'T3', 'TA3', '100', 'ОРЛ-1')"));

    DirectoryCleanup cleanup(f.db, f.utils, f.log);
    // Each plan entry with an empty target renames the client to the short form. A target means
    // the client is merged into that other client.
    const auto plan = cleanup.planNames();
    auto planned = [&](const char* id) {
        for (const auto& p : plan)
            if (p.id == QLatin1String(id))
                return p.target.isEmpty() ? QStringLiteral("rename") : QStringLiteral("merge:") + p.target;
        return QStringLiteral("none");
    };
    EXPECT_EQ(planned("T1"), QStringLiteral("rename")); // house 1 flat 12 is not house 11 flat 2
    EXPECT_EQ(planned("T3"), QStringLiteral("merge:T4"));
    EXPECT_TRUE(DirectoryCleanup::preview(plan).startsWith(QStringLiteral("Будет объединено ")));
    // After shortenNames the main transaction is no longer open, and each rename has its own
    // journal row.
    ASSERT_TRUE(cleanup.shortenNames(plan));
    EXPECT_EQ(f.value(QStringLiteral("SELECT FIO FROM IDNTF WHERE CLNT_ID = 'T1'")), QStringLiteral("Сидоров П.П."));
    // renames are committed in batches, each with its journal row
    EXPECT_FALSE(f.db.main().active());
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM JRNL WHERE TAB_NAME = 'IDNTF' AND PRMS = 'Сидоров П.П.|T1|'")),
              QStringLiteral("1"));
    // The merged client is gone. Its account now names the surviving client and that client's
    // address, and its old address row is removed.
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM IDNTF WHERE CLNT_ID = 'T3'")), QStringLiteral("0"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT CLNT_ID || '|' || ADR_ID FROM LS WHERE LS_ID = 'TL3'")), QStringLiteral("T4|TA4"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM ADR WHERE ADR_ID = 'TA3'")), QStringLiteral("0"));

    // flat "5" and an empty flat in one building: one address, the accounts moved; another block: untouched
    f.exec(QStringLiteral("INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('T5', 'Белов И.И.')"));
    // In house 9, flat "5" and an empty flat are treated as one address, and the account is moved
    // to the numbered flat. The block "А" address stays, along with its account.
    f.exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KV) VALUES ('TB1', 'T5', '%1', '9', '5')").arg(code));
    f.exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KV) VALUES ('TB2', 'T5', '%1', '9', '')").arg(code));
    f.exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KORP, KV) VALUES ('TB3', 'T5', '%1', '9', 'А', '')").arg(code));
    f.exec(QStringLiteral("INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB) VALUES ('TL5', 'T5', 'TB2', '100', 'БЕЛ-1')"));
    f.exec(QStringLiteral("INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB) VALUES ('TL6', 'T5', 'TB3', '100', 'БЕЛ-2')"));
    // two equal addresses (flat NULL and empty) of one client
    f.exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KV) VALUES ('TC1', 'T5', '%1', '20', NULL)").arg(code));
    f.exec(QStringLiteral("INSERT INTO ADR (ADR_ID, CLNT_ID, CODE, DOM, KV, BLD) VALUES ('TC2', 'T5', '%1', '20', '', '')").arg(code));
    f.exec(QStringLiteral("INSERT INTO LS (LS_ID, CLNT_ID, ADR_ID, KOD_SRV, NOM_AB) VALUES ('TL7', 'T5', 'TC2', '100', 'БЕЛ-3')"));
    // At least the two merges above are reported. A second run finds nothing, so the cleanup can
    // be run again without changing anything.
    EXPECT_GE(cleanup.removeDuplicateAddresses(), 2);
    EXPECT_EQ(f.value(QStringLiteral("SELECT ADR_ID FROM LS WHERE LS_ID = 'TL5'")), QStringLiteral("TB1"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM ADR WHERE ADR_ID = 'TB2'")), QStringLiteral("0"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT ADR_ID FROM LS WHERE LS_ID = 'TL6'")), QStringLiteral("TB3"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT ADR_ID FROM LS WHERE LS_ID = 'TL7'")), QStringLiteral("TC1"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM ADR WHERE ADR_ID = 'TC2'")), QStringLiteral("0"));
    // a rerun finds nothing more to do
    EXPECT_EQ(cleanup.removeDuplicateAddresses(), 0);
}
