/*
 * Runs the workstation's start-up once and reports an Outcome. It reads the work folder's
 * connection and fr.ini into the shared WorkingState, takes the single-copy check when configured,
 * attaches the database, offers a program update and calls the login hook. After a login it fills
 * in the operator, today's shift and the department, loads the named settings, connects the
 * register for its driver family, refreshes the status and decides whether to keep, close or open
 * a shift. Every step writes into ws_ and menus_ in place, and later steps read what earlier ones
 * wrote, so run() must keep their order.
 */
#include "startup/startup.h"
#include "base/shift_rows.h"
#include "base/fr_ini.h"
#include "base/menu_state.h"
#include "base/named_settings.h"
#include "startup/program_update.h"
#include "base/program_version.h"
#include "startup/status_refresh.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/db_utils.h"
#include "db/field_check.h"
#include "db/query.h"
#include "util/clock.h"
#include "util/codepage.h"
#include "util/log.h"
#include "util/single_instance.h"
#include "util/user_dialogs.h"
#include "db/transaction_scope.h"
#include <QFile>
#include <QLocale>
#include "startup/namespaces.h"

namespace kvp::startup {

namespace {
// Caption of every dialog this file shows.
const QString kAppTitle = QStringLiteral("Прием платежей");
// MenuState keys are QStrings, while the menu identifiers are Latin-1 C strings.
QString id(const char* name) { return QString::fromLatin1(name); }
} // namespace

// portExists starts as serial_port_exists and can be replaced. The cast fixes which overload of
// the function is taken for the two-QString signature.
Startup::Startup(WorkFolder folder, WorkingState& ws, Database& db, DbUtils& utils, Log& log, Clock& clock,
                 UserDialogs& dialogs, RegisterSession& reg, ShiftOperations& shifts, MenuState& menus,
                 StatusRefresh& status)
    : portExists(static_cast<bool (*)(const QString&, const QString&)>(serial_port_exists)), folder_(std::move(folder)), ws_(ws), db_(db), utils_(utils), log_(log),
      clock_(clock), dialogs_(dialogs), reg_(reg), shifts_(shifts), menus_(menus), status_(status)
{
}

Startup::~Startup() = default;

// Keeps the reason for error() and yields Stop, so a return statement can do both in one
// expression.
Startup::Outcome Startup::stop(const QString& why)
{
    error_ = why;
    return Outcome::Stop;
}

// On failure WorkFolder writes its reason into error_. An empty connection string is the only sign
// of failure.
bool Startup::readDatabaseFile(QString* connection)
{
    *connection = folder_.databaseConnection(&error_);
    return !connection->isEmpty();
}

// Lengths are counted in UTF-8 bytes, not characters: a 130-letter Cyrillic user name is 260 bytes
// and is refused. Only the first problem is reported, checked in the order user, password,
// connection string.
QString Startup::connectionProblem(const QString& connection, const WorkingState& ws, const QString& databaseFile)
{
    // the database client takes a user name and a password of at most 255 bytes, and a path no longer
    // than the system allows; its own message for more is English and says nothing of where they come from
    constexpr int kMaxBlockItem = 255;
    constexpr int kMaxPath = 4095;
    if (ws.dbuser.toUtf8().size() > kMaxBlockItem)
        return QStringLiteral("Слишком длинное имя пользователя базы данных (dbuser= в fr.ini): не более %1 байт.").arg(kMaxBlockItem);
    if (ws.dbpass.toUtf8().size() > kMaxBlockItem)
        return QStringLiteral("Слишком длинный пароль базы данных (dbpass= в fr.ini): не более %1 байт.").arg(kMaxBlockItem);
    if (connection.toUtf8().size() > kMaxPath)
        return QStringLiteral("Слишком длинная строка подключения к базе данных в файле %1: не более %2 байт.")
            .arg(databaseFile)
            .arg(kMaxPath);
    return QString();
}

// Length problems are caught here, before the client is asked, so the user sees which fr.ini key
// or file is at fault. Client failures show userText() to the user but write message() to the log.
bool Startup::connectDatabase(const QString& connection)
{
    const QString problem = connectionProblem(connection, ws_, folder_.databaseFile());
    if (!problem.isEmpty()) {
        error_ = problem;
        // Only the first 200 characters of the connection go to the log, because the connection
        // string itself may be the overlong item.
        log_.writelog(QStringLiteral("Ошибка подключения к базе данных ") + connection.left(200) + QStringLiteral(": ") + problem);
        return false;
    }
    try {
        // The user name and password come from fr.ini, which run() reads before this call.
        db_.attach(connection, ws_.dbuser, ws_.dbpass);
        return true;
    } catch (const DbError& e) {
        error_ = QStringLiteral("Ошибка подключения к базе данных ") + connection + QStringLiteral(": ") + e.userText();
        log_.writelog(QStringLiteral("Ошибка подключения к базе данных ") + connection + QStringLiteral(": ") + e.message());
        return false;
    }
}

// Stamps the operator's row with the department and the program version held at this point.
// readOperator runs next and replaces cur_podr from the row.
void Startup::updateOperator()
{
    QVariantMap p;
    p.insert(QStringLiteral("PODR"), ws_.cur_podr);
    p.insert(QStringLiteral("VRS"), ws_.program_version);
    p.insert(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
    utils_.exec_logged(QStringLiteral("UPDATE OPERATOR SET PODR=:PODR, VRS=:VRS WHERE OPER_NOM=:OPER_NOM;"), p,
                       QStringLiteral("OPERATOR"));
}

// Tries the query with OPERDAYS first, then one that selects null in its place, for databases
// without that column. The first query that succeeds commits and returns. A failure rolls back,
// logs and falls through to the next one. If both fail, ws_ keeps its values.
void Startup::readOperator()
{
    const QString full = QStringLiteral("SELECT OPERATOR.COMPORT, OPERATOR.PSWD, OPERATOR.PODR, OPERATOR.OPENDATE, "
                                        "OPERATOR.USRROL, OPERATOR.OPER, OPERATOR.USR, operator.operdays FROM OPERATOR "
                                        "WHERE operator.OPER_NOM=:OPER_NOM;");
    const QString older = QStringLiteral("SELECT OPERATOR.COMPORT, OPERATOR.PSWD, OPERATOR.PODR, OPERATOR.OPENDATE, "
                                         "OPERATOR.USRROL, OPERATOR.OPER, OPERATOR.USR, null FROM OPERATOR "
                                         "WHERE operator.OPER_NOM=:OPER_NOM;");
    for (const QString& sql : {full, older}) {
        try {
            Query q(db_.main(), sql);
            q.setParam(QStringLiteral("OPER_NOM"), ws_.cur_oper_nom);
            q.open();
            if (!q.eof()) {
                // oper_days changes only when the column holds a value, so the older query leaves
                // it at what it was.
                if (!q.isNull(7) && !q.text(7).isEmpty())
                    ws_.oper_days = static_cast<int>(q.integer(7));
                // A port or password already set from fr.ini wins; the row only fills one that is
                // blank.
                if (ws_.fr_port.isEmpty())
                    ws_.fr_port = q.text(0);
                if (ws_.fr_password.isEmpty())
                    ws_.fr_password = q.text(1);
                ws_.cur_podr = q.text(2);
                ws_.cur_role = q.text(4);
                ws_.cur_oper_name = q.text(5);
                ws_.cur_acc_user = q.text(6);
            }
            // The read is committed so the main transaction does not stay open into the next step.
            q.close();
            db_.main().commit();
            return;
        } catch (const DbError& e) {
            db_.main().rollback();
            log_.writelog(QStringLiteral("Ошибка чтения пользователя: ") + e.message());
        }
    }
}

// The shift one of the shift rows' reads finds for the user in the department, or empty.
QString Startup::openShift(const std::function<QString(ShiftRows&)>& read)
{
    // Stays empty when the read throws, because commit_or_rollback catches the error around the
    // lambda.
    QString found;
    commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка поиска смены: "), [&] {
        ShiftRows rows(db_, utils_);
        found = read(rows);
    });
    return found;
}

