// The accounting export on a real database: cash documents, payment orders and the cash receipt workbook,
// their files read back by Python, the marks and EXPRT rows, the refusals that leave every payment
// unexported, a second desk storing or exporting meanwhile, and a run killed between its copy and its commit.
#include "export/accounting_export.h"
#include "export/document_template.h"
#include "export_fixture.h"
#include "db/schema_installer.h"
#include <QCoreApplication>
#include <QDirIterator>
#include <csignal>

using namespace kvp::exporting;

namespace {

const char* const kDecode =
    "import sys\n"
    "data = open(sys.argv[1], 'rb').read()\n"
    "sys.stdout.buffer.write(data.decode(sys.argv[2]).encode('utf-8'))\n";

} // namespace

class AccountingTest : public ExportFixture {
public:
    void SetUp() override
    {
        ExportFixture::SetUp();
        clock_.set(QDateTime(day(), QTime(12, 30, 15)));
        QDir().mkpath(path("bis"));
        SetUpData();
    }

    void SetUpData()
    {
        exec("insert into operator (oper_nom, oper, podr, usrrol) values ('7', 'Кассир Семенова', '0012', '2')");
        exec("insert into exp_fmt (expfmt_uid, expfmt_name, expfmt_head, expfmt_end) values (5, 'Касса', :h, 'END <<tm>>')",
             {{"h", "<filename=kassa<<podr>>_*.txt/>\r\nHDR <<dt>>"}});
        exec("insert into bis (podr, path, kassa, usr, expfmt_uid, nokomis) values ('0012', :p, '20202810000000000012', 'U12', 5, '')",
             {{"p", "bis"}});
        exec("insert into pdoc_type (pdoctype_uid, pdoctype_name) values (2, 'ПКО')");
        exec("insert into pdoc_type (pdoctype_uid, pdoctype_name) values (4, 'Мемориальный ордер')");
        exec("insert into pdoc_type (pdoctype_uid, pdoctype_name) values (11, 'ПКО с дебетом')");
        exec("insert into pdoc_type (pdoctype_uid, pdoctype_name) values (1, 'Платежное поручение')");
        templates();
    }

    void templates()
    {
        const QString doc = "<<opr>>|<<num>>|<<num2>>|<<sm>>|<<sumkop>>|<<kr>>|<<ks>>|<<usr>>|<<kl>>|<<kod_srv>>|<<dbt>>|<<kr2>>|<<p1>>|<<name>>|<<d_pl>>";
        templ(2, "T2|" + doc, "CP866");
        templ(4, "T4|" + doc, "CP866");
        templ(11, "T11|" + doc, "CP866");
        templ(1, "PP|<<num>>|<<sm>>|<<sumkop>>|<<p1>>|<<payee>>|<<usr>>|<<kod_srv>>|<<fio>>|<<rnom>>|<<inn>>|<<accp>>", "CP866");
    }

