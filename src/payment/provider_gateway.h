#pragma once
#include "util/money.h"
#include <QString>
#include <optional>
#include <utility>
#include <QList>
#include "payment/namespaces.h"

namespace kvp::util {
class Clock;
class Log;
}

namespace kvp::net {
class HttpTransport;
}

namespace kvp::payment {

// A service's online gateway: SERVICE.USE_LS and the RS row that SERVICE.RS_ID names. The caller reads
// them; USE_LS 0 and 1 are local services, 2, 3 and 4 the three reply dialects, 5 and above refuse.
struct GatewaySettings {
    int USE_LS = 0;
    QString RS_CHECKURL;   // check template
    QString RS_PAYURL;     // payment template
    QString RS_COMMITURL;  // commit template (dialect 2)
    QString RS_PSW;        // signing secret (dialect 3); never logged
};

// The check behind "Проверка" of the payment parameters window.
struct GatewayCheckResult {
    bool requested = false; // a request was made (USE_LS 2 to 4)
    bool ok = false;        // the provider answered with code "0"
    QString code;
    QString message;
    QString name;           // the subscriber's name
    Money debt;             // when ok
    // The text for the status line below "Проверка" (empty when nothing was asked or `error` is set).
    QString status;
    // The amount to write into the amount field ("120.50"), when the debt is above 0. The window then
    // recomputes the sums, whatever the outcome.
    std::optional<QString> amount;
    // Dialect 3 only: a request that brought no reply at all; the window shows it in a message box.
    QString error;
    QString reply;
};

// One payment as the storing of a payment hands it over.
struct GatewayPayment {
    QString phone;
    QString account;
    QString fio;  // the payer's name (dialect 4)
    QString uid;  // PAYMENTS.UID
    Money sum;    // amount + fee
};

struct GatewayPaymentResult {
    bool ok = false;
    // On failure, the provider's message or the transport's Russian text; the caller shows
    // "Ошибка online платежа:\r\n" + error and stores nothing.
    QString error;
    QString TRANS;  // for PAYMENTS.TRANS: dialect 2 "PAY_ID_EXT", dialect 4 "UNP"
    QString EXP10;  // for PAYMENTS.EXP10: the "<<tdat>>" text (2 and 4), "DD-MM-YYYY" (3)
    // Dialect 2: the provider accepted the pay step but the commit failed. The payment is not stored;
    // the provider may hold it, so the caller keeps this case apart (it is also in the log).
    bool acceptedNotCommitted = false;
    // The request left and no answer that can be read came back (time-out, cut or garbled reply, a
    // server error, a commit that failed after the pay step): the provider may hold the payment, so it
    // is never sent again without asking.
    bool unknown = false;
    QString payReply;     // the pay step's reply
    QString commitReply;  // the commit's reply (dialect 2)
};

// Online check and payment with a provider's gateway, by URL templates with placeholders:
// "<<phone>>", "<<account>>", "<<uid>>", "<<tdat>>", "<<sum>>", "<<fio>>", "<<sign>>" (case-sensitive,
// replaced wherever they occur). Phone and account are URL-encoded with UrlEncode (digits and Latin
// letters stay as typed); dialects 2 and 4 encode texts from code page 1251, dialect 3 from UTF-8.
// Every request and reply goes to the log.
class ProviderGateway {
public:
    ProviderGateway(net::HttpTransport& http, Log& log, Clock& clock);

    GatewayCheckResult check(const GatewaySettings& gw, const QString& phone, const QString& account);
    GatewayPaymentResult pay(const GatewaySettings& gw, const GatewayPayment& payment);
    // The reason a service with USE_LS 5 or above is never paid online.
    static QString unsupported(int useLs);

    // The wait between dialect 2's pay step and its commit.
    static constexpr int kCommitDelayMs = 2000;

private:
    struct Reply {
        QString text;
        bool transportFailed = false; // no usable reply: text is the fixed reply, failure the reason
        QString failure;
        bool sent = false;      // the request left (a failure after it proves nothing)
        bool completed = false;   // a whole HTTP reply came back
        bool serverError = false; // a whole reply with a 5xx status
        // Without a reply there is no code; the reason stands where the provider's message would.
        QString messageOr(const QString& message) const { return transportFailed && message.isEmpty() ? failure : message; }
    };
    Reply getText(const QString& url, const QString& failedReply, const QString& logName);
    Reply postSigned(const QString& filledTemplate, const QString& secret, const QString& logName);
    GatewayPaymentResult payDialect2(const GatewaySettings& gw, const GatewayPayment& p);
    GatewayPaymentResult payDialect3(const GatewaySettings& gw, const GatewayPayment& p);
    GatewayPaymentResult payDialect4(const GatewaySettings& gw, const GatewayPayment& p);
    void logHttpError(const QString& error, const QString& detail);

    net::HttpTransport& http_;
    Log& log_;
    Clock& clock_;
};

// --- reply and template helpers

// The text of the first element `name` at or after `from`: between "<name>" and the first "</name>"
// after it. `next` is 2 characters past the start of that closing tag, so calling again from `next`
// walks repeated elements. A missing element gives an empty text and `next` == from.
struct Tag {
    QString text;
    qsizetype next = 0;
};
Tag gettag(const QString& reply, const QString& name, qsizetype from = 0);

// The value of an attribute pair: the text after name="NAME" value=" up to the next double quote; a
// value holding "=" gives what follows its first "=", less the last character. Missing gives "", and so
// does a value without its closing quote (a cut reply).
QString gettag2(const QString& reply, const QString& name);

// Every occurrence of each placeholder replaced by its value (plain, case-sensitive replacement).
QString fill_template(QString text, const QList<std::pair<QString, QString>>& values);

// Dialect 3: the signature of a filled template: MD5 of the text between "<params>" and "</params>"
// followed by the secret, as 32 upper-case hexadecimal digits (UTF-8 bytes).
QString params_signature(const QString& filledTemplate, const QString& secret);

// Dialect 3: the template split at its first "|" into the URL and the form body.
struct SplitTemplate {
    QString url;
    QString body;
};
SplitTemplate split_template(const QString& text);

// "<<sum>>": amount + fee with a decimal point and no trailing zeros ("150.5", "150") for dialects 2
// and 4; whole kopecks ("15075") for dialect 3.
QString sum_text(Money sum, int dialect);

// A reply's result code is a whole number ("0", "-3"); anything else means the reply was not understood.
bool is_result_code(const QString& code);

} // namespace kvp::payment
