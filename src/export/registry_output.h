#pragma once
#include "export/format_language.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>
#include "export/namespaces.h"

namespace kvp::exporting {

// One registry file being written. It is written under a temporary name in the directory of its final
// name (a copy of the existing file when that exists, so appending keeps what the file held); only
// publish() gives it the final name, in one rename. Destroying an unpublished output removes the
// temporary file, so a failed group leaves the final file as it was.
class RegistryOutput {
public:
    // `fields` is the field list split at every comma: DBF field names, or per-item labels in text files.
    // `types` (DBF only) is the type list split as a list. Throws ExportError.
    static std::unique_ptr<RegistryOutput> open(const FormatCode& code, const QString& finalPath,
                                                const QString& tempPath, const QStringList& fields,
                                                const QStringList& types);
    virtual ~RegistryOutput();

    // Text files: one line ended by CR LF (the header).
    virtual void writeLine(const QString&) {}
    // One record: text files write the i-th label (when there is one) before the i-th value and the
    // separator between values; DBF tables append a record and assign the i-th value to the field
    // named by the i-th entry of the field list.
    virtual void writeRecord(const QStringList& values) = 0;
    // Text files: the footer as it stands, without a line end of its own.
    virtual void writeText(const QString&) {}
    // Flushes and closes the temporary file.
    virtual void close() = 0;

    // Syncs the closed temporary file to the disk (before its booking); throws ExportError.
    void sync();
    // Renames the closed temporary file to the final name, replacing what was there. Called once the
    // file is booked: when the rename fails, the temporary file stays (the next run renames it).
    void publish();
    // The file is booked: from here on it is never removed, even when it is not published (the next
    // run's recovery renames it).
    void keep() { published_ = true; }
    QString finalPath() const { return finalPath_; }
    QString tempPath() const { return tempPath_; }

protected:
    RegistryOutput(QString finalPath, QString tempPath);
    QString finalPath_;
    QString tempPath_;
    bool published_ = false;
};

// Renames `from` to `to`, replacing `to`; throws ExportError.
void replace_file(const QString& from, const QString& to);

} // namespace kvp::exporting
