// The table browser, its metadata, the users, departments and settings windows, on a real database.
#include "test_doubles.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "db/script_runner.h"
#include "test_database.h"
#include "util/log.h"
#include "admin/record_editor.h"
#include "admin/record_window.h"
#include <QLineEdit>
#include <QPushButton>
#include "admin/table_browser.h"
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
using namespace kvp::db;
using namespace kvp::util;

namespace {
struct BrowserFixture {
    QTemporaryDir dir;
    Log log{dir.path()};
    Database db;
    DbUtils utils{db, log};
    ScriptedDialogs dialogs;
    BrowserFixture()
    {
        static int n = 0;
        db.attach(TestDatabase::shared().freshCopy(QStringLiteral("browser_%1.fdb").arg(++n)), QStringLiteral("SYSDBA"),
                  QStringLiteral("x"));
        utils.setOperatorSource([] { return QStringLiteral("1"); });
        dialogs.defaultYes = true;
    }
    QString value(const QString& sql, const QVariantMap& params = {}) { return first_value(db, sql, params); }
    void exec(const QString& sql)
    {
        Query q(db.main());
        if (sql.startsWith(QLatin1String("EXECUTE BLOCK")))
            q.setPsql(sql);
        else
            q.setSql(sql);
        q.execute();
        db.main().commit();
    }
    QString logText() const
    {
        QString all;
        for (const QString& f : QDir(dir.path()).entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile file(dir.path() + QLatin1Char('/') + f);
            file.open(QIODevice::ReadOnly);
            QStringDecoder decode("windows-1251");
            all += decode(file.readAll());
        }
        return all;
    }
};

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
        const TableMetadata m = TableMetadata::read(f.db.main(), t, &f.log);
        // every column of the table has its row, and every row names a column of the table
        const QString columns = f.value(QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME=:T"),
                                        {{QStringLiteral("T"), t}});
        EXPECT_EQ(static_cast<int>(m.columns().size()), columns.toInt());
        described += static_cast<int>(m.columns().size());
        EXPECT_FALSE(m.keys().empty());
        EXPECT_FALSE(m.listed().empty());
        for (const ColumnMeta& c : m.columns()) {
            EXPECT_FALSE(c.caption.isEmpty()) << c.field.toStdString();
            EXPECT_FALSE(c.caption.contains(QLatin1Char('_'))) << c.field.toStdString();
        }
        // the demo data fill every list but the registries made, which the exports fill
        if (t != QLatin1String("RS_EXP"))
            EXPECT_NE(f.value(QStringLiteral("SELECT COUNT(*) FROM ") + t), QStringLiteral("0"));
    }
    EXPECT_EQ(described, 172); // 170 columns and the two new keys

    const TableMetadata ls = TableMetadata::read(f.db.main(), QStringLiteral("LS"));
    const ColumnMeta* client = ls.column(QStringLiteral("CLNT_ID"));
    ASSERT_TRUE(client);
    EXPECT_TRUE(client->listsReference());
    EXPECT_EQ(client->refTable, QStringLiteral("IDNTF"));
    EXPECT_FALSE(ls.column(QStringLiteral("RS_IMP_ID"))->hasControl()); // a timestamp has no control
    for (const auto& [t, fld] : {std::pair{"EML", "PSWD"}, std::pair{"RS", "RS_PSW"}}) {
        const ColumnMeta* p = TableMetadata::read(f.db.main(), QString::fromLatin1(t)).column(QString::fromLatin1(fld));
        ASSERT_TRUE(p);
        EXPECT_TRUE(p->masked);
        EXPECT_FALSE(p->listed());
    }
}

