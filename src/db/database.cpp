#include "db/database.h"
#include "db/embedded_engine.h"
#include "db/fb_status.h"
#include "db/statement_watchdog.h"
#include <QByteArray>
#include <csignal>
#include <mutex>
#include <set>
#include <QStringList>
#include <string>
#include <string_view>
#include "db/namespaces.h"

namespace kvp::db {

DbError::DbError(const QString& message, int sqlcode, long gdscode)
    : std::runtime_error(message.toStdString()), message_(message), sqlcode_(sqlcode), gdscode_(gdscode) {}

QString fb_message(const ISC_STATUS* status)
{
    QStringList lines;
    char buf[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buf, sizeof buf, &p) > 0)
        lines << QString::fromUtf8(buf);
    return lines.join(QLatin1Char('\n'));
}

namespace {
bool lost_code(long code)
{
    switch (code) {
    case isc_network_error:
    case isc_net_read_err:
    case isc_net_write_err:
    case isc_conn_lost:
    case isc_lost_db_connection:
    case isc_att_shutdown:
    case isc_shutdown:
    case isc_bad_db_handle:
    case isc_connect_reject: // what the client says when a silent server lets its connect time-out pass
        return true;
    default:
        return false;
    }
}
} // namespace

bool DbError::lockConflict() const
{
    return gdscode_ == isc_lock_conflict || gdscode_ == isc_update_conflict || gdscode_ == isc_deadlock;
}

bool DbError::connectionLost() const { return lost_code(gdscode_); }

bool DbError::cancelled() const { return gdscode_ == isc_cancelled; }

QString DbError::userText() const
{
    // Firebird's status codes of the failures a cashier's input or another desk can cause
    constexpr long kArithExcept = 335544321;     // arithmetic exception, numeric overflow, or string truncation
    constexpr long kUniqueViolation = 335544665; // violation of PRIMARY or UNIQUE KEY constraint
    if (lockConflict())
        return QStringLiteral("Запись занята другим рабочим местом, повторите позже.");
    if (message_.contains(QStringLiteral("transliterate"), Qt::CaseInsensitive))
        return QStringLiteral("Введены символы, которые нельзя сохранить в базе данных.");
    // a text longer than its column: "string truncation" from the engine, "expected length N, actual M"
    // for a parameter
    if (message_.contains(QStringLiteral("truncation"), Qt::CaseInsensitive) ||
        message_.contains(QStringLiteral("expected length")))
        return QStringLiteral("Слишком длинное значение: оно не помещается в поле базы данных.");
    if (gdscode_ == kArithExcept)
        return QStringLiteral("Слишком большое число: оно не помещается в поле базы данных.");
    QString sentence;
    if (connectionLost())
        sentence = QStringLiteral("Нет связи с сервером базы данных. Незавершенная операция не записана, повторите ее.");
    else if (cancelled())
        sentence = QStringLiteral("Операция с базой данных длилась слишком долго и остановлена. Незавершенная операция не "
                                  "записана, повторите ее.");
    else if (message_.contains(QStringLiteral("user name and password are not defined")))
        sentence = QStringLiteral("Неверное имя пользователя или пароль базы данных (dbuser= и dbpass= в fr.ini).");
    else if (message_.contains(QStringLiteral("I/O error")) || message_.contains(QStringLiteral("No such file")))
        sentence = QStringLiteral("Файл базы данных не найден или недоступен.");
    else if (gdscode_ == kUniqueViolation)
        sentence = QStringLiteral("Такая запись уже есть в базе данных.");
    else
        sentence = QStringLiteral("Ошибка базы данных.");
    if (!message_.isEmpty())
        sentence += QStringLiteral("\n\nПодробности: ") + message_;
    return sentence;
}

namespace {
// The attachment still answers: a short request of its own, not bounded by the watchdog.
bool answers(Database& db) noexcept
{
    if (!db.attached())
        return false;
    ISC_STATUS_ARRAY status;
    const char item = isc_info_attachment_id;
    char info[16];
    isc_database_info(status, db.handle(), 1, &item, sizeof info, info);
    return !(status[0] == 1 && status[1]);
}
} // namespace

void fb_check(const ISC_STATUS* status, Database* db, bool cancelled)
{
    if (status[0] != 1 || status[1] == 0)
        return;
    const long code = static_cast<long>(status[1]);
    // The watchdog's cancel ends the one statement: the engine undoes its work, the attachment, its
    // transactions and their other cursors (the payment list's) stay. Only when the server did not take
    // the cancel and the connection was dropped, or the attachment no longer answers, is it lost.
    if (cancelled && code == isc_cancelled && (!db || answers(*db)))
        fb_check(status);
    const bool lost = lost_code(code);
    if (db && (lost || cancelled))
        db->connectionLost();
    if (cancelled && !lost)
        throw DbError(fb_message(status), static_cast<int>(isc_sqlcode(status)), isc_conn_lost);
    fb_check(status);
}

