#pragma once
#include <QDate>
#include <QDialog>
#include <functional>
#include "export/namespaces.h"

class QDateEdit;
class QPushButton;

namespace kvp::exporting {

// The registry export window "Выгрузка реестров." (Form41): the payment date and the buttons of the
// registry export, the mailing and the accounting export. Each button calls its hook with the date;
// the date is set to the day before `today()` every time the window is activated.
class Form41 : public QDialog {
    Q_OBJECT
public:
    Form41(std::function<QDate()> today, bool showPko, QWidget* parent = nullptr);

    QDate date() const;
    QDateEdit* dateEdit() const { return date_; }

    std::function<void(const QDate&)> exportRegistries; // "Выгрузить реестры"
    std::function<void()> sendRegistries;               // "Отправить реестры"
    std::function<void(const QDate&)> exportPko;        // "Выгрузить ПКО"
    std::function<void(const QDate&)> exportOrders;     // "Выгрузить платежки"
    std::function<void()> showOrderRuns;                // "Рейсы выгрузки п/п"
    std::function<void()> showRegistryRuns;             // "Рейсы выгрузки реестров"

protected:
    bool event(QEvent* e) override;

private:
    QPushButton* button(const char* name, const QString& caption, const std::function<void()>& action);

    std::function<QDate()> today_;
    QDateEdit* date_;
};

} // namespace kvp::exporting
