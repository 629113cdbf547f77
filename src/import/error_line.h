#pragma once
#include <QString>
#include <exception>
#include "import/namespaces.h"

namespace kvp::import {

// The class name of an exception as the log names it ("DbError").
QString error_class_name(const std::exception& e);
// "Ошибка " + class name + " : " + message: how the import and the lookups log a failed statement.
QString error_line(const std::exception& e);

} // namespace kvp::import
