/*
 * Composes the main window title from the program version, the register's state, the shift's age
 * and the user, and sets the menu items to match. The register's shift state comes from
 * RegisterSession, and the shift's opening moment comes from SMENA through ShiftRows. The shift
 * rules run first and the role rules after them, so a role can hide an item the shift step showed.
 * It also writes ws_.fr_shift_open, which start-up's shift decision reads, then stores the title
 * and passes it to the listener.
 */
#include "startup/status_refresh.h"
#include "base/shift_rows.h"
#include "db/db_error.h"
#include "base/menu_state.h"
#include "base/program_version.h"
#include "base/register_session.h"
#include "base/working_state.h"
#include "db/database.h"
#include "db/query.h"
#include "util/clock.h"
#include <QDateTime>
#include <utility>
#include "startup/namespaces.h"

namespace kvp::startup {

StatusRefresh::StatusRefresh(WorkingState& ws, Database& db, DbUtils& utils, RegisterSession& reg, MenuState& menus,
                             const Clock& clock)
    : ws_(ws), db_(db), utils_(utils), reg_(reg), menus_(menus), clock_(clock)
{
}

// A database error gives an invalid moment, which only drops the countdown and the 24-hour check.
QDateTime StatusRefresh::shiftOpened()
{
    try {
        return ShiftRows(db_, utils_).opened(ws_.cur_smena_nom);
    } catch (const DbError&) {
        return QDateTime();
    }
}

QString StatusRefresh::status_refresh(bool force_open, bool printer_shift_state)
{
    using namespace menu;
    const int d = ws_.fr_driver;
    QString title = appTitle_ + QStringLiteral(" (вер. ") + program_version_text(&db_) + QStringLiteral("). ");

    // the items offered only while a shift is open
    const char* const shiftItems[] = {XReport, ScreenReport, Refund, CloseShift, CashIn};
    const auto setShiftItems = [&](bool v) {
        for (const char* id : shiftItems)
            menus_.set(QString::fromLatin1(id), v);
    };

    bool open = false;
    bool over24 = false;
    if (ws_.fr_connected) {
        title += QStringLiteral("ФР включен. ");
        const RegisterShiftState state = reg_.shift_state(force_open, printer_shift_state);
        open = state.open;
        over24 = state.over24h;
        const QDateTime opened = shiftOpened();
        const QDateTime now = clock_.now();
        // Either the register's flag or the opening time in the database can set over24; noclose
        // disables only the second.
        if (!ws_.noclose && opened.isValid() && opened.secsTo(now) >= 24 * 3600)
            over24 = true;

        if (open || over24) {
            if (over24) {
                title += QStringLiteral("Смена открыта более 24ч назад.");
            } else {
                title += QStringLiteral("Смена открыта. ");
                if (opened.isValid() && is_fiscal(d)) {
                    // Time left until 24 hours after opening, clamped at 0. Opened at 08:00 and
                    // now 17:30 leaves 52200 s, shown as "14:30:00", with minutes padded to two
                    // digits.
                    const qint64 left = qMax<qint64>(0, now.secsTo(opened.addSecs(24 * 3600)));
                    const QString hm = QStringLiteral("%1:%2").arg(left / 3600).arg((left % 3600) / 60, 2, 10, QLatin1Char('0'));
                    title += QStringLiteral("Осталось ") + hm + QStringLiteral(":00. ");
                }
            }
            // For role "0" the item keeps whatever state it had.
            if (ws_.cur_role != QLatin1String("0"))
                menus_.hide(QString::fromLatin1(OpenShift));
            setShiftItems(true);
            // Past 24 hours the shift items stay on, but entering payments is not offered.
            menus_.set(QString::fromLatin1(EnterPayment), !over24);
        } else {
            const bool plain = is_plain_register(d);
            if (!plain)
                title += QStringLiteral("Смена закрыта.");
            menus_.show(QString::fromLatin1(OpenShift));
            setShiftItems(false);
            // plain-text devices have no fiscal shift: payments go on without one
            menus_.set(QString::fromLatin1(EnterPayment), plain);
        }
    } else {
        title += QStringLiteral("ФР выключен.");
        // EnterPayment is hidden for every role except "0", where it keeps its state.
        menus_.hide(QString::fromLatin1(OpenShift));
        setShiftItems(false);
        if (ws_.cur_role != QLatin1String("0"))
            menus_.hide(QString::fromLatin1(EnterPayment));
    }

    title += QStringLiteral(" Пользователь: ") + ws_.cur_oper_name + QStringLiteral(" ") + QStringLiteral("(") +
             ws_.cur_podr + QStringLiteral(").");

    const QString role = ws_.cur_role;
    // Role "1" shows SummaryReport again after this hide. Role "3" then hides even items the shift
    // step turned on.
    if (role != QLatin1String("0")) {
        menus_.show(QString::fromLatin1(Directories));
        menus_.hide(QString::fromLatin1(Admin));
        menus_.hide(QString::fromLatin1(SummaryReport));
    }
    if (role == QLatin1String("1")) {
        menus_.hide(QString::fromLatin1(BisExport));
        menus_.show(QString::fromLatin1(SummaryReport));
    }
    // the certificate of documents is the administrator's
    menus_.set(QString::fromLatin1(DocumentsReport), role == QLatin1String("0"));
    // follows the department both ways: a change to "0000" offers it again
    menus_.set(QString::fromLatin1(Exchange), role != QLatin1String("2") && ws_.cur_podr == QLatin1String("0000"));
    // the transfer files carry users and password hashes, the loads write payments: the administrator's
    for (const char* id : {ImportPayments, ExportSettings, ImportSettings})
        menus_.set(QString::fromLatin1(id), role == QLatin1String("0"));
    if (role == QLatin1String("3")) {
        for (const char* id : {ChangePodr, EnterPayment, Register, ShiftRegistry1, ShiftRegistry2, PaymentsReport,
                               DocumentsReport, BisExport, Exchange})
            menus_.hide(QString::fromLatin1(id));
        menus_.show(QString::fromLatin1(SummaryReport));
    }

    // Reflects the register's answer only, not the database's 24-hour check.
    ws_.fr_shift_open = open;
    title_ = title;
    if (onTitle_)
        onTitle_(title);
    return title;
}

} // namespace kvp::startup
