// kvp-db: creates workstation databases from the bundled schema and runs schema scripts.
//   kvp-db create PATH [--demo] [--user U] [--password P]   (--demo: demo data and a sample day of payments)
//   kvp-db apply DATABASE SCRIPT [--user U] [--password P]
//   kvp-db maintain DATABASE [--minutes N] [--user U] [--password P]   (index statistics of the growing tables)
//   kvp-db check DATABASE [--workdir DIR] [--date DD.MM.YYYY] [--shift N] [--payment UID] [--user U] [--password P]
//     (the money of a day or shift against its invariants, read-only: exit 0 all held, 1 findings or the
//     database not readable, 2 bad arguments; --payment prints one payment's history instead)
#include "base/fr_ini.h"
#include "base/working_state.h"
#include "check/payment_history.h"
#include "check/site_check.h"
#include "db/database.h"
#include "db/index_statistics.h"
#include "db/schema_installer.h"
#include "db/script_runner.h"
#include "tools/tool_usage.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>
#include <cstdio>

using namespace kvp::db;

namespace {
const char* const kUsage = "Использование:\n"
                           "  kvp-db create ПУТЬ [--demo] [--user ИМЯ] [--password ПАРОЛЬ]\n"
                           "  kvp-db apply БАЗА СЦЕНАРИЙ [--user ИМЯ] [--password ПАРОЛЬ]\n"
                           "  kvp-db maintain БАЗА [--minutes N] [--user ИМЯ] [--password ПАРОЛЬ]\n"
                           "  kvp-db check БАЗА [--workdir ПАПКА] [--date ДД.ММ.ГГГГ] [--shift N] [--payment UID]\n"
                           "               [--user ИМЯ] [--password ПАРОЛЬ]\n";
int usage() { return kvp::tools::print_usage(kUsage, false); }
void fail(const QString& text) { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); }

// kvp-db check: the options after the database; 2 for bad arguments, 1 when the database cannot be read or
// something does not hold, 0 when everything held.
int check(const QString& database, const QStringList& args, QString user, QString password, bool userGiven)
{
    kvp::check::CheckScope scope;
    QString payment;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool value = i + 1 < args.size();
        if (a == QLatin1String("--workdir") && value) {
            scope.workFolder = args[++i];
        } else if (a == QLatin1String("--date") && value) {
            scope.date = QDate::fromString(args[++i], QStringLiteral("dd.MM.yyyy"));
            if (!scope.date.isValid()) {
                fail(QStringLiteral("Неверная дата \"%1\": укажите ее как ДД.ММ.ГГГГ.").arg(args[i]));
                return 2;
            }
        } else if (a == QLatin1String("--shift") && value) {
            scope.shift = args[++i].trimmed();
            bool ok = false;
            if (scope.shift.toLongLong(&ok) <= 0 || !ok) {
                fail(QStringLiteral("Неверный номер смены \"%1\".").arg(args[i]));
                return 2;
            }
        } else if (a == QLatin1String("--payment") && value) {
            payment = args[++i].trimmed();
            if (payment.isEmpty()) {
                fail(QStringLiteral("Не указан номер платежа."));
                return 2;
            }
        } else {
            return usage();
        }
    }
    if (!scope.workFolder.isEmpty()) {
        if (!QDir(scope.workFolder).exists()) {
            fail(QStringLiteral("Рабочей папки %1 нет.").arg(scope.workFolder));
            return 2;
        }
        // the desk's fr.ini: its central server and, unless given, its database user
        kvp::base::WorkingState ws;
        kvp::base::FrIni::read(QDir(scope.workFolder).filePath(QStringLiteral("fr.ini")), ws);
        scope.central = !ws.central_mode.isEmpty();
        if (!userGiven && !ws.dbuser.isEmpty()) {
            user = ws.dbuser;
            password = ws.dbpass;
        }
    }
    Database db;
    db.setStatementBound(std::chrono::milliseconds(0)); // a busy day is read whole
    try {
        db.attach(database, user, password);
    } catch (const DbError& e) {
        fail(QStringLiteral("Не удалось открыть базу данных %1: %2").arg(database, e.userText().simplified()));
        return 1;
    }
    try {
        if (!payment.isEmpty()) {
            const QList<kvp::check::HistoryEvent> events = kvp::check::PaymentHistory(db).events(payment);
            std::printf("%s\n", QStringLiteral("История платежа %1").arg(payment).toUtf8().constData());
            std::printf("%s\n", kvp::check::PaymentHistory::text(payment, events).toUtf8().constData());
            return events.isEmpty() ? 1 : 0;
        }
        const kvp::check::CheckReport report = kvp::check::SiteCheck(db).run(scope);
        std::printf("%s\n", report.text().toUtf8().constData());
        return report.held() ? 0 : 1;
    } catch (const DbError& e) {
        fail(QStringLiteral("Ошибка чтения базы данных: ") + e.message());
        return 1;
    }
}
} // namespace