// Looks for the shift this user opened in cur_podr on today's date. The result is logged even when
// nothing is found.
void Startup::findTodayShift()
{
    ws_.cur_smena_nom =
        openShift([this](ShiftRows& rows) { return rows.openOn(ws_.cur_oper_nom, ws_.cur_podr, clock_.today()); });
    log_.writelog(QStringLiteral("Найдена подходящая открытая на сегодня смена: ") + ws_.cur_smena_nom);
}

// Reads the department's report header, receipt header and identifier from BIS. Without a row the
// fields keep their earlier values.
void Startup::readDepartment()
{
    commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка чтения подразделения: "), [&] {
        Query q(db_.main(), QStringLiteral("SELECT HDR,CHK_HDR,ID FROM BIS WHERE PODR=:PODR;"));
        q.setParam(QStringLiteral("PODR"), ws_.cur_podr);
        q.open();
        if (!q.eof()) {
            ws_.report_header = q.text(0);
            ws_.receipt_header = q.text(1);
            ws_.podr_ident = q.text(2);
        }
        q.close();
        // An empty receipt header, whether the row is missing or its CHK_HDR is blank, falls back
        // to the "chk_hdr" named setting.
        if (ws_.receipt_header.isEmpty())
            ws_.receipt_header = NamedSettings::value(db_, QStringLiteral("chk_hdr"));
    });
}

