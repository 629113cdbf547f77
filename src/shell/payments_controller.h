#pragma once
#include "shell/payment_list.h"
#include "shell/payment_list_model.h"
#include "payment/payment_correction.h"
#include "util/progress.h"
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include "shell/namespaces.h"

class QModelIndex;
class QTimer;

namespace kvp::base {
struct WorkingState;
}

namespace kvp::db {
class Database;
class DbUtils;
}

namespace kvp::util {
class Log;
class UserDialogs;
}

namespace kvp::fiscal {
class FiscalReconciliation;
class FiscalRegisterSession;
}

namespace kvp::payment {
class ClientIdentification;
}

namespace kvp::shell {

class CancellationDevices;
class FilterWindow;
class Form1;

// The main window's gauge and status label for long work; repaints the window while it reports.
class GaugeProgress : public Progress {
public:
    explicit GaugeProgress(Form1& window) : window_(window) {}
    void start(int maximum, const QString& text = QString()) override;
    void step(int value, const QString& text = QString()) override;
    void finish() override;

private:
    Form1& window_;
};

// Binds the main window's tool bar, payment grid, comment panel and connection panel to the payment
// list: day, shift, "Платежи текущей смены", sorting, the grid's keys and mouse rules, the totals
// message, the filter, the search, cancelling (F8) and opening a payment.
class PaymentsController : public QObject {
    Q_OBJECT
public:
    PaymentsController(Form1& window, WorkingState& ws, Database& db, DbUtils& utils, Log& log, UserDialogs& dialogs,
                       CancellationDevices& devices);
    ~PaymentsController() override;

    PaymentList& list() { return list_; }
    PaymentListModel& model() { return model_; }
    Progress& progress() { return progress_; }

    // sm_list and show_pmnts. show_pmnts shows the first screen of a long list at once and reads the
    // rest while the program is idle; readAll reads it now.
    // Both keep the current row's place in the list unless told not to (a new day starts at its top).
    void refresh(bool keepPlace = true);
    // The status bar's general panel: the working shift's number, count and sum of payments.
    void showShiftStatus();
    void sm_list();
    void show_pmnts(bool keepPlace = true);
    void readAll();
    static constexpr int kFirstRows = 100;
    static constexpr int kChunkRows = 2000;
    // A typed date is taken after this pause in the typing, or at once on Enter.
    static constexpr int kDayTypingPauseMs = 700;
    // The day of the date picker (and the filter window's dates at start-up).
    void setDay(const QDate& d);

    // The grid's commands.
    void toggleCurrentRow();
    void clearSelection();
    void invertSelection();
    QString totalsMessage();
    void showTotals();
    void openFilter();
    void search();
    void cancelCurrent();
    void openCurrent(bool edit);
    void toggleConnection();
    QString currentUid() const;
    int selectedCount() const;

    // Opens the payment record window for a payment; false when it did not (then Form12 opens).
    std::function<bool(const QString& uid, const RecordAccess& access)> openRecord;
    // The register and its operation journal the payment record window prints with; without them the
    // window is not available.
    void setRecordDevices(FiscalRegisterSession* reg, FiscalReconciliation* reconciliation)
    {
        reg_ = reg;
        reconciliation_ = reconciliation;
    }
    // The client identification window "Данные клиента" opens; null: not available.
    void setClientIdentification(ClientIdentification* identification) { identification_ = identification; }
    // The status refresh after a cancellation.
    std::function<void()> statusRefresh;
    // Central mode: going online sends every unsent record (the exchange layer).
    std::function<void()> goOnline;
    FilterWindow& filterWindow();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void applyControls();
    void updateComment();
    void setCurrentRow(int row);
    void connectionPanelText();
    bool readMore(int count);
    bool readBefore(int count);
    void applyDay(const QDate& d);
    void scheduleReading();

    Form1& w_;
    WorkingState& ws_;
    Database& db_;
    DbUtils& utils_;
    Log& log_;
    UserDialogs& dialogs_;
    CancellationDevices& devices_;
    FiscalRegisterSession* reg_ = nullptr;
    FiscalReconciliation* reconciliation_ = nullptr;
    ClientIdentification* identification_ = nullptr;
    PaymentList list_;
    PaymentListModel model_;
    GaugeProgress progress_;
    std::unique_ptr<FilterWindow> filter_;
    bool filling_ = false;
    int listGeneration_ = 0;
    bool followLast_ = false;
    bool typingDay_ = false;
    QTimer* dayTimer_ = nullptr;
    int beforeRows_ = 0; // rows of the list above the place it was opened at, read so far
};

} // namespace kvp::shell