void fb_check(const ISC_STATUS* status, const char* where)
{
    if (status[0] == 1 && status[1] != 0) {
        QString msg = fb_message(status);
        if (msg.isEmpty() && where)
            msg = QString::fromUtf8(where);
        throw DbError(msg, static_cast<int>(isc_sqlcode(status)), static_cast<long>(status[1]));
    }
}

namespace {
void addString(std::string& dpb, char tag, const QByteArray& value)
{
    dpb.push_back(tag);
    dpb.push_back(static_cast<char>(value.size()));
    dpb.append(value.constData(), static_cast<size_t>(value.size()));
}

std::string makeDpb(const QString& user, const QString& password, bool creating)
{
    std::string dpb;
    dpb.push_back(isc_dpb_version1);
    addString(dpb, isc_dpb_user_name, user.toUtf8());
    addString(dpb, isc_dpb_password, password.toUtf8());
    addString(dpb, isc_dpb_lc_ctype, QByteArrayLiteral("UTF8"));
    dpb.push_back(isc_dpb_sql_dialect);
    dpb.push_back(4);
    const int dialect = 3;
    dpb.append(reinterpret_cast<const char*>(&dialect), 4);
    // a server that does not answer is given up after a while instead of freezing the window, and the
    // wire is probed while the program waits, so a dead server is noticed
    const int timeout = Database::kConnectTimeoutSeconds;
    dpb.push_back(isc_dpb_connect_timeout);
    dpb.push_back(4);
    dpb.append(reinterpret_cast<const char*>(&timeout), 4);
    const int keepalive = Database::kKeepAliveSeconds;
    dpb.push_back(isc_dpb_dummy_packet_interval);
    dpb.push_back(4);
    dpb.append(reinterpret_cast<const char*>(&keepalive), 4);
    if (creating) {
        addString(dpb, isc_dpb_set_db_charset, QByteArrayLiteral("WIN1251"));
        dpb.push_back(isc_dpb_page_size);
        dpb.push_back(4);
        const int page = Database::kPageSize;
        dpb.append(reinterpret_cast<const char*>(&page), 4);
        dpb.push_back(isc_dpb_set_db_sql_dialect);
        dpb.push_back(4);
        dpb.append(reinterpret_cast<const char*>(&dialect), 4);
        // The database's own page cache (64 MB), kept in its header as "gfix -buffers" would set it: a
        // day's payments with their indexes outgrow the server's default cache, and the registry export,
        // the reports and the day list then read their pages from the disk over and over.
        dpb.push_back(isc_dpb_set_page_buffers);
        dpb.push_back(4);
        const int buffers = Database::kPageBuffers;
        dpb.append(reinterpret_cast<const char*>(&buffers), 4);
    }
    return dpb;
}
// The embedded engine installs its own SIGTERM and SIGINT handlers on the first attachment; with them
// a terminated workstation neither ends nor stops working (it spins). The program keeps the handlers
// it had, so "kill" ends it like any other program; committed work is safe in the database file.
class KeepTerminationSignals {
public:
    KeepTerminationSignals()
    {
        sigaction(SIGTERM, nullptr, &term_);
        sigaction(SIGINT, nullptr, &intr_);
    }
    ~KeepTerminationSignals()
    {
        sigaction(SIGTERM, &term_, nullptr);
        sigaction(SIGINT, &intr_, nullptr);
    }

private:
    struct sigaction term_ {};
    struct sigaction intr_ {};
};
} // namespace

Database::Database()
    : main_(std::make_unique<Transaction>(*this)), entry_(std::make_unique<Transaction>(*this)),
      list_(std::make_unique<Transaction>(*this, Transaction::Kind::ReadOnly))
{
}

Database::~Database()
{
    detach();
    for (Transaction* t : transactions_)
        t->registered_ = false;
}

bool Database::attached() const { return handle_ != 0; }

void Database::attach(const QString& connection, const QString& user, const QString& password)
{
    EmbeddedEngine::prepare();
    detach();
    ISC_STATUS_ARRAY status;
    const QByteArray path = connection.trimmed().toUtf8();
    const std::string dpb = makeDpb(user, password, false);
    KeepTerminationSignals keep;
    isc_attach_database(status, static_cast<short>(path.size()), path.constData(), &handle_,
                        static_cast<short>(dpb.size()), dpb.data());
    if (status[0] == 1 && status[1]) {
        handle_ = 0;
        fb_check(status);
    }
    connection_ = connection.trimmed();
    user_ = user;
    password_ = password;
    lost_ = false;
    ++serial_;
}

void Database::reconnect()
{
    try {
        attach(connection_, user_, password_);
    } catch (const DbError& e) {
        lost_ = true;
        throw DbError(QStringLiteral("Нет соединения с базой данных: ") + e.message(), e.sqlcode(), e.gdscode());
    }
}

void Database::connectionLost() noexcept
{
    for (Transaction* t : transactions_)
        t->forget();
    if (handle_) {
        ISC_STATUS_ARRAY status;
        isc_detach_database(status, &handle_);
        handle_ = 0;
    }
    lost_ = true;
    ++serial_; // the statements prepared on it are gone with it
}

