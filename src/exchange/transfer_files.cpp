/*
 * Writes and reads the files that move payments and settings between desks. writePayments and
 * writeSettings each turn their tables into a list of sections (opening text, statement, closing
 * text) and pass it to writeDocument, which streams every section's rows from
 * DbUtils::sql_xml_rows into a WholeFile inside one snapshot transaction and cancels the file on
 * the first DbError. loadSettings reads a file through readXml, which hands pugixml UTF-8 whatever
 * the file's encoding, and checks each operator row with userChange. It asks the administrator
 * about the user changes it finds, removes any declined rows from the parsed document, then
 * serializes the rest and applies it through ReplyApplier::updWhole. Every failure is logged and
 * returned as Russian text.
 */
#include "exchange/transfer_files.h"
#include "exchange/central_exchange.h"
#include "exchange/reply_applier.h"
#include "db/database.h"
#include "db/db_error.h"
#include "db/db_utils.h"
#include "db/query.h"
#include "util/codepage.h"
#include "util/file_write.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <pugixml.hpp>
#include "exchange/namespaces.h"

namespace kvp::exchange {

namespace {

// The declaration always names utf-8 because WholeFile::write encodes all text with toUtf8.
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// The settings tables in the file's order with their statements.
struct SettingsTable {
    const char* element;
    const char* sql;
};
// Each entry becomes <element><data>rows</data></element> under <response>, which is the
// response/operator/data/item shape that loadSettings reads back; service lists its columns
// explicitly and nstr takes only nm and vl.
const SettingsTable kSettings[] = {
    {"bis", "select * from bis"},
    {"operator", "select * from operator"},
    {"rs", "select * from rs"},
    {"srv_grp", "select * from srv_grp"},
    {"service",
     "select KOD_SRV, PRIM, KOMIS, TDOC, KSYM, ACCOUNT, KOD_K, IS_K, PRIM1, PP, RCPT, DEBET, MIN_SUM, PODR, KOD_GRP, "
     "BLK,PDOCTYPE_UID, CHECK2, comment, EXP_PER, EXP_AFT, RP_KOD, SRV_CAT, SRV_INN, SRV_CONT, REK, USE_LS, RS_ID, "
     "LS_BARPOS, NDS, MAX_SUM, SUM_BARPOS, LSLENMIN, LSLENMAX, LOGO, LSSYMB, PER_BARPOS from service"},
    {"orgn", "select * from orgn"},
    {"org_srv", "select * from org_srv"},
    {"fldnm", "select * from fldnm"},
    {"nstr", "select nm,vl from nstr "},
};

// Writes a file through QSaveFile in pieces; the first failure is kept and the file is never committed.
class WholeFile {
public:
    // path_ serves only the error texts built by write_failure.
    explicit WholeFile(const QString& path) : path_(path), f_(path) {}
    // On a failed open error_ is set and true is not returned; commit then returns that same
    // error, which writeDocument relies on when it returns out.commit() straight after a failed
    // open.
    bool open(bool ownerOnly)
    {
        if (!f_.open(QIODevice::WriteOnly)) {
            error_ = write_failure(path_, f_);
            return false;
        }
        // Owner-only permissions are set on the open QSaveFile, so writeSettings' password hashes
        // never sit in a file that others can read.
        if (ownerOnly)
            f_.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return true;
    }
    void write(const QString& text)
    {
        // Text is gathered as UTF-8 and handed to the file only once the buffer reaches 1 << 20 =
        // 1048576 bytes, so a large day is written in few calls.
        buffer_ += text.toUtf8();
        if (buffer_.size() >= (1 << 20))
            flush();
    }
    QString commit()
    {
        // The remaining buffer is flushed first; commit() is skipped once an error is kept, so a
        // failed write never replaces the target, and an empty result means the file is in place.
        flush();
        if (error_.isEmpty() && !f_.commit())
            error_ = write_failure(path_, f_);
        return error_;
    }
    // After cancelWriting the QSaveFile no longer replaces the target, so a later commit cannot
    // publish a partial file.
    void cancel() { f_.cancelWriting(); }

private:
    void flush()
    {
        // Once an error is kept, no further bytes reach the file.
        if (!error_.isEmpty() || buffer_.isEmpty())
            return;
        // A short write counts as a failure too; the error keeps the size that was asked for.
        if (f_.write(buffer_) != buffer_.size()) {
            error_ = write_failure(path_, f_, buffer_.size());
            f_.cancelWriting();
        }
        // The buffer is emptied whether or not the write succeeded.
        buffer_.clear();
    }
    QString path_;
    QSaveFile f_;
    QByteArray buffer_;
    QString error_;
};

// A user change the settings file would make: a new administrator, or a changed password or role.
QString userChange(Database& db, const pugi::xml_node& row)
{
    // A missing child gives empty text through pugixml's null-node behaviour, so a row without
    // OPER_NOM is looked up with an empty number.
    const QString nom = QString::fromUtf8(row.child("OPER_NOM").text().get()).trimmed();
    const QString name = QString::fromUtf8(row.child("OPER").text().get()).trimmed();
    const QString role = QString::fromUtf8(row.child("USRROL").text().get()).trimmed();
    const QString pass = QString::fromUtf8(row.child("PASS").text().get()).trimmed();
    // The lookup runs on db.main(); loadSettings commits or rolls that transaction back after all
    // the rows are checked.
    Query q(db.main(), QStringLiteral("select usrrol, pass from operator where oper_nom=:n"));
    q.setParam(QStringLiteral("n"), nom);
    q.open();
    QString change;
    // An unknown operator counts only when the file makes it role "0"; new users with any other
    // role are not reported and need no question.
    if (q.eof()) {
        if (role == QLatin1String("0"))
            change = QStringLiteral("новый администратор ") + nom + QStringLiteral(" ") + name;
    } else {
        QStringList what;
        // A field is compared only when its element is present, so a row without USRROL or PASS
        // never reports a change for it; e.g. stored role "1" against file role "0" gives "роль 1
        // -> 0".
        if (row.child("USRROL") && q.text(0).trimmed() != role)
            what << QStringLiteral("роль ") + q.text(0).trimmed() + QStringLiteral(" -> ") + role;
        // A changed password is named but its values are never put into the text.
        if (row.child("PASS") && q.text(1).trimmed() != pass)
            what << QStringLiteral("пароль");
        if (!what.isEmpty())
            change = QStringLiteral("пользователь ") + nom + QStringLiteral(" ") + name + QStringLiteral(": ") +
                     what.join(QStringLiteral(", "));
    }
    q.close();
    // Empty text means the row needs no confirmation.
    return change;
}

} // namespace

TransferFiles::TransferFiles(Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs, ReplyApplier& applier)
    : db_(db), utils_(utils), log_(log), dialogs_(dialogs), applier_(applier)
{
}

QString TransferFiles::paymentsFileName(const QString& podr, const QDate& day)
{
    return QStringLiteral("pmnt") + podr + QLatin1Char('_') + day.toString(QStringLiteral("dd.MM.yyyy")) +
           QStringLiteral(".xml");
}

// The sections come from CentralExchange::paymentSections, restricted to the uids of the day's
// payments other than '101'; :dat is bound from the params map in writeDocument, and each
// section's rows sit directly between <tag> and </tag>.
QString TransferFiles::writePayments(const QString& path, const QDate& day)
{
    QList<Section> sections;
    for (const auto& s : CentralExchange::paymentSections(
             QStringLiteral("(select uid from payments where dat=:dat and uid<>'101')"), false))
        sections.append({s.tag, QLatin1Char('<') + s.tag + QLatin1Char('>'), s.sql, QStringLiteral("</") + s.tag + QLatin1Char('>')});
    // The payments file is written with default permissions and wrapped in <data>.
    return writeDocument(path, false, QStringLiteral("<data>"), sections, QStringLiteral("</data>"),
                         {{QStringLiteral("dat"), day}}, QStringLiteral("Ошибка выгрузки платежей"));
}

QString TransferFiles::writeSettings(const QString& path)
{
    QList<Section> sections;
    // Each table's statement is taken as it stands in kSettings, with no parameters.
    for (const SettingsTable& t : kSettings) {
        const QString tag = QString::fromLatin1(t.element);
        sections.append({tag, QLatin1Char('<') + tag + QStringLiteral("><data>"), QString::fromLatin1(t.sql),
                         QStringLiteral("</data></") + tag + QLatin1Char('>')});
    }
    // ownerOnly is true because the operator table carries password hashes.
    return writeDocument(path, true, QStringLiteral("<response>"), sections, QStringLiteral("</response>"), {},
                         QStringLiteral("Ошибка выгрузки настроек"));
}

// The declaration, `head`, each section's rows between its opening and closing text, `tail` and CR LF,
// read in one snapshot and written whole; a failing section leaves no file.
QString TransferFiles::writeDocument(const QString& path, bool ownerOnly, const QString& head, const QList<Section>& sections,
                                     const QString& tail, const QVariantMap& params, const QString& failure)
{
    // If the file cannot be opened, commit() returns the error kept by open, since the empty
    // buffer writes nothing.
    WholeFile out(path);
    if (!out.open(ownerOnly))
        return out.commit();
    // The snapshot makes every section read the same state of the database; it only reads, so it
    // is rolled back at the end on both paths.
    Transaction read(db_, Transaction::Kind::Snapshot);
    QString failed;
    out.write(QString::fromUtf8(kDeclaration) + head);
    for (const Section& s : sections) {
        out.write(s.open);
        try {
            // Each row is handed to WholeFile as soon as it is produced, so the document is never
            // held whole in memory beyond the 1 MiB buffer.
            utils_.sql_xml_rows(s.sql, params, [&out](const QString& item) { out.write(item); }, &read);
        } catch (const DbError& e) {
            // The first failing section stops the loop; its name is put into the message so the
            // log shows which table failed.
            failed = failure + QStringLiteral(" (раздел ") + s.name + QStringLiteral("): ") + e.message();
            break;
        }
        out.write(s.close);
    }
    read.rollback();
    if (!failed.isEmpty()) {
        // Cancelling before returning keeps the earlier sections from ever appearing under `path`.
        out.cancel();
        log_.writelog(failed);
        return failed;
    }
    // The trailing CR LF is the only line end this function writes.
    out.write(tail + QStringLiteral("\r\n"));
    const QString error = out.commit();
    // A commit failure is logged here; a section failure was already logged above.
    if (!error.isEmpty())
        log_.writelog(failure + QLatin1Char(' ') + error);
    return error;
}

QByteArray TransferFiles::readXml(const QString& path, QString* error)
{
    QFile f(path);
    // The error text names the path as it was given.
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не удалось открыть файл ") + path + QLatin1Char('.');
        return {};
    }
    QByteArray bytes = f.readAll();
    // Only the first 200 bytes, read as Latin-1, are searched, so the declaration must start the
    // file (leading blanks allowed); a file with no declaration or no encoding attribute is taken
    // as UTF-8.
    static const QRegularExpression decl(QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([^\"']+)[\"']"));
    const QRegularExpressionMatch m = decl.match(QString::fromLatin1(bytes.left(200)));
    const QString enc = m.hasMatch() ? m.captured(1).toLower() : QStringLiteral("utf-8");
    // UTF-8 bytes are returned as they were read, with no conversion.
    if (enc == QLatin1String("utf-8") || enc == QLatin1String("utf8"))
        return bytes;
    if (enc == QLatin1String("windows-1251") || enc == QLatin1String("cp1251")) {
        // the reader is given UTF-8; the declaration keeps its text but is not looked at
        return cp1251::decode(bytes).toUtf8();
    }
    *error = QStringLiteral("Неизвестная кодировка файла: ") + m.captured(1) + QLatin1Char('.');
    return {};
}

QString TransferFiles::SettingsLoad::summary() const
{
    // A failed load reports only its reason; the counts and lists below are not shown.
    if (!applied)
        return QStringLiteral("Настройки не загружены: ") + error;
    QString text = QStringLiteral("Настройки загружены.");
    // QMap iterates in key order, so the per-table lines come out sorted by table name, each on
    // its own CR LF line.
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it)
        text += QStringLiteral("\r\n") + it.key() + QStringLiteral(": ") + QString::number(it.value());
    if (!refused.isEmpty())
        text += QStringLiteral("\r\nПропущено (нет в базе): ") + refused.join(QStringLiteral(", "));
    if (!usersSkipped.isEmpty())
        text += QStringLiteral("\r\nНе применены изменения пользователей: ") + usersSkipped.join(QStringLiteral("; "));
    return text;
}

