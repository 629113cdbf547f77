// Providers, payees and payment groups: the editors and lists through their windows on a real database, and
// the payment window's "+" through the real payment parameters window.
#include "test_doubles.h"
#include "test_database.h"
#include "admin/admin_commands.h"
#include "admin/group_windows.h"
#include "admin/payee_windows.h"
#include "admin/provider_editor.h"
#include "admin/provider_windows.h"
#include "admin/reference_list_window.h"
#include "app/providers_editor_adapter.h"
#include "base/named_settings.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "db/schema_installer.h"
#include "payment/payment_parameters.h"
#include "payment/payment_storing.h"
#include "payment/payment_window.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/progress.h"
#include "widgets/change_rights.h"
#include "widgets/list_window.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringDecoder>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <map>

// Lets GoogleTest print QString values in failed expectations as quoted text. It sits at global
// scope so that argument-dependent lookup finds it for QString.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace kvp::admin;
using namespace kvp::base;
using namespace kvp::db;
using namespace kvp::util;

namespace {

// Each test gets its own copy of the shared database, a log in a temporary folder, and an
// AdminCommands whose windows never wait for a user. Its showWindow is replaced so that a scripted
// step from steps drives each window, chosen by the window's object name.
struct ProvidersFixture : ::testing::Test {
    // Declared first because members are built in declaration order. Log takes dir.path(), so the
    // folder must exist before the log, and the folder is removed only after the log is gone.
    QTemporaryDir dir;
    Log log{dir.path()};
    Database db;
    // DbUtils takes db and log, so both must be declared above it.
    DbUtils utils{db, log};
    // In these tests, messages and questions collect what was shown, while yesNo and defaultYes
    // supply the answers to questions. clear() is called before a check so that only that step's
    // texts remain.
    ScriptedDialogs dialogs;
    WorkingState ws;
    Notices notices;
    // Held by pointer because it is built in SetUp, after the database is attached and the working
    // state is filled in.
    std::unique_ptr<AdminCommands> admin;
    // What each window does when it is shown, by its object name; a window without a step just closes.
    std::map<QString, std::function<void(QDialog&)>> steps;
    // Object names of the windows passed to showWindow, in the order they were shown.
    QStringList shown;
    // Counts Notices::listsChanged signals; each successful save or link in the tests below raises
    // it once.
    int listsChanged = 0;