    void templ(int type, const QString& text, const QString& encp)
    {
        exec("insert into pdoc_temp (expfmt_uid, pdoctype_uid, tmplt, encp) values (5, :t, :x, :e)",
             {{"t", type}, {"x", text}, {"e", encp}});
    }
    // A payment of the cashier 7 in department 0012, with its commission payment when `commission` is set.
    QString pay(const QString& kod, const QString& sum, const QString& commission = QString(), const QDate& date = QDate())
    {
        const QDate d = date.isValid() ? date : day();
        QVariantMap cols{{"OPER_NOM", "7"}, {"PODR", "0012"}, {"DAT", d}};
        if (!commission.isEmpty()) {
            const QString cuid = QString::number(++uid_);
            exec("insert into payments (uid, kod_srv, sum_prih, dat, smena_nom, oper_nom, podr) values (:u, :k, :s, :d, '1', '7', '0012')",
                 {{"u", cuid}, {"k", "K" + kod}, {"s", commission}, {"d", d}});
            cols.insert("COM_UID", cuid);
        }
        return payment(kod, sum, cols);
    }
    AccountingDesk desk(const QString& role = "2") const
    {
        AccountingDesk d;
        d.workFolder = work_.path();
        d.operNom = "7";
        d.operName = "Кассир Семенова";
        d.role = role;
        d.podr = "0012";
        d.cacc = "30101810000000000999";
        d.bikbnk = "049205999";
        return d;
    }
    AccountingResult cash(const QString& role = "2")
    {
        AccountingExport e(*db_, *log_, clock_, desk(role));
        return e.cashDocuments(day());
    }
    AccountingResult orders(const QString& role = "2")
    {
        AccountingExport e(*db_, *log_, clock_, desk(role));
        return e.paymentOrders(day());
    }
    // A file decoded by Python (the independent reader).
    QString decoded(const QString& file, const char* codec = "cp866")
    {
        return QString::fromUtf8(python({"-c", kDecode, file, codec}));
    }
    QStringList lines(const QString& file, const char* codec = "cp866")
    {
        return decoded(file, codec).split("\r\n", Qt::SkipEmptyParts);
    }
    QString marks(const char* column = "exp_uid") { return value(QString("select count(*) from payments where %1 is not null").arg(column)); }
    QString exprt() { return value("select count(*) from exprt"); }
    QStringList bisFiles() const { return QDir(path("bis")).entryList(QDir::Files | QDir::Hidden); }
};

