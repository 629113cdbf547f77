// fr.ini as the kernel reads it into the working state.
#include "base/fr_ini.h"
#include "base/working_state.h"
#include "util/codepage.h"
#include "util/log.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvp::base;
using namespace kvp::util;

namespace {
// Writes the bytes and lets the QFile close when it leaves scope, so the file is flushed before
// the test reads it; a failed open is not checked, and the read that follows then fails instead.
void write_file(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}
QString read_log(const Log& log)
{
    // Reads the log's file for today, decoded from code page 1251; a missing file gives an empty
    // string, so a later contains() check fails.
    QFile f(log.todayFile());
    return f.open(QIODevice::ReadOnly) ? cp1251::decode(f.readAll()) : QString();
}
} // namespace

// ---------------------------------------------------------------- fr.ini

TEST(FrIni, LinesAsTheFileReadsThem)
{
    struct Case {
        const char* name;
        QStringList lines;
        // Each case gets the resulting state and the list of lines that apply() rejected, so one
        // check can cover both.
        std::function<void(const WorkingState&, const QStringList& bad)> check;
    };
    const std::vector<Case> cases = {
        {"shtrihf is not shtrih", {"driver=shtrihf"}, [](auto& ws, auto&) { EXPECT_EQ(ws.fr_driver, 5); }},
        {"shtrih", {"driver=shtrih"}, [](auto& ws, auto&) { EXPECT_EQ(ws.fr_driver, 2); }},
        {"every name", {"driver=atolf"}, [](auto& ws, auto&) { EXPECT_EQ(ws.fr_driver, 6); }},
        {"unknown driver keeps Prim", {"driver=epson"}, [](auto& ws, auto&) { EXPECT_EQ(ws.fr_driver, 0); }},
        {"the last driver line wins", {"driver=atol", "port=COM4", "driver=winprn"},
         [](auto& ws, auto&) { EXPECT_EQ(ws.fr_driver, 4); EXPECT_EQ(ws.fr_port, "COM4"); }},
        {"an unknown later name changes nothing", {"driver=atol", "driver=foo"},
         [](auto& ws, auto&) { EXPECT_EQ(ws.fr_driver, 1); }},
        {"check_width 42", {"check_width=42"}, [](auto& ws, auto& bad) { EXPECT_EQ(ws.check_width, 42); EXPECT_TRUE(bad.isEmpty()); }},
        {"numeric key without digits keeps its default", {"check_width=", "cut_shft=много", "prim_loffs=32"},
         [](auto& ws, auto& bad) {
             // An empty or digit-free value leaves the default (40 here, 7 for cut_shft), and the
             // line is reported as bad.
             EXPECT_EQ(ws.check_width, 40);
             EXPECT_EQ(ws.cut_shft, 7);
             // Bad lines are returned verbatim, in input order; prim_loffs=32 parses, so it is not
             // listed.
             EXPECT_EQ(bad, QStringList({"check_width=", "cut_shft=много"}));
         }},
        {"digits after the sixth character only", {"prndelay=1 5 0 мс", "123456789 font_size="},
         [](auto& ws, auto&) { EXPECT_EQ(ws.prndelay, 150); EXPECT_EQ(ws.font_size, 789); }},
        {"a server time-out of 0, below 0 or no number waits 30 s, above 300 s waits 300 s",
         {"timeout=0"},
         [](auto& ws, auto& bad) { EXPECT_EQ(ws.exchange_timeout, 30); EXPECT_EQ(bad, QStringList({"timeout=0"})); }},
        {"negative time-out", {"timeout=-5"}, [](auto& ws, auto&) { EXPECT_EQ(ws.exchange_timeout, 30); }},
        {"time-out without a number", {"timeout=долго"}, [](auto& ws, auto&) { EXPECT_EQ(ws.exchange_timeout, 30); }},
        {"time-out above 300", {"timeout=100000"}, [](auto& ws, auto&) { EXPECT_EQ(ws.exchange_timeout, 300); }},
        {"key anywhere in the line", {"  ; timeout=60", "x dbuser=KASSA"},
         [](auto& ws, auto&) { EXPECT_EQ(ws.exchange_timeout, 60); EXPECT_EQ(ws.dbuser, "KASSA"); }},
        {"lptport is not port", {"port=COM2", "lptport=/dev/lp0"},
         [](auto& ws, auto&) { EXPECT_EQ(ws.fr_port, "COM2"); EXPECT_EQ(ws.lptport, "/dev/lp0"); }},
        {"pswd and pswd2", {"pswd2=30", "pswd=1"},
         [](auto& ws, auto&) { EXPECT_EQ(ws.fr_password, "1"); EXPECT_EQ(ws.fr_password2, "30"); }},
        {"server", {"serv=http://10.0.0.1:8080/kvp\r", "podr=0101"},
         [](auto& ws, auto&) {
             // The trailing carriage return is stripped from the value, and a non-empty server
             // address also sets online.
             EXPECT_EQ(ws.central_mode, "http://10.0.0.1:8080/kvp");
             EXPECT_TRUE(ws.online);
             EXPECT_EQ(ws.fixed_podr, "0101");
         }},
        {"flags", {"pinpad=sbrf", "altfeed=1", "runoneprc=1"},
         [](auto& ws, auto&) { EXPECT_TRUE(ws.pinpad); EXPECT_TRUE(ws.altfeed); EXPECT_TRUE(ws.runoneprc); }},
        {"flag off", {"runoneprc=0", "pinpad=none"}, [](auto& ws, auto&) { EXPECT_FALSE(ws.runoneprc); EXPECT_FALSE(ws.pinpad); }},
        {"serial port devices", {"com3=/tmp/prim"},
         [](auto& ws, auto&) { EXPECT_EQ(ws.comDevice(3), "/tmp/prim"); EXPECT_EQ(ws.comDevice(1), "/dev/ttyS0"); }},
        {"defaults", {},
         [](auto& ws, auto&) {
             // With no lines at all, every field keeps its built-in default, including a time-out
             // of 30 seconds and no server.
             EXPECT_EQ(ws.fr_speed, "9600");
             EXPECT_EQ(ws.prnname, "VENDOR THERMAL PRINTER");
             EXPECT_EQ(ws.dbpass, "plorvanek");
             EXPECT_EQ(ws.line_int, 30);
             EXPECT_EQ(ws.prim_hcopy, 1);
             EXPECT_EQ(ws.exchange_timeout, 30);
             EXPECT_TRUE(ws.central_mode.isEmpty());
             EXPECT_FALSE(ws.online);
         }},
    };
    // A fresh WorkingState per case keeps one case's values from leaking into the next, and
    // SCOPED_TRACE names the failing case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkingState ws;
        const QStringList bad = FrIni::apply(c.lines, ws);
        c.check(ws, bad);
    }
}

