#pragma once
#include <QString>
#include <QtGlobal>
#include <optional>
#include "card/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Log;
}


namespace kvp::card {

class PinpadOperations;

// The commands of the pinpad test window without the window: raw operations on the pinpad server with
// the amounts typed in kopecks. After a successful command `memo` holds the new text of the output memo
// (also written to the log); a failure logs "Возникла ошибка " + code and leaves the memo as it was.
class PinpadTest {
public:
    struct Result {
        int code = 0;
        std::optional<QString> memo;     // the memo's new text
        std::optional<QString> authcode; // copied into the authorisation code field
        std::optional<QString> rrn;      // copied into the RRN field
        QString message;                 // to show to the person ("id информации об оплате ...")
    };

    PinpadTest(PinpadOperations& ops, Database& db, Log& log) : ops_(ops), db_(db), log_(log) {}

    // An amount field's text as kopecks; nothing for a text that is not a whole number of kopecks.
    static std::optional<qint64> kopecks(const QString& text);

    Result pay(qint64 kopecks, bool utility); // 4000 / 4015, nothing stored
    // pinpad_purchase; the row is committed at once (there is no visit to commit it with).
    Result payAndStore(qint64 kopecks);
    Result cancel(qint64 kopecks, const QString& rrn); // 4003, nothing stored
    Result confirm(qint64 kopecks, const QString& authcode); // 6001
    Result xReport(); // 6002
    Result zReport(); // 6000

private:
    Result card(int code, qint64 kopecks, const QString& second_name, const QString& second);
    Result text(int code, qint64 kopecks, const QString& second_name, const QString& second, bool with_amount);
    Result finish(Result r);

    PinpadOperations& ops_;
    Database& db_;
    Log& log_;
};

} // namespace kvp::card
