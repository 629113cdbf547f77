#pragma once
#include "payment/barcode_parser.h"
#include "payment/commission_calculator.h"
#include "payment/commission_config.h"
#include "payment/payment_parameters_actions.h"
#include "payment/provider_gateway.h"
#include "util/money.h"
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include "payment/namespaces.h"

namespace kvp::db {
class Query;
class Transaction;
}

namespace kvp::util {
class Clock;
class Log;
class UserDialogs;
}

namespace kvp::base {
struct WorkingState;
}

namespace kvp::payment {

// What the payment entry window hands over before it shows the payment parameters window.
struct PaymentOpening {
    QString LS_ID;         // the debt line's account row, or empty for a new payment
    QString CLNT_ID;
    QString ADR_ID;
    QString clientName;    // the entry window's displayed client name (new payment)
    QString clientInn;     // the payer INN field
    bool closeAfterOk = true;
    bool seriesVisible = true;
    bool employee = false; // "Является сотрудником банка"
    // The barcode remembered by the entry window's barcode search, for the account row it found.
    QString scannedLsId;
    QString scannedBarcode;
};

// One meter reading slot taken from COUNTERS: a row gives a slot for each of its day, night and max
// values that is set.
struct CounterSlot {
    QString id;      // COUNTERS.ID
    QString column;  // "day_val", "night_val" or "max_val"
    QString label;   // "Д." / "Н." / "М." + SRV_NM + " №" + CNT_NUM
    qint64 value = 0;
    int decimals = 0;
};

// One account row of a multi-account payment.
struct AccountEntry {
    QString LS_ID;
    QString BARCD_NUM;
    Money debt; // SUM_USL as loaded
    QString text() const { return LS_ID + QLatin1Char(':') + BARCD_NUM; }
};

// The payment being edited, named after the columns it is stored in.
struct PaymentEdit {
    QString LS_ID, CLNT_ID, ADR_ID, KOD_SRV, KOD_ORG, FIO;
    QString group;    // top group key ("%" = all)
    QString subgroup; // subgroup key ("%" = all, empty = none)
    QString code;     // street (or locality) code of the address
    QString DOM, KORP, BLD, KV;
    QString NOM_AB, PHONE_NUM, BARCD_NUM, MES;
    Money debt;         // LS.SUM_USL as loaded: the initial debt
    QString debtText;   // the same with 2 decimals and a decimal point
    QString ABON;
    Money payerCommission, providerCommission;
    std::array<qint64, 10> current{};  // current readings, scaled by 10^decimals
    std::array<qint64, 10> previous{}; // previous readings, same scale
    // What the account row and its counters hold as far as this window knows: as loaded, then as its own
    // last store wrote them ("Серия  >>"). A store finds them changed only when another desk changed them.
    Money rowDebt;
    std::array<qint64, 10> accountReadings{}; // LS.POK_SCH1..10
    std::array<qint64, 10> counterValues{};   // the counter slots' values
    bool rowsWritten = false; // this window's own store wrote them: the visit holds their lock already
    std::array<bool, 10> readingTooBig{};      // more digits typed than a reading holds
    std::array<int, 10> decimals{};
    std::array<QString, 10> tariff;    // decimal text; counter 1's is used for the estimate
    QString accountTariff;             // LS.TARIF of the account row
    std::vector<CounterSlot> counters; // at most 10
    std::array<QString, 5> EXP;
    std::array<bool, 5> amountField{};
    std::array<bool, 10> printFlag{};
    bool multiAccount = false;
    std::vector<AccountEntry> accounts;
    QString ADR_SRC, TXT_USL, COM_TYPE;
    QDateTime importDate; // invalid when absent
    // budget payment details
    QString NALPRD, STATPLAT, OSNPLAT, DATAND, INN, TIPNP, KBK, OKATO, UIP, N_PLAT, LS;
    bool SOTR = false;
    bool closeAfterOk = true;
    bool identificationAsked = false;
    bool employeeTouched = false;
    QString BARCODE;
};

// The settings of the chosen service (one query) with its commission figures.
struct ServiceSettings {
    QString KOD_SRV;
    QString PP, COMMENT, REK, PRIM, EXP_PER, EXP_AFT, KOD_K;
    QString SRV_CAT; // "0" ordinary payment with an account, "1" budget payment
    int USE_LS = 0;
    GatewaySettings gateway;
    CommissionConfig commission;
    std::array<QString, 10> CNTR;
    std::array<QString, 10> EXP; // FLDNM.EXP1..EXP10
    QString LS_BARPOS, SUM_BARPOS, PER_BARPOS, SERVICE_ID;
    bool innFlag = false; // SRV_INN = "1"
    QString PERFMT;
    int LSLENMIN = 0, LSLENMAX = 0;
    QString LSSYMB;
    QByteArray LOGO;
    QString accountLabel;  // FLDNM.EXP10, else "Номер лицевого счета"
    QString receiptWord;   // FLDNM.EXP10, else "Абонент"
};

// The payee's details: ORGN, or SERVICE.REK without a payee.
struct PayeeDetails {
    QString PAYEE, INN, ACC, BANK, BIK, CACC, KPP, NAZN, KBK, OKATO;
};

// A line field as the window shows it.
struct LineField {
    QString text;
    QString label;
    QString hint;
    bool visible = true;
    bool enabled = true;
    bool readOnly = false;
};

// A selection list: keys and texts, the current entry (-1 = blank).
struct ChoiceBox {
    QStringList keys;
    QStringList texts;
    int current = -1;
    bool enabled = true;
    QString currentKey() const { return current >= 0 && current < keys.size() ? keys[current] : QString(); }
};

// Everything the window shows, kept by the logic; the window copies it into its controls.
struct PaymentForm {
    // address
    LineField reg, gor, rai, nas, uli;
    LineField fio, dom, korp, bld, kv, inn, oktmo;
    bool addressEnabled = true; // the five "..." buttons
    // service cascade
    ChoiceBox groups, subgroups, services, payees;
    bool findEnabled = true;  // "Найти"
    bool plusVisible = true;  // "+" beside the payee
    bool plusEnabled = true;
    // standard panel
    bool standardPanel = true;
    LineField ls, phone, barcdNum, mes;
    QString importDate;          // "Дата импорта данных : ..." or empty
    bool checkVisible = false;   // "Проверка" and its status line
    QString checkStatus;
    std::array<LineField, 10> sch; // previous readings (labels)
    std::array<LineField, 10> pok; // current readings
    // amounts
    LineField sum, abon, commission, total, tariff, estimate, debt;
    bool meterVisible = false;   // tariff, estimate and debt
    QString estimateOffer;       // "По показаниям: 1305.03" beside the amount, empty when none
    bool focusFirstReading = false;
    std::array<LineField, 10> extra;
    // budget panel
    bool taxPanel = false;
    LineField kbk, nalprd, statplat, osnplat, datand, tipnp, uip, payeeLs;
    QStringList kbkSuggestions; // shown below KBK while 1 to 19 characters are typed
    // purpose and payee details
    LineField purpose;
    QString details; // the six lines of the details memo
    // buttons and boxes
    bool seriesVisible = true;
    bool okEnabled = true;
    bool scanVisible = false;  // "Сканировать ш/к"
    bool employeeVisible = true;
    bool employeeChecked = false;
    QByteArray logo;           // JPEG bytes; empty clears the box
};

// The fields the cashier types into that have no rule of their own beyond the purpose.
enum class PlainField { Ls, Phone, BarcdNum, Mes, Fio, Dom, Korp, Bld, Kv, Inn, Oktmo, Nalprd, Statplat, Osnplat,
                        Datand, Tipnp, Uip, PayeeLs, Purpose };

// The payment parameters window `payment` without its widgets: the edit record, the loading with and
// without an account row, the address, the service cascade, the payee details, the two panels, the
// sums and the purpose. Reads go through the entry transaction, so that rows the visit has written
// and not yet confirmed are seen.
class PaymentParameters {
public:
    PaymentParameters(Transaction& tr, const base::WorkingState& ws, Log& log, UserDialogs& dialogs, Clock& clock);
    ~PaymentParameters();

