#pragma once
#include <QString>
#include <QVariant>
#include <functional>
#include "widgets/namespaces.h"

namespace kvp::db {
class Transaction;
}

namespace kvp::widgets {

// Who may change reference data from a list or a picker: the administrator (role "0") only. The
// application names the source of the role once; until it does, nobody may.
class ChangeRights {
public:
    static constexpr const char* kAdminOnly = "Изменять справочники может только администратор.";
    static void setAdministrator(std::function<bool()> source);
    static bool administrator();
};

// The rows that still name a reference row, as "адреса (2), лицевые счета (1)"; empty when none. Known
// for clients (IDNTF), addresses (ADR), accounts (LS) and the export and import rules (RS, RSI). Throws
// DbError.
QString reference_use(Transaction& tr, const QString& table, const QVariant& key);

} // namespace kvp::widgets
