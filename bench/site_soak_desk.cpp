// One desk of the site soak: the program built through the same object main() uses, headless, on its own
// work folder (the shared database on the server, its own register and pinpad emulators), a cashier at its
// windows serving visits of 1 to 4 services paid in cash or by card, with cancellations, cash-in and
// collections in between, faults of the register and the pinpad at random, and the shift closed at the end.
// Everything it does goes to "soak.progress" in the work folder, a line at a time, so that a desk killed
// at any point is started again where it was and the site can count what happened.
#include "site_soak.h"
#include "app/program.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "card/pinpad_emulator.h"
#include "db/database.h"
#include "db/query.h"
#include "fiscal/amount_document.h"
#include "fiscal/amount_window.h"
#include "fiscal/fiscal_printer.h"
#include "fiscal/fiscal_register_session.h"
#include "fiscal/shift_operations.h"
#include "fiscal/shtrih_emulator.h"
#include "payment/change_window.h"
#include "payment/payment_entry.h"
#include "payment/payment_entry_window.h"
#include "payment/payment_parameters.h"
#include "payment/payment_window.h"
#include "program_fixture.h"
#include "shell/payment_cancellation.h"
#include "startup/status_refresh.h"
#include "test_doubles.h"
#include "util/clock.h"
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QRegularExpression>
#include <map>
#include <random>
#include <sys/prctl.h>
#include <csignal>

using namespace kvp::app;
using namespace kvp::payment;

namespace kvp::soak {

namespace {

// The system clock, except that a device wait (the program sleeping between a busy register's answers)
// moves it on at once: the desk does not wait, and what it skipped is counted apart from its work.
class SoakClock : public util::Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime().addMSecs(slept_); }
    void sleep(int ms) override { slept_ += ms; }
    qint64 slept() const { return slept_; }

private:
    qint64 slept_ = 0;
};

void later(const std::function<void()>& f) { QTimer::singleShot(0, qApp, f); }

QPushButton* buttonByText(QWidget* w, const QString& text)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

struct Desk {
    DeskOptions o;
    SoakClock clock;
    ScriptedDialogs dialogs;
    std::unique_ptr<Program> program;
    std::mt19937 rng;
    Progress progress;

    explicit Desk(DeskOptions options) : o(std::move(options)), progress(QDir(o.workdir).filePath(kProgressFile)) {}

    int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    fiscal::ShtrihEmulator* shtrih()
    {
        fiscal::FiscalPrinter* printer = program->registerSession().printer();
        return printer ? dynamic_cast<fiscal::ShtrihEmulator*>(printer->shtrih()) : nullptr;
    }
    card::PinpadEmulatorFactory* pinpad() { return dynamic_cast<card::PinpadEmulatorFactory*>(&program->pinpadServer()); }

