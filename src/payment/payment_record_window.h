#pragma once
#include "payment/payment_correction.h"
#include <QDialog>
#include "payment/namespaces.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kvp::payment {

class ClientIdentification;

// The payment record window: one stored payment with its commission, receipt text and budget details,
// corrected with "Сохранить", its receipt reprinted, its transfer order and payment document printed and
// the client's identification data opened. The logic is PaymentCorrection's.
class Form12 : public QDialog {
    Q_OBJECT
public:
    // `identification` may be null: "Данные клиента" then says the function is not available.
    Form12(PaymentCorrection& correction, WorkingState& ws, Database& db, UserDialogs& dialogs,
           ClientIdentification* identification, QWidget* parent = nullptr);

    // Loads the payment and sets what may be done; false for an unknown payment. Throws DbError.
    bool load(const QString& uid, const RecordAccess& access);
    // The payment as the controls hold it.
    PaymentRecord edited() const;
    // The payment was saved or its receipt printed again: the payment list is reopened.
    bool changed() const { return changed_; }

    void save();
    void reprint();
    void transferOrder();
    void paymentDocument();
    void clientData();
    void pickPayer();
    void pickService();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QLineEdit* field(QWidget* parent, const QString& name, int maxLength = 0);
    void fillPayees(const QString& kod_org);

    PaymentCorrection& correction_;
    WorkingState& ws_;
    Database& db_;
    UserDialogs& dialogs_;
    ClientIdentification* identification_;
    PaymentRecord loaded_;
    QString clnt_id_, kod_srv_;
    bool changed_ = false;

    QLineEdit *fio_, *service_, *sum_, *commission_, *date_, *time_, *oper_, *adr_, *expDate_, *comment_;
    QLineEdit *abNom_, *phone_, *mes_, *barcdNum_;
    QLineEdit* counters_[10];
    QLineEdit* extra_[5];
    QLineEdit *nalprd_, *statplat_, *osnplat_, *datand_, *inn_, *tipnp_, *kbk_, *okato_, *nPlat_, *nomPp_, *ls_, *uip_;
    QLabel *internal_, *actualExport_;
    QCheckBox* exported_;
    QComboBox *podr_, *payee_;
    QPlainTextEdit* receipt_;
    QPlainTextEdit* history_; // everything that happened to the payment, read-only
    QPushButton *pickPayer_, *pickService_, *save_, *reprint_, *order_, *pd_, *client_, *close_;
    QLabel* reprintReason_; // why "Печать чека" is disabled
};

} // namespace kvp::payment
