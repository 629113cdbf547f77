// Payments and settings transfer files, and payments restored from the daily log, on real databases; the
// files are read back by Python's own XML reader.
#include "exchange_fixture.h"
#include "exchange/log_restore.h"
#include "exchange/payments_load.h"
#include "exchange/transfer_commands.h"
#include "exchange/transfer_files.h"
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const char* const kTables[] = {"idntf", "adr", "ls", "fr", "acquiring", "smena", "payments", "pp", "counters"};

// A desk of its own (no central server), the administrator at work, folders under the work folder.
struct Desk : Workstation {
    TransferCommands commands{ws, db, utils, log, dialogs, *ex};
    Desk() : Workstation(QString())
    {
        ws.cur_role = QStringLiteral("0");
        ws.work_folder = dir.path();
        commands.workingDate = [] { return TestDatabase::now().date(); };
    }
    QString counts()
    {
        QStringList out;
        for (const char* t : kTables)
            out << QString::fromLatin1(t) + QLatin1Char('=') + value(QStringLiteral("select count(*) from ") + QString::fromLatin1(t));
        return out.join(QLatin1Char(' '));
    }
    QString path(const QString& name) const { return QDir(dir.path()).filePath(name); }
};

// The payments file as Python reads it: line count, CR LF end, rows per section, the payments' UIDs.
QJsonObject readBack(const QString& path)
{
    const char* script = R"(
import sys, json, xml.etree.ElementTree as ET
raw = open(sys.argv[1], 'rb').read()
root = ET.fromstring(raw.decode('utf-8'))
out = {'lines': raw.count(b'\n'), 'crlf': raw.endswith(b'\r\n'), 'root': root.tag,
       'sections': [c.tag for c in root]}
for c in root:
    out[c.tag] = len(c.findall('item'))
out['uids'] = [i.findtext('UID') for i in root.iter('item') if i.find('SUM_PRIH') is not None]
print(json.dumps(out))
)";
    QProcess p;
    p.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"),
            {QStringLiteral("-c"), QString::fromUtf8(script), path});
    p.waitForFinished(60000);
    if (p.exitCode() != 0)
        ADD_FAILURE() << p.readAllStandardError().toStdString();
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

void writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The day's payments go out as one UTF-8 line of nine sections and come into a fresh database whole: the
// same payments, totals and receipts; loading the file again changes nothing.
TEST(TransferFiles, PaymentsDayRoundTripsIntoAFreshDatabase)
{
    Desk sender;
    sender.ws.cur_podr = QStringLiteral("0101");
    for (const char* fio : {"Иванов Иван", "Петров Петр", "Сидорова Анна"})
        sender.visit(QString::fromUtf8(fio));
    sender.exec(QStringLiteral("update fr set txt1 = 'строка 1' || ascii_char(10) || 'строка 2'"));
    sender.exec(QStringLiteral("update or insert into payments (uid, sum_prih, podr) values ('101', 0, '0101')"));
    const QDate day = TestDatabase::now().date();
    const QString file = sender.path(TransferFiles::paymentsFileName(QStringLiteral("0101"), day));
    sender.dialogs.files = {file};
    sender.commands.exportPayments();
    EXPECT_TRUE(sender.dialogs.lastFolder.endsWith(QStringLiteral("/exp/pmnt0101_") + day.toString(QStringLiteral("dd.MM.yyyy")) +
                                                   QStringLiteral(".xml")));
    ASSERT_TRUE(QFile::exists(file)) << sender.dialogs.messages.join(QLatin1Char('|')).toStdString();

    const QJsonObject x = readBack(file);
    EXPECT_EQ(x[QStringLiteral("lines")].toInt(), 1);
    EXPECT_TRUE(x[QStringLiteral("crlf")].toBool());
    QStringList sections;
    for (const auto& s : x[QStringLiteral("sections")].toArray())
        sections << s.toString();
    EXPECT_EQ(sections.join(QLatin1Char(',')), QStringLiteral("idntf,adr,ls,fr,acquiring,smena,payments,pp,counters"));
    const QString dayPayments = sender.value(QStringLiteral("select count(*) from payments where dat=current_date and uid<>'101'"));
    EXPECT_EQ(QString::number(x[QStringLiteral("payments")].toInt()), dayPayments);
    EXPECT_EQ(x[QStringLiteral("idntf")].toInt(), 3);
    EXPECT_FALSE(x[QStringLiteral("uids")].toArray().contains(QStringLiteral("101")));

    Desk receiver;
    const QString before = receiver.value(QStringLiteral("select count(*) from payments"));
    receiver.dialogs.files = {file};
    receiver.commands.importPayments();
    ASSERT_TRUE(receiver.dialogs.messages.last().startsWith(QStringLiteral("Загружено платежей: 3"))) << receiver.dialogs.messages.last().toStdString();
    const QString sumSql = QStringLiteral("select count(*) || '/' || sum(sum_prih) from payments where fio in ('Иванов Иван', 'Петров Петр', 'Сидорова Анна')");
    EXPECT_EQ(receiver.value(sumSql), sender.value(sumSql));
    EXPECT_EQ(receiver.value(QStringLiteral("select count(*) from payments")).toInt() - before.toInt(), dayPayments.toInt());
    // every commission row hangs on its own payment, every payment on its receipt, with CR LF line ends
    EXPECT_EQ(receiver.value(QStringLiteral("select count(*) from payments p join payments c on c.uid = p.com_uid "
                                            "join fr on fr.fr_uid = p.fr_uid where p.fio = 'Петров Петр' and c.fr_uid = p.fr_uid "
                                            "and fr.txt1 = 'строка 1' || ascii_char(13) || ascii_char(10) || 'строка 2'")),
              QStringLiteral("1"));
    const QString counts = receiver.counts();
    receiver.dialogs.files = {file};
    receiver.commands.importPayments();
    EXPECT_EQ(receiver.dialogs.messages.last(), QStringLiteral("Загружено платежей: 0, пропущено (уже есть): 3."));
    EXPECT_EQ(receiver.counts(), counts);

    // a day without payments: nine empty sections; loading writes nothing and logs the nine start lines
    const QString empty = sender.path(QStringLiteral("empty.xml"));
    TransferFiles files(sender.db, sender.utils, sender.log, sender.dialogs, sender.ex->applier());
    ASSERT_EQ(files.writePayments(empty, day.addDays(-400)), QString());
    const QJsonObject e = readBack(empty);
    for (const char* t : kTables)
        EXPECT_EQ(e[QString::fromLatin1(t)].toInt(-1), 0) << t;
    PaymentsLoad load(receiver.ws, receiver.db, receiver.utils, receiver.log);
    const qsizetype logged = receiver.logText().size();
    ASSERT_TRUE(load.load(empty).ok);
    EXPECT_EQ(receiver.counts(), counts);
    const QStringList lines = receiver.logText().mid(logged).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 9);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral("Начинаем обновлять клиентов")));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Начинаем обновлять счетчики")));
}

