#pragma once
#include "util/money.h"
#include <QDate>
#include <QDateTime>
#include <QString>
#include <utility>
#include <vector>
#include "payment/namespaces.h"

namespace kvp::payment {

// The payee's lines of a receipt and a transfer order.
struct PayeeLines {
    QString PAYEE, INN, KPP, ACC, BANK, BIK, CACC;
};

// The budget details of a tax payment, as typed.
struct TaxLines {
    QString payerInn, OKTMO, KBK, STATPLAT, OSNPLAT, NALPRD, DATAND, TIPNP, UIP;
};

// One paid account of a multi-account payment.
struct PaidAccountLine {
    QString barcdNum;
    QString label;
    Money amount;
};

// Everything the receipt text (FR.TXT1) and the transfer order (FR.RASP) of one stored payment say,
// as plain data, so that any window that has a payment can compose them.
struct PaymentTextData {
    QString UID;
    QDate date;
    QString FIO;
    QString address;
    QString account; // personal account (AB_NOM)
    QString phone;
    QString barcdNum;
    bool multiAccount = false;
    std::vector<PaidAccountLine> entries; // multi-account: the paid entries (amount above 0)
    Money amountWithFee;
    Money payerCommission;
    QString defCit;  // NSTR "def_cit": chooses "Комиссия" or "Вознаграждение"
    bool tax = false; // SRV_CAT "1"
    TaxLines taxLines;
    PayeeLines payee;

    // receipt only
    QString COMMENT;
    QString NOM_PP;
    bool payeeChosen = false;
    int USE_LS = 0;
    QString TRANS;
    bool fiochk = false;
    bool noper = false;
    QString accountWord;  // the receipt's word for the account ("Абонент", or FLDNM.EXP10)
    QString period;       // MES
    std::vector<std::pair<QString, QString>> extras;   // printed extra fields: label, value
    std::vector<std::pair<QString, QString>> counters; // counters read: label, reading text
    QString footer;       // BIS.CHKFTR of the department
    QString purpose;      // N_PLAT
    // The cash receipt order ("pkochk" with a Windows printer)
    bool cashOrder = false;
    QString smenaNom;
    QDateTime now;
    QString PRIM;
    QString cashier;
    QString header;       // BIS.HDR of the department
};

// The transfer order text (FR.RASP), lines ending in "\r\n".
QString transfer_order_text(const PaymentTextData& d);
// The extra lines of the fiscal receipt (FR.TXT1), lines ending in "\r\n".
QString receipt_text(const PaymentTextData& d);
// "12.Декабрь.2026": the day, the month's name and the year, separated by full stops.
QString long_date_text(const QDate& d);

} // namespace kvp::payment
