/*
 * Talks to a payment provider over HTTP in one of three exchange dialects chosen by
 * GatewaySettings::USE_LS: 2 sends GET requests and reads `<TAG>` elements, 3 sends signed UTF-8
 * form POSTs, and 4 sends GET requests and reads `name="..." value="..."` pairs. `check` asks for
 * the subscriber's name and debt, and `pay` sends a payment; dialect 2 needs a second commit
 * request after the pay request. `getText` and `postSigned` carry every request, log the request
 * and the answer, and turn transport trouble into Reply flags. The pay methods map those flags to
 * either a plain error or an unknown outcome. Templates are filled by plain placeholder
 * replacement; a dialect 3 template is `url|body` with an MD5 signature over its `<params>`
 * section.
 */
#include "payment/provider_gateway.h"
#include "net/http_transport.h"
#include "net/url_encode.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include <QCryptographicHash>
#include <algorithm>
#include <tuple>
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {

// Log prefixes, one per kind of request, so each request and answer line in the log can be matched
// to its step.
const QString kCheckLog = QStringLiteral("Проверка баланса");
const QString kPayLog = QStringLiteral("Проведение платежа");
const QString kCommitLog = QStringLiteral("Подтверждение платежа");

// tdat2 is sent as `<<tdat>>` in dialects 2 and 4 and is also stored as EXP10; tdat3 is the
// ISO-like form used only in dialect 3 templates.
QString tdat2(const QDateTime& now) { return now.toString(QStringLiteral("dd.MM.yyyy_hh:mm:ss")); }
QString tdat3(const QDateTime& now) { return now.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")); }

// Phone and account as they go into a template.
QString encoded(const QString& text, int dialect)
{
    // Dialect 3 sends UTF-8 bytes and dialects 2 and 4 send cp1251 bytes, percent-encoded either
    // way, so the provider decodes them in its own code page.
    return net::UrlEncode(dialect == 3 ? text.toUtf8() : cp1251::encode(text));
}

// The placeholders of a payment template ("<<fio>>" in dialect 4 only).
QList<std::pair<QString, QString>> payValues(const GatewayPayment& p, int dialect, const QString& tdat)
{
    // fill_template applies these in list order and replaces every occurrence, case-sensitively;
    // the uid and tdat are inserted unencoded.
    QList<std::pair<QString, QString>> v{{QStringLiteral("<<phone>>"), encoded(p.phone, dialect)},
                                         {QStringLiteral("<<account>>"), encoded(p.account, dialect)},
                                         {QStringLiteral("<<uid>>"), p.uid},
                                         {QStringLiteral("<<tdat>>"), tdat},
                                         {QStringLiteral("<<sum>>"), sum_text(p.sum, dialect)}};
    if (dialect == 4)
        v.append({QStringLiteral("<<fio>>"), encoded(p.fio, dialect)});
    return v;
}

// Replies of dialects 2 and 4 are 1251 unless the server says UTF-8.
QString decodeReply(const net::HttpResponse& r, int dialect)
{
    // Dialect 3 replies are always read as UTF-8. For the others the Content-Type header decides,
    // e.g. `text/xml; charset=UTF-8` matches case-insensitively.
    if (dialect == 3 || r.contentType.contains(QLatin1String("utf-8"), Qt::CaseInsensitive))
        return QString::fromUtf8(r.body);
    return cp1251::decode(r.body);
}

// A debt or balance from a reply: empty counts as 0; nothing for a text that is not an amount.
std::optional<Money> amountOf(const QString& text)
{
    // A blank balance means no debt, so the check still succeeds with a zero debt instead of
    // failing the parse.
    if (text.trimmed().isEmpty())
        return Money();
    return Money::parse(text);
}

// The result code and the message that follows it.
std::pair<QString, QString> codeAndMessage(const QString& reply, const QString& codeTag, const QString& messageTag)
{
    // The message is searched from the code's `next` position, so a message tag placed before the
    // code tag is not found; when the code is absent the message search starts where the code
    // search began.
    const Tag code = gettag(reply, codeTag);
    return {code.text, gettag(reply, messageTag, code.next).text};
}

QString errorStatus(const QString& code, const QString& message)
{
    // The status puts the message on a new line after the code; errorStatus("5", "x") gives
    // "Ошибка 5\n\rx".
    return QStringLiteral("Ошибка ") + code + QStringLiteral("\n\r") + message;
}

const QString kUnrecognised = QStringLiteral("Ответ поставщика не распознан.");

// The provider's refusal: its message, or the code when it gave none.
QString refusal(const QString& code, const QString& message)
{
    // An empty or blank message falls back to a text that quotes the code, so the cashier always
    // sees something.
    return message.trimmed().isEmpty() ? QStringLiteral("Поставщик отказал в платеже (код ") + code + QStringLiteral(").")
                                       : message;
}

} // namespace

// Finds the first `<name>` at or after `from` and its following `</name>`. On a miss it returns
// empty text with `next` left at `from`, so callers that loop stop on empty text. Example: on
// "<A>5</A><A>7</A>", gettag(r,"A") gives "5" with next 6, which lies inside the first closing
// tag, so the next search finds "<A>" at 8 and returns "7".
Tag gettag(const QString& reply, const QString& name, qsizetype from)
{
    const QString open = QLatin1Char('<') + name + QLatin1Char('>');
    const QString close = QStringLiteral("</") + name + QLatin1Char('>');
    // A negative `from` is clamped to 0 so indexOf never searches from the end.
    const qsizetype start = reply.indexOf(open, qMax<qsizetype>(from, 0));
    if (start < 0)
        return {QString(), from};
    const qsizetype textStart = start + open.size();
    const qsizetype end = reply.indexOf(close, textStart);
    if (end < 0)
        return {QString(), from};
    return {reply.mid(textStart, end - textStart), end + 2};
}

// Reads the value of the first `name="NAME" value="..."` pair, up to the next quote. A value
// containing '=' is cut to what follows the first '=' and then loses its last character; e.g.
// "k=42;" becomes "42". Any miss yields an empty string.
QString gettag2(const QString& reply, const QString& name)
{
    const QString key = QStringLiteral("name=\"") + name + QStringLiteral("\" value=\"");
    const qsizetype start = reply.indexOf(key);
    if (start < 0)
        return QString();
    const qsizetype textStart = start + key.size();
    const qsizetype end = reply.indexOf(QLatin1Char('"'), textStart);
    if (end < 0)
        return QString(); // cut before the value ends
    QString value = reply.mid(textStart, end - textStart);
    const qsizetype eq = value.indexOf(QLatin1Char('='));
    if (eq >= 0) {
        value = value.mid(eq + 1);
        value.chop(1);
    }
    return value;
}

// Replacements run one after another over the growing text, so an inserted value that itself
// contains a later placeholder would be replaced too.
QString fill_template(QString text, const QList<std::pair<QString, QString>>& values)
{
    for (const auto& [placeholder, value] : values)
        text.replace(placeholder, value, Qt::CaseSensitive);
    return text;
}

// Hashes the text between the first `<params>` and `</params>`, followed by the secret, as UTF-8
// with MD5, then writes it in uppercase hex. With no params section only the secret is hashed.
QString params_signature(const QString& filledTemplate, const QString& secret)
{
    const QString open = QStringLiteral("<params>");
    QString inner;
    const qsizetype start = filledTemplate.indexOf(open);
    if (start >= 0) {
        const qsizetype textStart = start + open.size();
        const qsizetype end = filledTemplate.indexOf(QStringLiteral("</params>"), textStart);
        if (end >= 0)
            inner = filledTemplate.mid(textStart, end - textStart);
    }
    const QByteArray digest = QCryptographicHash::hash((inner + secret).toUtf8(), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toUpper());
}

SplitTemplate split_template(const QString& text)
{
    // Only the first '|' splits, so the body may contain further bars; with no bar the whole text
    // is the URL and the body is empty.
    const qsizetype bar = text.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {text, QString()};
    return {text.left(bar), text.mid(bar + 1)};
}

bool is_result_code(const QString& code)
{
    // Accepts an optional leading minus followed by one or more ASCII digits: "0" and "-12" pass,
    // while "", "-" and "1a" fail. This is how the callers tell a parsed reply from an unreadable
    // one.
    const QString c = code.startsWith(QLatin1Char('-')) ? code.mid(1) : code;
    return !c.isEmpty() && std::all_of(c.begin(), c.end(), [](QChar ch) { return ch >= QLatin1Char('0') && ch <= QLatin1Char('9'); });
}

QString sum_text(Money sum, int dialect)
{
    // Dialect 3 sends whole kopecks, e.g. 123.45 becomes "12345"; the other dialects send the
    // kopecks scaled by two places with a dot separator.
    if (dialect == 3)
        return QString::number(sum.kopecks());
    return scaled_text(sum.kopecks(), 2, QLatin1Char('.'));
}

ProviderGateway::ProviderGateway(net::HttpTransport& http, Log& log, Clock& clock) : http_(http), log_(log), clock_(clock) {}

void ProviderGateway::logHttpError(const QString& error, const QString& detail)
{
    log_.writelog(QStringLiteral("Ошибка http ") + error + (detail.isEmpty() ? QString() : QStringLiteral(" (") + detail + QLatin1Char(')')));
}

// On failure the caller's `failedReply` stands in as the text, so the tag parsers see no code.
// `serverError` is set only in this branch, i.e. for a completed request with status 500 or above.
ProviderGateway::Reply ProviderGateway::getText(const QString& url, const QString& failedReply, const QString& logName)
{
    log_.writelog(logName + QStringLiteral(", запрос: ") + url);
    const net::HttpResponse r = http_.get(url);
    Reply reply;
    reply.sent = r.requestSent;
    reply.completed = r.completed;
    if (r.succeeded()) {
        // A successful GET is decoded by the dialect 2 rule for dialects 2 and 4 alike.
        reply.text = decodeReply(r, 2);
    } else {
        // The log gets the body when the server answered and the transport detail when it did not.
        logHttpError(r.failureText(), r.completed ? decodeReply(r, 2) : r.detail);
        reply.transportFailed = true;
        reply.serverError = r.completed && r.status >= 500;
        reply.failure = r.failureText();
        reply.text = failedReply;
    }
    log_.writelog(logName + QStringLiteral(", ответ: ") + reply.text);
    return reply;
}

// The signature is computed over the template before `<<sign>>` is replaced, and the placeholder
// is filled afterwards.
ProviderGateway::Reply ProviderGateway::postSigned(const QString& filledTemplate, const QString& secret, const QString& logName)
{
    const QString signedText = fill_template(filledTemplate, {{QStringLiteral("<<sign>>"), params_signature(filledTemplate, secret)}});
    const SplitTemplate parts = split_template(signedText);
    log_.writelog(logName + QStringLiteral(", запрос: ") + parts.url + QStringLiteral("\r\n") + parts.body);
    const net::HttpResponse r = http_.postForm(parts.url, parts.body.toUtf8());
    Reply reply;
    reply.sent = r.requestSent;
    reply.completed = r.completed;
    // Unlike in getText, serverError is also set for a completed reply that the caller parses, so
    // payDialect3 can word its error.
    reply.serverError = r.completed && r.status >= 500;
    if (r.completed) {
        // An error status still carries the provider's answer.
        reply.text = decodeReply(r, 3);
        log_.writelog(logName + QStringLiteral(", ответ: ") + reply.text);
    } else {
        logHttpError(r.error, r.detail);
        reply.transportFailed = true;
        reply.failure = r.error;
    }
    return reply;
}

// Dialects outside 2..4 return an untouched result with `requested` false, meaning no request was
// made. In dialect 3 a transport failure returns early with `error` set and no status.
GatewayCheckResult ProviderGateway::check(const GatewaySettings& gw, const QString& phone, const QString& account)
{
    GatewayCheckResult res;
    const int dialect = gw.USE_LS;
    if (dialect < 2 || dialect > 4)
        return res;
    res.requested = true;
    const QString filled = fill_template(gw.RS_CHECKURL, {{QStringLiteral("<<phone>>"), encoded(phone, dialect)},
                                                          {QStringLiteral("<<account>>"), encoded(account, dialect)}});
    QString balanceText;
    bool transportFailed = false;
    if (dialect == 3) {
        const Reply reply = postSigned(filled, gw.RS_PSW, kCheckLog);
        if (reply.transportFailed) {
            res.error = reply.failure;
            return res;
        }
        res.reply = reply.text;
        std::tie(res.code, res.message) = codeAndMessage(reply.text, QStringLiteral("err_code"), QStringLiteral("err_text"));
        res.name = gettag(reply.text, QStringLiteral("client_name")).text;
        balanceText = gettag(reply.text, QStringLiteral("balance")).text;
    } else {
        const Reply reply = getText(filled, QStringLiteral("Ошибка"), kCheckLog);
        res.reply = reply.text;
        // In dialects 2 and 4 a transport failure goes on: the code stays empty, the unrecognised
        // check is skipped, and the result falls through to an error status.
        transportFailed = reply.transportFailed;
        if (dialect == 2) {
            std::tie(res.code, res.message) = codeAndMessage(reply.text, QStringLiteral("CODE"), QStringLiteral("MESSAGE"));
            const Tag fio = gettag(reply.text, QStringLiteral("FIO"));
            res.name = fio.text;
            if (res.code == QLatin1String("0")) {
                // Balances follow the name, one after the other; a negative balance is a debt.
                Money balance;
                // Each search starts after the previous balance, and the loop ends at the first
                // missing or empty tag. Balances "-100.00" and "20.00" sum to -80.00, which gives
                // a debt of 80.00.
                for (Tag b = gettag(reply.text, QStringLiteral("ACCOUNT_BALANCE"), fio.next); !b.text.isEmpty();
                     b = gettag(reply.text, QStringLiteral("ACCOUNT_BALANCE"), b.next)) {
                    const auto v = Money::parse(b.text);
                    if (!v) {
                        // An unparsable balance keeps its raw text, so amountOf rejects it below
                        // and the status quotes it.
                        balanceText = b.text;
                        break;
                    }
                    balance += *v;
                }
                if (balanceText.isEmpty())
                    balanceText = (-balance).text(QLatin1Char('.'));
            }
        } else {
            res.code = gettag2(reply.text, QStringLiteral("ERRCODE"));
            res.message = gettag2(reply.text, QStringLiteral("ERRDESC"));
            res.name = gettag2(reply.text, QStringLiteral("FIO"));
            balanceText = gettag2(reply.text, QStringLiteral("DEBT"));
        }
        res.message = reply.messageOr(res.message);
    }

    // A completed reply without a numeric code is logged and reported as unrecognised, not as a
    // provider error.
    if (!transportFailed && !is_result_code(res.code)) {
        log_.writelog(kCheckLog + QStringLiteral(": ") + kUnrecognised);
        res.status = kUnrecognised;
        return res;
    }
    if (res.code != QLatin1String("0")) {
        res.status = errorStatus(res.code, res.message);
        return res;
    }
    const auto debt = amountOf(balanceText);
    if (!debt) {
        res.status = errorStatus(res.code, QStringLiteral("Неверная сумма долга в ответе: ") + balanceText);
        log_.writelog(kCheckLog + QStringLiteral(": неверная сумма долга в ответе: ") + balanceText);
        return res;
    }
    res.ok = true;
    res.debt = *debt;
    res.status = QStringLiteral("ФИО абонента: ") + res.name + QStringLiteral("\n\r") + QStringLiteral("Долг : ") +
                 res.debt.toString() + QStringLiteral(" руб.");
    // The amount to pay is prefilled only for a positive debt; zero or an overpayment leaves it
    // empty.
    if (res.debt > Money())
        res.amount = res.debt.text(QLatin1Char('.'));
    return res;
}

GatewayPaymentResult ProviderGateway::pay(const GatewaySettings& gw, const GatewayPayment& payment)
{
    // Dialects 0 and 1 have no online exchange, so the payment counts as accepted without any
    // request.
    switch (gw.USE_LS) {
    case 0:
    case 1: {
        GatewayPaymentResult ok;
        ok.ok = true;
        return ok;
    }
    case 2:
        return payDialect2(gw, payment);
    case 3:
        return payDialect3(gw, payment);
    case 4:
        return payDialect4(gw, payment);
    default: {
        GatewayPaymentResult no;
        no.error = unsupported(gw.USE_LS);
        return no;
    }
    }
}

QString ProviderGateway::unsupported(int useLs)
{
    return QStringLiteral("Online платеж этому поставщику не поддерживается (вид обмена ") + QString::number(useLs) +
           QStringLiteral(").");
}

// What a failed request means for a payment: nothing sent is a plain failure; a request that left
// without an answer, or a server error, leaves the payment unknown.
static void transportFailure(GatewayPaymentResult& res, const QString& failure, bool sent, bool completed,
                             bool serverError)
{
    res.error = failure;
    // Example: a connection refused before sending gives an error with unknown false. A timeout
    // after sending, or a 502 answer, gives unknown true because the provider may have taken the
    // payment.
    res.unknown = sent && (!completed || serverError);
}

GatewayPaymentResult ProviderGateway::payDialect2(const GatewaySettings& gw, const GatewayPayment& p)
{
    GatewayPaymentResult res;
    // The same timestamp is sent as `<<tdat>>` and returned as EXP10, so the stored record matches
    // the request.
    res.EXP10 = tdat2(clock_.now());
    const QString url = fill_template(gw.RS_PAYURL, payValues(p, 2, res.EXP10));
    const Reply payReply = getText(url, QStringLiteral("Ошибка."), kPayLog);
    res.payReply = payReply.text;
    if (payReply.transportFailed) {
        transportFailure(res, payReply.failure, payReply.sent, payReply.completed, payReply.serverError);
        return res;
    }
    const QString code = gettag(payReply.text, QStringLiteral("CODE")).text;
    // A completed reply whose code cannot be read leaves the payment unknown, because the provider
    // may still have booked it.
    if (!is_result_code(code)) {
        res.error = kUnrecognised;
        res.unknown = true;
        return res;
    }
    if (code != QLatin1String("0")) {
        res.error = refusal(code, gettag(payReply.text, QStringLiteral("MESSAGE")).text);
        return res;
    }

    // The commit runs only after a "0" from the pay step, and it waits kCommitDelayMs first.
    clock_.sleep(kCommitDelayMs);
    const QString commitUrl = fill_template(gw.RS_COMMITURL, {{QStringLiteral("<<uid>>"), p.uid}});
    const Reply commitReply = getText(commitUrl, QStringLiteral("Ошибка."), kCommitLog);
    res.commitReply = commitReply.text;
    const QString commitCode = commitReply.transportFailed ? QString() : gettag(commitReply.text, QStringLiteral("CODE")).text;
    // TRANS is read even from a failed commit reply and is empty when the tag is absent.
    res.TRANS = gettag(commitReply.text, QStringLiteral("PAY_ID_EXT")).text;
    res.ok = commitCode == QLatin1String("0");
    if (!res.ok) {
        // the pay step is with the provider: whatever the commit said, the payment is not settled here
        res.acceptedNotCommitted = true;
        res.unknown = true;
        // The reason comes, in order, from the transport failure, an unreadable commit code, or
        // the provider's refusal of the commit.
        const QString why = commitReply.transportFailed ? commitReply.failure
                            : !is_result_code(commitCode)
                                ? kUnrecognised
                                : refusal(commitCode, gettag(commitReply.text, QStringLiteral("MESSAGE")).text);
        res.error = QStringLiteral("Поставщик принял платеж (шаг проведения), но не подтвердил его: ") + why;
        log_.writelog(QStringLiteral("Платеж ") + p.uid + QStringLiteral(" принят поставщиком, но не подтвержден; ответ на проведение: ") +
                      payReply.text);
    }
    return res;
}

GatewayPaymentResult ProviderGateway::payDialect3(const GatewaySettings& gw, const GatewayPayment& p)
{
    GatewayPaymentResult res;
    const QDateTime now = clock_.now();
    // EXP10 holds only the date here, while the request carries the full tdat3 timestamp.
    res.EXP10 = now.toString(QStringLiteral("dd-MM-yyyy"));
    const QString filled = fill_template(gw.RS_PAYURL, payValues(p, 3, tdat3(now)));
    const Reply reply = postSigned(filled, gw.RS_PSW, kPayLog);
    if (reply.transportFailed) {
        transportFailure(res, reply.failure, reply.sent, reply.completed, reply.serverError);
        return res;
    }
    res.payReply = reply.text;
    QString code, message;
    std::tie(code, message) = codeAndMessage(reply.text, QStringLiteral("err_code"), QStringLiteral("err_text"));
    if (!is_result_code(code)) {
        // A 5xx reply with no readable code gets a server-error message and stays unknown; a 5xx
        // reply that does carry a code is judged by that code.
        res.error = reply.serverError ? QStringLiteral("Сервер поставщика ответил ошибкой.") : kUnrecognised;
        res.unknown = true;
        return res;
    }
    res.ok = code == QLatin1String("0");
    if (!res.ok)
        res.error = refusal(code, message);
    return res;
}

GatewayPaymentResult ProviderGateway::payDialect4(const GatewaySettings& gw, const GatewayPayment& p)
{
    GatewayPaymentResult res;
    res.EXP10 = tdat2(clock_.now());
    const QString url = fill_template(gw.RS_PAYURL, payValues(p, 4, res.EXP10));
    const Reply reply = getText(url, QStringLiteral("Ошибка."), kPayLog);
    res.payReply = reply.text;
    if (reply.transportFailed) {
        transportFailure(res, reply.failure, reply.sent, reply.completed, reply.serverError);
        return res;
    }
    const QString code = gettag2(reply.text, QStringLiteral("ERRCODE"));
    if (!is_result_code(code)) {
        res.error = kUnrecognised;
        res.unknown = true;
        return res;
    }
    // UNP becomes the provider's transaction id; it is read before the code is judged, so a
    // refusal may carry it too.
    res.TRANS = gettag2(reply.text, QStringLiteral("UNP"));
    res.ok = code == QLatin1String("0");
    if (!res.ok)
        res.error = refusal(code, gettag2(reply.text, QStringLiteral("ERRDESC")));
    return res;
}

} // namespace kvp::payment