// The rules of a load on a small file written by hand: a commission row before its payment, namesakes,
// a meter whose ID is another account's meter here, details without their payment, empty values, keys
// that name nothing, a payment exported at the sender.
TEST(TransferFiles, LoadSettlesKeysByTheirMeaning)
{
    Desk d;
    d.exec(QStringLiteral("insert into idntf (clnt_id, fio, doc_nom) values ('77', 'Кузнецов Олег', '4500 111111')"));
    d.exec(QStringLiteral("insert into counters (id, ls_id, cnt_id, day_val) values (5005, '999', 'X', 1)"));
    const QString file = d.path(QStringLiteral("hand.xml"));
    writeText(file, QString::fromUtf8(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><data>"
        "<idntf><item><CLNT_ID>1</CLNT_ID><FIO>Кузнецов Олег</FIO><DOC_NOM>4500 222222</DOC_NOM><TEL></TEL><EXT_ID></EXT_ID></item>"
        "<item><CLNT_ID>2</CLNT_ID><FIO>Кузнецов Олег</FIO><DOC_NOM>4500 111111</DOC_NOM><TEL></TEL></item></idntf>"
        "<adr><item><ADR_ID>10</ADR_ID><CLNT_ID>1</CLNT_ID><CODE></CODE><DOM>5</DOM><KORP></KORP><KV></KV><BLD></BLD><ADR_TXT>ул Мира, 5</ADR_TXT></item></adr>"
        "<ls><item><LS_ID>20</LS_ID><CLNT_ID>1</CLNT_ID><ADR_ID>10</ADR_ID><KOD_SRV>100</KOD_SRV><NOM_AB>H-1</NOM_AB><PHONE_NUM></PHONE_NUM><BARCD_NUM></BARCD_NUM><SUM_USL>12,50</SUM_USL><NO_SUCH>1</NO_SUCH></item></ls>"
        "<fr><item><FR_UID>30</FR_UID><PODR>0202</PODR><SM>101,50</SM></item></fr>"
        "<smena><item><SMENA_NOM>40</SMENA_NOM><PODR>0202</PODR><OPER_NOM>2</OPER_NOM></item></smena>"
        "<payments>"
        "<item><UID>51</UID><SUM_PRIH>1,5</SUM_PRIH><PODR>0202</PODR><KOD_SRV>101</KOD_SRV><FR_UID>30</FR_UID><SMENA_NOM>40</SMENA_NOM></item>"
        "<item><UID>50</UID><SUM_PRIH>100</SUM_PRIH><PODR>0202</PODR><KOD_SRV>100</KOD_SRV><COM_UID>51</COM_UID><FR_UID>30</FR_UID>"
        "<SMENA_NOM>40</SMENA_NOM><CLNT_ID>1</CLNT_ID><LS_ID>20</LS_ID><ACQ_ID>9999</ACQ_ID><EXP_UID>7</EXP_UID><FIO>Кузнецов Олег</FIO></item>"
        "<item><UID>60</UID><SUM_PRIH>5</SUM_PRIH><PODR>0202</PODR><KOD_SRV>100</KOD_SRV><CLNT_ID>888</CLNT_ID><LS_ID>889</LS_ID><FR_UID>887</FR_UID></item>"
        "</payments>"
        "<pp><item><UID>50</UID><KBK>1</KBK></item><item><UID>70</UID><KBK>2</KBK></item></pp>"
        "<counters><item><ID>5005</ID><LS_ID>20</LS_ID><CNT_ID>X</CNT_ID><DAY_VAL>42</DAY_VAL></item></counters>"
        "</data>\r\n").toUtf8());
    PaymentsLoad load(d.ws, d.db, d.utils, d.log);
    const PaymentsLoad::Result r = load.load(file);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.loaded, 2);
    // namesakes: the one with another document is a new client, the same document the same person
    EXPECT_EQ(d.value(QStringLiteral("select count(*) from idntf where fio = 'Кузнецов Олег'")), QStringLiteral("2"));
    EXPECT_EQ(d.value(QStringLiteral("select tel from idntf where doc_nom = '4500 222222'")), QString());
    EXPECT_EQ(d.value(QStringLiteral("select iif(tel = '', 'empty', 'null') from idntf where doc_nom = '4500 222222'")), QStringLiteral("empty"));
    // empty street code and flat stay empty texts, the corpus NULL
    EXPECT_EQ(d.value(QStringLiteral("select iif(code = '' and kv = '' and korp is null, 'ok', 'no') from adr where adr_txt = 'ул Мира, 5'")),
              QStringLiteral("ok"));
    const QString payment = d.value(QStringLiteral("select uid from payments where fio = 'Кузнецов Олег' and sum_prih = 100"));
    ASSERT_FALSE(payment.isEmpty());
    // the commission row met first still takes the key its payment settled
    EXPECT_EQ(d.value(QStringLiteral("select c.sum_prih from payments p join payments c on c.uid = p.com_uid where p.uid = :u"),
                      {{QStringLiteral("u"), payment}}),
              QStringLiteral("1,5"));
    EXPECT_EQ(d.value(QStringLiteral("select count(*) from payments where uid = ''")), QStringLiteral("0"));
    // exported at the sender: exported here, to the sender's export row
    EXPECT_EQ(d.value(QStringLiteral("select e.flnm from payments p join exprt e on e.exp_uid = p.exp_uid where p.uid = :u"),
                      {{QStringLiteral("u"), payment}}),
              QString::fromUtf8(PaymentsLoad::kSenderExport));
    EXPECT_EQ(d.value(QStringLiteral("select iif(acq_id is null, 'null', acq_id) from payments where uid = :u"), {{QStringLiteral("u"), payment}}),
              QStringLiteral("null"));
    // keys the file does not carry name nothing here
    EXPECT_EQ(d.value(QStringLiteral("select coalesce(clnt_id, '') || coalesce(ls_id, '') || coalesce(fr_uid, '') from payments where sum_prih = 5")),
              QString());
    // the meter on its own account, the other account's meter untouched
    EXPECT_EQ(d.value(QStringLiteral("select day_val from counters where id = 5005")), QStringLiteral("1"));
    EXPECT_EQ(d.value(QStringLiteral("select c.day_val from counters c join ls l on l.ls_id = c.ls_id where l.nom_ab = 'H-1'")),
              QStringLiteral("42"));
    // details without their payment are logged and skipped, the rest loaded
    EXPECT_EQ(d.value(QStringLiteral("select kbk from pp where uid = :u"), {{QStringLiteral("u"), payment}}), QStringLiteral("1"));
    EXPECT_TRUE(d.logText().contains(QStringLiteral("Не удалось добавить данные п/п  (70)")));
    EXPECT_TRUE(d.logText().contains(QStringLiteral("В таблице LS нет поля NO_SUCH, пропущено")));
}

