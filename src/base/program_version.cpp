/*
 * Encodes versions as major * 65536 + minor, so "1.2" becomes 65538 and formats back to "1.2".
 * ask_program_version runs another executable with --version and parses its output the same way.
 * check_program_image and program_sha256 vet and fingerprint a received image.
 * program_version_text adds the version of the newest schema script from UPD_SQL.
 */
#include "base/program_version.h"
#include "kvp_version.h"
#include "db/database.h"
#include "db/query.h"
#include <QCryptographicHash>
#include <QProcess>
#include <QRegularExpression>
#include "base/namespaces.h"

namespace kvp::base {

int program_version() { return KVP_VERSION_MAJOR * 65536 + KVP_VERSION_MINOR; }

QString program_version_number() { return QStringLiteral("%1.%2").arg(KVP_VERSION_MAJOR).arg(KVP_VERSION_MINOR); }

int parse_program_version(const QString& text)
{
    // One to four digits on each side; "0.0" parses to 0, the same result as a failure.
    static const QRegularExpression re(QStringLiteral("^(\\d{1,4})\\.(\\d{1,4})$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch() || m.captured(2).toInt() > 65535)
        return 0;
    return m.captured(1).toInt() * 65536 + m.captured(2).toInt();
}

QString program_version_string(int version) { return QStringLiteral("%1.%2").arg(version / 65536).arg(version % 65536); }

int ask_program_version(const QString& file, int timeoutMs, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return 0;
    };
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(file, {QStringLiteral("--version")});
    // Start and finish each get the full timeout, so a slow program may take up to twice
    // timeoutMs.
    if (!p.waitForStarted(timeoutMs))
        return fail(QStringLiteral("программа не запускается (") + p.errorString() + QLatin1Char(')'));
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Waits up to two more seconds for the killed program to end; the message shows whole
        // seconds, so 1500 ms reads as 1.
        p.waitForFinished(2000);
        return fail(QStringLiteral("программа не ответила на --version за %1 с").arg(timeoutMs / 1000));
    }
    // Standard error feeds only the failure messages, cut to 300 characters.
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed().left(300);
    if (p.exitStatus() != QProcess::NormalExit)
        return fail(QStringLiteral("программа завершилась аварийно") + (err.isEmpty() ? QString() : QStringLiteral(": ") + err));
    if (p.exitCode() != 0)
        return fail(QStringLiteral("программа не запускается, код завершения %1").arg(p.exitCode()) +
                    (err.isEmpty() ? QString() : QStringLiteral(": ") + err));
    // The whole trimmed output must be the version: "1.2\n" passes, while "kvp 1.2" gives 0.
    const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    const int v = parse_program_version(out);
    if (v == 0)
        return fail(QStringLiteral("программа не сообщила свою версию (") + out.left(100) + QLatin1Char(')'));
    return v;
}

QString check_program_image(const QByteArray& image)
{
    // An image of exactly 1,000,000 bytes is still refused.
    if (image.size() <= 1000000)
        return QStringLiteral("файл слишком мал для программы (%1 байт), видимо передан не целиком").arg(image.size());
    if (!image.startsWith(QByteArray("\x7f" "ELF", 4)))
        return QStringLiteral("файл не является исполняемой программой");
    return QString();
}

QString program_sha256(const QByteArray& image)
{
    return QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex().toUpper());
}

QString program_version_text(Database* db)
{
    QString schema;
    // A missing or detached database, or any DbError from the query, leaves the schema part empty.
    if (db && db->attached()) {
        try {
            // res=-1 picks scripts that ran without error; the highest v1, then v2, is shown, so
            // the result reads like "1.2 БД 3.4".
            Query q(db->main(), QStringLiteral("select first 1 s.v1||'.'||s.v2 from upd_sql s where res=-1 "
                                               "order by v1 desc, v2 desc"));
            q.open();
            if (!q.eof())
                schema = q.text(0);
        } catch (const DbError&) {
        }
    }
    return program_version_number() + QStringLiteral(" БД ") + schema;
}

} // namespace kvp::base