    void SetUp() override
    {
        // The counter gives every test a different file name, so no two fresh copies share a file
        // within one run.
        static int n = 0;
        db.attach(TestDatabase::shared().freshCopy(QStringLiteral("providers_%1.fdb").arg(++n)),
                  QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
        // DbUtils asks this source for the operator; it yields the same number as cur_oper_nom
        // below.
        utils.setOperatorSource([] { return QStringLiteral("1"); });
        // Role "0" is the one under which the saves below go through; tests that expect refusals
        // switch to role "2".
        ws.cur_role = QStringLiteral("0");
        ws.cur_oper_nom = QStringLiteral("1");
        admin = std::make_unique<AdminCommands>(ws, db, utils, log, dialogs, notices, nullptr);
        // The hook runs the step while the window counts as shown, so the step's clicks happen
        // before the opening command returns. A step that opens another window comes back into
        // this hook for that window.
        admin->showWindow = [this](QDialog& d) {
            shown << d.objectName();
            if (auto it = steps.find(d.objectName()); it != steps.end())
                it->second(d);
        };
        QObject::connect(&notices, &Notices::listsChanged, [this] { ++listsChanged; });
    }
    // Returns the first column of the first row as text; the tests read an empty result as no row
    // found.
    QString value(const QString& sql, const QVariantMap& params = {}) { return first_value(db, sql, params); }
    // Each statement is committed at once, so the windows and editors that read afterwards can see
    // its rows.
    void exec(const QString& sql)
    {
        Query q(db.main(), sql);
        q.execute();
        db.main().commit();
    }
    // Runs the demo/day scripts of the schema folder; after it, the tests expect six payments on
    // the providers, summing 3219.35.
    void sampleDay() { SchemaInstaller::runFolder(db, QDir(SchemaInstaller::schemaFolder()).filePath(QStringLiteral("demo/day"))); }
    // Three sites: this one the main server.
    void mainServer(bool withSite = true)
    {
        // Adds the own site (ADR_OWN '1') plus sites 0012 and 0013. Site 0013 is blocked (ADR_BLK
        // '1'), so in the deletion test only 0012 is named as a recipient of replication messages.
        exec(QStringLiteral("INSERT INTO RP_ADR (ADR_UID, ADR_NM, ADR_OWN) VALUES ('0000', 'Главный', '1')"));
        if (withSite) {
            exec(QStringLiteral("INSERT INTO RP_ADR (ADR_UID, ADR_NM, ADR_OWN) VALUES ('0012', 'Пункт 12', '0')"));
            exec(QStringLiteral("INSERT INTO RP_ADR (ADR_UID, ADR_NM, ADR_OWN, ADR_BLK) VALUES ('0013', 'Пункт 13', '0', '1')"));
        }
    }
    QString service(const QString& kod, const QString& column)
    {
        // The column is spliced into the SQL text, so callers may pass an expression such as
        // COALESCE(BLK,'-'); only the code is bound, as :K.
        return value(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM SERVICE WHERE KOD_SRV=:K"), {{QStringLiteral("K"), kod}});
    }
    QString row(const QString& kod)
    {
        // Joins commission, minimum, maximum, PRIM1 and DEBET with '|'. COALESCE stops a NULL text
        // column from turning the whole string NULL. The figures come out as stored, e.g.
        // 1.5000|10.00|0.00|...
        return value(QStringLiteral("SELECT KOMIS||'|'||MIN_SUM||'|'||MAX_SUM||'|'||COALESCE(PRIM1,'')||'|'||COALESCE(DEBET,'') "
                                    "FROM SERVICE WHERE KOD_SRV=:K"),
                     {{QStringLiteral("K"), kod}});
    }
    // The providers editor on a service, driven by `act` while it is shown.
    void editProvider(const QString& kod, std::function<void(ProviderEditWindow&)> act)
    {
        // Replaces any earlier step for this window. The cast relies on the window with this
        // object name being a ProviderEditWindow.
        steps[QStringLiteral("ProviderEditWindow")] = [act](QDialog& d) { act(static_cast<ProviderEditWindow&>(d)); };
        // An empty code opens the editor on the template, whose code field reads 000.
        admin->openProvider(kod, false, nullptr);
    }
    static void type(QLineEdit* e, const QString& text)
    {
        // Types key by key rather than setting the text, so handlers tied to editing run as they
        // would for a user (setText does not emit textEdited).
        e->setFocus();
        e->clear();
        QTest::keyClicks(e, text);
    }
    QString journal(const QString& table)
    {
        // Counts the journal rows for the table; tests compare this with the number of writes they
        // expect.
        return value(QStringLiteral("SELECT COUNT(*) FROM JRNL WHERE TAB_NAME=:T"), {{QStringLiteral("T"), table}});
    }
    QString logText() const
    {
        QFile file(log.todayFile());
        // The log is written in cp1251. A missing file reads as empty, so contains() checks fail
        // instead of throwing.
        return file.open(QIODevice::ReadOnly) ? cp1251::decode(file.readAll()) : QString();
    }
};

} // namespace

TEST_F(ProvidersFixture, InternalCommissionSavedOnTheCommissionServiceInOneTransaction)
{
    // RP_KOD is set on both rows so that the check below can see Save clear it.
    exec(QStringLiteral("UPDATE SERVICE SET RP_KOD=7 WHERE KOD_SRV IN ('100','101')"));
    editProvider(QStringLiteral("100"), [](ProviderEditWindow& w) {
        EXPECT_FALSE(w.check("chkInternal")->isChecked());
        // The editor shows the stored commission with a comma decimal: 1.5 reads as 1,5.
        EXPECT_EQ(w.field("edKomis")->text(), QStringLiteral("1,5"));
        EXPECT_EQ(w.field("edMinSum")->text(), QStringLiteral("10"));
        w.check("chkInternal")->setChecked(true);
        w.button("btnSave")->click();
    });
    // Ticking the internal box moves the figures off provider row 100, which drops to zeros, onto
    // commission service 101. Row 101 gets the account as DEBET and a PRIM1 made of the commission
    // line, e.g. "Комиссия банка 1,5% (мин. 10руб.) : ", followed by the provider's PRIM1.
    EXPECT_EQ(row(QStringLiteral("100")), QStringLiteral("0.0000|0.00|0.00|Оплата жилищно-коммунальных услуг|"));
    EXPECT_EQ(row(QStringLiteral("101")),
              QStringLiteral("1.5000|10.00|0.00|Комиссия банка 1,5% (мин. 10руб.) : Оплата жилищно-коммунальных услуг|"
                             "40702810000000000011"));
    EXPECT_EQ(service(QStringLiteral("101"), QStringLiteral("PRIM")), QStringLiteral("Комиссия 1,5% за ЖКХ Управдом"));
    // edits travel with the next site replication
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM SERVICE WHERE KOD_SRV IN ('100','101') AND RP_KOD IS NULL")),
              QStringLiteral("2"));
    // One journal row per SERVICE row written: the provider and its commission service.
    EXPECT_EQ(journal(QStringLiteral("SERVICE")), QStringLiteral("2"));
    EXPECT_EQ(listsChanged, 1);

    // reopened: ticked, with the commission service's figures; a minimum of 0 or none leaves "(мин. " out
    for (const QString& min : {QStringLiteral("0"), QString()}) {
        editProvider(QStringLiteral("100"), [&](ProviderEditWindow& w) {
            EXPECT_TRUE(w.check("chkInternal")->isChecked());
            EXPECT_EQ(w.field("edKomis")->text(), QStringLiteral("1,5"));
            EXPECT_EQ(w.field("edMinSum")->text(), min.isEmpty() ? QStringLiteral("0") : QStringLiteral("10"));
            w.field("edMinSum")->setText(min);
            w.field("edMaxSum")->setText(QStringLiteral("500,5"));
            w.button("btnSave")->click();
        });
        EXPECT_EQ(row(QStringLiteral("101")),
                  QStringLiteral("1.5000|0.00|500.50|Комиссия банка 1,5% : Оплата жилищно-коммунальных услуг|40702810000000000011"));
    }