// Every section of the day's file and of the unsent document reads its table through an index, driven by
// the chosen payments: none scans a whole table, however many days the database holds.
TEST(TransferFiles, SectionsReachTheirRowsThroughIndexes)
{
    Desk d;
    for (const QString& chosen : {QStringLiteral("(select uid from payments where dat=:dat and uid<>'101')"),
                                  QStringLiteral("(select uid from payments where ext_id is null and uid<>'101' and uid<=:last)")})
        for (const bool unsentOnly : {false, true})
            for (const auto& section : CentralExchange::paymentSections(chosen, unsentOnly)) {
                Transaction tr(d.db, Transaction::Kind::ReadOnly);
                Query q(tr, section.sql);
                const QString plan = q.plan(false);
                EXPECT_FALSE(plan.isEmpty()) << section.sql.toStdString();
                EXPECT_FALSE(plan.contains(QStringLiteral("NATURAL"))) << section.tag.toStdString() << ": " << plan.toStdString();
            }
}

// Bad files are refused with a Russian reason and write nothing; a failing section leaves no file.
TEST(TransferFiles, BadFilesAndFailedSections)
{
    Desk d;
    struct Case {
        const char* bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><data><payments><item><UID>1</UID>", "файл повреждён"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><response><bis/></response>", "это не файл платежей"},
        {"<?xml version=\"1.0\" encoding=\"koi8-r\"?><data/>", "Неизвестная кодировка файла: koi8-r"},
    };
    const QString counts = d.counts();
    for (const Case& c : cases) {
        writeText(d.path(QStringLiteral("bad.xml")), QByteArray(c.bytes));
        PaymentsLoad load(d.ws, d.db, d.utils, d.log);
        const PaymentsLoad::Result r = load.load(d.path(QStringLiteral("bad.xml")));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.error.contains(QString::fromUtf8(c.reason))) << r.error.toStdString();
    }
    EXPECT_EQ(d.counts(), counts);
    // a section the database cannot give: no file, no temporary left behind
    d.visit(QStringLiteral("Орлов"));
    d.db.main().executeImmediate(QStringLiteral("drop table counters"));
    d.db.main().commit();
    QDir().mkpath(d.path(QStringLiteral("out")));
    TransferFiles files(d.db, d.utils, d.log, d.dialogs, d.ex->applier());
    const QString error = files.writePayments(d.path(QStringLiteral("out/p.xml")), TestDatabase::now().date());
    EXPECT_TRUE(error.contains(QStringLiteral("counters"))) << error.toStdString();
    EXPECT_TRUE(QDir(d.path(QStringLiteral("out"))).entryList(QDir::Files).isEmpty());
}

// A load while another desk holds a row it writes is undone whole.
TEST(TransferFiles, LoadAgainstABusyRowIsUndoneWhole)
{
    Desk sender;
    sender.visit(QStringLiteral("Белова"));
    const QString file = sender.path(QStringLiteral("p.xml"));
    TransferFiles files(sender.db, sender.utils, sender.log, sender.dialogs, sender.ex->applier());
    ASSERT_EQ(files.writePayments(file, TestDatabase::now().date()), QString());
    // the receiver is a second attachment of the sender's own database: its account row is held
    Database other;
    other.attach(sender.dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
    Query hold(other.main(), QStringLiteral("update ls set sum_usl = 1"));
    hold.execute();
    const QString before = sender.counts();
    PaymentsLoad load(sender.ws, sender.db, sender.utils, sender.log);
    const PaymentsLoad::Result r = load.load(file);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, QStringLiteral("Запись занята другим рабочим местом, повторите позже."));
    other.main().rollback();
    EXPECT_EQ(sender.counts(), before);
}

