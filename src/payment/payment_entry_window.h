#pragma once
#include "payment/payment_entry.h"
#include <QDialog>
#include <functional>
#include "payment/namespaces.h"

class QCheckBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace kvp::payment {

// The payment entry window `vvod` "Ввод платежей": the controls of one visit over PaymentEntry. The two
// stages are tabs that only the window's own buttons switch.
class Vvod : public QDialog {
    Q_OBJECT
public:
    Vvod(PaymentEntry& logic, UserDialogs& dialogs, const WorkingState& ws, QWidget* parent = nullptr);
    ~Vvod() override;

    // Shows the payment parameters window for an opening; true when a payment was stored.
    std::function<bool(const PaymentOpening&)> openPayment;
    // The value picker (Form37): a statement with :FLT and its other parameters; the chosen row or nothing.
    std::function<std::optional<QStringList>(const QString& sql, const QVariantMap& params, QString* filter)> picker;

    // Opening from the main window: the reset, the stage by "nofio", modal. Returns exec()'s result.
    int run();
    PaymentEntry& logic() { return logic_; }

    // The stages: 0 client, 1 services.
    int stage() const;
    // Copies the logic's state into the controls.
    void refresh();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;
    void reject() override;

private:
    void build();
    // the steps of build, in their order
    void guardStages();
    void clientStage();
    void suggestionLists(QWidget* client);
    void servicesStage();
    void debtAndPendingLists(QWidget* services, QGridLayout* s);
    void visitButtons(QWidget* services, QGridLayout* s);
    void connectClientStage();
    void search(QLineEdit* field, QListWidget* list, QList<EntryLine>& lines,
                QList<EntryLine> (PaymentEntry::*matches)());
    void connectServicesStage();
    void readFields();
    void showStage(int stage);
    void nameEdited(const QString& text);
    void addressEdited(const QString& text);
    void showSuggestions(QListWidget* list, const QList<EntryLine>& lines);
    void acceptNameSuggestion();
    void acceptAddressSuggestion();
    void proceed();
    void pay(bool debt);
    void pickClient();
    void pickAddress();
    void confirm(bool card);
    void setColor(QLineEdit* e, bool green);
    void run(const std::function<void()>& f);

    PaymentEntry& logic_;
    UserDialogs& dialogs_;
    const WorkingState& ws_;
    bool filling_ = false;

    QTabWidget* tabs_;
    int wantedStage_ = 0; // the stage the window's buttons chose
    QLineEdit *fio_, *adr_, *ls_, *phone_, *barcode_, *email_;
    QListWidget *fioList_, *adrList_;
    QList<EntryLine> fioLines_, adrLines_;
    QLabel *adrCount_, *header_, *total_;
    QLabel* fioHint_; // why a key typed into the name was refused
    QPushButton *clntB_, *clntSrch_, *adrB_, *adrSrch_, *continue_, *cancel_;
    QListWidget *usl_, *pay_;
    QPlainTextEdit *debtMemo_, *payMemo_;
    QPushButton *add_, *addn_, *rem_, *chgfio_, *newClient_, *back_, *cash_, *card_;
    QCheckBox* rasp_;
};

} // namespace kvp::payment
