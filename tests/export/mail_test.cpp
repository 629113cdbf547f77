/*
 * Tests that registry mailing sends each unsent export file to the recipients configured for it,
 * through a local SMTP sink. Each test first fills the eml table with the mail server settings,
 * then the per-registry RS_HOST recipient lists, then rs_exp rows that point at files on disk.
 * mail() then runs one RegistryMailer pass. The checks read the messages the sink saved as JSON,
 * the sent column of rs_exp, the log text and the counts in the result message. A second pass over
 * the same data shows which rows remain unsent, and the later tests cover a refused recipient,
 * implicit TLS, an unreachable server, the run lock and a failing database.
 */
#include "export/registry_mailer.h"
#include "db/run_lock.h"
#include "export_fixture.h"
#include "smtp_sink.h"
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <unistd.h>

using namespace kvp::exporting;

class MailTest : public ExportFixture {
public:
    // Inserts the single server row. The sender address and display name are fixed, so every
    // message in these tests carries the same From header.
    void eml(const QString& host, const QString& port)
    {
        exec("insert into eml (host, port, fromadr, fromname) values (:h, :p, 'kassa@bank.ru', 'Касса № 1')",
             {{"h", host}, {"p", port}});
    }
    // Inserts one rs_exp row dated by day(). The fn2 argument defaults to a null QVariant, so fn2
    // stays empty unless a test passes a second file.
    void registry(int id, int rs, const QString& fn, const QVariant& nomPp, const QString& cmt, const QVariant& fn2 = {})
    {
        exec("insert into rs_exp (rs_exp_id, rs_id, rs_num, rs_dt, fn, fn2, nom_pp, cmt) values (:i, :rs, 1, :d, :fn, :fn2, :n, :c)",
             {{"i", id}, {"rs", rs}, {"d", day()}, {"fn", fn}, {"fn2", fn2}, {"n", nomPp}, {"c", cmt}});
    }
    // Returns an empty string while the sent column is null, so isEmpty() means the row is still
    // unsent.
    QString sent(int id) { return value("select sent from rs_exp where rs_exp_id = :i", {{"i", id}}); }
    // Builds a new mailer for every call, so a second call in a test starts over from whatever
    // state the database has at that point.
    MailResult mail()
    {
        RegistryMailer m(*db_, *log_, clock_);
        m.setTimeouts(10, 60);
        return m.send();
    }
};

