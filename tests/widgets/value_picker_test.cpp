// The value picker's directory panel and its Delete key, on a real database, offscreen.
#include "test_doubles.h"
#include "widgets/value_picker.h"
#include "widgets/value_picker_logic.h"
#include "widgets/change_rights.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "test_database.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kvp::widgets;
using namespace kvp::db;
using namespace kvp::util;

namespace {
// Each fixture attaches to its own copy of the shared demo database, so rows one test adds or
// deletes never reach another; the counter keeps the copy names distinct.
struct PickerFixture {
    QTemporaryDir dir;
    Log log{dir.path()};
    Database db;
    DbUtils utils{db, log};
    ScriptedDialogs dialogs;
    PickerFixture()
    {
        static int n = 0;
        db.attach(TestDatabase::shared().freshCopy(QStringLiteral("picker_%1.fdb").arg(++n)), QStringLiteral("SYSDBA"),
                  QStringLiteral("x"));
        // Journal rows written through utils are filed under operator "1".
        utils.setOperatorSource([] { return QStringLiteral("1"); });
    }
    QString value(const QString& sql)
    {
        // The commit ends the read transaction, so the next call sees rows the picker has
        // committed since.
        const QString v = utils.sql_value(sql);
        db.main().commit();
        return v;
    }
};

// Both lists filter on :FLT with STARTING WITH; COALESCE turns a NULL text into an empty one, so
// such rows still match an empty filter.
const char* kKbkSql = "SELECT KBK,PRIM1,SOCR FROM KBK WHERE COALESCE(PRIM1,'') STARTING WITH :FLT ORDER BY KBK";
const char* kOkatoSql = "SELECT OKATO,SOCR,NAME FROM OKATO2 WHERE COALESCE(NAME,'') STARTING WITH :FLT ORDER BY OKATO";
} // namespace