    // The later steps of the payment path; each may be left unset.
    void setStoring(PaymentStoring* s) { storing_ = s; }
    void setProviderCheck(ProviderCheck* c) { check_ = c; }
    void setClientIdentification(ClientIdentification* c) { identification_ = c; }
    void setProvidersEditor(ProvidersEditor* e) { providersEditor_ = e; }
    // The entry window's pending list a stored payment is appended to (none outside a visit).
    void setPendingPayments(PendingPayments* p) { pending_ = p; }
    PendingPayments* pendingPayments() const { return pending_; }

    // Loading, each time the window is shown. Throws DbError.
    void load(const PaymentOpening& opening);

    const PaymentEdit& edit() const { return e_; }
    PaymentEdit& edit() { return e_; }
    const ServiceSettings& settings() const { return s_; }
    const PayeeDetails& payee() const { return payee_; }
    const PaymentForm& form() const { return f_; }
    Log& log() { return log_; }
    Transaction& transaction() { return tr_; }

    // --- service cascade (keys of the lists)
    void chooseGroup(const QString& key);
    void chooseSubgroup(const QString& key);
    void chooseService(const QString& key);
    void choosePayee(const QString& key);
    // "Найти": the statement of the value picker, and the row chosen there
    // (kod_grp, kod_anc, kod_srv, kod_org, ...).
    static QString serviceSearchSql();
    void applyServiceSearch(const QStringList& row);

