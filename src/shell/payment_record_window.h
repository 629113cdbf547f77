#pragma once
#include "shell/payment_record.h"
#include <QDialog>
#include "shell/namespaces.h"

namespace kvp::shell {

// The payment record window, read-only: the stored payment with its commission, receipt text and
// budget details. Esc closes.
class PaymentRecordWindow : public QDialog {
    Q_OBJECT
public:
    PaymentRecordWindow(const PaymentRecord& r, QWidget* parent = nullptr);
};

} // namespace kvp::shell