// Settings go out readable by their owner only and come in whole; users made administrators or given
// another password only after the question; a cashier sees no load.
TEST(TransferFiles, SettingsOutAndIn)
{
    Desk sender;
    sender.exec(QStringLiteral("insert into operator (oper_nom, oper, pass, usrrol) values ('9', 'Новый админ', 'ABC', '0')"));
    const QString file = sender.path(QStringLiteral("settings.xml"));
    sender.dialogs.files = {file};
    sender.commands.exportSettings();
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_TRUE(sender.dialogs.lastFolder.endsWith(QStringLiteral("/exp/settings.xml")));
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    EXPECT_TRUE(sender.dialogs.messages.last().contains(QStringLiteral("хеши паролей")));

    Desk receiver;
    receiver.ws.cur_role = QStringLiteral("2");
    receiver.dialogs.files = {file};
    receiver.commands.importSettings();
    EXPECT_EQ(receiver.dialogs.messages.last(), QString::fromUtf8(TransferCommands::kAdminOnly));
    EXPECT_EQ(receiver.dialogs.files.size(), 1u); // no file was even asked for
    receiver.dialogs.files.clear();

    receiver.ws.cur_role = QStringLiteral("0");
    receiver.exec(QStringLiteral("update service set rsi_id = 7 where kod_srv = '100'"));
    receiver.dialogs.files = {file};
    receiver.dialogs.yesNo = {false};
    receiver.commands.importSettings();
    ASSERT_EQ(receiver.dialogs.questions.size(), 2); // the file, then the users
    EXPECT_TRUE(receiver.dialogs.questions.last().contains(QStringLiteral("новый администратор 9 Новый админ")));
    EXPECT_EQ(receiver.value(QStringLiteral("select count(*) from operator where oper_nom = '9'")), QStringLiteral("0"));
    EXPECT_TRUE(receiver.dialogs.messages.last().contains(QStringLiteral("operator: ")));
    EXPECT_EQ(receiver.value(QStringLiteral("select rsi_id from service where kod_srv = '100'")), QStringLiteral("7"));
    receiver.dialogs.files = {file};
    receiver.dialogs.yesNo = {true};
    receiver.commands.importSettings();
    EXPECT_TRUE(receiver.dialogs.messages.last().startsWith(QStringLiteral("Настройки загружены."))) << receiver.dialogs.messages.last().toStdString();
    EXPECT_EQ(receiver.value(QStringLiteral("select usrrol from operator where oper_nom = '9'")), QStringLiteral("0"));
}

