#pragma once
#include "payment/payment_parameters.h"
#include <QDialog>
#include <QVariantMap>
#include <array>
#include <functional>
#include <optional>
#include "payment/namespaces.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace kvp::payment {

// The payment parameters window `payment` "Параметры платежа": the controls of the payment described
// by PaymentParameters. Every change the cashier makes goes to the logic, and the window then shows
// the logic's form again.
class PaymentWindow : public QDialog {
    Q_OBJECT
public:
    PaymentWindow(PaymentParameters& logic, UserDialogs& dialogs, QWidget* parent = nullptr);
    ~PaymentWindow() override;

    // Loads the window for an account row (or a new payment) and shows the result; false when the
    // database failed (the message has been shown).
    bool prepare(const PaymentOpening& opening);
    // prepare, then modal; QDialog::Accepted when a payment was stored and the window closed after it.
    int showFor(const PaymentOpening& opening);

    // The value picker behind "Найти" and the address buttons: a statement with :FLT and its other
    // parameters; the chosen row or nothing. Form37 by default; tests put their own choice here.
    std::function<std::optional<QStringList>(const QString& sql, const QVariantMap& params)> picker;

    PaymentParameters& logic() { return logic_; }
    // Copies the logic's form into the controls.
    void refresh();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QLineEdit* line(const QString& name, int maxLength = 0);
    void build();
    // the steps of build, in their order
    QGroupBox* payerBox();
    QGroupBox* serviceBox();
    QGroupBox* standardPanel();
    QGroupBox* taxPanel();
    QGroupBox* extrasBox();
    QGroupBox* amountBox();
    QHBoxLayout* buttonRow();
    void connectControls();
    void pickLevel(PaymentParameters::Level level);
    void findService();
    void run(const std::function<void()>& f);
    void showLogo(const QByteArray& bytes);

    PaymentParameters& logic_;
    UserDialogs& dialogs_;

    QLineEdit *reg_, *gor_, *rai_, *nas_, *uli_, *fio_, *dom_, *korp_, *bld_, *kv_, *inn_, *oktmo_;
    QPushButton *btnReg_, *btnGor_, *btnRai_, *btnNas_, *btnUli_;
    QComboBox *groups_, *subgroups_, *services_, *payees_;
    QPushButton *find_, *plus_;
    QGroupBox *standard_, *tax_;
    QLabel *lsLabel_, *importDate_, *checkStatus_;
    QLineEdit *ls_, *phone_, *barcdNum_, *mes_;
    QPushButton* check_;
    std::array<QLabel*, 10> schLabel_{};
    std::array<QLineEdit*, 10> sch_{};
    std::array<QLineEdit*, 10> pok_{};
    std::array<QLabel*, 10> extraLabel_{};
    std::array<QLineEdit*, 10> extra_{};
    QLineEdit *sum_, *abon_, *commission_, *total_, *tariff_, *estimate_, *debt_;
    QPushButton* estimateOffer_ = nullptr;
    QLabel *tariffLabel_, *estimateLabel_, *debtLabel_;
    QLineEdit *kbk_, *statplat_, *datand_, *uip_, *payeeLs_;
    QComboBox *nalprd_, *osnplat_, *tipnp_;
    QListWidget* kbkList_;
    QLineEdit* purpose_;
    QPlainTextEdit* details_;
    QLabel* logo_;
    QCheckBox* employee_;
    QPushButton *ok_, *series_, *cancel_, *ident_, *scan_;
    QLabel* waitLabel_ = nullptr;
    QProgressBar* waitGauge_ = nullptr;
    bool waiting_ = false;
    // The provider or the store is at work: "Ждите ..." shown, "OK -->", "Серия  >>" and "Проверка" disabled.
    void waiting(bool on);
};

// Opens the payment parameters window modally for an account row (opening.LS_ID) or a new payment, on
// the entry transaction; returns true when a payment was stored and the window closed after it.
bool open_payment_parameters(PaymentParameters& logic, UserDialogs& dialogs, const PaymentOpening& opening,
                             QWidget* parent = nullptr);

} // namespace kvp::payment