// The tag names the file; the header loses it; one document per service with the types 2, 4 and 11; the
// commission payments are marked with their payments; the protocol and the EXPRT row; the same name again
// is refused while the accounting system has not taken the file, and a second export has nothing left.
TEST_F(AccountingTest, CashDocumentsUnderTheTagsNameOnceEach)
{
    service("S1", "Водоканал", QVariant(), "70601810000000000001"); // internal commission: type 4
    service("S2", "Газ", QVariant());                                // external commission: type 2
    exec("update service set account = '40702810000000000001', tdoc = '01', prim1 = 'Вода' where kod_srv = 'S1'");
    exec("update service set debet = '40702810000000000099' where kod_srv = 'S2'"); // type 11
    pay("S1", "1000.00", "15.00");
    pay("S1", "234.56");
    pay("S2", "500.00", "5.00");
    pay("S1", "99.00", QString(), day().addDays(-1)); // another day

    const AccountingResult r = cash();
    ASSERT_TRUE(r.booked) << r.error.toStdString();
    EXPECT_EQ(bisFiles(), QStringList{"kassa0012_051024.txt"});
    EXPECT_EQ(r.finalPath, path("bis/kassa0012_051024.txt"));
    EXPECT_EQ(QFileInfo(r.workingFile).fileName(), "051024FR.1");
    const QStringList l = lines(path("bis/kassa0012_051024.txt"));
    ASSERT_EQ(l.size(), 6) << l.join('\n').toStdString();
    EXPECT_EQ(l[0], "HDR 05.10.2024");
    EXPECT_EQ(l[5], "END 12:30:15");
    EXPECT_FALSE(decoded(path("bis/kassa0012_051024.txt")).contains("filename"));
    const QStringList s1 = l.filter("|S1|");
    ASSERT_EQ(s1.size(), 1);
    const QStringList f = s1[0].split('|');
    EXPECT_EQ(f[0], "T2");
    EXPECT_EQ(f[2].toLongLong() + 1, f[3].toLongLong()) << "two consecutive numbers";
    EXPECT_EQ(f.mid(4, 6), (QStringList{"1234.56", "123456", "40702810000000000001", "20202810000000000012", "U12", "2"}));
    EXPECT_EQ(f.mid(13), (QStringList{"Вода", "Кассир Семенова", "05/10/24"}));
    EXPECT_TRUE(l.filter(QRegularExpression("^T4\\|.*\\|15.00\\|1500\\|.*\\|KS1\\|70601810000000000001\\|\\|")).size() == 1) << l.join('\n').toStdString();
    EXPECT_EQ(l.filter(QRegularExpression("^T11\\|.*\\|S2\\|\\|40702810000000000099\\|")).size(), 1) << l.join('\n').toStdString();
    EXPECT_EQ(l.filter(QRegularExpression("^T2\\|.*\\|KS2\\|")).size(), 1) << "NOKOMIS '' exports the external commission";
    // the documents of type 4 are not in the cash total
    EXPECT_EQ(r.cashTotal.text(), "1739.56");
    EXPECT_EQ(r.protocol.value(0), "Выгрузка выполнена 05.10.2024 12:30:15");
    EXPECT_EQ(r.protocol.value(2), "Поставщик            Код док. Номер док. Кол.опер.  Сумма      ");
    EXPECT_TRUE(r.protocol.filter("Водоканал            001      ").size() == 1) << r.protocol.join('\n').toStdString();
    EXPECT_TRUE(r.protocol.contains("Всего кассовых документов на сумму  : 1739.56"));
    EXPECT_TRUE(r.protocol.contains("Всего платежных документов на сумму : 0.00"));
    EXPECT_EQ(r.question(), "Выгружены платежи\nКассовые документы на сумму 1739.56\nПлатежные документы на сумму 0.00\nПоказать отчет?");
    EXPECT_EQ(value("select count(*) from payments where exp_uid = :u", {{"u", r.expUid}}), "5") << "commission payments included";
    EXPECT_EQ(value("select flnm || '|' || sm || '|' || oper_nom || '|' || podr || '|' || tim from exprt"),
              path("bis/kassa0012_051024.txt") + "|1739.56|7|0012|12:30:15");
    EXPECT_EQ(value("select rpt from exprt"), r.protocol.join('\n'));

    // not taken yet: refused, nothing booked
    pay("S1", "10.00");
    const AccountingResult again = cash();
    EXPECT_FALSE(again.booked);
    EXPECT_EQ(again.error, "Файл kassa0012_051024.txt еще не забран учетной системой. Выгрузка не выполнена.");
    EXPECT_EQ(exprt(), "1");
    EXPECT_EQ(marks(), "5");

    // taken: the next export carries the one payment left; once more: header and footer only
    QFile::remove(path("bis/kassa0012_051024.txt"));
    const AccountingResult second = cash();
    ASSERT_TRUE(second.booked) << second.error.toStdString();
    EXPECT_EQ(QFileInfo(second.workingFile).fileName(), "051024FR.2");
    EXPECT_EQ(lines(path("bis/kassa0012_051024.txt")).filter("|S1|").value(0).section('|', 4, 4), "10.00");
    QFile::remove(path("bis/kassa0012_051024.txt"));
    const AccountingResult third = cash();
    ASSERT_TRUE(third.booked) << third.error.toStdString();
    EXPECT_EQ(lines(path("bis/kassa0012_051024.txt")), (QStringList{"HDR 05.10.2024", "END 12:30:15"}));
    EXPECT_EQ(exprt(), "3");
    EXPECT_EQ(bisFiles(), QStringList{"kassa0012_051024.txt"}) << "no temporary copy is left";
}

// A file of the target name that appears while the export writes (another desk's) is not replaced: the
// export is booked and its copy waits under its temporary name; the next run gives it the name once the
// accounting system has taken the other file.
TEST_F(AccountingTest, TargetTakenMeanwhileIsNotReplaced)
{
    service("S1", "Водоканал", QVariant());
    pay("S1", "10.00");
    AccountingExport e(*db_, *log_, clock_, desk());
    e.stageHook = [&](const QString& stage) {
        if (stage == "copied")
            write("bis/kassa0012_051024.txt", "another desk");
    };
    const AccountingResult r = e.cashDocuments(day());
    ASSERT_TRUE(r.booked) << r.error.toStdString();
    EXPECT_TRUE(r.waiting);
    EXPECT_EQ(read("bis/kassa0012_051024.txt"), "another desk");
    EXPECT_EQ(bisFiles().size(), 2);
    EXPECT_EQ(marks(), "1");

    QFile::remove(path("bis/kassa0012_051024.txt"));
    AccountingExport(*db_, *log_, clock_, desk()).recoverPending(path("bis"));
    EXPECT_EQ(bisFiles(), QStringList{"kassa0012_051024.txt"});
    EXPECT_EQ(lines(path("bis/kassa0012_051024.txt")).filter("|S1|").value(0).section('|', 4, 4), "10.00");
}

