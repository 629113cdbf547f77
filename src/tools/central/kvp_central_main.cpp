// kvp-central: the reference central server of the workstation exchange.
//
//   kvp-central create DATABASE [--demo] [--user U] [--password P]
//       a new server database: the workstation schema (--demo: the demo users, departments and services)
//       and the server's own tables
//   kvp-central serve DATABASE [--port N] [--address A] [--user U] [--password P] [--log DIR]
//       answers workstations on A:N (127.0.0.1:8090 by default); every request is printed; Ctrl+C ends it
//   kvp-central publish DATABASE FILE [VERSION] [--user U] [--password P]
//       offers the program FILE to the desks (UPD_PRG and "/get_prg"); its version is what "FILE --version"
//       prints, and must equal VERSION when given; a version is published once
//   kvp-central script DATABASE FILE [--user U] [--password P]
//       queues the schema script FILE (named "upd_" + version + ".sql", e.g. upd_2016.sql = 2.16) for the
//       desks; they run it at their next login
//   kvp-central sitekey DATABASE NAME [--user U] [--password P]
//       issues a key for a site: its workstations put it in fr.ini as "sitekey=" and sign the login
//       window's user list request with it
//   serve --cert FILE --key FILE: HTTPS with this certificate and key (PEM); plain http without them, for
//   loopback and tests
//
// The database password is not given on the command line, where every user of the computer sees it (ps):
// --password-file FILE (its first line), else the environment's KVP_CENTRAL_PASSWORD (the service takes it
// from /etc/kvp-central.conf), else --config FILE with a line KVP_CENTRAL_PASSWORD=... . --password P still
// works, with a warning. Without any of them the embedded engine's default serves a local file.
#include "central_server.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include "base/program_version.h"
#include "exchange/program_publisher.h"
#include "exchange/received_scripts.h"
#include "tools/tool_usage.h"
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <cstdio>

using namespace kvp::db;
using kvp::tools::CentralServer;

namespace {

CentralServer* g_server = nullptr;

const char* const kUsage =
    "Использование:\n"
    "  kvp-central create БАЗА [--demo] [--user ИМЯ] [ПАРОЛЬ]\n"
    "  kvp-central serve БАЗА [--port ПОРТ] [--address АДРЕС] [--user ИМЯ] [ПАРОЛЬ] [--log ПАПКА]\n"
    "  kvp-central publish БАЗА ФАЙЛ [ВЕРСИЯ] [--user ИМЯ] [ПАРОЛЬ]\n"
    "  kvp-central script БАЗА ФАЙЛ_upd_NNNN.sql [--user ИМЯ] [ПАРОЛЬ]\n"
    "  kvp-central sitekey БАЗА НАЗВАНИЕ_ПУНКТА [--user ИМЯ] [ПАРОЛЬ]\n"
    "  (serve с --cert ФАЙЛ --key ФАЙЛ: HTTPS)\n"
    "  ПАРОЛЬ базы данных: --password-file ФАЙЛ, переменная KVP_CENTRAL_PASSWORD или --config ФАЙЛ\n"
    "  (строка KVP_CENTRAL_PASSWORD=...); --password ПАРОЛЬ виден в списке процессов\n";
int usage() { return kvp::tools::print_usage(kUsage, false); }

// The value of NAME=VALUE in a settings file of shell variable lines (an optional pair of quotes around
// the value); empty when the file lacks it. False when the file cannot be read.
bool settingFromFile(const QString& path, const QString& name, QString& value)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(name + QLatin1Char('=')))
            continue;
        value = line.mid(name.size() + 1);
        if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
    }
    return true;
}