// The restore brings back exactly the confirmed payments that are missing, each once.
TEST(LogRestoreTest, ConfirmedPaymentsOnly)
{
    Desk d;
    d.exec(QStringLiteral("insert into service (kod_srv, prim, kod_k, is_k, komis, min_sum) values ('500', 'Тест', '501', '0', 2.5, 30)"));
    d.exec(QStringLiteral("insert into service (kod_srv, prim, is_k) values ('501', 'Комиссия', '1')"));
    auto block = [](const QString& uid, const QString& com, const QString& fr, const QString& kod, const QString& sum) {
        return QStringLiteral("10:00:01 Добавление платежа одиночное.\r\n10:00:01 Добавление платежа\r\n"
                              "10:00:01 SUM_PRIH|%5\r\n10:00:01 KOD_SRV|%4\r\n10:00:01 UID|%1\r\n10:00:01 COM_UID|%2\r\n"
                              "10:00:01 FR_UID|%3\r\n10:00:01 OPER_NOM|77\r\n10:00:01 SMENA_NOM|7001\r\n10:00:01 PODR|0101\r\n"
                              "10:00:01 DAT|13.12.2026\r\n10:00:01 FIO|Клиент %1\r\n10:00:01 BARCODE|\r\n10:00:01 CLNT_ID|\r\n"
                              "10:00:01 Ошибка выполнения запроса select 1|нет\r\n10:00:01 Добавление комиссии одиночное.\r\n")
            .arg(uid, com, fr, kod, sum);
    };
    QString log;
    // confirmed with its commission row and details logged
    log += block(QStringLiteral("9001"), QStringLiteral("9002"), QStringLiteral("8001"), QStringLiteral("500"), QStringLiteral("1000,00"));
    log += QStringLiteral("10:00:02 Данные комиссии\r\n10:00:02 SUM_PRIH|12,34\r\n10:00:02 KOD_SRV|501\r\n10:00:02 UID|9002\r\n"
                          "10:00:02 Платежка\r\n10:00:02 UID|9001\r\n10:00:02 KBK|18210101\r\n"
                          "10:00:03 Подтверждение ввода, тип оплаты 0\r\n");
    // confirmed without commission lines: 2.5 % of 1000 below MIN_SUM 30
    log += block(QStringLiteral("9003"), QStringLiteral("9004"), QStringLiteral("8002"), QStringLiteral("500"), QStringLiteral("1000,00"));
    log += QStringLiteral("10:00:04 Подтверждение ввода, тип оплаты 1\r\n");
    // cancelled visit; a removed line with its receipt; refunded later; unknown provider
    log += block(QStringLiteral("9005"), QStringLiteral("9006"), QStringLiteral("8003"), QStringLiteral("500"), QStringLiteral("10"));
    log += QStringLiteral("10:00:05 Отмена ввода.\r\n");
    log += block(QStringLiteral("9007"), QStringLiteral("9008"), QStringLiteral("8004"), QStringLiteral("500"), QStringLiteral("10"));
    log += block(QStringLiteral("9009"), QStringLiteral("9010"), QStringLiteral("8004"), QStringLiteral("500"), QStringLiteral("10"));
    log += QStringLiteral("10:00:06 Отмена платежа №9007\r\n10:00:06 Подтверждение ввода, тип оплаты 0\r\n");
    log += block(QStringLiteral("9011"), QStringLiteral("9012"), QStringLiteral("8005"), QStringLiteral("500"), QStringLiteral("10"));
    log += block(QStringLiteral("9013"), QStringLiteral("9014"), QStringLiteral("8005"), QStringLiteral("12"), QStringLiteral("10"));
    log += QStringLiteral("10:00:07 Подтверждение ввода, тип оплаты 0\r\n10:05:00 Выполнение возврата платежа 9011\r\n");
    // a line cut mid-write
    log += QStringLiteral("10:06:00 Добавление пла");
    const QString file = d.path(QStringLiteral("13.12.2026.log"));
    writeText(file, cp1251::encode(log));

    d.dialogs.fileLists = {{file}};
    d.dialogs.yesNo = {true};
    d.commands.restoreFromLog();
    EXPECT_EQ(d.dialogs.lastSelectedFilter, QStringLiteral("Файл журнала (*.log)"));
    ASSERT_FALSE(d.dialogs.questions.isEmpty());
    EXPECT_TRUE(d.dialogs.questions.last().startsWith(
        QStringLiteral("Платежей в журнале: найдено 7, уже есть 0, отменено 4, будет восстановлено 3.")))
        << d.dialogs.questions.last().toStdString();
    EXPECT_TRUE(d.dialogs.messages.last().contains(QStringLiteral("9013: неизвестный поставщик 12"))) << d.dialogs.messages.last().toStdString();
    EXPECT_EQ(d.value(QStringLiteral("select list(uid, ',') from (select uid from payments where uid between '9001' and '9099' order by uid)")),
              QStringLiteral("9001,9002,9003,9004"));
    EXPECT_EQ(d.value(QStringLiteral("select sum_prih from payments where uid = '9002'")), QStringLiteral("12,34"));
    EXPECT_EQ(d.value(QStringLiteral("select sum_prih || ' ' || kod_srv || ' ' || fr_uid from payments where uid = '9004'")),
              QStringLiteral("30.00 501 8002"));
    EXPECT_EQ(d.value(QStringLiteral("select kbk from pp where uid = '9001'")), QStringLiteral("18210101"));
    EXPECT_EQ(d.value(QStringLiteral("select blk from operator where oper_nom = '77'")), QStringLiteral("1"));
    EXPECT_EQ(d.value(QStringLiteral("select oper_nom from smena where smena_nom = '7001'")), QStringLiteral("77"));

    // a second run finds them all
    LogRestore again(d.db, d.log);
    const LogRestore::Scan s = again.scan({file});
    EXPECT_EQ(s.present, 2);
    EXPECT_TRUE(s.toRestore.size() == 1 && s.toRestore.first().uid() == QStringLiteral("9013"));
    EXPECT_EQ(LogRestore::commission(QStringLiteral("1000"), QStringLiteral("2,5"), QStringLiteral("30"), QString()), QStringLiteral("30,00"));
}

