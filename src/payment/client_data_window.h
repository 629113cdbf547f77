#pragma once
#include "payment/client_identification.h"
#include <QDialog>
#include <QVariantMap>
#include <functional>
#include <optional>
#include "payment/namespaces.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace kvp::payment {

// The client identification window `Form31` "Ввод данных клиента": the controls of the client described
// by ClientIdentificationLogic.
class Form31 : public QDialog {
    Q_OBJECT
public:
    Form31(ClientIdentificationLogic& logic, UserDialogs& dialogs, QWidget* parent = nullptr);

    // Loads the window for the request; false when the database failed (the message has been shown).
    bool prepare(const IdentificationRequest& request);

    // The value picker behind the "..." buttons and "Выбрать из списка": a statement with :FLT and its
    // other parameters; the chosen row or nothing (then `filter` holds the typed filter). Form37 by default.
    std::function<std::optional<QStringList>(const QString& sql, const QVariantMap& params, QString* filter)> picker;

    ClientIdentificationLogic& logic() { return logic_; }
    // Copies the logic's data into the controls, and the controls into the logic.
    void refresh();
    void collect();

    // The buttons, as the window's own clicks run them.
    void proceed();   // "Продолжить"
    void cancelled(); // "Отмена"
    void chooseFromList();
    void clearFields();
    void pick(ClientIdentificationLogic::Level level);

private:
    QLineEdit* line(const QString& name, bool readOnly = false);
    void build();
    void applyDocumentMask();
    bool run(const std::function<void()>& f);

    ClientIdentificationLogic& logic_;
    UserDialogs& dialogs_;
    QLineEdit *clntId_, *fio_, *docNom_, *docVyd_, *docDat_, *ipdl_, *bdate_, *bplace_, *citz_, *kodPodr_, *adrCnt_;
    QLineEdit *reg_, *gor_, *rai_, *npunkt_, *ul_, *dom_, *korp_, *kv_, *okato_, *inn_, *tel_;
    QComboBox *rsd_, *docum_, *gender_;
    QPushButton *btnReg_, *btnGor_, *btnRai_, *btnNpunkt_, *btnUl_, *btnOkato_;
    QPushButton *ok_, *cancel_, *list_, *clear_;
};

// "Идентификация клиента" and "Данные клиента": the window shown modally for a request.
class Form31Identification : public ClientIdentification {
public:
    // Builds the logic on the main transaction of `db`.
    Form31Identification(Database& db, Log& log, UserDialogs& dialogs, base::Notices* notices = nullptr,
                         QWidget* parent = nullptr);
    ~Form31Identification() override;
    QString identify(const IdentificationRequest& request) override;
    ClientIdentificationLogic& logic() { return *logic_; }

private:
    std::unique_ptr<ClientIdentificationLogic> logic_;
    UserDialogs& dialogs_;
    QWidget* parent_;
};

} // namespace kvp::payment
