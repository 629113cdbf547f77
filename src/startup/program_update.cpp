/*
 * Decides at start whether a newer executable is available and carries each candidate along one
 * path: write the .upd file, check it, install it, start it. check() reads the file back from
 * disk, so the installed file is the one that was checked. A failed check goes to refuse(), which
 * deletes the .upd file and, for a failure that would repeat, appends the candidate's key to
 * refusedFile so that refusedBefore() skips it on later starts. Any failure leaves the old
 * executable in place and run() returns false.
 */
#include "startup/program_update.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include "startup/namespaces.h"

namespace kvp::startup {

namespace {

// Makes a rename in `folder` durable: the folder's entry is on disk once this returns.
void sync_folder(const QString& folder)
{
    // O_DIRECTORY opens the folder itself, and fsync on it flushes the entries written by rename.
    // A folder that cannot be opened is skipped without a message.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Reads errno, so it has to be called right after the failing call, before anything else may
// change it.
QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

ProgramUpdate::ProgramUpdate(WorkingState& ws, Database& db, Log& log, UserDialogs& dialogs)
    : ws_(ws), db_(db), log_(log), dialogs_(dialogs)
{
    startProgram = [](const QString& program, const QStringList& args) { return QProcess::startDetached(program, args); };
}

bool ProgramUpdate::run()
{
    if (executable.isEmpty())
        return false;
    if (ws_.central_mode.isEmpty())
        return fromDatabase();
    if (ws_.online)
        return fromDownload();
    return false;
}

bool ProgramUpdate::replaceable()
{
    const QString folder = QFileInfo(executable).absolutePath();
    // Write access to the folder is what counts, since the link, the .upd file and the rename all
    // create entries there.
    if (::access(QFile::encodeName(folder).constData(), W_OK) == 0)
        return true;
    log_.writelog(QStringLiteral("Нет прав на замену программы в папке ") + folder + QStringLiteral(": обновление пропущено"));
    return false;
}

bool ProgramUpdate::refusedBefore(const QString& key) const
{
    if (refusedFile.isEmpty())
        return false;
    QFile f(refusedFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // Each line is the key, a tab and the reason; only the first field is compared. A missing or
    // unreadable file counts as nothing refused.
    while (!f.atEnd())
        if (QString::fromUtf8(f.readLine()).section(QLatin1Char('\t'), 0, 0).trimmed() == key)
            return true;
    return false;
}

void ProgramUpdate::refuse(const Candidate& c, const QString& why, bool remember)
{
    QFile::remove(downloadFile());
    const QString text = QStringLiteral("Обновление программы до версии ") + program_version_string(c.version) +
                         QStringLiteral(" (") + c.origin + QStringLiteral(") не установлено: ") + why +
                         QStringLiteral(". Работа продолжается на прежней версии.");
    log_.writelog(text);
    // A candidate that is not remembered is only logged and is tried again at the next start. A
    // remembered one is also shown to the user, once, since later starts skip it.
    if (!remember)
        return;
    if (!refusedFile.isEmpty()) {
        QFile f(refusedFile);
        if (f.open(QIODevice::Append))
            f.write(c.key.toUtf8() + '\t' + why.toUtf8() + '\n');
    }
    dialogs_.message(text, QString(), UserDialogs::Icon::Warning);
}

bool ProgramUpdate::writeCandidate(const QByteArray& image)
{
    QSaveFile f(downloadFile());
    // QSaveFile writes to a temporary file and renames it at commit. The fsync before commit puts
    // the contents on disk before the file gets its .upd name.
    if (f.open(QIODevice::WriteOnly) && f.write(image) == image.size() && f.flush() && ::fsync(f.handle()) == 0 &&
        f.commit())
        return true;
    log_.writelog(QStringLiteral("Не удалось записать файл ") + downloadFile() + QStringLiteral(": ") + f.errorString());
    return false;
}

QString ProgramUpdate::check(const Candidate& c, bool* lasting)
{
    const QString upd = downloadFile();
    QByteArray image;
    {
        QFile f(upd);
        if (f.open(QIODevice::ReadOnly))
            image = f.readAll();
    }
    *lasting = false;
    QString why = check_program_image(image);
    // A failing image of 400,000 bytes counts as not lasting and is tried again; one of 2,000,000
    // bytes counts as lasting.
    if (!why.isEmpty()) {
        // too short: cut off on the way (a download) or stored so (the database); not a program: lasting
        *lasting = image.size() > 1000000;
        return why;
    }
    // A missing or mismatched hash leaves lasting false, so a download is fetched again at the
    // next start.
    if (c.sha256.isEmpty())
        return QStringLiteral("не указана контрольная сумма SHA-256");
    if (program_sha256(image) != c.sha256)
        return QStringLiteral("контрольная сумма SHA-256 не совпадает");
    *lasting = true;
    if (!QFile::setPermissions(upd, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther)) {
        *lasting = false;
        return QStringLiteral("не удалось сделать файл исполняемым");
    }
    // From here on every failure is lasting, and so is remembered by both callers, since the hash
    // is known to be non-empty at this point.
    const int v = ask_program_version(upd, versionTimeoutMs, &why);
    if (v == 0)
        return why;
    if (v != c.version)
        return QStringLiteral("программа сообщает версию ") + program_version_string(v) + QStringLiteral(", а не ") +
               program_version_string(c.version);
    if (v <= ws_.program_version)
        return QStringLiteral("версия ") + program_version_string(v) + QStringLiteral(" не новее работающей ") +
               program_version_string(ws_.program_version);
    return QString();
}

bool ProgramUpdate::install()
{
    const QByteArray exe = QFile::encodeName(executable), bak = QFile::encodeName(backupFile()),
                     upd = QFile::encodeName(downloadFile());
    QFile::remove(backupFile());
    // The old executable is kept as .bak first, by hard link where possible and by copy otherwise.
    // Without a backup nothing is replaced.
    if (::link(exe.constData(), bak.constData()) != 0 && !QFile::copy(executable, backupFile())) {
        log_.writelog(QStringLiteral("Не удалось сохранить ") + executable + QStringLiteral(" как ") + backupFile() +
                      QStringLiteral(": обновление не установлено"));
        QFile::remove(downloadFile());
        return false;
    }
    // The .upd file sits in the same folder, so rename() replaces the executable in one step: the
    // path names either the old file or the new one, never neither.
    if (std::rename(upd.constData(), exe.constData()) != 0) {
        log_.writelog(QStringLiteral("Не удалось заменить ") + executable + QStringLiteral(": ") + errno_text() +
                      QStringLiteral(", оставлена прежняя версия"));
        QFile::remove(downloadFile());
        return false;
    }
    sync_folder(QFileInfo(executable).absolutePath());
    return true;
}

bool ProgramUpdate::start()
{
    if (startProgram && startProgram(executable, arguments))
        return true;
    log_.writelog(QStringLiteral("Не удалось запустить ") + executable);
    return false;
}

bool ProgramUpdate::fromDatabase()
{
    Candidate c;
    QString uid, dat;
    QByteArray exe;
    try {
        // Only the row or rows with the highest VRS are read; when several share it, the first one
        // returned is used.
        Query q(db_.main(), QStringLiteral("SELECT UPD_UID,DAT,VRS,SHA256 FROM UPD_PRG WHERE VRS=(SELECT MAX (VRS) FROM UPD_PRG);"));
        q.open();
        if (q.eof()) {
            db_.main().commit();
            return false;
        }
        uid = q.text(0);
        dat = q.text(1);
        c.version = static_cast<int>(q.integer(2));
        c.sha256 = q.text(3).trimmed().toUpper();
        q.close();
        // A VRS that is not above the running version ends the check here, after a commit, without
        // reading the EXE blob.
        if (ws_.program_version >= c.version) {
            db_.main().commit();
            return false;
        }
        c.origin = QStringLiteral("UPD_UID ") + uid;
        // The key holds the row's UPD_UID and hash, so a row published under a new UID or with a
        // new hash is tried afresh.
        c.key = QStringLiteral("UPD_PRG ") + uid + QLatin1Char(' ') + c.sha256;
        if (refusedBefore(c.key) || !replaceable()) {
            db_.main().commit();
            return false;
        }
        log_.writelog(QStringLiteral("Обновляю программу"));
        Query e(db_.main(), QStringLiteral("SELECT EXE FROM UPD_PRG WHERE UPD_UID=:UPD_UID;"));
        e.setParam(QStringLiteral("UPD_UID"), uid);
        e.open();
        exe = e.eof() ? QByteArray() : e.bytes(0);
        e.close();
        db_.main().commit();
    } catch (const DbError& e) {
        db_.main().rollback();
        log_.writelog(QStringLiteral("Ошибка проверки обновления программы: ") + e.message());
        return false;
    }
    // a version published before hashes were kept: the written file is checked against what was read
    if (c.sha256.isEmpty())
        c.sha256 = program_sha256(exe);
    if (!writeCandidate(exe))
        return false;
    bool lasting = false;
    const QString why = check(c, &lasting);
    if (!why.isEmpty()) {
        // what the database holds does not change by itself
        refuse(c, why, true);
        return false;
    }
    if (!install())
        return false;
    dialogs_.message(QStringLiteral("Выполнено обновление от ") + dat + QStringLiteral(" идентификационный номер ") + uid);
    // The new program is started from the same path with the same arguments; run() returning true
    // tells the caller to end this process.
    return start();
}

bool ProgramUpdate::fromDownload()
{
    if (!download)
        return false;
    const QString upd = downloadFile();
    // nothing to take when the program cannot be replaced here
    if (!replaceable())
        return false;
    log_.writelog(QStringLiteral("Запрос обновления"));
    const ProgramOffer offer = download(upd);
    if (!offer.received)
        return false;
    Candidate c;
    c.version = offer.version;
    c.sha256 = offer.sha256.trimmed().toUpper();
    c.origin = QStringLiteral("сервер");
    // The key is the hash alone; with an empty hash the refusal list is not consulted and nothing
    // is remembered.
    c.key = QStringLiteral("get_prg ") + c.sha256;
    if (!c.sha256.isEmpty() && refusedBefore(c.key)) {
        QFile::remove(upd);
        return false;
    }
    bool lasting = false;
    const QString why = check(c, &lasting);
    if (!why.isEmpty()) {
        // a transfer cut short is tried again at the next start; a program that cannot run is not
        refuse(c, why, lasting && !c.sha256.isEmpty());
        return false;
    }
    log_.writelog(QStringLiteral("Есть обновление - ставим."));
    if (!install())
        return false;
    dialogs_.message(QStringLiteral("Выполнено обновление программы."));
    return start();
}

} // namespace kvp::startup