// Loads the named settings into ws_ first, because the menu changes that follow read the limit,
// add and centpko flags.
void Startup::applySettings()
{
    commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка чтения настроек: "), [&] {
        NamedSettings::load(db_, ws_);
    });
    if (ws_.isCashier()) {
        if (ws_.limit)
            menus_.hide(id(menu::BisExport));
        if (ws_.add)
            menus_.show(id(menu::AddProvider));
    }
    // Reads the visibility the cashier step just left, so BisExport hidden there stays hidden.
    // With centpko set it is hidden for every role.
    menus_.set(id(menu::BisExport), menus_.visible(id(menu::BisExport)) && !ws_.centpko);
    ws_.pko_export_visible = ws_.centpko;
}

// Returns the driver's result, where 0 means connected. On success fr_connected becomes true. Any
// other value shows the "register off" message and leaves fr_connected as it was.
int Startup::connectRegister()
{
    const int d = ws_.fr_driver;
    int result = 0;
    if (is_prim(d)) {
        // Prim devices are probed on COM1 to COM6 in order, and the loop stops at the first result
        // of 0 or 21. For example, COM1 missing gives 13, and COM2 answering 21 stops the loop
        // with fr_port "COM2".
        for (int n = 1; n <= 6; ++n) {
            // fr_port is overwritten on each try, so if no port answers it ends as "COM6".
            ws_.fr_port = QStringLiteral("COM%1").arg(n);
            // A port the check rejects, or no check at all, counts as result 13 without asking the
            // driver.
            if (!portExists || !portExists(ws_.fr_port, ws_.comDevice(n))) {
                result = 13;
            } else {
                log_.writelog(ws_.fr_port);
                            result = reg_.fr_connect();
            }
            if (result == 0 || result == 21)
                break;
        }
    }
    // The day pickers get today whatever the register answered.
    if (setDay)
        setDay(clock_.today());
    if (is_win_printer(d))
        menus_.show(id(menu::Register));
    if (is_prim(d)) {
        // 21 means the register's shift was opened on another day. It is closed here and the start
        // goes on as connected.
        if (result == 21) {
            dialogs_.message(QStringLiteral("Смена открыта не сегодня. Выполняю закрытие смены."));
            shifts_.CloseSession();
            result = 0;
        }
        if (d == FrPrim)
            menus_.show(id(menu::Register));
        menus_.show(id(menu::CashCert));
        menus_.hide(id(menu::RegisterCashCert));
        menus_.hide(id(menu::PaymentsReport));
    }
    if (is_atol(d)) {
        // A failed driver creation clears fr_connected, but fr_connect still runs and its result
        // decides below.
        if (!reg_.create_driver())
            ws_.fr_connected = false;
        log_.writelog(QStringLiteral("Инициализация атол"));
            result = reg_.fr_connect();
        menus_.show(id(menu::Register));
    }
    if (is_shtrih(d)) {
        if (!reg_.create_driver()) {
            dialogs_.message(QStringLiteral("Не удалось создать объект драйвера ККМ!"), kAppTitle, UserDialogs::Icon::Error);
            ws_.fr_connected = false;
        }
        log_.writelog(QStringLiteral("Инициаозация штрих"));
            result = reg_.fr_connect();
        menus_.show(id(menu::Register));
    }
    // A zero from any branch sets fr_connected, even after a failed create_driver.
    if (result != 0)
        dialogs_.message(QString::fromUtf8(kRegisterOff));
    else
        ws_.fr_connected = true;
    return result;
}