void say(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (kvp::tools::wants_help(argc, argv))
        return kvp::tools::print_usage(kUsage, true);
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QString user = QStringLiteral("SYSDBA"), password = QStringLiteral("plorvanek");
    QString address = QStringLiteral("127.0.0.1"), logDir, cert, key;
    QString passwordArg, passwordFile, configFile;
    bool passwordGiven = false;
    int port = 8090;
    bool demo = false;
    QStringList pos;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--demo"))
            demo = true;
        else if (a == QLatin1String("--user") && i + 1 < args.size())
            user = args[++i];
        else if (a == QLatin1String("--password") && i + 1 < args.size()) {
            passwordArg = args[++i];
            passwordGiven = true;
        } else if (a == QLatin1String("--password-file") && i + 1 < args.size())
            passwordFile = args[++i];
        else if (a == QLatin1String("--config") && i + 1 < args.size())
            configFile = args[++i];
        else if (a == QLatin1String("--port") && i + 1 < args.size())
            port = args[++i].toInt();
        else if (a == QLatin1String("--address") && i + 1 < args.size())
            address = args[++i];
        else if (a == QLatin1String("--log") && i + 1 < args.size())
            logDir = args[++i];
        else if (a == QLatin1String("--cert") && i + 1 < args.size())
            cert = args[++i];
        else if (a == QLatin1String("--key") && i + 1 < args.size())
            key = args[++i];
        else
            pos << a;
    }
    if (pos.size() < 2)
        return usage();
    const QString fromEnvironment = qEnvironmentVariable("KVP_CENTRAL_PASSWORD");
    if (passwordGiven) {
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("Внимание: пароль в командной строке виден всем пользователям компьютера (ps). "
                                    "Задайте его в файле (--password-file ФАЙЛ) или в переменной KVP_CENTRAL_PASSWORD.")
                         .toUtf8()
                         .constData());
        password = passwordArg;
    } else if (!passwordFile.isEmpty()) {
        QFile f(passwordFile);
        if (!f.open(QIODevice::ReadOnly)) {
            say(QStringLiteral("Не удалось прочитать файл пароля ") + passwordFile);
            return 2;
        }
        password = QString::fromUtf8(f.readLine()).trimmed();
    } else if (!fromEnvironment.isEmpty()) {
        password = fromEnvironment;
    } else if (!configFile.isEmpty()) {
        QString fromConfig;
        if (!settingFromFile(configFile, QStringLiteral("KVP_CENTRAL_PASSWORD"), fromConfig)) {
            say(QStringLiteral("Не удалось прочитать файл настроек ") + configFile);
            return 2;
        }
        if (!fromConfig.isEmpty())
            password = fromConfig;
    }
    try {
        if (pos[0] == QLatin1String("create") && pos.size() == 2) {
            CentralServer::createDatabase(pos[1], user, password, demo);
            say(QStringLiteral("База данных сервера создана: ") + pos[1]);
            return 0;
        }
        if (pos[0] == QLatin1String("publish") && (pos.size() == 3 || pos.size() == 4)) {
            QFile f(pos[2]);
            if (!f.open(QIODevice::ReadOnly)) {
                say(QStringLiteral("Не удалось прочитать ") + pos[2]);
                return 1;
            }
            const QByteArray image = f.readAll();
            f.close();
            // the version is the program's own answer, so what is offered as 1.2 is a 1.2
            QString why;
            const int version = kvp::base::ask_program_version(QFileInfo(pos[2]).absoluteFilePath(), 10000, &why);
            if (version == 0) {
                say(QStringLiteral("Версия программы ") + pos[2] + QStringLiteral(" не определена: ") + why);
                return 1;
            }
            if (pos.size() == 4 && kvp::base::parse_program_version(pos[3]) != version) {
                say(QStringLiteral("Программа ") + pos[2] + QStringLiteral(" сообщает версию ") +
                    kvp::base::program_version_string(version) + QStringLiteral(", а не ") + pos[3]);
                return 1;
            }
            Database db;
            db.attach(pos[1], user, password);
            const auto r = kvp::exchange::ProgramPublisher::publish(db, image, version, QDate::currentDate());
            say(r.message);
            return r.ok ? 0 : 1;
        }
        if (pos[0] == QLatin1String("script") && pos.size() == 3) {
            QFile f(pos[2]);
            if (!f.open(QIODevice::ReadOnly)) {
                say(QStringLiteral("Не удалось прочитать ") + pos[2]);
                return 1;
            }
            Database db;
            db.attach(pos[1], user, password);
            CentralServer(pos[1], user, password, QDir::tempPath()); // brings an older server database up to date
            const auto r = kvp::exchange::ReceivedScripts::queue(db, QFileInfo(pos[2]).fileName(), f.readAll());
            say(r.message);
            return r.ok ? 0 : 1;
        }
        if (pos[0] == QLatin1String("sitekey") && pos.size() == 3) {
            Database db;
            db.attach(pos[1], user, password);
            CentralServer(pos[1], user, password, QDir::tempPath()); // brings an older server database up to date
            say(QStringLiteral("sitekey=") + CentralServer::issueSiteKey(db, pos[2]));
            return 0;
        }
        if (pos[0] == QLatin1String("serve") && pos.size() == 2) {
            if (cert.isEmpty() != key.isEmpty()) {
                say(QStringLiteral("Для HTTPS нужны оба параметра: --cert и --key"));
                return 2;
            }
            if (logDir.isEmpty())
                logDir = QDir::current().filePath(QStringLiteral("central_log"));
            QDir().mkpath(logDir);
            CentralServer server(pos[1], user, password, logDir);
            if (!cert.isEmpty())
                server.setTls(cert, key);
            server.trace = [](const QString& line) { say(line); };
            g_server = &server;
            std::signal(SIGINT, [](int) {
                if (g_server)
                    g_server->interrupt();
            });
            std::signal(SIGTERM, [](int) {
                if (g_server)
                    g_server->interrupt();
            });
            if (!server.start(address.toStdString(), port)) {
                say(QStringLiteral("Не удалось занять порт ") + QString::number(port));
                return 1;
            }
            const QString scheme = cert.isEmpty() ? QStringLiteral("http://") : QStringLiteral("https://");
            say(QStringLiteral("kvp-central слушает ") + scheme + address + QLatin1Char(':') + QString::number(server.port()) +
                QStringLiteral(" (в fr.ini рабочего места: serv=") + scheme + address + QLatin1Char(':') +
                QString::number(server.port()) + QLatin1Char(')'));
            server.wait();
            g_server = nullptr;
            return 0;
        }
    } catch (const DbError& e) {
        say(e.message());
        return 1;
    }
    return usage();
}