TEST(ValuePicker, KbkPanelAddsReplacesAndRefusesBadCodes)
{
    PickerFixture f;
    ValuePickerLogic logic(f.db.main(), QString::fromLatin1(kKbkSql));
    logic.journal = &f.utils;
    logic.open();
    ASSERT_EQ(logic.directory(), ValuePickerLogic::Directory::Kbk);
    // The count before adding shows that a successful add puts exactly one row in the model.
    const int before = logic.model().rows();

    // a code that is not 20 digits is refused without a question
    EXPECT_FALSE(logic.addDirectoryRow(f.dialogs, QStringLiteral("1821010"), QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_TRUE(f.dialogs.questions.isEmpty());
    EXPECT_EQ(f.dialogs.messages.size(), 1);

    const QString code = QStringLiteral("18210102010011000110");
    // A single queued yes answers the add question.
    f.dialogs.yesNo = {true};
    EXPECT_TRUE(logic.addDirectoryRow(f.dialogs, code, QStringLiteral("НДФЛ"), QStringLiteral("НДФЛ сокр.")));
    EXPECT_EQ(f.dialogs.questions, QStringList{QStringLiteral("Добавить КБК в справочник?")});
    EXPECT_EQ(logic.model().rows(), before + 1);
    EXPECT_EQ(f.value(QStringLiteral("SELECT PRIM1 FROM KBK WHERE KBK='18210102010011000110'")), QStringLiteral("НДФЛ"));
    // The insert is also journaled: a JRNL row for table KBK whose parameters contain the code.
    EXPECT_EQ(f.value(QStringLiteral("SELECT TAB_NAME FROM JRNL WHERE PRMS CONTAINING '18210102010011000110'")),
              QStringLiteral("KBK"));

    // an existing code is replaced only after the second question
    f.dialogs.clear();
    // For a code already present the add question comes first and the replace question second; a
    // no to the second keeps the stored text and returns false.
    f.dialogs.yesNo = {true, false};
    EXPECT_FALSE(logic.addDirectoryRow(f.dialogs, code, QStringLiteral("другое"), QString()));
    EXPECT_EQ(f.dialogs.questions.last(), QStringLiteral("Данный КБК уже существует в справочнике, заменить?"));
    EXPECT_EQ(f.value(QStringLiteral("SELECT PRIM1 FROM KBK WHERE KBK='18210102010011000110'")), QStringLiteral("НДФЛ"));
    // Yes to both questions replaces the text and returns true.
    f.dialogs.yesNo = {true, true};
    EXPECT_TRUE(logic.addDirectoryRow(f.dialogs, code, QStringLiteral("другое"), QString()));
    EXPECT_EQ(f.value(QStringLiteral("SELECT PRIM1 FROM KBK WHERE KBK='18210102010011000110'")), QStringLiteral("другое"));
}

TEST(ValuePicker, OkatoPanelAndDeleteKeyInTheWindow)
{
    // The administrator check is set to answer true before the window is built.
    ChangeRights::setAdministrator([] { return true; });
    PickerFixture f;
    ValuePickerLogic logic(f.db.main(), QString::fromLatin1(kOkatoSql));
    logic.journal = &f.utils;
    logic.open();
    // The window works on the same logic object, so rows it adds or deletes show in logic.model().
    Form37 w(logic, f.dialogs);
    w.show();
    auto* code = w.findChild<QLineEdit*>(QStringLiteral("edCode"));
    ASSERT_NE(code, nullptr);
    // The fields are found by object name; the Add button takes the code and the two texts from
    // them.
    code->setText(QStringLiteral("99901000000"));
    w.findChild<QLineEdit*>(QStringLiteral("edText1"))->setText(QStringLiteral("г"));
    w.findChild<QLineEdit*>(QStringLiteral("edText2"))->setText(QStringLiteral("Тестоград"));
    f.dialogs.yesNo = {true};
    w.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
    EXPECT_EQ(f.dialogs.questions, QStringList{QStringLiteral("Добавить ОКАТО в справочник?")});
    EXPECT_EQ(f.value(QStringLiteral("SELECT NAME FROM OKATO2 WHERE OKATO='99901000000'")), QStringLiteral("Тестоград"));

    // Delete on the new row asks and deletes it by its code
    int row = -1;
    // The new row is looked up by its code instead of by position, because the list is ordered by
    // OKATO.
    for (int r = 0; r < logic.model().rows(); ++r)
        if (logic.model().text(r, 0) == QStringLiteral("99901000000"))
            row = r;
    ASSERT_GE(row, 0);
    w.grid()->setCurrentIndex(logic.model().index(row, 0));
    f.dialogs.clear();
    // The first Delete is answered no and must leave the row; the second, answered yes, removes
    // it.
    f.dialogs.yesNo = {false};
    QTest::keyClick(w.grid(), Qt::Key_Delete);
    EXPECT_EQ(f.dialogs.questions, QStringList{QStringLiteral("Удалить запись 99901000000?")});
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM OKATO2 WHERE OKATO='99901000000'")), QStringLiteral("1"));
    f.dialogs.yesNo = {true};
    QTest::keyClick(w.grid(), Qt::Key_Delete);
    EXPECT_EQ(f.value(QStringLiteral("SELECT COUNT(*) FROM OKATO2 WHERE OKATO='99901000000'")), QStringLiteral("0"));
}

TEST(ValuePicker, AddressListFiltersByStreetHouseAndFlatAndAnIdListIsNotRefiltered)
{
    PickerFixture f;
    // an address list: the first column is ADR_ID; :DOM and :KV come from the house and flat filters
    ValuePickerLogic logic(f.db.main(),
                           QStringLiteral("SELECT ADR_ID, CODE, DOM, KV FROM ADR WHERE CODE STARTING WITH :FLT "
                                          "AND DOM = :DOM AND KV STARTING WITH :KV ORDER BY ADR_ID"),
                           {{QStringLiteral("DOM"), QStringLiteral("25")}, {QStringLiteral("KV"), QString()}});
    // The map of the constructor gives :DOM and :KV their first values, so the house field shows
    // "25" and the first run returns the one address with ADR_ID 2.
    logic.open();
    Form37 w(logic, f.dialogs);
    auto* find = w.findChild<QLineEdit*>(QStringLiteral("edFind"));
    auto* dom = w.findChild<QLineEdit*>(QStringLiteral("edDom"));
    auto* kv = w.findChild<QLineEdit*>(QStringLiteral("edKv"));
    ASSERT_TRUE(find && dom && kv);
    EXPECT_EQ(dom->text(), QStringLiteral("25"));
    ASSERT_EQ(logic.model().rows(), 1);
    EXPECT_EQ(logic.model().text(0, 0), QStringLiteral("2"));

    // with the house filter empty the list is not rerun
    dom->clear();
    // With the house field empty, typing in the street filter leaves the old row in place.
    find->setText(QStringLiteral("1600"));
    EXPECT_EQ(logic.model().rows(), 1);
    EXPECT_EQ(logic.model().text(0, 0), QStringLiteral("2"));
    // house 10 of the street codes starting with 1600: Баумана 10
    dom->setText(QStringLiteral("10"));
    ASSERT_EQ(logic.model().rows(), 1);
    EXPECT_EQ(logic.model().text(0, 0), QStringLiteral("1"));
    kv->setText(QStringLiteral("6"));
    EXPECT_EQ(logic.model().rows(), 0);
    kv->setText(QStringLiteral("5"));
    EXPECT_EQ(logic.model().rows(), 1);
    find->setText(QStringLiteral("99"));
    EXPECT_EQ(logic.model().rows(), 0);

    // a list whose first column is ID keeps its rows whatever is typed
    ValuePickerLogic ids(f.db.main(), QStringLiteral("SELECT OPER_NOM AS ID, OPER FROM OPERATOR WHERE OPER STARTING WITH :FLT"));
    ids.open();
    const int all = ids.model().rows();
    ASSERT_GT(all, 1);
    Form37 w2(ids, f.dialogs);
    EXPECT_EQ(w2.findChild<QLineEdit*>(QStringLiteral("edDom")), nullptr);
    w2.findChild<QLineEdit*>(QStringLiteral("edFind"))->setText(QStringLiteral("Яяя"));
    EXPECT_EQ(ids.model().rows(), all);
    EXPECT_EQ(ids.filter(), QStringLiteral("Яяя"));
}

TEST(ValuePicker, AFilterWithCharactersTheDatabaseCannotHoldIsRefusedBeforeTheQuery)
{
    PickerFixture f;
    ValuePickerLogic logic(f.db.main(), QString::fromLatin1(kOkatoSql));
    logic.open();
    Form37 w(logic, f.dialogs);
    auto* find = w.findChild<QLineEdit*>(QStringLiteral("edFind"));
    ASSERT_NE(find, nullptr);
    const int rows = logic.model().rows();
    // The character set of the database cannot hold the smiley, so the picker shows one message
    // and keeps its rows. "Я" can be held, and it adds no further message.
    find->setText(QStringLiteral("Тест☺"));
    EXPECT_EQ(f.dialogs.messages, QStringList{QStringLiteral("Недопустимые символы в поле \"Найти\".")});
    EXPECT_EQ(logic.model().rows(), rows); // the list as it was, no engine error
    find->setText(QStringLiteral("Я"));
    EXPECT_EQ(f.dialogs.messages.size(), 1);
}