    // a figure that is not a number stops Save before anything is written
    const QString before = row(QStringLiteral("100")) + row(QStringLiteral("101"));
    // Each entry holds the field, text that is not a valid number there, and the caption the
    // refusal message must quote.
    const struct {
        const char* field;
        const char* text;
        const char* caption;
    } bad[] = {{"edKomis", "1,5,0", "Комиссия, %"}, {"edMinSum", "abc", "Минимальная комиссия"},
               {"edMaxSum", "1 000", "Максимальн. комиссия"}, {"edDepartment", "1a", "Номер секции:"}};
    for (const auto& b : bad) {
        dialogs.clear();
        bool open = false;
        editProvider(QStringLiteral("100"), [&](ProviderEditWindow& w) {
            w.check("chkInternal")->setChecked(false);
            w.field(b.field)->setText(QString::fromUtf8(b.text));
            w.button("btnSave")->click();
            // changed() still being false after Save is read as the refusal having left the editor
            // unsaved.
            open = !w.changed();
        });
        EXPECT_TRUE(open);
        EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Неверное значение в поле \"%1\"").arg(QString::fromUtf8(b.caption))});
        EXPECT_EQ(row(QStringLiteral("100")) + row(QStringLiteral("101")), before);
    }
    // Six: two from the first save, two from each of the two passes of the minimum loop, and none
    // from the refused saves.
    EXPECT_EQ(journal(QStringLiteral("SERVICE")), QStringLiteral("6"));
}

TEST_F(ProvidersFixture, NewRecordOnTheTemplateMakesTwoRowsAndSummaryDocumentsClearTheOtherBox)
{
    // Snapshot of the template row, to show that making a record from it leaves it untouched.
    const QString templ = value(QStringLiteral("SELECT PRIM||KOMIS||COALESCE(KOD_K,'-') FROM SERVICE WHERE KOD_SRV='000'"));
    editProvider(QString(), [](ProviderEditWindow& w) {
        EXPECT_EQ(w.field("edKodSrv")->text(), QStringLiteral("000"));
        w.field("edPrim")->setText(QStringLiteral("Газ Сервис"));
        w.field("edPrim1")->setText(QStringLiteral("Оплата газа"));
        w.field("edAccount")->setText(QStringLiteral("40702810000000000055"));
        w.field("edKomis")->setText(QStringLiteral("2"));
        w.check("chkInternal")->setChecked(true);
        // Ticking the second box clears the first, as the next check shows.
        w.check("chkPp1")->setChecked(true);
        w.check("chkPp2")->setChecked(true);
        EXPECT_FALSE(w.check("chkPp1")->isChecked());
        // New record writes two rows, the provider and its commission service, with the next free
        // codes 1001 and 1002 shown back in the fields.
        w.button("btnNew")->click();
        EXPECT_EQ(w.field("edKodSrv")->text(), QStringLiteral("1001"));
        EXPECT_EQ(w.field("edKodK")->text(), QStringLiteral("1002"));
    });
    // With the internal box ticked, the provider keeps KOMIS 0 and points to its commission row
    // through KOD_K; PP 2 comes from the second box.
    EXPECT_EQ(value(QStringLiteral("SELECT PRIM||'|'||IS_K||'|'||KOD_K||'|'||PP||'|'||KOMIS FROM SERVICE WHERE KOD_SRV='1001'")),
              QStringLiteral("Газ Сервис|0|1002|2|0.0000"));
    // The commission row carries the 2% figure, the account as DEBET and a name built from the
    // provider's.
    EXPECT_EQ(value(QStringLiteral("SELECT PRIM||'|'||IS_K||'|'||KOMIS||'|'||DEBET FROM SERVICE WHERE KOD_SRV='1002'")),
              QStringLiteral("Комиссия 2% за Газ Сервис|1|2.0000|40702810000000000055"));
    EXPECT_EQ(value(QStringLiteral("SELECT PRIM||KOMIS||COALESCE(KOD_K,'-') FROM SERVICE WHERE KOD_SRV='000'")), templ);

    // a failing second insert leaves neither row (a commission code that exists already)
    exec(QStringLiteral("INSERT INTO SERVICE (KOD_SRV, PRIM, IS_K) VALUES ('1004', 'Занят', '1')"));
    editProvider(QString(), [](ProviderEditWindow& w) {
        w.field("edPrim")->setText(QStringLiteral("Второй"));
        w.button("btnNew")->click();
        // The clash fails the second insert and neither row is kept, so the count below finds only
        // the 1004 row inserted here.
        EXPECT_FALSE(w.changed());
    });
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM SERVICE WHERE KOD_SRV IN ('1003','1004')")), QStringLiteral("1"));
}

