#pragma once
#include "payment/payment_parameters_actions.h"
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include "payment/namespaces.h"

namespace kvp::db {
class Database;
class Query;
}

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::base {
class Notices;
}

namespace kvp::payment {

// A client row IDNTF as the identification window edits it.
struct ClientData {
    // Dates typed that are no dates ("31.02.2024"): saving refuses them.
    QStringList badDates;
    QString CLNT_ID;
    QString FIO;
    int RSD = 0; // list index: 0 "Да", 1 "Нет"
    QString DOCUM, DOC_NOM, DOC_VYD;
    QDate DOC_DAT;
    QString IPDL;
    QDate BDATE;
    QString BPLACE, GENDER, CITZ, KOD_PODR, ADR_CNT;
    QString ADR_REG, ADR_GOR, ADR_RAI, ADR_NPUNKT, ADR_UL; // texts of the levels
    QString ADR_DOM, ADR_KORP, ADR_KV;
    QString OKATO, INN, TEL;
    QString O1, O2, O3, O4; // codes of the chosen region, city, district and locality
    QString CODE;           // 17-digit street code
};

// The client identification window `Form31` "Ввод данных клиента" without its widgets: loading a client
// with the payment window's address as default, the address texts rebuilt from the street code, the level
// pickers, "Выбрать из списка", "Очистить поля" and saving with the rule for clients without documents.
// Works in the main transaction, which saving commits.
class ClientIdentificationLogic {
public:
    ClientIdentificationLogic(Database& db, Log& log, UserDialogs& dialogs, base::Notices* notices = nullptr);
    ~ClientIdentificationLogic();

    static const QString kPassport; // "Паспорт гражданина РФ"
    static const QString kRussia;   // "РФ"

    // Before showing: the client, the payment window's address, the payment to link on saving.
    void open(const IdentificationRequest& request);
    // Loads the window's client (after open, "Выбрать из списка" and "Очистить поля").
    void load();

    Database& database() { return db_; }
    ClientData& data() { return d_; }
    const ClientData& data() const { return d_; }

    // ident_clnt_id: the client the window ended with; ident_saved: data were saved or a client was chosen
    // from the list in this program run.
    QString identClntId() const { return identClntId_; }
    bool identSaved() const { return identSaved_; }

    // The passport number mask applies while the document is the Russian passport.
    bool passportMask() const { return d_.DOCUM == kPassport; }
    void setDocument(const QString& docum) { d_.DOCUM = docum; }

    enum class Level { Region, City, District, Locality, Street, Okato };
    // Whether the button offers its picker now (the street and OKATO pickers are not always offered).
    bool offered(Level level) const;
    QString levelSql(Level level) const;
    QVariantMap levelParams(Level level) const;
    void applyLevel(Level level, const QStringList& row);

    // "Выбрать из списка"
    static QString clientListSql();
    void chooseClient(const QString& clntId);
    void clientListCancelled(const QString& filterText) { d_.FIO = filterText; }
    // "Очистить поля": a new client id.
    void clear();
    // "Продолжить": false when nothing happened (the name is empty). Throws DbError.
    bool save();
    // "Отмена"
    void cancel() { identClntId_ = openedWith_; }

    // A masked field without any typed character.
    static bool maskEmpty(const QString& text);

private:
    void rebuildAddressTexts();
    QString okatoText(const QString& prefix, bool socrFirst);
    Query& stmt(const QString& sql);

    Database& db_;
    Log& log_;
    UserDialogs& dialogs_;
    base::Notices* notices_;
    QHash<QString, std::shared_ptr<Query>> statements_;
    ClientData d_;
    IdentificationRequest request_;
    QString clientId_;  // the window's client
    QString openedWith_;
    QString identClntId_;
    bool identSaved_ = false;
};

} // namespace kvp::payment