void Database::create(const QString& connection, const QString& user, const QString& password)
{
    EmbeddedEngine::prepare();
    detach();
    ISC_STATUS_ARRAY status;
    const QByteArray path = connection.trimmed().toUtf8();
    const std::string dpb = makeDpb(user, password, true);
    KeepTerminationSignals keep;
    isc_create_database(status, static_cast<short>(path.size()), path.constData(), &handle_,
                        static_cast<short>(dpb.size()), dpb.data(), 0);
    if (status[0] == 1 && status[1]) {
        handle_ = 0;
        fb_check(status);
    }
    connection_ = connection.trimmed();
    ++serial_;
}

void Database::detach() noexcept
{
    lost_ = false;
    if (!handle_)
        return;
    main_->rollback();
    entry_->rollback();
    list_->rollback();
    ISC_STATUS_ARRAY status;
    isc_detach_database(status, &handle_);
    handle_ = 0;
    ++serial_;
}

Transaction::Transaction(Database& db, Kind kind) : db_(db), kind_(kind) { db_.transactions_.insert(this); }

Transaction::~Transaction()
{
    rollback();
    if (registered_)
        db_.transactions_.erase(this);
}

namespace {
// The writing transactions that died with their attachment while work was under way: until each is rolled
// back or its commit has failed, its next use and its commit throw, so its work is never reported as done
// nor half of it committed by the new transaction a next statement would start. (A read-only transaction
// simply starts anew.)
struct DiedTransactions {
    std::mutex mutex;
    std::set<const Transaction*> set;
};
// never destroyed: a transaction may end after the program's statics
DiedTransactions& died_transactions()
{
    static auto* d = new DiedTransactions;
    return *d;
}

bool died(const Transaction* t)
{
    DiedTransactions& d = died_transactions();
    std::lock_guard lock(d.mutex);
    return d.set.count(t) > 0;
}

void mark_died(const Transaction* t)
{
    DiedTransactions& d = died_transactions();
    std::lock_guard lock(d.mutex);
    d.set.insert(t);
}

// Clears the mark; true when it was set.
bool revive(const Transaction* t) noexcept
{
    DiedTransactions& d = died_transactions();
    std::lock_guard lock(d.mutex);
    return d.set.erase(t) > 0;
}

DbError lost_work()
{
    return DbError(QStringLiteral("соединение с базой данных было потеряно, изменения транзакции не сохранены"), 0,
                   isc_conn_lost);
}
} // namespace

void Transaction::forget() noexcept
{
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &handle_);
    handle_ = 0;
    if (kind_ != Kind::ReadOnly)
        mark_died(this);
}

void Transaction::start()
{
    if (handle_)
        return;
    if (died(this))
        throw lost_work();
    if (!db_.attached() && db_.lost())
        db_.reconnect(); // the server is back: the next command works again
    if (!db_.attached())
        throw DbError(QStringLiteral("Нет соединения с базой данных"));
    static constexpr char write[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                     isc_tpb_nowait};
    static constexpr char readOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                        isc_tpb_nowait};
    static constexpr char snapshot[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_nowait};
    std::string_view tpb(write, sizeof write);
    if (kind_ == Kind::ReadOnly)
        tpb = std::string_view(readOnly, sizeof readOnly);
    else if (kind_ == Kind::Snapshot)
        tpb = std::string_view(snapshot, sizeof snapshot);
    ISC_STATUS_ARRAY status;
    const bool cancelled = watched(db_, [&] {
        isc_start_transaction(status, &handle_, 1, db_.handle(), static_cast<unsigned short>(tpb.size()),
                              tpb.data());
    });
    if (status[0] == 1 && status[1]) {
        handle_ = 0;
        fb_check(status, &db_, cancelled);
    }
}

unsigned int* Transaction::handle()
{
    start();
    return &handle_;
}

void Transaction::commit()
{
    if (!handle_) {
        // a commit that finds its work gone fails once; the transaction is fresh afterwards
        if (revive(this))
            throw lost_work();
        return;
    }
    ISC_STATUS_ARRAY status;
    const bool cancelled = watched(db_, [&] { isc_commit_transaction(status, &handle_); });
    fb_check(status, &db_, cancelled);
    handle_ = 0;
}

void Transaction::rollback() noexcept
{
    revive(this);
    if (!handle_)
        return;
    ISC_STATUS_ARRAY status;
    isc_rollback_transaction(status, &handle_);
    handle_ = 0;
}

void Transaction::executeImmediate(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    ISC_STATUS_ARRAY status;
    unsigned int* trh = handle();
    const bool cancelled = watched(db_, [&] {
        isc_dsql_execute_immediate(status, db_.handle(), trh, 0, text.constData(), 3, nullptr);
    });
    fb_check(status, &db_, cancelled);
}

} // namespace kvp::db