TEST_F(ProvidersFixture, ProviderWithPaymentsIsBlockedNotDeletedAndKeysStayAsLoaded)
{
    sampleDay();
    const QString paymentList = QStringLiteral("SELECT COUNT(*)||'|'||SUM(SUM_PRIH) FROM PAYMENTS INNER JOIN SERVICE ON "
                                               "PAYMENTS.KOD_SRV=SERVICE.KOD_SRV");
    // Six payments totalling 3219.35; the same check after each pass shows that deletion never
    // touches them.
    ASSERT_EQ(value(paymentList), QStringLiteral("6|3219.35"));
    for (bool block : {false, true}) {
        dialogs.clear();
        // The first pass answers no, the second answers yes.
        dialogs.yesNo = {block};
        editProvider(QStringLiteral("100"), [](ProviderEditWindow& w) { w.button("btnDelete")->click(); });
        EXPECT_EQ(dialogs.questions, QStringList{QStringLiteral("Поставщик используется в 2 платежах. Заблокировать его?")});
        EXPECT_EQ(value(paymentList), QStringLiteral("6|3219.35"));
        // No leaves BLK NULL, shown as '-'; yes sets it to 1. The row itself stays either way.
        EXPECT_EQ(service(QStringLiteral("100"), QStringLiteral("COALESCE(BLK,'-')")), block ? QStringLiteral("1") : QStringLiteral("-"));
    }
    // The commission service 101 also survives both passes.
    EXPECT_EQ(service(QStringLiteral("101"), QStringLiteral("KOD_SRV")), QStringLiteral("101"));

    // a retyped code does not redirect Save to another provider
    const QString other = value(QStringLiteral("SELECT PRIM||KOMIS FROM SERVICE WHERE KOD_SRV='110'"));
    editProvider(QStringLiteral("100"), [](ProviderEditWindow& w) {
        // The code field is edited to another provider's code. Save still updates the row loaded
        // as 100 and leaves 110 as it was.
        w.field("edKodSrv")->setText(QStringLiteral("110"));
        w.field("edPrim")->setText(QStringLiteral("ЖКХ Управдом плюс"));
        w.button("btnSave")->click();
    });
    EXPECT_EQ(service(QStringLiteral("100"), QStringLiteral("PRIM")), QStringLiteral("ЖКХ Управдом плюс"));
    EXPECT_EQ(value(QStringLiteral("SELECT PRIM||KOMIS FROM SERVICE WHERE KOD_SRV='110'")), other);

    // the template stays; an unused provider goes with its commission service, after the question
    dialogs.clear();
    // The template refuses deletion with a message and asks nothing.
    editProvider(QStringLiteral("000"), [](ProviderEditWindow& w) { w.button("btnDelete")->click(); });
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Шаблон поставщика \"000\" не удаляется.")});
    // Answers yes to the delete confirmation.
    dialogs.defaultYes = true;
    // Provider 130 goes together with its commission service 131.
    editProvider(QStringLiteral("130"), [](ProviderEditWindow& w) { w.button("btnDelete")->click(); });
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM SERVICE WHERE KOD_SRV IN ('130','131')")), QStringLiteral("0"));
    // With no other sites in RP_ADR, no replication message is written.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM RP")), QStringLiteral("0")); // a single site
}

TEST_F(ProvidersFixture, DeletionsOnTheMainServerTravelToTheOtherSites)
{
    // Makes this site the main one with two other sites, so deletions produce replication
    // messages.
    mainServer();
    dialogs.defaultYes = true;
    // a provider with a quote in its code, its commission service, a link and a payee
    exec(QStringLiteral("INSERT INTO SERVICE (KOD_SRV, PRIM, IS_K, KOD_K) VALUES ('7''1', 'Кавычка', '0', '72')"));
    exec(QStringLiteral("INSERT INTO SERVICE (KOD_SRV, PRIM, IS_K) VALUES ('72', 'Комиссия', '1')"));
    exec(QStringLiteral("INSERT INTO SERVICE (KOD_SRV, PRIM, IS_K) VALUES ('73', 'Без комиссии', '0')"));
    // Deleting 7'1 also removes 72. Service 73 has no commission service and goes alone.
    editProvider(QStringLiteral("7'1"), [](ProviderEditWindow& w) { w.button("btnDelete")->click(); });
    editProvider(QStringLiteral("73"), [](ProviderEditWindow& w) { w.button("btnDelete")->click(); });
    PayeeEditor payees(db, utils, log, dialogs);
    // Removes link 1 between a payee and a service; the payee row stays, as the next two checks
    // show.
    EXPECT_TRUE(payees.unlink(QStringLiteral("1")));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ORG_SRV WHERE LNK_ID='1'")), QStringLiteral("0"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ORGN WHERE KOD_ORG='1'")), QStringLiteral("1")); // the link only
    // A payee whose code holds a quote and has no references, so it can be removed.
    exec(QStringLiteral("INSERT INTO ORGN (KOD_ORG, INN, ACC) VALUES ('9''9', '1', '2')"));
    EXPECT_TRUE(payees.remove(QStringLiteral("9'9")));
    // Every deletion asked its question first, and defaultYes answered each one with yes.
    EXPECT_EQ(dialogs.questions, (QStringList{QStringLiteral("Удалить поставщика 7'1?"), QStringLiteral("Удалить поставщика 73?"),
                                              QStringLiteral("Удалить запись 1?"), QStringLiteral("Удалить получателя 9'9?")}));

    // Reads each replication message with the list of sites it is addressed to, in RP_KOD order.
    Query q(db.main(), QStringLiteral("SELECT RP_TXT, (SELECT LIST(ADR_UID) FROM RP_SND WHERE RP_SND.RP_KOD=RP.RP_KOD) FROM RP ORDER BY RP_KOD"));
    QStringList messages;
    for (q.open(); !q.eof(); q.next())
        messages << q.text(0) + QLatin1Char('>') + q.text(1);
    // Closed and committed so the read transaction does not stay open.
    q.close();
    db.main().commit();
    // Each message is the SQL to replay, with quotes doubled again and each statement ended by ^&.
    // A provider and its commission service share one message. Only 0012 receives them, since 0013
    // is blocked and 0000 is this site.
    EXPECT_EQ(messages, (QStringList{QStringLiteral("DELETE FROM SERVICE WHERE KOD_SRV='7''1'^&DELETE FROM SERVICE WHERE KOD_SRV='72'^&>0012"),
                                     QStringLiteral("DELETE FROM SERVICE WHERE KOD_SRV='73'^&>0012"),
                                     QStringLiteral("DELETE FROM ORG_SRV WHERE LNK_ID='1'^&>0012"),
                                     QStringLiteral("DELETE FROM ORGN WHERE KOD_ORG='9''9'^&>0012")}));
}

