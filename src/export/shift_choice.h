#pragma once
#include "util/money.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>
#include "export/namespaces.h"

namespace kvp::db {
class Database;
}


namespace kvp::exporting {

// The choice of shifts before an export run: every shift that holds unexported payments of the run
// date for exportable services, in order of opening, each with its total; ticks, the "1-я инкассация"
// rule and the result. The window only shows the lines and the total label.
class ShiftChoice {
public:
    struct Line {
        QString shift;      // SMENA_NOM
        QString cashier;    // OPER_NOM
        QString cashierName;
        QString opened, closed; // "HH:MM:SS"; closed is "23:59:59" for an open shift
        Money total;
        bool ticked = false;
        // " " + name padded to 15 + opened + " - " + closed + " №" + shift padded to 6 + total padded
        // on the left to 15.
        QString text() const;
    };

    void load(Database& db, const QDate& date);
    const std::vector<Line>& lines() const { return lines_; }

    void setTicked(size_t index, bool ticked) { lines_.at(index).ticked = ticked; }
    // "Выбрать все".
    void tickAll();
    // "1-я инкассация": exactly the first line of each cashier.
    void tickFirstCollection();
    // "Общая сумма реестров: " + the total of the ticked lines.
    QString totalLabel() const;
    // "Продолжить": the ticked shift numbers; nothing (cancel) when none is ticked.
    std::optional<QStringList> result() const;

private:
    std::vector<Line> lines_;
};

} // namespace kvp::exporting
