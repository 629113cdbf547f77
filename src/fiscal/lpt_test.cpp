/*
 * Reads the whole file, turns its line ends into CR LF and sends the result to the port in one
 * write.
 */
#include "fiscal/lpt_test.h"
#include <QByteArrayList>
#include <QFile>
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

bool lpt_test(const QString& lptport, const QString& file, QString* error)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Не удалось открыть файл ") + file + QStringLiteral(": ") + in.errorString();
        return false;
    }
    const QByteArray bytes = in.readAll();
    QByteArrayList lines = bytes.split('\n');
    // Without this, a file that ends in a newline would send an extra empty CR LF line.
    if (!lines.isEmpty() && lines.last().isEmpty()) // the file's own last line end
        lines.removeLast();
    QByteArray out;
    for (QByteArray l : lines) {
        // Dropping a trailing CR keeps CRLF files from becoming CR CR LF.
        if (l.endsWith('\r'))
            l.chop(1);
        out += l + "\r\n";
    }
    QFile port(lptport);
    // A short write counts as a failure, just like a failed open.
    if (!port.open(QIODevice::WriteOnly | QIODevice::Truncate) || port.write(out) != out.size()) {
        if (error)
            *error = QStringLiteral("Ошибка записи в ") + lptport + QStringLiteral(": ") + port.errorString();
        return false;
    }
    return true;
}

} // namespace kvp::fiscal