TEST_F(ProvidersFixture, PayeeEditorCompletesTheBankAndRefusesMissingAndDuplicateDetails)
{
    PayeeEditor editor(db, utils, log, dialogs);
    // A new payee for service 120, with no payee loaded.
    PayeeEditWindow w(editor, dialogs, PayeeEditWindow::Mode::New, QStringLiteral("120"));
    ASSERT_TRUE(w.load(QString()));
    w.show();
    const struct {
        const char* field;
        const char* typed;
        const char* bank;
        const char* other;
        const char* otherField;
    } lookups[] = {{"edBik", "049205999", "ПАО «ДЕМОБАНК» Г. КАЗАНЬ", "30101810000000000999", "edCacc"},
                   {"edBik", "049205000", "", "", "edCacc"},
                   {"edCacc", "40102810445370000079", "ОТДЕЛЕНИЕ-НБ РЕСПУБЛИКА ТАТАРСТАН Г. КАЗАНЬ", "019205400", "edBik"}};
    // Typing a BIK fills the bank and the correspondent account, and an unknown BIK clears both.
    // Typing a correspondent account fills the bank and the BIK.
    for (const auto& l : lookups) {
        type(w.field(l.field), QString::fromUtf8(l.typed));
        EXPECT_EQ(w.field("edBank")->text(), QString::fromUtf8(l.bank)) << l.typed;
        EXPECT_EQ(w.field(l.otherField)->text(), QString::fromUtf8(l.other)) << l.typed;
    }

    w.field("edInn")->setText(QStringLiteral("1655000033"));
    // With the account cleared, the details are incomplete and btnNew is refused with a message.
    w.field("edAcc")->clear();
    w.button("btnNew")->click();
    EXPECT_EQ(dialogs.messages.value(0), QStringLiteral("Не заполнены реквизиты получателя!"));
    w.field("edAcc")->setText(QStringLiteral("40702810000000000033"));
    dialogs.clear();
    const QString payees = value(QStringLiteral("SELECT COUNT(*) FROM ORGN"));
    // This INN and account already belong to a payee, so the window stays open and nothing is
    // added.
    w.button("btnNew")->click();
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Получатель с ИНН 1655000033 и расчетным счетом 40702810000000000033уже есть "
                                                           "в базе. Воспользуйтесь кнопкой \"Добавить из списка\"")});
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ORGN")), payees);

    // a new account: stored and linked to the service in one step
    w.field("edAcc")->setText(QStringLiteral("40702810000000000099"));
    // A new account stores the payee, links it to service 120 and closes the window.
    w.button("btnNew")->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(value(QStringLiteral("SELECT ORG_SRV.KOD_SRV FROM ORG_SRV WHERE KOD_ORG=:K"), {{QStringLiteral("K"), w.payee()}}),
              QStringLiteral("120"));
    // The two counts are joined as text: one ORGN row and one ORG_SRV row give "11".
    EXPECT_EQ(journal(QStringLiteral("ORGN")) + journal(QStringLiteral("ORG_SRV")), QStringLiteral("11"));

    // a payee that payments, accounts or links name stays
    dialogs.clear();
    // Payee 2 is still referenced, so its removal is refused and the message counts each kind of
    // reference.
    EXPECT_FALSE(editor.remove(QStringLiteral("2")));
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Получатель 2 не удален: на него ссылаются связи с поставщиками (1), лицевые счета (2).")});
}

TEST_F(ProvidersFixture, CashierAddsAndLinksPayeesButChangesNothingElse)
{
    // Role "2" may add payees but may not change the references, as the refusals below show.
    ws.cur_role = QStringLiteral("2");
    const QString adminOnly = QStringLiteral("Изменять справочники может только администратор.");
    steps[QStringLiteral("PayeesWindow")] = [](QDialog& d) {
        auto& list = static_cast<PayeesWindow&>(d);
        EXPECT_EQ(list.findChild<QLabel*>(QStringLiteral("status"))->text(), QString::fromUtf8(PayeesWindow::kStatus));
        // F9, F8 and Delete are each refused with the admin-only message, which gives the three
        // messages checked after payees() returns. Insert then opens the payee editor.
        for (int key : {Qt::Key_F9, Qt::Key_F8, Qt::Key_Delete})
            QTest::keyClick(list.grid(), static_cast<Qt::Key>(key));
        QTest::keyClick(list.grid(), Qt::Key_Insert);
    };
    bool fromListShown = true;
    steps[QStringLiteral("PayeeEditWindow")] = [&](QDialog& d) {
        auto& w = static_cast<PayeeEditWindow&>(d);
        fromListShown = w.button("btnFromList")->isVisible();
        w.field("edInn")->setText(QStringLiteral("1655000077"));
        w.field("edAcc")->setText(QStringLiteral("40702810000000000077"));
        w.field("edBik")->setText(QStringLiteral("049205999"));
        w.field("edSpayee")->setText(QStringLiteral("ООО «Новый»"));
        w.button("btnNew")->click();
    };
    const QString links = value(QStringLiteral("SELECT COUNT(*) FROM ORG_SRV"));
    admin->payees();
    EXPECT_EQ(dialogs.messages, (QStringList{adminOnly, adminOnly, adminOnly}));
    EXPECT_FALSE(fromListShown);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ORGN WHERE INN='1655000077'")), QStringLiteral("1"));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ORG_SRV")), links); // several providers: no link

    // the providers editor opens on the template; Save and Delete are refused. A service whose IS_K is
    // empty does not stop the list.
    exec(QStringLiteral("INSERT INTO SERVICE (KOD_SRV, PRIM, IS_K) VALUES ('88', 'Без признака', '')"));
    dialogs.clear();
    steps[QStringLiteral("ProvidersWindow")] = [](QDialog& d) {
        auto& list = static_cast<ReferenceListWindow&>(d);
        // The list loads to six rows despite the empty IS_K.
        EXPECT_EQ(list.model().rows(), 6);
        EXPECT_EQ(list.grid()->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Наименование"));
        EXPECT_EQ(list.grid()->columnWidth(1), 200);
        // Opens the editor on the first row, which is the template 000, as the next step checks.
        list.doubleClicked(0);
    };
    steps[QStringLiteral("ProviderEditWindow")] = [](QDialog& d) {
        auto& w = static_cast<ProviderEditWindow&>(d);
        EXPECT_EQ(w.field("edKodSrv")->text(), QStringLiteral("000"));
        w.button("btnSave")->click();
        // Save and Delete each give the admin-only message; these are the two messages checked
        // after providers() returns.
        w.button("btnDelete")->click();
    };
    admin->providers();
    EXPECT_EQ(dialogs.messages, (QStringList{adminOnly, adminOnly}));

    // "Добавить поставщика" for a user who may add: only "Новая запись" and "Отменить"
    ws.add = true;
    steps[QStringLiteral("ProviderEditWindow")] = [](QDialog& d) {
        auto& w = static_cast<ProviderEditWindow&>(d);
        // Shown first because isVisible() on a child is true only while its window is visible;
        // without this, the hidden-button checks would pass whatever the buttons' state.
        w.show();
        EXPECT_FALSE(w.button("btnSave")->isVisible());
        EXPECT_FALSE(w.button("btnDelete")->isVisible());
        w.field("edPrim")->setText(QStringLiteral("Новый поставщик"));
        w.button("btnNew")->click();
    };
    // Opens the editor on a new record, and btnNew stores it.
    admin->addProvider();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM SERVICE WHERE PRIM='Новый поставщик'")), QStringLiteral("1"));
}