int main(int argc, char** argv)
{
    if (kvp::tools::wants_help(argc, argv))
        return kvp::tools::print_usage(kUsage, true);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString user = QStringLiteral("SYSDBA");
    QString password = QStringLiteral("plorvanek");
    bool demo = false;
    bool userGiven = false;
    int minutes = 0;
    QStringList pos;
    if (args.size() >= 2 && args[0] == QLatin1String("check")) {
        // the check's own options; --user and --password as everywhere
        QStringList rest;
        for (int i = 2; i < args.size(); ++i) {
            if ((args[i] == QLatin1String("--user") || args[i] == QLatin1String("--password")) && i + 1 < args.size()) {
                (args[i] == QLatin1String("--user") ? user : password) = args[i + 1];
                userGiven = true;
                ++i;
            } else {
                rest << args[i];
            }
        }
        return check(args[1], rest, user, password, userGiven);
    }
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--demo"))
            demo = true;
        else if (args[i] == QLatin1String("--user") && i + 1 < args.size())
            user = args[++i];
        else if (args[i] == QLatin1String("--password") && i + 1 < args.size())
            password = args[++i];
        else if (args[i] == QLatin1String("--minutes") && i + 1 < args.size()) {
            bool ok = false;
            minutes = args[++i].toInt(&ok);
            if (!ok || minutes < 0)
                return usage();
        }
        else
            pos << args[i];
    }
    if (pos.isEmpty())
        return usage();
    try {
        if (pos[0] == QLatin1String("create") && pos.size() == 2) {
            SchemaInstaller::create(pos[1], user, password, demo, QString(), demo);
            std::printf("%s\n", QStringLiteral("База данных создана: %1").arg(pos[1]).toUtf8().constData());
            return 0;
        }
        if (pos[0] == QLatin1String("apply") && pos.size() == 3) {
            QFile f(pos[2]);
            if (!f.open(QIODevice::ReadOnly)) {
                fail(QStringLiteral("Не удалось открыть сценарий ") + pos[2]);
                return 1;
            }
            Database db;
            // a maintenance script may run long statements (indexes over a year of payments): none is cut
            db.setStatementBound(std::chrono::milliseconds(0));
            db.attach(pos[1], user, password);
            const ScriptResult r = ScriptRunner(db).run(QString::fromUtf8(f.readAll()));
            if (!r.ok) {
                fail(QStringLiteral("Ошибка выполнения сценария: %1\nОператор:\n%2").arg(r.error, r.failedStatement));
                return 1;
            }
            std::printf("%s\n", QStringLiteral("Выполнено операторов: %1").arg(r.executed).toUtf8().constData());
            return 0;
        }
        if (pos[0] == QLatin1String("maintain") && pos.size() == 2) {
            Database db;
            db.setStatementBound(std::chrono::milliseconds(0)); // bounded by its own time limit
            db.attach(pos[1], user, password);
            const IndexStatisticsRun r = recompute_index_statistics(db, growing_tables(), std::chrono::minutes(minutes));
            for (const QString& f : r.failed)
                fail(QStringLiteral("Ошибка пересчета статистики: ") + f);
            std::printf("%s\n", QStringLiteral("Пересчитана статистика индексов: %1 из %2 за %3 с%4")
                                    .arg(r.recomputed).arg(r.total).arg(r.ms / 1000.0, 0, 'f', 1)
                                    .arg(r.bounded ? QStringLiteral(" (остальные при следующем запуске)") : QString())
                                    .toUtf8().constData());
            return r.failed.isEmpty() ? 0 : 1;
        }
    } catch (const DbError& e) {
        fail(e.message());
        return 1;
    }
    return usage();
}
