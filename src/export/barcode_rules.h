#pragma once
#include <QString>
#include <optional>
#include <vector>
#include "export/namespaces.h"

namespace kvp::db {
class DbUtils;
}


namespace kvp::exporting {

// Export rules by barcode number of one service (RS_BARCODE), for the rules windows.
class BarcodeRules {
public:
    struct Rule {
        QString id, number, formatName;
        int formatId = 0;
    };
    struct Format {
        int id = 0;
        QString name;
    };

    explicit BarcodeRules(DbUtils& db) : db_(db) {}

    // The service's rules ordered by number.
    std::vector<Rule> rules(const QString& service);
    // Every format ordered by RS_NM, for the list "Правило экспорта".
    std::vector<Format> formats();
    // "OK": stores the rule (update or insert matching the service and number), journalled; a changed
    // number therefore stores a new rule. Returns the error text, empty on success; nothing happens
    // without a chosen format.
    QString store(const QString& service, const QString& number, std::optional<int> formatId);
    // "Удалить" after the Yes: deletes the rule by its ID; the error text, empty on success.
    QString remove(const QString& id);

private:
    DbUtils& db_;
};

} // namespace kvp::exporting