TEST(FrIni, FileInUtf8WrittenOnLinux)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fr.ini"));
    // UTF-8 (with a byte order mark) is taken as UTF-8; the same text in 1251 bytes is not valid UTF-8
    write_file(path, QByteArray("\xEF\xBB\xBF") + QStringLiteral("prnname=Чековый принтер\ndbpass=пароль\n").toUtf8());
    WorkingState ws;
    // read() returns true once the file is opened and applied.
    ASSERT_TRUE(FrIni::read(path, ws));
    EXPECT_EQ(ws.prnname, QStringLiteral("Чековый принтер"));
    EXPECT_EQ(ws.dbpass, QStringLiteral("пароль"));
    // bytes that happen to be valid UTF-8 in 1251 text are still read as 1251 when they are not UTF-8 as a whole
    EXPECT_EQ(cp1251::decode_settings(cp1251::encode(QStringLiteral("РС"))), QStringLiteral("РС"));
    // Plain ASCII decodes the same in either encoding.
    EXPECT_EQ(cp1251::decode_settings("plain ascii"), QStringLiteral("plain ascii"));
}

TEST(FrIni, FileInCodePage1251)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("fr.ini"));
    // CRLF endings as a Windows editor would save them; the empty check_width value is the bad
    // line expected in the log.
    write_file(path, cp1251::encode(QStringLiteral("driver=winprn\r\nprnname=Чековый принтер\r\ncheck_width=\r\n")));
    WorkingState ws;
    // The log lives inside the temporary directory, so it is deleted with it, and passing it to
    // read() lets rejected lines be written there.
    Log log(dir.filePath(QStringLiteral("log")));
    ASSERT_TRUE(FrIni::read(path, ws, &log));
    EXPECT_EQ(ws.fr_driver, 4);
    EXPECT_EQ(ws.prnname, QStringLiteral("Чековый принтер"));
    EXPECT_TRUE(read_log(log).contains(QStringLiteral("check_width=")));
    // A missing file makes read() return false; no log is passed, so nothing is written.
    EXPECT_FALSE(FrIni::read(dir.filePath(QStringLiteral("none.ini")), ws));
}