TransferFiles::SettingsLoad TransferFiles::loadSettings(const QString& path)
{
    SettingsLoad result;
    // An unreadable file or an unknown encoding skips parsing; the error falls through to the log
    // below.
    const QByteArray bytes = readXml(path, &result.error);
    pugi::xml_document doc;
    if (result.error.isEmpty()) {
        // The buffer is declared UTF-8 because readXml always returns UTF-8, whatever the
        // declaration says.
        const pugi::xml_parse_result parsed = doc.load_buffer(bytes.constData(), static_cast<size_t>(bytes.size()),
                                                              pugi::parse_default, pugi::encoding_utf8);
        if (!parsed)
            result.error = QStringLiteral("файл повреждён (") + QString::fromUtf8(parsed.description()) + QLatin1Char(')');
        else if (!doc.child("response") || doc.child("response").child("error") || doc.child("response").child("code"))
            result.error = QStringLiteral("это не файл настроек");
    }
    if (!result.error.isEmpty()) {
        log_.writelog(QStringLiteral("Ошибка загрузки настроек ") + result.error);
        return result;
    }
    // users made administrators or given another password or role: only when the administrator agrees
    pugi::xml_node users = doc.child("response").child("operator").child("data");
    // `changed` keeps the row nodes and `changes` their texts in the same order, so declined rows
    // can be removed after the question.
    std::vector<pugi::xml_node> changed;
    QStringList changes;
    try {
        for (pugi::xml_node row = users.child("item"); row; row = row.next_sibling("item")) {
            const QString c = userChange(db_, row);
            if (!c.isEmpty()) {
                changed.push_back(row);
                changes << c;
            }
        }
        // The lookups may have opened the main transaction; it is committed here so nothing stays
        // open while the question waits for an answer.
        if (db_.main().active())
            db_.main().commit();
    } catch (const DbError& e) {
        // A failed lookup undoes the main transaction and stops the load before anything is
        // applied.
        db_.main().rollback();
        result.error = e.message();
        log_.writelog(QStringLiteral("Ошибка загрузки настроек ") + result.error);
        return result;
    }
    if (!changes.isEmpty() &&
        !dialogs_.askYesNo(QStringLiteral("Файл настроек меняет пользователей:\r\n") + changes.join(QStringLiteral("\r\n")) +
                           QStringLiteral("\r\nПрименить эти изменения?"))) {
        // A declined row is removed whole, so updWhole never sees any column of that user, while
        // unchanged users stay in the document.
        for (const pugi::xml_node& row : changed)
            users.remove_child(row);
        result.usersSkipped = changes;
    }
    std::string text;
    // Sink appends pugixml's output into `text`, so the pruned document is serialized in memory
    // without a file.
    struct Sink : pugi::xml_writer {
        std::string* s;
        void write(const void* data, size_t size) override { s->append(static_cast<const char*>(data), size); }
    } sink;
    sink.s = &text;
    // Raw format without a declaration gives updWhole the bare <response> element as UTF-8.
    doc.save(sink, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    const ReplyApplier::Outcome o = applier_.updWhole(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // Refused tables and columns are kept even when the apply fails, so summary can report them.
    result.refused = o.refused;
    if (!o.error.isEmpty()) {
        result.error = o.error;
        log_.writelog(QStringLiteral("Ошибка загрузки настроек ") + o.error);
        return result;
    }
    // applied becomes true only after updWhole returned no error.
    result.applied = true;
    result.rows = o.rowsByTable;
    log_.writelog(QStringLiteral("Загружены настройки из файла ") + path);
    return result;
}

} // namespace kvp::exchange