    // One visit through the entry window: the account typed, `services` new services added with their
    // amounts, paid in cash or by card. True when the entry window closed by itself (the visit confirmed
    // or given up by the program); false when the cashier had to leave it stuck.
    bool visit(int services, bool card)
    {
        // the demo clients with an account number, in turn from desk to desk
        static const char* const kAccounts[] = {"1001001", "1001002"};
        const QString account = QString::fromLatin1(kAccounts[(o.index + pick(2)) % 2]);
        int added = 0, ticks = 0;
        std::map<QWidget*, int> refusals;
        bool busy = false, stuck = false, confirmed = false;
        QTimer driver;
        driver.setInterval(5);
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* top = QApplication::activeModalWidget();
            if (!top || busy)
                return;
            if (++ticks > 6000) { // a window that does not move on: the cashier closes it
                stuck = true;
                progress.add(QStringLiteral("stuck %1").arg(top->metaObject()->className()));
                if (auto* d = qobject_cast<QDialog*>(top))
                    later([d] { d->reject(); });
                else
                    later([top] { top->close(); });
                ticks = 5000;
                return;
            }
            if (auto* v = qobject_cast<Vvod*>(top)) {
                if (v->stage() == 0) {
                    v->findChild<QLineEdit*>(QStringLiteral("ls"))->setText(account);
                    busy = true;
                    later([v, &busy] {
                        v->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
                        busy = false;
                    });
                } else if (added < services) {
                    // opens the payment parameters window: no "busy" while it is open, the count keeps order
                    ++added;
                    later([v] { v->findChild<QPushButton*>(QStringLiteral("addn"))->click(); });
                } else if (!confirmed) {
                    confirmed = true;
                    later([v, card] {
                        v->findChild<QPushButton*>(card ? QStringLiteral("cardbtn") : QStringLiteral("cashbtn"))->click();
                    });
                } else {
                    // confirmed and back in the window: the program refused (a declined card, a register
                    // that failed): the cashier ends the visit, what was stored stays for reconciliation
                    busy = true;
                    later([v, &busy] {
                        static_cast<QDialog*>(v)->reject();
                        busy = false;
                    });
                }
            } else if (auto* w = qobject_cast<PaymentWindow*>(top)) {
                // refused again and again (the account held by another desk): the cashier tries again after a
                // moment, and lets this one go after a while
                if (++refusals[w] > 8) {
                    later([w] { w->reject(); });
                    return;
                }
                PaymentParameters& p = w->logic();
                if (p.edit().LS_ID.isEmpty() && p.edit().KOD_SRV.isEmpty())
                    p.chooseService(QStringLiteral("120"));
                p.edit().PHONE_NUM = QStringLiteral("89171234567");
                p.editAmount(QString::number(50 + pick(950)));
                p.leaveAmountField();
                w->refresh();
                busy = true;
                QTimer::singleShot(refusals[w] > 1 ? 400 : 0, qApp, [w, &busy] {
                    if (QPushButton* ok = buttonByText(w, QStringLiteral("OK -->")))
                        ok->click();
                    busy = false;
                });
            } else if (auto* f = qobject_cast<Form33*>(top)) {
                f->handed()->setText(QStringLiteral("5000,00"));
                later([f] { f->continueButton()->click(); });
            }
        });
        driver.start();
        program->commands().run(QString::fromLatin1(menu::EnterPayment));
        driver.stop();
        return !stuck;
    }

    // F8 on this desk's last cash payment of the shift, through the program's own devices (the register,
    // the central server).
    void cancelLast()
    {
        const QString uid = first_value(program->database(),
                                        QStringLiteral("select max(uid) from payments where smena_nom = :s and com_uid is not null "
                                                       "and acq_id is null"),
                                        {{QStringLiteral("s"), program->state().cur_smena_nom}});
        if (uid.isEmpty())
            return;
        progress.add(QStringLiteral("cancel ") + uid);
        shell::PaymentCancellation cancel(program->state(), program->database(), program->utils(), program->log(),
                                          dialogs, program->cancellationDevices());
        const auto r = cancel.cancel(uid, true);
        using R = shell::PaymentCancellation::Result;
        progress.add(QStringLiteral("cancelled %1 %2").arg(uid).arg(r == R::Deleted || r == R::Pending ? 1 : 0));
        said();
    }

    void cashIn()
    {
        fiscal::AmountDocument doc(*program->registerSession().printer(), program->log(), dialogs);
        doc.begin(fiscal::AmountDocument::Kind::CashIn);
        fiscal::Form20 form(doc);
        form.prepare(fiscal::AmountDocument::Kind::CashIn);
        form.show();
        form.amount()->setText(QString::number(100 * (1 + pick(10))));
        form.confirm();
        form.close();
        // as after the command: the shift, the register's state and the menus read again
        program->status().status_refresh(false, true);
        progress.add(QStringLiteral("cashin %1").arg(form.result() == QDialog::Accepted ? 1 : 0));
    }

    // What the program told the cashier since the last step, for a look at a run afterwards.
    void said()
    {
        const QStringList asked = dialogs.asked();
        if (!asked.isEmpty())
            progress.add(QStringLiteral("said ") + asked.join(QStringLiteral(" | ")).simplified().left(400));
        dialogs.clear();
    }

    // A fault of the register or the pinpad for the next visit, named in the progress file.
    void injectFault(bool card)
    {
        static const char* const kRegister[][2] = {
            {"register-code", "CloseCheck 103 once"}, {"register-busy", "CloseCheck busy 3000"},
            {"register-lost", "CloseCheck lost"},     {"register-notape", "Sale notape once"},
            {"register-kill", "CloseCheck kill"},
        };
        static const char* const kPinpad[][2] = {
            {"pinpad-decline", "NFun(4000) 4134 once"},
            {"pinpad-lost", "NFun(4000) throw Нет связи с банком once"},
        };
        if (card && chance(0.5)) {
            const auto& f = kPinpad[pick(2)];
            if (auto* pp = pinpad()) {
                if (auto fault = util::EmulatorFault::parse(QString::fromUtf8(f[1]))) {
                    progress.add(QStringLiteral("fault ") + QString::fromLatin1(f[0]));
                    pp->addFault(*fault);
                }
            }
            return;
        }
        int i = pick(5);
        if (i == 4 && !chance(o.killShare)) // desks killed from outside as well: fewer kills from inside
            i = pick(4);
        const auto& f = kRegister[i];
        if (auto* sh = shtrih()) {
            if (auto fault = util::EmulatorFault::parse(QString::fromLatin1(f[1]))) {
                progress.add(QStringLiteral("fault ") + QString::fromLatin1(f[0]));
                sh->core().addFault(*fault);
            }
        }
    }

    int run()
    {
        const QStringList before = progress.lines();
        const int starts = static_cast<int>(before.filter(QRegularExpression(QStringLiteral("^start"))).size());
        rng.seed(o.seed * 7919u + static_cast<unsigned>(o.index) * 104729u + static_cast<unsigned>(starts) * 31u);
        progress.add(QStringLiteral("start"));
        dialogs.defaultYes = true;
        program = std::make_unique<Program>(kvp::base::WorkFolder(o.workdir),
                                            Program::Options{.dialogs = &dialogs, .clock = &clock,
                                                             .portExists = [](const QString&, const QString&) { return true; }});
        loginAs(o.user, QStringLiteral("1111"));
        if (program->start() != startup::Startup::Outcome::Ready) {
            progress.add(QStringLiteral("error start: ") + dialogs.asked().join(QLatin1Char('|')).simplified().left(300));
            return 3;
        }
        program->state().change = QStringLiteral("0");
        said();
        int done = static_cast<int>(before.filter(QRegularExpression(QStringLiteral("^visit "))).size());
        while (done < o.visits) {
            ++done;
            const int services = 1 + pick(4);
            const bool card = chance(0.3);
            progress.add(QStringLiteral("visit %1 %2 %3").arg(done).arg(services).arg(card ? "card" : "cash"));
            if (chance(o.faultRate))
                injectFault(card);
            QElapsedTimer t;
            t.start();
            const qint64 slept = clock.slept();
            const bool ok = visit(services, card);
            const qint64 ms = t.elapsed() - (clock.slept() - slept);
            if (auto* sh = shtrih())
                sh->core().clearFaults();
            if (auto* pp = pinpad())
                pp->clearFaults();
            progress.add(QStringLiteral("served %1 %2 %3").arg(done).arg(ok ? "ok" : "stuck").arg(std::max<qint64>(ms, 0)));
            said();
            if (done % 9 == 0)
                cancelLast();
            if (done % 13 == 0)
                cashIn();
            if (done % 40 == 0) {
                const bool c = program->shifts().collection();
                progress.add(QStringLiteral("collection %1").arg(c ? 1 : 0));
                said();
            }
        }
        const bool closed = program->shifts().CloseSession();
        progress.add(closed ? QStringLiteral("closed") : QStringLiteral("error close: ") +
                                                         dialogs.asked().join(QLatin1Char('|')).simplified().left(300));
        program.reset();
        return closed ? 0 : 4;
    }
};

} // namespace

int run_desk(const DeskOptions& options)
{
    // a desk never outlives the soak that started it
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    int argc = 1;
    char name[] = "site_soak";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Прием платежей"));
    Desk desk(options);
    return desk.run();
}

} // namespace kvp::soak
