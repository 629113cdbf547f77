#pragma once
#include <QString>
#include "reports/namespaces.h"

namespace kvp::reports {

// A name in `folder` (created when missing) that no file has yet: `base` + `suffix`, else
// `base` + "_1" + `suffix`, "_2" ... Empty when the folder cannot be made.
QString free_file_name(const QString& folder, const QString& base, const QString& suffix);

} // namespace kvp::reports

namespace kvp::reports {

// The first name in `folder` (created when missing) that no file has yet: `prefix` + n + `tail` for n
// counting from 1. Empty when the folder cannot be made.
QString numbered_file_name(const QString& folder, const QString& prefix, const QString& tail);

} // namespace kvp::reports

namespace kvp::reports {

// A file written whole under the temporary name `partial` takes its final name `path` (an older file of
// that name is replaced). False, with "Не удалось записать файл <path>" in `error`, when the temporary is
// missing or empty or cannot be renamed; the temporary is removed then.
bool put_in_place(const QString& partial, const QString& path, QString* error);

} // namespace kvp::reports