TEST_F(ProvidersFixture, PlusInThePaymentWindowAddsAPayeeLinkedToTheServiceAndStoresItWithThePayment)
{
    // Loads the named settings into ws before the session fields below override some of them.
    NamedSettings::load(db, ws);
    ws.cur_role = QStringLiteral("2");
    ws.cur_podr = QStringLiteral("0101");
    ws.cur_oper_nom = QStringLiteral("2");
    ws.cur_smena_nom = QStringLiteral("77");
    ws.podr_ident = QStringLiteral("0101");
    // A fixed clock at 11:00 on the test database's day, so the payment's time does not depend on
    // when the test runs.
    ManualClock clock{QDateTime(TestDatabase::now().date(), QTime(11, 0))};
    // The parameters and the store work on db.entry(), apart from the main transaction that the
    // admin windows use. The payment rows are read back through entry below.
    kvp::payment::PaymentParameters p(db.entry(), ws, log, dialogs, clock);
    kvp::payment::PaymentStore store(db, ws, log, dialogs, clock);
    // Gives the payment parameters the admin commands as their providers editor, so the "+" button
    // reaches the real payee windows through the fixture's showWindow hook.
    kvp::app::ProvidersEditorAdapter plus(*admin);
    p.setStoring(&store);
    p.setProvidersEditor(&plus);
    kvp::payment::PaymentWindow window(p, dialogs);
    kvp::payment::PaymentOpening o;
    o.CLNT_ID = QStringLiteral("1");
    o.ADR_ID = QStringLiteral("1");
    o.clientName = QStringLiteral("Иванов Иван Иванович");
    // Opens the payment for client 1 at address 1; chooseService then picks provider 130.
    ASSERT_TRUE(window.prepare(o));
    p.chooseService(QStringLiteral("130"));

    QString listed;
    steps[QStringLiteral("PayeesWindow")] = [&](QDialog& d) {
        auto& list = static_cast<PayeesWindow&>(d);
        // Keeps the first row, second column of the payees list, to check what the list shows for
        // service 130.
        listed = list.text(0, 1);
        QTest::keyClick(list.grid(), Qt::Key_Insert);
    };
    steps[QStringLiteral("PayeeEditWindow")] = [](QDialog& d) {
        auto& w = static_cast<PayeeEditWindow&>(d);
        w.show();
        // Reached from the payment window, the editor hides Save and Delete and offers Add from
        // list.
        EXPECT_FALSE(w.button("btnSave")->isVisible());
        EXPECT_FALSE(w.button("btnDelete")->isVisible());
        EXPECT_TRUE(w.button("btnFromList")->isVisible());
        EXPECT_EQ(w.field("edOkato")->text(), QStringLiteral("92701000")); // taken from the current row
        for (const auto& [f, t] : {std::pair{"edInn", "1655000088"}, std::pair{"edAcc", "03100643000000011188"},
                                   std::pair{"edBik", "019205400"}, std::pair{"edKbk", "18210803010011050110"},
                                   std::pair{"edPayee", "УФК по РТ (Мировой суд)"}, std::pair{"edNazn", "Государственная пошлина"}, std::pair{"edSpayee", "Мировой суд"}})
            w.field(f)->setText(QString::fromUtf8(t));
        w.button("btnNew")->click();
    };
    // Runs the whole chain: the payees list, Insert, the payee editor, and back to the payment.
    window.findChild<QPushButton*>(QStringLiteral("btnPlus"))->click();
    EXPECT_EQ(listed, QStringLiteral("4"));
    const QString kodOrg = value(QStringLiteral("SELECT KOD_ORG FROM ORGN WHERE INN='1655000088'"));
    ASSERT_FALSE(kodOrg.isEmpty());
    EXPECT_EQ(value(QStringLiteral("SELECT KOD_SRV FROM ORG_SRV WHERE KOD_ORG=:K"), {{QStringLiteral("K"), kodOrg}}), QStringLiteral("130"));
    // The new payee is placed on the payment being edited.
    EXPECT_EQ(p.edit().KOD_ORG, kodOrg);

    p.editText(kvp::payment::PlainField::Inn, QStringLiteral("165500112233"));
    p.editAmount(QStringLiteral("300"));
    // Leaving the amount field runs its checks before ok() stores the payment.
    p.leaveAmountField();
    ASSERT_TRUE(p.ok()) << dialogs.messages.join(QLatin1Char('|')).toStdString();
    // the visit's rows, read in its own transaction
    Query pp(db.entry(), QStringLiteral("SELECT KOD_ORG FROM PP WHERE UID=:U"));
    // The first UID of the last stored visit.
    pp.setParam(QStringLiteral("U"), store.last().UIDs.value(0));
    pp.open();
    // The eof() guard makes a missing row compare as empty instead of being read.
    EXPECT_EQ(pp.eof() ? QString() : pp.text(0), kodOrg);
    pp.close();
}