// Returns whether the program goes on. false comes only from OpenSession and becomes
// CloseRequested in run(). A shift already found for today is kept without asking.
bool Startup::decideShift()
{
    if (!ws_.cur_smena_nom.isEmpty())
        return true;
    log_.writelog(QStringLiteral("Нет подходящей открытой сегодня смены."));
    reg_.fr_connect();
    const int d = ws_.fr_driver;
    // fr_shift_open was set by the status_refresh call run() makes just before. In any of these
    // cases there is nothing on the register to settle, so a shift is simply opened.
    if (!ws_.fr_connected || is_plain_register(d) || is_win_printer(d) || !ws_.fr_shift_open || ws_.noclose)
        return shifts_.OpenSession();
    // whose shift the register's open shift is: the department's oldest open shift of an earlier day, else
    // another cashier's of today (then nothing is closed: this user works beside it)
    struct OpenShift {
        QString nom, oper_nom, oper;
        QDate opened;
    };
    std::optional<OpenShift> earlier, today;
    // Rows come oldest first, so earlier takes the oldest shift from a previous day. today takes
    // the first other shift whose date is today or missing.
    commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка поиска смены: "), [&] {
        Query q(db_.main(), QStringLiteral("SELECT S.SMENA_NOM, S.OPER_NOM, O.OPER, S.OPN_DAT FROM SMENA S LEFT JOIN OPERATOR O ON "
                                           "O.OPER_NOM = S.OPER_NOM WHERE S.PODR = :PODR AND S.CLS_DAT IS NULL "
                                           "ORDER BY S.OPN_DAT, S.OPN_TIM"));
        q.setParam(QStringLiteral("PODR"), ws_.cur_podr);
        for (q.open(); !q.eof(); q.next()) {
            const OpenShift o{q.text(0), q.text(1), q.text(2), q.date(3)};
            // With today 10.03 and open shifts from A on 08.03, B on 09.03 and C on 10.03, earlier
            // is A's and today is C's, provided C is not the current user.
            if (o.opened.isValid() && o.opened < clock_.today()) {
                if (!earlier)
                    earlier = o;
            } else if (!today && o.oper_nom != ws_.cur_oper_nom) {
                today = o;
            }
        }
    });
    // Only another cashier's shift from today is open on the register, so this user gets a
    // database shift beside it and the register is left alone.
    if (!earlier && today) {
        log_.writelog(QStringLiteral("Смена на ФР открыта кассиром ") + today->oper + QStringLiteral(" (смена ") + today->nom
                      + QStringLiteral("); открывается смена в базе данных."));
        return shifts_.OpenDatabaseShift();
    }
    // others decides the wording of the question and whether that cashier's database shift is
    // closed too.
    const bool others = earlier && earlier->oper_nom != ws_.cur_oper_nom;
    const QString question =
        others ? QStringLiteral("Найдена открытая в предыдущем дне смена кассира ") + earlier->oper + QStringLiteral(" (смена ")
                     + earlier->nom + QStringLiteral(" от ") + earlier->opened.toString(QStringLiteral("dd.MM.yyyy"))
                     + QStringLiteral("). Закрыть смену?")
               : QStringLiteral("Найдена открытая в предыдущем дне смена. Закрыть смену?");
    if (dialogs_.askYesNo(question, kAppTitle)) {
        log_.writelog(QStringLiteral("Закрываем и открываем новую по решению кассира."));
        // CloseDatabaseShift runs only if this close succeeded, so a failed Z report leaves the
        // other cashier's shift open in the database.
        const bool closed = shifts_.CloseSession();
        // the Z report closed that cashier's shift on the register: its database shift closes with it
        if (closed && others)
            shifts_.CloseDatabaseShift(earlier->nom, earlier->oper_nom);
        return shifts_.OpenSession();
    }
    // A refusal for another cashier's shift continues with cur_smena_nom still empty.
    if (others) {
        log_.writelog(QStringLiteral("Смена ") + earlier->nom + QStringLiteral(" кассира ") + earlier->oper
                      + QStringLiteral(" не закрыта по решению пользователя."));
        dialogs_.message(QStringLiteral("Смена не закрыта. Платежи можно будет принимать после закрытия смены ") + earlier->nom
                             + QStringLiteral(" кассира ") + earlier->oper + QLatin1Char('.'),
                         kAppTitle, UserDialogs::Icon::Warning);
        return true;
    }
    log_.writelog(QStringLiteral("Пытаемся работать в незакрытой старой смене."));
    // Takes the user's latest open shift in the department from any day.
    const QString older =
        openShift([this](ShiftRows& rows) { return rows.latestOpen(ws_.cur_oper_nom, ws_.cur_podr); });
    if (!older.isEmpty())
        ws_.cur_smena_nom = older;
    if (!ws_.cur_smena_nom.isEmpty())
        return true;
    // No shift is left to work in, so it closes and opens a new one without asking.
    log_.writelog(QStringLiteral("Не получилось найти подходящую, закрываем и открываем новую."));
    shifts_.CloseSession();
    return shifts_.OpenSession();
}

