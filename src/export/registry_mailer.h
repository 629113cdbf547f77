#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include "export/namespaces.h"

namespace kvp::db {
class Database;
}

namespace kvp::util {
class Clock;
class Log;
}


namespace kvp::exporting {

// The outgoing mail server and sender: the first row of EML.
struct MailSettings {
    QString host, port, user, password, fromAddress, fromName;
};

struct MailResult {
    int sent = 0;
    int total = 0;
    // "Отправлено N из M реестров." when the run went through every registry.
    QString message;
    // The Russian message that ended the run early (a connection that failed, a bad port); the marks
    // made before stay. Empty when the run went to the end.
    QString error;
};

// Mails every booked registry that is not sent yet (RS_EXP.SENT empty), one message per registry
// through libcurl's SMTP: "multipart/mixed" with the subject as a "windows-1251" text part and the
// registry file (and, for a format with a meter-readings file, both files) attached. Port "465"
// connects with implicit TLS, any other port in plain text. Two rows with the same file send it once
// and both are marked. Each mark is committed on its own. A run holds the database's mailing lock
// (RunLock) and reads the unsent registries under it: two runs at once never mail one twice; the
// second gives up with a Russian message. A database error ends the run with a Russian message.
class RegistryMailer {
public:
    RegistryMailer(Database& db, Log& log, const Clock& clock);

    MailResult send();

    static MailSettings settings(Database& db);
    // "Реестр платежей " + CMT + " за " + RS_DT + " к п/п №" + NOM_PP.
    static QString subject(const QString& provider, const QString& date, const QString& nomPp);
    // A header text as RFC 2047 "B" encoded words in UTF-8 (each at most 75 characters, folded), or
    // the text itself when it is all ASCII.
    static QByteArray headerText(const QString& text);
    // Recipients of RS_HOST: separated by commas or semicolons, blanks trimmed.
    static QStringList recipients(const QString& rsHost);

    // Seconds to wait for a connection and for a whole message.
    void setTimeouts(long connectSeconds, long totalSeconds);

private:
    void sendLocked(MailResult& r);

    Database& db_;
    Log& log_;
    const Clock& clock_;
    long connectTimeout_ = 30;
    long totalTimeout_ = 600;
};

} // namespace kvp::exporting
