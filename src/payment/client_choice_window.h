#pragma once
#include <QDialog>
#include <QStringList>
#include "payment/namespaces.h"

class QListWidget;

namespace kvp::payment {

// The client choice window `clntsel` "Выберите клиента": a plain modal list of "name, address" rows; Enter
// or a double click closes it with the highlighted row.
class Clntsel : public QDialog {
    Q_OBJECT
public:
    explicit Clntsel(const QStringList& rows, QWidget* parent = nullptr);
    QListWidget* list() const { return list_; }
    // The highlighted row, -1 when none.
    int chosen() const;

    // Shows the window modally; the highlighted row, or -1 when it was closed without one.
    static int choose(const QStringList& rows, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QListWidget* list_;
};

} // namespace kvp::payment