// Records the user's current shift, even an empty one, against today's date. It runs for every
// outcome of decideShift, then the lists are refreshed.
void Startup::storeShift()
{
    commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка записи смены пользователя: "), [&] {
        ShiftRows(db_, utils_).setUserShift(ws_.cur_oper_nom, ws_.cur_smena_nom, clock_.today());
    });
    if (refreshLists)
        refreshLists();
}

Startup::Outcome Startup::run()
{
    // 1. number and date conventions: "," and "dd.MM.yyyy"
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    // 2-4. configuration files
    QString connection;
    // The failure reason was written into error_ by WorkFolder.
    if (!readDatabaseFile(&connection)) {
        log_.writelog(error_);
        dialogs_.message(error_, kAppTitle, UserDialogs::Icon::Error);
        return Outcome::Stop;
    }
    // The version is set before the update check and before updateOperator writes it to VRS.
    ws_.program_version = program_version();
    FrIni::read(folder_.frIniFile(), ws_, &log_);
    if (ws_.pinpad)
        menus_.show(id(menu::Pos));

    // 5. one copy per computer
    if (ws_.runoneprc) {
        // The object is kept in instance_ instead of a local, so it lives as long as the Startup
        // does.
        instance_ = std::make_unique<SingleInstance>(folder_.path());
        if (!instance_->acquire()) {
            log_.writelog(QString::fromUtf8(kSecondCopy));
            dialogs_.message(QString::fromUtf8(kSecondCopy), kAppTitle, UserDialogs::Icon::Warning);
            return stop(QString::fromUtf8(kSecondCopy));
        }
    }

    // 6. the database
    if (!connectDatabase(connection)) {
        dialogs_.message(error_, kAppTitle, UserDialogs::Icon::Error);
        return Outcome::Stop;
    }
    QString defokato;
    commit_or_rollback(db_.main(), log_, QStringLiteral("Ошибка чтения настроек: "), [&] {
        defokato = NamedSettings::value(db_, QStringLiteral("defokato"));
    });
    // Exactly one of the two registry menu items is offered. A missing setting reads as empty and
    // selects the first.
    const bool secondRegistry = defokato.left(2) == QLatin1String("24");
    menus_.set(id(menu::ShiftRegistry1), !secondRegistry);
    menus_.set(id(menu::ShiftRegistry2), secondRegistry);
    log_.writelog(QStringLiteral("Программа запущена."));

    // 7. a newer program version
    ProgramUpdate update(ws_, db_, log_, dialogs_);
    update.executable = executable;
    update.arguments = arguments;
    // startProgram is replaced only when set, so ProgramUpdate otherwise keeps its own.
    if (startProgram)
        update.startProgram = startProgram;
    update.download = downloadProgram;
    update.refusedFile = folder_.file(QStringLiteral("upd_refused"));
    if (update.run())
        return Outcome::Restarted;

    // 8. login
    if (!login || !login())
        return stop(QStringLiteral("Вход не выполнен"));

    // 9-13. the user, the shift of today, the department
    updateOperator();
    readOperator();
    // Central mode forces role "2" whatever the operator row says, so it must follow readOperator.
    if (!ws_.central_mode.isEmpty()) {
        ws_.cur_role = QStringLiteral("2");
        ws_.new_payee_button_visible = false;
        menus_.hide(id(menu::Payees));
        menus_.hide(id(menu::ChangePodr));
        menus_.show(id(menu::Reconcile));
    } else {
        menus_.hide(id(menu::Reconcile));
    }
    findTodayShift();
    readDepartment();

    // 14. named settings
    applySettings();

    // 15-20. the register
    connectRegister();
    if (reconcileDevices && ws_.fr_connected)
        reconcileDevices();

    // 21-23. status and the shift decision
    status_.status_refresh(false, true);
    const bool goOn = decideShift();
    storeShift();
    return goOn ? Outcome::Ready : Outcome::CloseRequested;
}

} // namespace kvp::startup