// Without a tag: a format named "1…" writes "1c_to_kl.txt", any other the working file's name with the next
// free number in PATH, never replacing a file there.
TEST_F(AccountingTest, TargetNameWithoutATag)
{
    service("S1", "Водоканал", QVariant());
    exec("update exp_fmt set expfmt_head = 'HDR'");
    write("bis/051024FR.11", "an earlier export");
    pay("S1", "10.00");
    AccountingResult r = cash();
    ASSERT_TRUE(r.booked) << r.error.toStdString();
    EXPECT_EQ(r.finalPath, path("bis/051024FR.12"));
    EXPECT_EQ(value("select flnm from exprt"), path("bis/051024FR.12"));
    EXPECT_EQ(read("bis/051024FR.11"), "an earlier export");

    // the header as stored (1251), a document in the code page of its template
    exec("update exp_fmt set expfmt_name = '1С: клиент-банк', expfmt_head = 'Заголовок'");
    exec("update pdoc_temp set encp = 'WIN1251' where pdoctype_uid = 2");
    pay("S1", "20.00");
    r = cash();
    ASSERT_TRUE(r.booked) << r.error.toStdString();
    EXPECT_EQ(r.finalPath, path("bis/1c_to_kl.txt"));
    const QStringList l = lines(path("bis/1c_to_kl.txt"), "cp1251");
    EXPECT_EQ(l.value(0), "Заголовок");
    EXPECT_TRUE(l.value(1).startsWith("T2|") && l.value(1).contains("|20.00|2000|") && l.value(1).contains("|Кассир Семенова|"))
        << l.join('\n').toStdString();
}

// Role "1" writes no cash documents and role "2" no payment orders: the file still has its header and
// footer, the export is booked, and nothing is marked.
TEST_F(AccountingTest, RolesWithoutTheirKindOfDocument)
{
    service("S1", "Водоканал", QVariant());
    service("P1", "Госпошлина", QVariant());
    exec("update service set pp = '1', pdoctype_uid = 1 where kod_srv = 'P1'");
    pay("S1", "10.00");
    const QString uid = pay("P1", "1500.00");
    exec("insert into pp (uid, nom_pp, n_plat) values (:u, 1, 'Пошлина')", {{"u", uid}});
    struct Case {
        const char* role;
        bool orders;
    } cases[] = {{"1", false}, {"2", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.role);
        QFile::remove(path("bis/kassa0012_051024.txt"));
        const AccountingResult r = c.orders ? orders(c.role) : cash(c.role);
        ASSERT_TRUE(r.booked) << r.error.toStdString();
        EXPECT_EQ(lines(path("bis/kassa0012_051024.txt")), (QStringList{"HDR 05.10.2024", "END 12:30:15"}));
        EXPECT_EQ(r.question(), "Выгружены платежи\nКассовые документы на сумму 0.00\nПлатежные документы на сумму 0.00\nПоказать отчет?");
    }
    EXPECT_EQ(exprt(), "2");
    EXPECT_EQ(marks(), "0");
    EXPECT_EQ(marks("exp_uid1"), "0");
}