// In central mode the loaded payments go to the server once, after the question; a second load adds none.
TEST(TransferFiles, CentralModeSendsLoadedPaymentsOnce)
{
    Desk sender;
    for (const char* fio : {"Гаврилов", "Данилова"})
        sender.visit(QString::fromUtf8(fio));
    const QString file = sender.path(QStringLiteral("p.xml"));
    TransferFiles files(sender.db, sender.utils, sender.log, sender.dialogs, sender.ex->applier());
    ASSERT_EQ(files.writePayments(file, TestDatabase::now().date()), QString());

    CentralPeer c;
    Workstation receiver(c.url());
    receiver.ws.cur_role = QStringLiteral("0");
    receiver.ws.work_folder = receiver.dir.path();
    TransferCommands commands(receiver.ws, receiver.db, receiver.utils, receiver.log, receiver.dialogs, *receiver.ex);
    const QString onServer = QStringLiteral("select count(*) from payments where fio in ('Гаврилов', 'Данилова')");
    receiver.dialogs.files = {file};
    receiver.dialogs.yesNo = {false};
    commands.importPayments();
    EXPECT_EQ(receiver.dialogs.questions.last(), QString::fromUtf8(TransferCommands::kCentralQuestion));
    EXPECT_EQ(receiver.value(onServer), QStringLiteral("0")) << "declined: nothing loaded";
    for (int round = 0; round < 2; ++round) {
        receiver.dialogs.files = {file};
        receiver.dialogs.yesNo = {true};
        commands.importPayments();
        EXPECT_EQ(c.value(onServer), QStringLiteral("2")) << round;
        EXPECT_EQ(c.value(QStringLiteral("select count(*) from payments where kod_srv='101'")),
                  receiver.value(QStringLiteral("select count(*) from payments where kod_srv='101'")));
    }
    EXPECT_TRUE(receiver.dialogs.messages.last().startsWith(QStringLiteral("Загружено платежей: 0, пропущено (уже есть): 2")))
        << receiver.dialogs.messages.last().toStdString();
    EXPECT_EQ(receiver.value(QStringLiteral("select count(*) from payments where ext_id is null and uid<>'101'")), QStringLiteral("0"));
}

// A settings row the database refuses (a payee under another key with the same INN and account) undoes the
// whole file: nothing of the tables before it stays, and the administrator is told why.
TEST(TransferFiles, RefusedSettingsRowUndoesTheWholeFile)
{
    Desk sender;
    sender.exec(QStringLiteral("update service set prim = 'Новое имя' where kod_srv = '100'"));
    const QString file = sender.path(QStringLiteral("settings.xml"));
    TransferFiles out(sender.db, sender.utils, sender.log, sender.dialogs, sender.ex->applier());
    ASSERT_EQ(out.writeSettings(file), QString());

    Desk receiver;
    receiver.exec(QStringLiteral("update orgn set kod_org = '9999' where kod_org = (select min(kod_org) from orgn)"));
    const QString prim = receiver.value(QStringLiteral("select prim from service where kod_srv = '100'"));
    receiver.dialogs.files = {file};
    receiver.commands.importSettings();
    EXPECT_TRUE(receiver.dialogs.messages.last().startsWith(QStringLiteral("Настройки не загружены: ")));
    EXPECT_TRUE(receiver.dialogs.messages.last().contains(QStringLiteral("UNQ1_ORGN"))) << receiver.dialogs.messages.last().toStdString();
    EXPECT_EQ(receiver.value(QStringLiteral("select prim from service where kod_srv = '100'")), prim);
    EXPECT_EQ(receiver.value(QStringLiteral("select count(*) from orgn where kod_org = '9999'")), QStringLiteral("1"));
}