// Rows 10 to 13 are unsent and row 14 is already marked as sent, so it is left out. Rows 11 and 12
// share R2.txt and count as one registry, which gives 3 registries: R1, R2 and the missing file.
// Only 2 of them can be sent.
TEST_F(MailTest, SendsEveryRegistryOnceWithItsFile)
{
    SmtpSink sink(path("smtp"), "127.0.0.1", 0);
    eml("127.0.0.1", QString::number(sink.port()));
    // The recipient lists are keyed by rs_id. A comma-separated list becomes separate RCPT TO
    // addresses, as the check on the first message's rcpt_tos shows.
    format(1, {{"RS_HOST", "a@example.ru, b@example.ru"}});
    format(2, {{"RS_HOST", "c@example.ru"}});
    // R1 is stored in windows-1251 so the attachment check can show that the file's bytes travel
    // unchanged, without being re-encoded as UTF-8.
    const QByteArray r1 = cp1251::encode("Реестр\r\n1234567;1500.00\r\n"), r2("2;20.00\r\n");
    write("exp/R1.txt", r1);
    write("exp/R2.txt", r2);
    registry(10, 1, path("exp/R1.txt"), "77", "Водоканал");
    registry(11, 2, path("exp/R2.txt"), QVariant(), "Газ");
    registry(12, 2, path("exp/R2.txt"), "78", "Газ");         // the same file again: sent once
    registry(13, 1, path("exp/deleted.txt"), "79", "Водоканал"); // its file is gone: stays unsent
    registry(14, 1, path("exp/R1.txt"), "80", "Водоканал");
    exec("update rs_exp set sent = current_timestamp where rs_exp_id = 14");

    const MailResult r = mail();
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.message, "Отправлено 2 из 3 реестров.");
    const auto msgs = sink.messages();
    ASSERT_EQ(msgs.size(), 2u);

    // The subject is built from the row's cmt, its date and its nom_pp.
    const QString subject = "Реестр платежей Водоканал за 05.10.2024 к п/п №77";
    const QJsonObject& m = msgs[0];
    EXPECT_EQ(m["subject"].toString(), subject);
    // On the wire the subject is an RFC 2047 encoded word in UTF-8 base64, while the sink reports
    // it already decoded in "subject".
    EXPECT_TRUE(m["raw_subject"].toString().startsWith("=?UTF-8?B?")) << m["raw_subject"].toString().toStdString();
    EXPECT_EQ(m["rcpt_tos"].toArray(), (QJsonArray{"a@example.ru", "b@example.ru"}));
    EXPECT_EQ(m["mail_from"].toString(), "kassa@bank.ru");
    EXPECT_EQ(m["from"].toString(), "Касса № 1 <kassa@bank.ru>");
    EXPECT_EQ(m["content_type"].toString(), "multipart/mixed");
    const QJsonArray parts = m["parts"].toArray();
    ASSERT_EQ(parts.size(), 2);
    EXPECT_EQ(parts[0].toObject()["content_type"].toString(), "text/plain");
    EXPECT_EQ(parts[0].toObject()["charset"].toString(), "windows-1251");
    // The text part repeats the subject in windows-1251, followed by CRLF.
    EXPECT_EQ(payload(parts[0].toObject()), cp1251::encode(subject) + "\r\n");
    EXPECT_EQ(parts[1].toObject()["filename"].toString(), "R1.txt");
    EXPECT_EQ(payload(parts[1].toObject()), r1);

    // The message for R2 takes its fields from row 11, whose nom_pp is null, so nothing follows
    // the "№".
    EXPECT_EQ(msgs[1]["subject"].toString(), "Реестр платежей Газ за 05.10.2024 к п/п №");
    EXPECT_EQ(msgs[1]["rcpt_tos"].toArray(), QJsonArray{"c@example.ru"});
    EXPECT_EQ(payload(msgs[1]["parts"].toArray()[1].toObject()), r2);

    // Rows 11 and 12 are both marked as sent after the single message for R2; row 13, whose file
    // is missing, stays unsent.
    EXPECT_FALSE(sent(10).isEmpty());
    EXPECT_FALSE(sent(11).isEmpty());
    EXPECT_FALSE(sent(12).isEmpty());
    EXPECT_TRUE(sent(13).isEmpty());
    const QString log = logText();
    EXPECT_TRUE(log.contains(" Отправка сообщения a@example.ru, b@example.ru\r\n"));
    EXPECT_TRUE(log.contains(" Соединение с сервером.\r\n"));
    EXPECT_TRUE(log.contains(" Отправка сообщения.\r\n"));

    // Nothing left to send: no connection, 0 of 0... except the registry whose file is gone.
    const MailResult again = mail();
    // Only row 13 is still unsent, so it is counted but not sent, and the sink receives nothing
    // new.
    EXPECT_EQ(again.message, "Отправлено 0 из 1 реестров.");
    EXPECT_EQ(sink.messages().size(), 2u);
}

TEST_F(MailTest, RefusedRecipientLeavesTheRegistryUnsent)
{
    SmtpSink sink(path("smtp"), "127.0.0.1", 0, {"--refuse", "bad"});
    eml("127.0.0.1", QString::number(sink.port()));
    format(1, {{"RS_HOST", "bad@example.ru"}});
    format(2, {{"RS_HOST", "ok@example.ru; "}});
    write("exp/A.txt", "a");
    write("exp/B.txt", "b");
    registry(1, 1, path("exp/A.txt"), "1", "Первый");
    registry(2, 2, path("exp/B.txt"), "2", "Второй");
    const MailResult r = mail();
    // A refused recipient does not end the run: registry 2 is still sent, and only registry 1
    // stays unsent.
    EXPECT_EQ(r.message, "Отправлено 1 из 2 реестров.");
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_FALSE(sent(2).isEmpty());
    ASSERT_EQ(sink.messages().size(), 1u);
    EXPECT_EQ(sink.messages()[0]["rcpt_tos"].toArray(), QJsonArray{"ok@example.ru"});
    EXPECT_TRUE(logText().contains("550")) << logText().toStdString();
    EXPECT_TRUE(logText().contains("Реестр Первый для bad@example.ru не отправлен: почтовый сервер отказал в приеме письма"
                                   " или получателя")) << logText().toStdString();
}