// Per-payment orders take their amount less the commission where the commission service has a DEBET, and
// quote it in the purpose; summary orders take one number for a payee's payments and their total less the
// commission; values are text on one line.
TEST_F(AccountingTest, PaymentOrders)
{
    service("P1", "Госпошлина", QVariant(), "70601810000000000131");
    service("P2", "Управдом", QVariant(), "70601810000000000101");
    exec("update service set pp = '1', pdoctype_uid = 1, account = '40101810000000000044' where kod_srv = 'P1'");
    exec("update service set pp = '2', pdoctype_uid = 1, account = '40702810000000000011' where kod_srv = 'P2'");
    exec("insert into orgn (kod_org, payee, acc, nazn) values ('4', 'УФК (ИФНС)', '03100643000000011100', 'Налог')");
    exec("insert into orgn (kod_org, payee, acc, nazn) values ('1', 'ООО Управдом', '40702810000000000011', :n)",
         {{"n", QString(250, QChar(u'Ж'))}});
    exec("insert into org_srv (lnk_id, kod_org, kod_srv) values ('1', '1', 'P2')");
    auto order = [&](const QString& kod, const QString& sum, const QString& commission, const QString& org, int nom,
                     const QString& purpose, const QString& ls = QString()) {
        const QString uid = pay(kod, sum, commission);
        exec("insert into pp (uid, kod_org, nom_pp, n_plat, ls, inn) values (:u, :o, :n, :p, :l, '165500112233')",
             {{"u", uid}, {"o", org}, {"n", nom}, {"p", purpose}, {"l", ls.isEmpty() ? QVariant() : QVariant(ls)}});
        return uid;
    };
    order("P1", "1500.00", "50.00", "4", 11, "Оплата 1500-00", "12345");
    order("P1", "1500.00", "50.00", "4", 12, "Оплата 11500-00");
    order("P1", "100.00", "", "4", 13, "<<accp>> по делу\r\n№ 5");
    const QString a = order("P2", "100.00", "10.00", "1", 30, "");
    const QString b = order("P2", "200.00", "10.00", "1", 20, "");
    pay("S0", "5.00"); // no payment order
    exec("update payments set fio = 'Иванов' where kod_srv = 'P1'");

    const AccountingResult r = orders("0");
    ASSERT_TRUE(r.booked) << r.error.toStdString();
    const QStringList l = lines(path("bis/kassa0012_051024.txt"));
    ASSERT_EQ(l.size(), 6) << l.join('\n').toStdString();
    EXPECT_EQ(l[1], "PP|11|1450.00|145000|Оплата 1450-00|УФК (ИФНС л сч. 12345)|U12|P1|Иванов||165500112233|03100643000000011100");
    EXPECT_EQ(l[2].section('|', 2, 4), "1450.00|145000|Оплата 11500-00");
    EXPECT_EQ(l[3].section('|', 2, 5), "100.00|10000|<<accp>> по делу № 5|УФК (ИФНС)") << "a value is text on one line";
    EXPECT_EQ(l[4], "PP|20|280.00|28000|" + QString(209, QChar(u'Ж')) + "|ООО Управдом|S002|1|2|1||40702810000000000011");
    EXPECT_EQ(r.orderTotal.text(), "3280.00");
    EXPECT_EQ(r.cashTotal.text(), "0.00");
    EXPECT_EQ(value("select list(nom_pp) from pp where uid in (:a, :b)", {{"a", a}, {"b", b}}), "20,20");
    EXPECT_EQ(marks("exp_uid1"), "5") << "the payments of services with payment orders";
    EXPECT_EQ(marks(), "0");
    EXPECT_TRUE(r.protocol.contains("УФК (ИФНС л сч. 1234 01       11         1          1450.00     ")) << r.protocol.join('\n').toStdString();
    EXPECT_EQ(exprt(), "1");
}

