// kvp-db: creates workstation databases from the bundled schema and runs schema scripts.
//   kvp-db create PATH [--demo] [--user U] [--password P]   (--demo: demo data and a sample day of payments)
//   kvp-db apply DATABASE SCRIPT [--user U] [--password P]
//   kvp-db maintain DATABASE [--minutes N] [--user U] [--password P]   (index statistics of the growing tables)
#include "db/database.h"
#include "db/index_statistics.h"
#include "db/schema_installer.h"
#include "db/script_runner.h"
#include "tools/tool_usage.h"
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <cstdio>

using namespace kvp::db;

namespace {
const char* const kUsage = "Использование:\n"
                           "  kvp-db create ПУТЬ [--demo] [--user ИМЯ] [--password ПАРОЛЬ]\n"
                           "  kvp-db apply БАЗА СЦЕНАРИЙ [--user ИМЯ] [--password ПАРОЛЬ]\n"
                           "  kvp-db maintain БАЗА [--minutes N] [--user ИМЯ] [--password ПАРОЛЬ]\n";
int usage() { return kvp::tools::print_usage(kUsage, false); }
void fail(const QString& text) { std::fprintf(stderr, "%s\n", text.toUtf8().constData()); }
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
    int minutes = 0;
    QStringList pos;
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
