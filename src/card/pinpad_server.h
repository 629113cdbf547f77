#pragma once
#include <QString>
#include <memory>
#include <stdexcept>
#include "card/namespaces.h"

namespace kvp::card {

// An exception raised by the bank's pinpad server (or by creating it); carries the server's message.
class PinpadError : public std::runtime_error {
public:
    explicit PinpadError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

// The members of the bank's pinpad server ("SBRFSRV.Server") the workstation drives. Every member may
// raise PinpadError.
class PinpadServer {
public:
    virtual ~PinpadServer() = default;
    // Forgets every parameter set or received.
    virtual void Clear() = 0;
    // Sets a string parameter of the next operation.
    virtual void SParam(const QString& name, const QString& value) = 0;
    // Runs an operation; 0 = success, any other value is the server's own code.
    virtual int NFun(int code) = 0;
    // A string parameter the last operation returned.
    virtual QString GParamString(const QString& name) = 0;
};

// Creates the server object; every card operation asks for a new one. Raises PinpadError when the
// object cannot be created (the bank's software is missing or broken).
class PinpadServerFactory {
public:
    virtual ~PinpadServerFactory() = default;
    virtual std::unique_ptr<PinpadServer> create() = 0;
};

// Operation codes of NFun.
namespace op {
inline constexpr int Purchase = 4000;
inline constexpr int UtilityPurchase = 4015; // purchase of a utility payment
inline constexpr int Cancel = 4003;
inline constexpr int Confirm = 6001;         // confirm a transaction
inline constexpr int XReport = 6002;
inline constexpr int ZReport = 6000;
} // namespace op

// Parameter names.
namespace param {
inline const QString Amount = QStringLiteral("Amount");
inline const QString RRN = QStringLiteral("RRN");
inline const QString AuthCode = QStringLiteral("AuthCode");
inline const QString Cheque = QStringLiteral("Cheque");
inline const QString AmountClear = QStringLiteral("AmountClear");
inline const QString CardName = QStringLiteral("CardName");
inline const QString CardType = QStringLiteral("CardType");
inline const QString TrxDate = QStringLiteral("TrxDate");
inline const QString TrxTime = QStringLiteral("TrxTime");
inline const QString TermNum = QStringLiteral("TermNum");
inline const QString MerchNum = QStringLiteral("MerchNum");
inline const QString MerchantTSN = QStringLiteral("MerchantTSN");
inline const QString MerchantBatchNum = QStringLiteral("MerchantBatchNum");
inline const QString ClientCard = QStringLiteral("ClientCard");
inline const QString ClientExpiryDate = QStringLiteral("ClientExpiryDate");
} // namespace param

} // namespace kvp::card