// A refusal books and marks nothing and says why: PATH a Windows path, a folder where nothing can be
// created, a missing template, a template in an unknown code page, a tag that names a folder.
TEST_F(AccountingTest, RefusalsMarkNothing)
{
    service("S1", "Водоканал", QVariant(), "70601810000000000001");
    pay("S1", "10.00", "1.00");
    struct Case {
        const char* what;
        QString sql;
        QString message;
    };
    const Case cases[] = {
        {"windows path", "update bis set path = 'C:\\obmen\\'", "Выгрузка не удалась. Проверьте доступность C:\\obmen\\"},
        {"network share", "update bis set path = '\\\\server\\obmen'", "Выгрузка не удалась. Проверьте доступность \\\\server\\obmen"},
        {"no folder", "update bis set path = 'missing'", "Выгрузка не удалась. Проверьте доступность missing"},
        {"read-only", "update bis set path = '/proc'", "Выгрузка не удалась. Проверьте доступность /proc"},
        {"no template", "delete from pdoc_temp where pdoctype_uid = 4",
         "Нет шаблона документа \"Мемориальный ордер\" (тип 4) для формата выгрузки \"Касса\". Выгрузка не выполнена."},
        {"code page", "update pdoc_temp set encp = 'KOI8' where pdoctype_uid = 2",
         "Шаблон документа \"ПКО\" (тип 2) формата выгрузки \"Касса\" имеет неизвестную кодировку \"KOI8\" (нужна CP866 или WIN1251). "
         "Выгрузка не выполнена."},
        {"tag", "update exp_fmt set expfmt_head = '<filename=../kassa.txt/>'",
         "Имя файла \"../kassa.txt\" в заголовке формата выгрузки \"Касса\" должно быть именем файла без папки."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        db_->main().rollback();
        const QString fmt = value("select expfmt_head from exp_fmt");
        exec(c.sql);
        const AccountingResult r = cash();
        EXPECT_FALSE(r.booked);
        EXPECT_EQ(r.error, c.message);
        EXPECT_EQ(exprt(), "0");
        EXPECT_EQ(marks(), "0");
        // back to the working settings
        exec("update bis set path = 'bis'");
        exec("update exp_fmt set expfmt_head = :h", {{"h", fmt}});
        exec("delete from pdoc_temp");
        templates();
    }
    EXPECT_TRUE(bisFiles().isEmpty()) << bisFiles().join(' ').toStdString();
}

// A payment another desk commits while the export holds its marks is in no file and stays unmarked; the
// next export carries it.
TEST_F(AccountingTest, PaymentStoredMeanwhileGoesWithTheNextExport)
{
    service("S1", "Водоканал", QVariant());
    exec("update exp_fmt set expfmt_head = 'HDR'");
    pay("S1", "10.00");
    AccountingExport e(*db_, *log_, clock_, desk("0"));
    QString late;
    e.stageHook = [&](const QString& stage) {
        if (stage != "marked")
            return;
        Database other;
        other.attachLike(*db_);
        late = QString::number(++uid_);
        Query q(other.main(), "insert into payments (uid, kod_srv, sum_prih, dat, smena_nom, oper_nom, podr)"
                              " values (:u, 'S1', 777.00, :d, '1', '7', '0012')");
        q.setParam("u", late);
        q.setParam("d", day());
        q.execute();
        other.main().commit();
    };
    const AccountingResult r = e.cashDocuments(day());
    ASSERT_TRUE(r.booked) << r.error.toStdString();
    EXPECT_EQ(r.cashTotal.text(), "10.00");
    EXPECT_FALSE(decoded(r.finalPath).contains("777.00"));
    EXPECT_EQ(value("select coalesce(exp_uid, 0) from payments where uid = :u", {{"u", late}}), "0");
    const AccountingResult next = cash("0");
    ASSERT_TRUE(next.booked) << next.error.toStdString();
    EXPECT_EQ(next.cashTotal.text(), "777.00");
    EXPECT_EQ(value("select exp_uid from payments where uid = :u", {{"u", late}}), QString::number(next.expUid));
}

TEST(AccountingKillChild, Run)
{
    const QString dbPath = qEnvironmentVariable("KVP_ACC_KILL_DB");
    if (dbPath.isEmpty())
        GTEST_SKIP() << "runs only as the child of the kill test";
    const QString work = qEnvironmentVariable("KVP_ACC_KILL_WORK");
    Database db;
    db.attach(dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
    ManualClock clock{QDateTime(QDate(2024, 10, 5), QTime(12, 30, 15))};
    Log log(QDir(work).filePath("log"), &clock);
    AccountingDesk d;
    d.workFolder = work;
    d.operNom = "7";
    d.role = "2";
    d.podr = "0012";
    AccountingExport e(db, log, clock, d);
    e.stageHook = [](const QString& stage) {
        if (stage == "copied")
            std::raise(SIGKILL);
    };
    e.cashDocuments(QDate(2024, 10, 5));
    FAIL() << "the export was not stopped";
}

// Killed between the copy and the commit: nothing is marked or booked and no file has its final name; the
// next export deletes the temporary copy and writes each payment once.
TEST_F(AccountingTest, KilledBetweenCopyAndCommit)
{
    service("S1", "Водоканал", QVariant());
    pay("S1", "10.00");
    pay("S1", "20.00");
    const QString dbPath = db_->connection();
    db_->detach();
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KVP_ACC_KILL_DB", dbPath);
    env.insert("KVP_ACC_KILL_WORK", work_.path());
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=AccountingKillChild.Run"});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit) << p.readAllStandardOutput().toStdString();
    db_->attach(dbPath, QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));

    EXPECT_EQ(marks(), "0");
    EXPECT_EQ(exprt(), "0");
    const QStringList left = bisFiles();
    ASSERT_EQ(left.size(), 1);
    EXPECT_TRUE(QRegularExpression("^\\.kvp-\\d+\\.part$").match(left[0]).hasMatch()) << left[0].toStdString();

    const AccountingResult r = cash();
    ASSERT_TRUE(r.booked) << r.error.toStdString();
    EXPECT_EQ(bisFiles(), QStringList{"kassa0012_051024.txt"});
    EXPECT_EQ(lines(r.finalPath).filter("|S1|").value(0).section('|', 4, 4), "30.00");
    EXPECT_EQ(marks(), "2");
}

// Two desks on one server export the same day at once: the second meets the first's marks and is told the
// records are busy; afterwards every payment is in exactly one export.
TEST_F(AccountingTest, TwoDesksOnTheServer)
{
    const QString host = qEnvironmentVariable("KVP_TEST_FB_SERVER");
    if (host.isEmpty())
        GTEST_SKIP() << "KVP_TEST_FB_SERVER is not set: no Firebird server to test against";
    const QString password = qEnvironmentVariable("KVP_TEST_FB_PASSWORD");
    QTemporaryDir dir(QDir::tempPath() + "/kvp-bis-XXXXXX");
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    const QString conn = host + ":" + dir.filePath("site.fdb");
    SchemaInstaller::create(conn, "SYSDBA", password, false);
    db_ = std::make_unique<Database>();
    db_->attach(conn, "SYSDBA", password);
    Database desk2;
    desk2.attach(conn, "SYSDBA", password);
    SetUpData();
    service("S1", "Водоканал", QVariant());
    exec("update exp_fmt set expfmt_head = 'HDR'");
    for (int i = 1; i <= 20; ++i)
        pay("S1", QString::number(i) + ".00", i % 2 ? "1.00" : QString());

    AccountingExport first(*db_, *log_, clock_, desk("0"));
    AccountingResult busy;
    first.stageHook = [&](const QString& stage) {
        if (stage == "marked")
            busy = AccountingExport(desk2, *log_, clock_, desk("0")).cashDocuments(day());
    };
    const AccountingResult r = first.cashDocuments(day());
    ASSERT_TRUE(r.booked) << r.error.toStdString();
    EXPECT_FALSE(busy.booked);
    EXPECT_EQ(busy.error, "Запись занята другим рабочим местом, повторите позже.");
    pay("S1", "500.00");
    const AccountingResult second = AccountingExport(desk2, *log_, clock_, desk("0")).cashDocuments(day());
    ASSERT_TRUE(second.booked) << second.error.toStdString();
    EXPECT_EQ(r.cashTotal.text(), "220.00");
    EXPECT_EQ(second.cashTotal.text(), "500.00");
    EXPECT_EQ(value("select count(*) from payments where exp_uid is null"), "0");
    EXPECT_EQ(value("select list(s, ',') from (select exp_uid, sum(sum_prih) s from payments group by exp_uid order by exp_uid)"),
              "220.00,500.00");
    EXPECT_EQ(exprt(), "2");
    desk2.detach();
    db_->detach();
}

// The cash receipt orders of a day, every department, as a workbook of text cells; copied into PATH
// without replacing a file there; the payments are marked with the export.
TEST_F(AccountingTest, PkoWorkbook)
{
    service("S1", "Водоканал", QVariant());
    exec("update service set account = '40702810000000000001' where kod_srv = 'S1'");
    exec("insert into bis (podr, kassa) values ('0013', '20202810000000000013')");
    pay("S1", "10.00");
    pay("S1", "20.50");
    payment("S1", "5.00", {{"PODR", "0013"}, {"SMENA_NOM", "2"}});
    pay("S1", "1.00", QString(), day().addDays(1));
    write("bis/PKO1.xlsx", "an earlier workbook");
    AccountingExport e(*db_, *log_, clock_, desk());
    const AccountingResult r = e.pko(day());
    ASSERT_TRUE(r.booked) << r.error.toStdString();
    EXPECT_EQ(r.workingFile, path("exp/PKO1.xlsx"));
    EXPECT_EQ(r.finalPath, path("bis/PKO2.xlsx"));
    EXPECT_EQ(read("bis/PKO1.xlsx"), "an earlier workbook");
    EXPECT_EQ(r.pkoQuestion(), "Файл " + path("bis/PKO2.xlsx") + " сформирован.\nВыгружены платежи\nКассовые документы на сумму 35.50\nПоказать отчет?");
    const QByteArray rows = python({"-c",
        "import sys, openpyxl\n"
        "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
        "for row in ws.iter_rows():\n"
        "    print('|'.join('%s:%s:%s:%s' % (c.value, c.data_type, c.number_format, c.alignment.wrap_text) for c in row))\n",
        r.finalPath});
    EXPECT_EQ(QString::fromUtf8(rows).split('\n', Qt::SkipEmptyParts),
              (QStringList{"ПКО:s:@:True|05.10.2024:s:@:True|20202810000000000012:s:@:True|40702810000000000001:s:@:True|30.50:s:@:True|2:s:@:True",
                           "ПКО:s:@:True|05.10.2024:s:@:True|20202810000000000013:s:@:True|40702810000000000001:s:@:True|5.00:s:@:True|1:s:@:True"}));
    EXPECT_EQ(marks(), "3");
    EXPECT_EQ(value("select flnm || '|' || sm from exprt"), path("bis/PKO2.xlsx") + "|35.50");
    EXPECT_TRUE(r.protocol.contains("ПКО           05.10.2024 20202810000000000012 40702810000000000001 30.50        2"))
        << r.protocol.join('\n').toStdString();
}

// The template helpers on their own: one pass, amounts quoted in purposes, the payee's account.
TEST(DocumentTemplate, ExpansionAndTextRules)
{
    DocumentValues v;
    v.set("p1", "<<sm>> и\r\nтекст");
    v.set("sm", "1234.56");
    v.set("sumkop", kopecks_text(Money::fromKopecks(123456)));
    EXPECT_EQ(expand_document("<<p1>>;<<sm>>;<<sumkop>>;<<kl>>;<<unknown>>;<<", v), "<<sm>> и текст;1234.56;123456;;<<unknown>>;<<");
    struct Case {
        const char* purpose;
        const char* expected;
    } cases[] = {
        {"Оплата 1500-00", "Оплата 1450-00"},
        {"Оплата 11500-00", "Оплата 11500-00"},
        {"1500-001", "1500-001"},
        {"1500-00 и 1500-00", "1450-00 и 1450-00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(replace_quoted_amount(c.purpose, Money::fromRoubles(1500), Money::fromRoubles(1450)), c.expected) << c.purpose;
    EXPECT_EQ(payee_with_account("УФК (ИФНС)", "123"), "УФК (ИФНС л сч. 123)");
    EXPECT_EQ(payee_with_account("ООО Управдом", "123"), "ООО Управдом (л сч. 123)");
    EXPECT_EQ(payee_with_account("ООО Управдом", ""), "ООО Управдом");
}
