/*
 * Builds one log line from a caught exception: the runtime class name, demangled and cut to its
 * last part, then the database error's own message or else what().
 */
#include "import/error_line.h"
#include "db/db_error.h"
#include <cxxabi.h>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include "import/namespaces.h"

namespace kvp::import {

QString error_class_name(const std::exception& e)
{
    const char* mangled = typeid(e).name();
    int status = 0;
    // __cxa_demangle allocates with malloc, so the buffer goes to std::free; on failure status is
    // non-zero and the mangled name is kept.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString text = QString::fromUtf8(status == 0 && name ? name.get() : mangled);
    // the log names the class as the program knows it, without the library's namespace
    const qsizetype colon = text.lastIndexOf(QLatin1String("::"));
    // E.g. "kvp::db::DbError" gives "DbError"; a name without "::" is returned whole.
    return colon >= 0 ? text.mid(colon + 2) : text;
}

QString error_line(const std::exception& e)
{
    const auto* db = dynamic_cast<const DbError*>(&e);
    const QString message = db ? db->message() : QString::fromUtf8(e.what());
    return QStringLiteral("Ошибка ") + error_class_name(e) + QStringLiteral(" : ") + message;
}

} // namespace kvp::import
