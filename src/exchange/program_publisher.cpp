#include "exchange/program_publisher.h"
#include "base/program_version.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/query.h"
#include <QFile>
#include "exchange/namespaces.h"

namespace kvp::exchange {

ProgramPublisher::Result ProgramPublisher::publish(Database& db, const QByteArray& image, int version, const QDate& today)
{
    const QString bad = check_program_image(image);
    if (!bad.isEmpty())
        return {false, QStringLiteral("Обновление не удалось: ") + bad + QLatin1Char('.')};
    Transaction& tr = db.main();
    try {
        Query q(tr, QStringLiteral("INSERT INTO UPD_PRG (DAT,VRS,EXE,PRIM,SHA256) VALUES (:DAT,:VRS,:EXE,:PRIM,:SHA256);"));
        q.setParam(QStringLiteral("DAT"), today);
        q.setParam(QStringLiteral("VRS"), version);
        q.setParamBytes(QStringLiteral("EXE"), image);
        q.setParam(QStringLiteral("PRIM"), today.toString(QStringLiteral("dd.MM.yyyy")));
        q.setParam(QStringLiteral("SHA256"), program_sha256(image));
        q.execute();
        tr.commit();
    } catch (const DbError& e) {
        tr.rollback();
        if (e.message().contains(QLatin1String("UNIQUE")) || e.message().contains(QLatin1String("UNQ1_UPD_PRG")))
            return {false, QStringLiteral("Обновление не удалось, видимо такая версия уже есть в базе.")};
        return {false, QStringLiteral("Обновление не удалось: ") + e.userText()};
    }
    return {true, QStringLiteral("Версия ") + program_version_string(version) +
                      QStringLiteral(" сохранена в базе, рабочие места получат ее при следующем запуске.")};
}

QByteArray ProgramPublisher::runningImage()
{
    QFile f(QStringLiteral("/proc/self/exe"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace kvp::exchange