TEST_F(ProvidersFixture, StoredCodesMissingFromTheListsAndTheLogoAreKept)
{
    // Codes 9999 and 77 are absent from their lists, to show that the editor keeps them.
    exec(QStringLiteral("UPDATE SERVICE SET PODR='9999', PDOCTYPE_UID=77 WHERE KOD_SRV='110'"));
    const QString jpeg = dir.filePath(QStringLiteral("logo.jpg"));
    // A small red picture saved as a real JPEG.
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(jpeg, "JPEG"));
    const QString notJpeg = dir.filePath(QStringLiteral("logo.txt"));
    QFile f(notJpeg);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();
    editProvider(QStringLiteral("110"), [&](ProviderEditWindow& w) {
        // A stored code that is absent from the list is shown with a note and kept as the combo's
        // value.
        EXPECT_EQ(w.combo("cbPodr")->currentText(), QStringLiteral("9999 (нет в справочнике)"));
        EXPECT_EQ(w.combo("cbPdocType")->currentText(), QStringLiteral("77 (нет в справочнике)"));
        // Group 4 shows as its parent and itself joined by " -> ".
        EXPECT_EQ(w.combo("cbGroup")->currentText(), QStringLiteral("Коммунальные платежи -> Водоснабжение"));
        EXPECT_TRUE(w.check("chkInternal")->isChecked());
        EXPECT_TRUE(w.loadLogo(jpeg));
        // The text file is refused, but the logo loaded just before stays, so hasLogo() is still
        // true.
        EXPECT_FALSE(w.loadLogo(notJpeg));
        EXPECT_TRUE(w.hasLogo());
        w.button("btnSave")->click();
    });
    // The unlisted codes are saved unchanged, and LOGO holds the JPEG file's bytes, its length
    // equal to the file size.
    EXPECT_EQ(value(QStringLiteral("SELECT PODR||'|'||PDOCTYPE_UID||'|'||KOD_GRP||'|'||OCTET_LENGTH(LOGO) FROM SERVICE WHERE KOD_SRV='110'")),
              QStringLiteral("9999|77|4|%1").arg(QFileInfo(jpeg).size()));
    // The refused file is logged with its path.
    EXPECT_TRUE(logText().contains(QStringLiteral("Ошибка загрузки логотипа ") + notJpeg));

    // a stored logo that is not a JPEG loads as none, and the rest of the provider loads
    exec(QStringLiteral("UPDATE SERVICE SET LOGO='broken' WHERE KOD_SRV='110'"));
    editProvider(QStringLiteral("110"), [](ProviderEditWindow& w) {
        EXPECT_FALSE(w.hasLogo());
        EXPECT_EQ(w.field("edPrim")->text(), QStringLiteral("Водоканал"));
    });
    // A stored logo that fails to load is logged with the provider's code.
    EXPECT_TRUE(logText().contains(QStringLiteral("Ошибка загрузки логотипа поставщика 110")));
}

TEST_F(ProvidersFixture, ClearingAccountsKeepsThoseThatPaymentsName)
{
    sampleDay();
    // A progress sink that shows nothing; its maximum is read back below.
    SilentProgress progress;
    ProviderEditor editor(db, utils, log, dialogs);
    // Answering no cancels the clearing, and nothing is returned.
    dialogs.yesNo = {false};
    EXPECT_FALSE(editor.clearAccounts(QStringLiteral("100"), &progress));
    dialogs.defaultYes = true;
    // Answered yes, it returns the deleted and kept counts.
    const auto counts = editor.clearAccounts(QStringLiteral("100"), &progress);
    ASSERT_TRUE(counts);
    // One account is deleted and one is kept because payments name it; the one that remains is
    // LS_ID 1.
    EXPECT_EQ(*counts, (std::pair<qint64, qint64>{1, 1}));
    EXPECT_EQ(value(QStringLiteral("SELECT LIST(LS_ID) FROM LS WHERE KOD_SRV='100'")), QStringLiteral("1"));
    // The maximum equals the two accounts of service 100.
    EXPECT_EQ(progress.maximum(), 2);
    EXPECT_EQ(dialogs.messages.value(0), QStringLiteral("Информация о лицевых счетах удалена. Удалено лицевых счетов: 1. "
                                                        "Оставлено 1: на них ссылаются платежи."));
    // One journal row for the one deleted account.
    EXPECT_EQ(journal(QStringLiteral("LS")), QStringLiteral("1"));
}

