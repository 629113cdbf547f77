/*
 * Finds the workstation's folder from the command line, then the environment, then the
 * executable's folder, and builds the paths of files inside it. It also reads the database
 * connection line from the "database" file.
 */
#include "base/work_folder.h"
#include "util/codepage.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "base/namespaces.h"

namespace kvp::base {

// The path is made absolute against the current directory and cleaned, so "." or "a/../b" become
// one canonical folder that file() joins names to.
WorkFolder::WorkFolder(QString path) : path_(QDir::cleanPath(QFileInfo(path).absoluteFilePath())) {}

WorkFolder WorkFolder::fromArguments(const QStringList& arguments, const QString& executableFolder)
{
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The first matching option wins; a "--workdir" with nothing after it has no value and is
        // passed over.
        if (a == QLatin1String("--workdir") && i + 1 < arguments.size())
            return WorkFolder(arguments[i + 1]);
        if (a.startsWith(QLatin1String("--workdir=")))
            return WorkFolder(a.mid(10));
    }
    const QString home = qEnvironmentVariable("KVP_HOME");
    if (!home.isEmpty())
        return WorkFolder(home);
    return WorkFolder(executableFolder);
}

QString WorkFolder::databaseConnection(QString* error) const
{
    QFile f(databaseFile());
    // `error` is written without a null check, so every caller must pass a valid pointer.
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не найден файл подключения к базе данных ") + databaseFile();
        return QString();
    }
    // read like fr.ini: code page 1251, or UTF-8 when the line is valid UTF-8 and not plain ASCII
    const QString text = cp1251::decode_settings(f.readLine()).trimmed();
    if (text.isEmpty())
        *error = QStringLiteral("В файле ") + databaseFile() + QStringLiteral(" нет строки подключения к базе данных");
    return text;
}

QString WorkFolder::file(const QString& name) const { return QDir(path_).filePath(name); }

} // namespace kvp::base
