#pragma once
#include <QString>
#include <stdexcept>
#include "export/namespaces.h"

namespace kvp::exporting {

// A failure of the registry export or mailing with the Russian text the user is shown.
class ExportError : public std::runtime_error {
public:
    explicit ExportError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

} // namespace kvp::exporting