// Port "465" speaks TLS from the first byte. The server listens on port 465 of a loopback address
// of its own, so parallel runs do not meet.
TEST_F(MailTest, ImplicitTlsOnPort465WithBothFilesOfAMeterFormat)
{
    // Binding to a port below 1024 requires root, so the test is skipped for other users.
    if (geteuid() != 0)
        GTEST_SKIP() << "port 465 needs root";
    QProcess ssl;
    // Writes a self-signed certificate and key, valid for one day, for the sink to serve.
    ssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", path("key.pem"), "-out",
                          path("cert.pem"), "-days", "1", "-subj", "/CN=localhost"});
    ASSERT_TRUE(ssl.waitForFinished(60000) && ssl.exitCode() == 0);
    auto* rnd = QRandomGenerator::global();
    // The first octet is 127, so any of these addresses is a loopback address.
    const QString host = QStringLiteral("127.%1.%2.%3").arg(rnd->bounded(1, 255)).arg(rnd->bounded(0, 256)).arg(rnd->bounded(1, 255));
    SmtpSink sink(path("smtp"), host, 465, {"--cert", path("cert.pem"), "--key", path("key.pem")});
    eml(host, "465");
    format(1, {{"RS_HOST", "water@example.ru"}});
    write("exp/Реестр 1.dbf", QByteArray("\x03registry\x1a", 10));
    write("exp/C1.dbf", "meters");
    // fn2 is given a file name with Cyrillic letters and a space. Its attachment comes right after
    // the text part, ahead of fn, as the part order checked below shows.
    registry(1, 1, path("exp/C1.dbf"), "5", "Водоканал", path("exp/Реестр 1.dbf"));
    const MailResult r = mail();
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.message, "Отправлено 1 из 1 реестров.");
    ASSERT_EQ(sink.messages().size(), 1u);
    const QJsonArray parts = sink.messages()[0]["parts"].toArray();
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[1].toObject()["filename"].toString(), "Реестр 1.dbf");
    // The bytes are compared exactly, including non-text bytes, so the attachment must not go
    // through any text conversion.
    EXPECT_EQ(payload(parts[1].toObject()), QByteArray("\x03registry\x1a", 10));
    EXPECT_EQ(parts[2].toObject()["filename"].toString(), "C1.dbf");
    EXPECT_EQ(payload(parts[2].toObject()), "meters");
}

TEST_F(MailTest, ConnectionErrorEndsTheRunNamingTheServer)
{
    eml("127.0.0.1", "1"); // nothing listens there
    format(1, {{"RS_HOST", "a@example.ru"}});
    // Nothing to send: no connection is tried.
    EXPECT_EQ(mail().message, "Отправлено 0 из 0 реестров.");
    write("exp/A.txt", "a");
    registry(1, 1, path("exp/A.txt"), "1", "Первый");
    // Both rows point to the same file, so the run needs one connection, which fails.
    registry(2, 1, path("exp/A.txt"), "1", "Первый");
    const MailResult r = mail();
    // A connection failure leaves the message empty and puts the reason in error instead. The
    // error names the host and port taken from the eml row.
    EXPECT_TRUE(r.message.isEmpty());
    EXPECT_TRUE(r.error.startsWith("Не удалось соединиться с почтовым сервером 127.0.0.1:1. Проверьте")) << r.error.toStdString();
    EXPECT_FALSE(r.error.contains("onnect to")) << "libcurl's own words only in the log";
    // Neither row is marked as sent, so a later run will retry both.
    EXPECT_TRUE(sent(1).isEmpty());
    EXPECT_TRUE(sent(2).isEmpty());
}

// Another mailing holds the lock: this one mails nothing. A database error ends a run with a Russian
// message instead of an exception.
TEST_F(MailTest, OneMailingAtATimeAndDatabaseErrorsAreReported)
{
    SmtpSink sink(path("smtp"), "127.0.0.1", 0);
    eml("127.0.0.1", QString::number(sink.port()));
    format(1, {{"RS_HOST", "a@example.ru"}});
    write("exp/A.txt", "a");
    registry(1, 1, path("exp/A.txt"), "1", "Первый");
    {
        // A second connection to the same database takes the mail lock, just as another
        // workstation would.
        Database other;
        other.attachLike(*db_);
        RunLock held(other, QString::fromLatin1(RunLock::kMail));
        ASSERT_TRUE(held.acquire());
        const MailResult busy = mail();
        // The busy run sends nothing and marks nothing.
        EXPECT_EQ(busy.error, "Рассылка реестров уже выполняется на этом или другом рабочем месте. Повторите позже.");
        EXPECT_TRUE(sink.messages().empty());
        EXPECT_TRUE(sent(1).isEmpty());
    }
    // From here on, every update of rs_exp raises "no mark", so marking a row as sent fails. The
    // run started next no longer gets the busy message, which shows the lock was released when the
    // block above ended.
    exec("create exception e_no_mark 'no mark'");
    exec("create trigger rs_exp_no_mark for rs_exp before update as begin exception e_no_mark; end");
    const MailResult r = mail();
    // The error starts with a fixed Russian sentence, and the database's own text goes only to the
    // log.
    EXPECT_TRUE(r.error.startsWith("Рассылка реестров прервана: ошибка базы данных.")) << r.error.toStdString();
    EXPECT_TRUE(logText().contains("no mark")) << logText().toStdString();
}