    // --- address level pickers ("..." buttons): statements and the rows chosen
    // (code, socr, name, oktmo, oktmo of the 5-digit fallback).
    enum class Level { Region, City, District, Locality, Street };
    QString levelSql(Level level) const;
    QVariantMap levelParams(Level level) const;
    void applyLevel(Level level, const QStringList& row);

    // --- typing
    // A current reading field changed: the text reduced to digits, shown with the counter's decimals;
    // returns the text to show (the caret goes to its end).
    QString editReading(int n, const QString& text);
    // Leaving the first reading or the tariff: with a new reading, the sums and the estimate's offer
    // ("По показаниям: ...") beside the amount; the amount itself changes only by takeEstimate().
    void leaveReading(int n);
    void editTariff(const QString& text);
    void leaveTariff();
    // The cashier takes the estimate offered: it becomes the amount.
    void takeEstimate();
    // An extra field changed; leaving it recomputes sums and purpose.
    void editExtra(int n, const QString& text);
    // Amount and fee (a comma becomes a point); leaving recomputes sums and purpose.
    void editAmount(const QString& text);
    void editFee(const QString& text);
    void leaveAmountField();
    void editText(PlainField field, const QString& text);
    // KBK typed: the suggestion list for 1 to 19 characters, the hint and the record's KBK at 20.
    void editKbk(const QString& text);
    void hideKbkSuggestions() { f_.kbkSuggestions.clear(); }
    void setEmployee(bool checked);

    // --- recomputations
    void recomputeSums(bool estimate = false);
    void recomputePurpose();
    void refreshPayeeDetails();
    void refreshPanels();

    // --- buttons
    // "OK -->": storing; true when the window is to close.
    bool ok();
    // "Серия  >>": stores with close-after-OK cleared; the window stays open.
    bool series();
    // "Проверка"
    void check();
    // "Идентификация клиента"
    void identifyClient();
    // "+" beside the payee
    void addPayee();
    // "Сканировать ш/к" (and the opening with "nofio"): asks for the barcode and parses it.
    void scanBarcode();
    // Parses the edit record's BARCODE.
    void parseBarcode();

    // --- key rules
    // Account field: with LSSYMB set, a printable character not in it is refused.
    static bool accountAccepts(QChar c, const QString& lssymb);
    // Reading fields: digits, "," and "."; amount and fee the same.
    static bool readingAccepts(QChar c);
    // KBK, OKTMO and 101: digits only.
    static bool digitsOnly(QChar c);
    // Whether every printable character of `text` (typed or pasted) passes the field's rule.
    static bool textAccepted(const QString& text, const std::function<bool(QChar)>& rule);
    // A reading has at most this many digits (scaled by its decimals).
    static constexpr int kMaxReadingDigits = 12;

    // Helpers with rules of their own.
    static QString readingText(qint64 value, int decimals);
    static QString payeeName(const QString& payee, const QString& payeeAccount);
    static QString periodText(const QDate& day, const QString& perfmt);
    static QString amountInput(QString text); // a comma becomes a point
    // The purpose for the current record, settings and fields.
    QString purposeText() const;

    // Taken while loading, for tests and the benchmark.
    int preparedStatements() const { return static_cast<int>(statements_.size()); }

private:
    Query& stmt(const QString& sql);
    void reset(const PaymentOpening& o);
    void loadAccount(const PaymentOpening& o);
    void loadCounters();
    void loadFurtherAccounts();
    void loadNewPayment(const PaymentOpening& o);
    void showAddress();
    void loadGroups();
    void loadSubgroups();
    void loadServices();
    void loadPayees();
    void loadSettings();
    void applyCounterDefinitions();
    void applyExtraDefinitions();
    void applyAddressEnabled(bool enabled);
    void writeReadings();
    void setCode(const QString& code);
    void setOktmo(const QString& direct, const QString& fallback);
    SumInput sumInput(bool estimate) const;
    void offerEstimate();

    Transaction& tr_;
    const base::WorkingState& ws_;
    Log& log_;
    UserDialogs& dialogs_;
    Clock& clock_;
    PaymentStoring* storing_ = nullptr;
    PendingPayments* pending_ = nullptr;
    ProviderCheck* check_ = nullptr;
    ClientIdentification* identification_ = nullptr;
    ProvidersEditor* providersEditor_ = nullptr;

    PaymentEdit e_;
    ServiceSettings s_;
    PayeeDetails payee_;
    PaymentForm f_;
    QString kbkHint_;
    bool seriesAllowed_ = true; // "Серия  >>" as the opening asked for it
    QHash<QString, std::shared_ptr<Query>> statements_;
    std::unique_ptr<BarcodeParser> barcode_;
};

} // namespace kvp::payment