TEST(BrowserMetadata, GeneratorFedKeysForSanctionsAndMailRows)
{
    BrowserFixture f;
    f.exec(QStringLiteral("INSERT INTO TERR (FIO, BDATE, ADR) VALUES ('Петров П.П.', '1970', 'г Казань')"));
    f.exec(QStringLiteral("INSERT INTO TERR (FIO, BDATE, ADR) VALUES ('Петров П.П.', '1970', 'г Казань')"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(DISTINCT TERR_ID) FROM TERR WHERE FIO='Петров П.П.'")), QStringLiteral("2"));
    f.exec(QStringLiteral("INSERT INTO EML (HOST, PORT) VALUES ('smtp.example', 25)"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM EML WHERE EML_ID IS NULL")), QStringLiteral("0"));
}

TEST(BrowserMetadata, ReapplyingKeepsEditsAndMissingColumnsAreSkippedAndLogged)
{
    BrowserFixture f;
    f.exec(QStringLiteral("UPDATE IFVIEW SET TTL='Счет абонента' WHERE TBL='LS' AND FLD='NOM_AB'"));
    f.exec(QStringLiteral("DELETE FROM IFVIEW WHERE TBL='LS' AND FLD='DATA'"));
    QFile script(QDir(SchemaInstaller::schemaFolder()).filePath(QStringLiteral("082_table_metadata.sql")));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    const ScriptResult r = ScriptRunner(f.db).run(QString::fromUtf8(script.readAll()));
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(f.value(QStringLiteral("SELECT TTL FROM IFVIEW WHERE TBL='LS' AND FLD='NOM_AB'")), QStringLiteral("Счет абонента"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT TTL FROM IFVIEW WHERE TBL='LS' AND FLD='DATA'")), QStringLiteral("Период"));

    f.exec(QStringLiteral("INSERT INTO IFVIEW (TBL, FLD, TTL, TP, LST, ORD) VALUES ('LS', 'NO_SUCH', 'Нет', '37', '1', 5)"));
    f.exec(QStringLiteral("INSERT INTO IFVIEW (TBL, FLD, TTL, TP, LST, ORD) VALUES ('LS', 'X\"; DROP', 'Нет', '37', '1', 6)"));
    const TableMetadata m = TableMetadata::read(f.db.main(), QStringLiteral("LS"), &f.log);
    EXPECT_FALSE(m.column(QStringLiteral("NO_SUCH")));
    EXPECT_FALSE(m.column(QStringLiteral("X\"; DROP")));
    EXPECT_TRUE(f.logText().contains(QStringLiteral("LS.NO_SUCH отсутствует")));
}

namespace {
// True when a caption is Russian text, not a field name.
bool russian(const QString& caption)
{
    static const QRegularExpression latin(QStringLiteral("[A-Za-z_$]"));
    return !caption.isEmpty() && !latin.match(caption).hasMatch();
}
} // namespace

TEST(ListCaptions, ListsAndPickersShowRussianCaptionsAndFittedWidths)
{
    BrowserFixture f;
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
        ListWindowLogic logic(f.db, f.utils, f.dialogs, QString::fromUtf8(l.caption), l.sql);
        logic.open();
        for (const QString& c : logic.model().captions())
            EXPECT_TRUE(russian(c)) << c.toStdString();
        ListWindow w(logic, f.db, f.utils, f.dialogs);
        for (int i = 0; i < logic.model().columnCount(); ++i) {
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
    ListWindowLogic payments(f.db, f.utils, f.dialogs, QStringLiteral("Платежи"), shifts.paymentsSql(),
                             {{QStringLiteral("UID"), QStringLiteral("1")}});
    payments.open();
    for (const QString& c : payments.model().captions())
        EXPECT_TRUE(russian(c)) << c.toStdString();
    ValuePickerLogic picker(f.db.main(), QStringLiteral("SELECT CLNT_ID,FIO,DOC_NOM FROM IDNTF WHERE FIO STARTING WITH :FLT ORDER BY FIO"));
    picker.open();
    EXPECT_EQ(picker.model().captions(),
              (QStringList{QStringLiteral("Номер клиента"), QStringLiteral("ФИО"), QStringLiteral("Серия и номер док.")}));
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
    b.searchPart = 300; // the search goes through several parts
    const int fio = 1;
    int hit = b.search(fio, -1, QStringLiteral("клиент 97"));
    ASSERT_GE(hit, 0);
    EXPECT_EQ(b.model().text(hit, fio), QStringLiteral("Клиент 97"));
    hit = b.search(fio, hit, QStringLiteral("клиент 97"));
    ASSERT_GE(hit, 0);
    EXPECT_EQ(b.model().text(hit, fio), QStringLiteral("Клиент 970"));
    EXPECT_EQ(b.search(fio, -1, QStringLiteral("Нет такого")), -1);
    EXPECT_EQ(b.search(fio, -1, QStringLiteral("Клиент"), [] { return false; }), -2);
    int parts = 0;
    EXPECT_EQ(b.search(fio, -1, QStringLiteral("Нет такого"), [&] { return ++parts < 2; }), -2); // Escape in the middle

    // sorted by a column: the list follows it
    b.sortBy(fio);
    EXPECT_LE(QString::compare(b.model().text(0, fio), b.model().text(1, fio)), 0);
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
    f.exec(QStringLiteral("UPDATE IFVIEW SET LST='2' WHERE TBL='LS' AND FLD='CLNT_ID'"));
    ls.open();
    EXPECT_NE(ls.model().text(0, client), fio); // "2": the stored key

    TableBrowser terr(f.db, f.log, QStringLiteral("TERR"), QStringLiteral("Справочник террористов"), true);
    terr.open();
    EXPECT_EQ(terr.caption(), QStringLiteral("Справочник террористов от 01.11.2024"));
}

TEST(TableBrowserList, WindowKeysAndTheCashiersViewOnlyList)
{
    BrowserFixture f;
    for (bool admin : {true, false}) {
        SCOPED_TRACE(admin);
        TableBrowser b(f.db, f.log, QStringLiteral("IDNTF"), QStringLiteral("Клиенты"), admin);
        b.open();
        TableBrowserWindow w(b, f.dialogs);
        QStringList opened;
        w.openRecord = [&](const QString& mode, int) {
            opened << mode;
            return false;
        };
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Клиенты"));
        EXPECT_TRUE(w.grid()->isColumnHidden(b.firstKeyColumn())); // the key is not shown
        EXPECT_EQ(w.findChild<QAction*>(QStringLiteral("btnNew"))->isEnabled(), admin);
        EXPECT_EQ(w.findChild<QAction*>(QStringLiteral("btnDelete"))->isEnabled(), admin);
        QTest::keyClick(w.grid(), Qt::Key_End, Qt::ControlModifier);
        EXPECT_EQ(w.grid()->currentIndex().row(), b.model().rows() - 1);
        EXPECT_EQ(b.keyValues(w.grid()->currentIndex().row()).value(0).toString(),
                  f.value(QStringLiteral("SELECT MAX(CLNT_ID) FROM IDNTF")));
        f.dialogs.clear();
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
    f.exec(QStringLiteral("UPDATE LS SET POK_SCH1 = 123 WHERE LS_ID = '%1'").arg(ls));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        f.dialogs.yesNo.push_back(c.answer);
        EXPECT_EQ(applyEdit(f, QStringLiteral("LS"), QStringLiteral("edit"), {ls}, {{QString::fromLatin1(c.field), QString::fromUtf8(c.typed)}}),
                  c.answer ? RecordEditor::Result::Done : RecordEditor::Result::Cancelled);
        EXPECT_EQ(f.value(QStringLiteral("SELECT %1 FROM LS WHERE LS_ID = '%2'").arg(QString::fromLatin1(c.column), ls)),
                  QString::fromUtf8(c.stored));
    }
    EXPECT_EQ(f.value(QStringLiteral("SELECT CAST(SUM_USL AS VARCHAR(20)) FROM LS WHERE LS_ID = '%1'").arg(ls)), QStringLiteral("-5.50"));
    EXPECT_TRUE(f.dialogs.questions.contains(QStringLiteral("Внести изменение в таблицу?")));

    // bad numbers and dates: told by the field's caption, nothing written, nothing asked
    f.dialogs.clear();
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
    EXPECT_EQ(applyEdit(f, QStringLiteral("IDNTF"), QStringLiteral("del"), {client}, {}), RecordEditor::Result::Refused);
    ASSERT_EQ(f.dialogs.messages.size(), 1);
    EXPECT_TRUE(f.dialogs.messages[0].startsWith(QStringLiteral("Запись нельзя удалить: на нее ссылаются ")));
    EXPECT_TRUE(f.dialogs.messages[0].contains(QStringLiteral("лицевые счета (")));
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM IDNTF WHERE CLNT_ID = :K"), {{QStringLiteral("K"), client}}), QStringLiteral("1"));
    EXPECT_EQ(applyEdit(f, QStringLiteral("RS"), QStringLiteral("del"), {1}, {}), RecordEditor::Result::Refused); // named by service 100
}

TEST(RecordEditorWindow, BuildsControlsByKindAndSavesWhatIsTyped)
{
    BrowserFixture f;
    const QString ls = f.value(QStringLiteral("SELECT MIN(LS_ID) FROM LS"));
    RecordEditor e(f.db, f.utils, f.dialogs, TableMetadata::read(f.db.main(), QStringLiteral("LS")), QStringLiteral("edit"), {ls});
    RecordWindow w(e, f.dialogs);
    ASSERT_TRUE(w.load());
    auto* key = w.findChild<QLineEdit*>(QStringLiteral("fld_LS_ID"));
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->isReadOnly()); // the key is not edited
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("ref_CLNT_ID"))->text(),
              f.value(QStringLiteral("SELECT I.FIO FROM LS JOIN IDNTF I ON I.CLNT_ID = LS.CLNT_ID WHERE LS_ID = :K"), {{QStringLiteral("K"), ls}}));
    EXPECT_FALSE(w.findChild<QLineEdit*>(QStringLiteral("fld_RS_IMP_ID"))); // a timestamp has no control
    // the picker of a reference fills the key and its text
    w.pick = [](const QString& sql) -> std::optional<QStringList> {
        EXPECT_TRUE(sql.contains(QStringLiteral("STARTING WITH :FLT")));
        return QStringList{QStringLiteral("110"), QStringLiteral("Водоканал")};
    };
    w.findChild<QPushButton*>(QStringLiteral("pick_KOD_SRV"))->click();
    EXPECT_EQ(w.findChild<QLineEdit*>(QStringLiteral("ref_KOD_SRV"))->text(), QStringLiteral("Водоканал"));
    w.findChild<QLineEdit*>(QStringLiteral("fld_SUM_USL"))->setText(QStringLiteral("77,7"));
    w.findChild<QLineEdit*>(QStringLiteral("fld_NOM_AB"))->setText(QStringLiteral("ОКНО-1"));
    w.findChild<QPushButton*>(QStringLiteral("btnApply"))->click();
    EXPECT_TRUE(w.changed());
    EXPECT_EQ(f.value(QStringLiteral("SELECT KOD_SRV || '|' || SUM_USL FROM LS WHERE LS_ID = :K"), {{QStringLiteral("K"), ls}}),
              QStringLiteral("110|77.70"));

    // the view mode has nothing but "Отмена"; the mail password is shown as dots
    const QString eml = f.value(QStringLiteral("SELECT MIN(EML_ID) FROM EML"));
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
    f.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1000) DO BEGIN "
                          "INSERT INTO IDNTF (CLNT_ID, FIO) VALUES ('P' || LPAD(:I, 6, '0'), 'ЯКЛИЕНТ ' || :I); I = I + 1; END END"));
    const TableMetadata ls = TableMetadata::read(f.db.main(), QStringLiteral("LS"));
    ValuePickerLogic picker(f.db.main(), RecordEditor::pickerSql(*ls.column(QStringLiteral("CLNT_ID"))));
    picker.open();
    EXPECT_EQ(picker.model().rows(), ValuePickerLogic::kChunk);
    EXPECT_EQ(picker.model().captions(), (QStringList{QStringLiteral("Номер клиента"), QStringLiteral("ФИО")}));
    ASSERT_TRUE(picker.model().canFetchMore(QModelIndex()));
    picker.model().fetchMore(QModelIndex());
    EXPECT_EQ(picker.model().rows(), 2 * ValuePickerLogic::kChunk);
    picker.setFilter(QStringLiteral("яклиент 99"));
    EXPECT_EQ(picker.model().rows(), 11); // 99 and 990..999
    EXPECT_FALSE(picker.model().canFetchMore(QModelIndex()));
}