TEST_F(ProvidersFixture, GroupsHaveTwoLevelsAndGroupsInUseStay)
{
    // Group editing runs directly here, with no AdminCommands window hook.
    GroupEditor editor(db, utils, dialogs);
    dialogs.defaultYes = true;
    GroupEditWindow w(editor, dialogs);
    // Group 4 is a subgroup, so its box is ticked and its parent is selected.
    ASSERT_TRUE(w.load(QStringLiteral("4")));
    QStringList parents;
    for (int i = 0; i < w.parents()->count(); ++i)
        parents << w.parents()->itemText(i);
    // Only top-level groups are offered as parents.
    EXPECT_EQ(parents, (QStringList{QStringLiteral("Коммунальные платежи"), QStringLiteral("Платежи в бюджет"), QStringLiteral("Связь")}));
    EXPECT_TRUE(w.subgroup()->isChecked());
    EXPECT_EQ(w.parents()->currentText(), QStringLiteral("Коммунальные платежи"));

    GroupEditWindow top(editor, dialogs);
    ASSERT_TRUE(top.load(QStringLiteral("1")));
    // A group is not offered as its own parent.
    EXPECT_EQ(top.parents()->findData(QStringLiteral("1")), -1); // not itself
    top.subgroup()->setChecked(true);
    // Group 1 has subgroups, so it cannot become one itself, and save refuses.
    top.save();
    EXPECT_EQ(dialogs.messages.value(0), QStringLiteral("Группа содержит подгруппы и не может стать подгруппой."));

    dialogs.clear();
    // Group 2 still has a provider, so its removal is refused with the counts.
    EXPECT_FALSE(editor.remove(QStringLiteral("2")));
    EXPECT_EQ(dialogs.messages, QStringList{QStringLiteral("Группа 2 не удалена: в нее входят поставщики (1) и подгруппы (0).")});
    // A new group with an empty code under parent 2; its code is read back by name and parent.
    EXPECT_TRUE(editor.insert({QString(), QStringLiteral("Интернет"), QString(), QStringLiteral("2")}));
    const QString kod = value(QStringLiteral("SELECT KOD_GRP FROM SRV_GRP WHERE NAM_GRP='Интернет' AND KOD_ANC='2'"));
    ASSERT_FALSE(kod.isEmpty());
    EXPECT_TRUE(editor.remove(kod));
    // Two journal rows, for the insert and the removal; the refused save and removal write none.
    EXPECT_EQ(journal(QStringLiteral("SRV_GRP")), QStringLiteral("2"));
}

TEST_F(ProvidersFixture, AddFromListLinksAnExistingPayeeToTheProvider)
{
    // Service 120 has one linked payee.
    steps[QStringLiteral("PayeesWindow")] = [](QDialog& d) {
        auto& list = static_cast<PayeesWindow&>(d);
        EXPECT_EQ(list.model().rows(), 1); // "ПАО «Телефон Связь»" of service 120
        QTest::keyClick(list.grid(), Qt::Key_Insert);
    };
    steps[QStringLiteral("PayeeEditWindow")] = [](QDialog& d) {
        // Add from list opens a ListWindow of the payees not yet linked; picking one accepts the
        // editor.
        static_cast<PayeeEditWindow&>(d).button("btnFromList")->click();
        EXPECT_EQ(d.result(), QDialog::Accepted);
    };
    QStringList offered;
    steps[QStringLiteral("ListWindow")] = [&](QDialog& d) {
        auto& list = static_cast<kvp::widgets::ListWindow&>(d);
        // Collects every offered code, then double-clicks the row of payee 1.
        const auto* model = list.grid()->model();
        int row = -1;
        for (int r = 0; r < model->rowCount(); ++r) {
            offered << model->index(r, 0).data().toString();
            if (offered.back() == QLatin1String("1"))
                row = r;
        }
        list.doubleClick(row);
    };
    // Opens the payees of service 120, with the scripted steps driving the list, the editor and
    // the picker.
    admin->openPayees(QStringLiteral("120"), false, nullptr);
    EXPECT_FALSE(offered.contains(QStringLiteral("3"))); // linked already
    EXPECT_TRUE(offered.contains(QStringLiteral("1")));
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM ORG_SRV WHERE KOD_ORG='1' AND KOD_SRV='120'")), QStringLiteral("1"));
    // One signal for the one new link.
    EXPECT_EQ(listsChanged, 1);
}

TEST_F(ProvidersFixture, ProvidersListKeepsTheEditedProviderCurrent)
{
    // moved to another group, the last provider moves up in the list and stays current
    QString before, after;
    steps[QStringLiteral("ProvidersWindow")] = [&](QDialog& d) {
        auto& list = static_cast<ReferenceListWindow&>(d);
        // Makes the last provider current before editing it.
        list.grid()->setCurrentIndex(list.grid()->model()->index(list.model().rows() - 1, 0));
        before = list.current(0);
        // Double-clicking the current row opens the editor, and the list reloads after Save.
        list.doubleClicked(list.currentRow());
        after = list.current(0);
        EXPECT_LT(list.currentRow(), list.model().rows() - 1);
    };
    steps[QStringLiteral("ProviderEditWindow")] = [](QDialog& d) {
        auto& w = static_cast<ProviderEditWindow&>(d);
        // Moves the provider to the first group and renames it, so its place in the sorted list
        // changes.
        w.combo("cbGroup")->setCurrentIndex(0);
        w.field("edPrim")->setText(QStringLiteral("!") + w.field("edPrim")->text());
        w.button("btnSave")->click();
    };
    admin->providers();
    EXPECT_FALSE(before.isEmpty());
    // The same provider is current after the reload, although it is on a higher row.
    EXPECT_EQ(after, before);
}
