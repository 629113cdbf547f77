// A desk that dies the hard way right after the first commit of a received script: the database file and
// a log folder are its arguments.
#include "db/database.h"
#include "exchange/received_scripts.h"
#include "util/log.h"
#include <QCoreApplication>
#include <csignal>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    kvp::db::Database db;
    db.attach(QString::fromLocal8Bit(argv[1]), QStringLiteral("SYSDBA"), QStringLiteral("masterkey"));
    kvp::util::Log log(QString::fromLocal8Bit(argv[2]));
    kvp::exchange::ReceivedScripts scripts(db, log);
    scripts.afterCommit = [](const QString&) { std::raise(SIGKILL); };
    scripts.runAtLogin();
    return 0;
}
