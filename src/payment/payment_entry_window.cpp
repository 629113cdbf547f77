/*
 * Runs the payment entry dialog as two tabs over one PaymentEntry: tab 0 picks the client and
 * address, and tab 1 lists debts and pending payments. Before each logic call, readFields copies
 * the controls into the logic; refresh copies the logic back and holds filling_ so the row-change
 * handlers ignore the refill. Calls that may throw DbError go through run(), which shows the
 * error's user text instead. Tab changes are locked to showStage through wantedStage_ and the tab
 * bar's event filter. Payments and value pickers are reached through the openPayment and picker
 * callbacks the owner sets.
 */
#include "payment/payment_entry_window.h"
#include "base/working_state.h"
#include "db/db_error.h"
#include "util/text.h"
#include "util/user_dialogs.h"
#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include "payment/namespaces.h"

namespace kvp::payment {

namespace {
// The captions are UTF-8 literals, so every visible text goes through fromUtf8.
QString S(const char* s) { return QString::fromUtf8(s); }

// autoDefault is off so that Enter in a line edit reaches the event filter rather than clicking
// the nearest button. The object name comes from the Latin-1 name, separate from the UTF-8
// caption.
QPushButton* button(const char* name, const char* text, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(const char* name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// Up and Down move the highlight of a visible suggestion list, stopping at its ends.
bool moveHighlight(QListWidget* list, int key)
{
    // Returns false when the list is hidden or empty, so the key falls through to the field.
    // Example: no current row (-1) and Down selects row 0; on row 4 of 5, Down stays on 4; on row
    // 0, Up stays on 0.
    if (!list->isVisible() || list->count() == 0)
        return false;
    int row = list->currentRow();
    if (key == Qt::Key_Up)
        row = row <= 0 ? 0 : row - 1;
    else
        row = row < 0 ? 0 : std::min(row + 1, list->count() - 1);
    list->setCurrentRow(row);
    return true;
}
} // namespace

// The three references are kept, not copied, so the logic, dialogs and working state must outlive
// the window. The whole widget tree is built here, once.
Vvod::Vvod(PaymentEntry& logic, UserDialogs& dialogs, const WorkingState& ws, QWidget* parent)
    : QDialog(parent), logic_(logic), dialogs_(dialogs), ws_(ws)
{
    setObjectName(QStringLiteral("vvod"));
    setWindowTitle(S("Ввод платежей"));
    build();
}

// The widgets are Qt children of the dialog, so the default destructor leaves their deletion to
// QObject.
Vvod::~Vvod() = default;

// The order gives tab 0 to the client stage and tab 1 to the services stage, matching the indices
// showStage and stage() use. The connect steps come last because they use the widget pointers the
// stage builders set.
void Vvod::build()
{
    auto* top = new QVBoxLayout(this);
    tabs_ = new QTabWidget(this);
    top->addWidget(tabs_);
    // Connected before any tab exists, so the first addTab's currentChanged(0) already passes
    // through the guard; with wantedStage_ at 0 it changes nothing.
    guardStages();
    clientStage();
    servicesStage();
    connectClientStage();
    connectServicesStage();
}

void Vvod::guardStages()
{
    // the stages change only by the window's buttons
    tabs_->tabBar()->installEventFilter(this);
    tabs_->tabBar()->setFocusPolicy(Qt::NoFocus);
    // keys (Ctrl+Tab, Ctrl+PgDown ...) reach the tabs by other ways than the bar: any change the window
    // did not make is taken back
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // showStage sets wantedStage_ before switching, so only changes it did not ask for are
        // undone. Example: at stage 1, Ctrl+Tab emits currentChanged(0); 0 differs from 1, so the
        // tab goes back to 1, and the second signal with index 1 stops there.
        if (index != wantedStage_ && wantedStage_ >= 0 && wantedStage_ < tabs_->count())
            tabs_->setCurrentIndex(wantedStage_);
    });
}

// The client's name, address, account, phone and bar code, with their suggestion lists.
void Vvod::clientStage()
{
    // The page has no parent until addTab reparents it into the tab widget.
    auto* client = new QWidget;
    auto* g = new QGridLayout(client);
    fio_ = edit("fio", client);
    clntB_ = button("clnt_b", "...", client);
    clntSrch_ = button("clnt_srch", "Найти", client);
    adr_ = edit("adr", client);
    adrB_ = button("adr_b", "...", client);
    adrSrch_ = button("adr_srch", "Найти", client);
    adrCount_ = new QLabel(client);
    adrCount_->setObjectName(QStringLiteral("adrCount"));
    ls_ = edit("ls", client);
    phone_ = edit("phone", client);
    barcode_ = edit("barcode", client);
    g->addWidget(new QLabel(S("ФИО : ")), 0, 0);
    g->addWidget(fio_, 0, 1);
    g->addWidget(clntB_, 0, 2);
    g->addWidget(clntSrch_, 0, 3);
    // The hint shares row 1 with the address count and is hidden until the name filter refuses a
    // key.
    fioHint_ = new QLabel(client);
    fioHint_->setObjectName(QStringLiteral("fioHint"));
    fioHint_->setStyleSheet(QStringLiteral("color: darkred"));
    fioHint_->hide();
    auto* under = new QHBoxLayout;
    under->addWidget(adrCount_);
    under->addWidget(fioHint_, 1);
    g->addLayout(under, 1, 1);
    g->addWidget(new QLabel(S("Адрес : ")), 2, 0);
    g->addWidget(adr_, 2, 1);
    g->addWidget(adrB_, 2, 2);
    g->addWidget(adrSrch_, 2, 3);
    g->addWidget(new QLabel(S("Л/с : ")), 3, 0);
    g->addWidget(ls_, 3, 1);
    g->addWidget(new QLabel(S("№ тел. : ")), 4, 0);
    g->addWidget(phone_, 4, 1);
    g->addWidget(new QLabel(S("Ш/к : ")), 5, 0);
    g->addWidget(barcode_, 5, 1);
    auto* cb = new QHBoxLayout;
    continue_ = button("Button1", "Продолжить ->", client);
    cancel_ = button("Button4", "Отмена", client);
    cb->addStretch();
    cb->addWidget(continue_);
    cb->addWidget(cancel_);
    g->addLayout(cb, 6, 0, 1, 4);
    // The empty stretch row keeps rows 0 to 6 packed at the top when the dialog grows.
    g->setRowStretch(7, 1);
    tabs_->addTab(client, S("Клиент"));
    // Called last so the lists are created after the page's other children.
    suggestionLists(client);
}

// The suggestion lists float over the stage.
void Vvod::suggestionLists(QWidget* client)
{
    // The lists are children of the page but not in its layout, so they float above the fields;
    // showSuggestions places them.
    fioList_ = new QListWidget(client);
    fioList_->setObjectName(QStringLiteral("fio_lb"));
    adrList_ = new QListWidget(client);
    adrList_->setObjectName(QStringLiteral("adr_lb"));
    for (QListWidget* l : {fioList_, adrList_}) {
        l->hide();
        // NoFocus keeps the caret in the field, so the cashier keeps typing while a list is open;
        // Up, Down and Enter reach the list through the field's event filter.
        l->setFocusPolicy(Qt::NoFocus);
        l->installEventFilter(this);
    }
}

// The client's debts and the payments waiting for confirmation, with the buttons of the visit.
void Vvod::servicesStage()
{
    auto* services = new QWidget;
    auto* s = new QGridLayout(services);
    debtAndPendingLists(services, s);
    visitButtons(services, s);
    tabs_->addTab(services, S("Услуги"));
}

void Vvod::debtAndPendingLists(QWidget* services, QGridLayout* s)
{
    header_ = new QLabel(services);
    header_->setObjectName(QStringLiteral("header"));
    s->addWidget(header_, 0, 0, 1, 3);
    s->addWidget(new QLabel(S("Информация о задолженностях клиента: ")), 1, 0);
    usl_ = new QListWidget(services);
    usl_->setObjectName(QStringLiteral("usl"));
    // A fixed-width font keeps the columns of the lines aligned.
    usl_->setFont(QFont(QStringLiteral("Monospace")));
    s->addWidget(usl_, 2, 0);
    auto* mid = new QVBoxLayout;
    add_ = button("add", "-->", services);
    addn_ = button("addn", "+", services);
    rem_ = button("rem", "<--", services);
    mid->addWidget(add_);
    mid->addWidget(addn_);
    mid->addWidget(rem_);
    mid->addStretch();
    s->addLayout(mid, 2, 1);
    s->addWidget(new QLabel(S("Платежи ожидающие подтверждения:")), 1, 2);
    pay_ = new QListWidget(services);
    pay_->setObjectName(QStringLiteral("pay"));
    pay_->setFont(QFont(QStringLiteral("Monospace")));
    s->addWidget(pay_, 2, 2);
    // a line is 32 characters of service, a blank and the amount: wide enough for the whole line
    for (QListWidget* l : {usl_, pay_})
        l->setMinimumWidth(QFontMetrics(l->font()).horizontalAdvance(QString(44, QLatin1Char('0'))) +
                           l->verticalScrollBar()->sizeHint().width() + 2 * l->frameWidth());
    // Read-only memos show the detail of the current row in the list above each.
    debtMemo_ = new QPlainTextEdit(services);
    debtMemo_->setObjectName(QStringLiteral("debtMemo"));
    debtMemo_->setReadOnly(true);
    payMemo_ = new QPlainTextEdit(services);
    payMemo_->setObjectName(QStringLiteral("payMemo"));
    payMemo_->setReadOnly(true);
    s->addWidget(debtMemo_, 3, 0);
    s->addWidget(payMemo_, 3, 2);
}

void Vvod::visitButtons(QWidget* services, QGridLayout* s)
{
    auto* row = new QHBoxLayout;
    chgfio_ = button("chgfio", "Уточнить ФИО", services);
    newClient_ = button("Button5", "Новый клиент", services);
    back_ = button("Button3", "<- Назад", services);
    rasp_ = new QCheckBox(S("Распоряжения"), services);
    rasp_->setObjectName(QStringLiteral("rasp"));
    row->addWidget(chgfio_);
    row->addWidget(newClient_);
    row->addWidget(back_);
    row->addWidget(rasp_);
    row->addWidget(new QLabel(S("Email: ")));
    email_ = edit("EmailE", services);
    row->addWidget(email_);
    s->addLayout(row, 4, 0, 1, 3);
    auto* conf = new QHBoxLayout;
    total_ = new QLabel(services);
    total_->setObjectName(QStringLiteral("total"));
    cash_ = button("cashbtn", "Ввести платежи", services);
    card_ = button("cardbtn", "Оплата картой", services);
    conf->addWidget(total_);
    conf->addStretch();
    conf->addWidget(cash_);
    conf->addWidget(card_);
    s->addLayout(conf, 5, 0, 1, 3);
}

void Vvod::connectClientStage()
{
    // The filters on both fields handle focus-out, Up/Down, Enter and the name's key refusal in
    // eventFilter.
    fio_->installEventFilter(this);
    adr_->installEventFilter(this);
    // textEdited fires only on typing, not on the setText calls in refresh and the accept methods,
    // so filling a field in code does not reopen suggestions.
    connect(fio_, &QLineEdit::textEdited, this, &Vvod::nameEdited);
    connect(adr_, &QLineEdit::textEdited, this, &Vvod::addressEdited);
    // Typing an account number drops any chosen client and address, so an earlier choice cannot
    // mix with the new account.
    connect(ls_, &QLineEdit::textEdited, this, [this] {
        logic_.cur_clnt_id.clear();
        logic_.cur_adr_id.clear();
        fio_->clear();
        adr_->clear();
        setColor(fio_, false);
        setColor(adr_, false);
    });
    connect(fioList_, &QListWidget::itemDoubleClicked, this, [this] { acceptNameSuggestion(); });
    connect(adrList_, &QListWidget::itemDoubleClicked, this, [this] { acceptAddressSuggestion(); });
    connect(clntSrch_, &QPushButton::clicked, this,
            [this] { search(fio_, fioList_, fioLines_, &PaymentEntry::searchName); });
    connect(adrSrch_, &QPushButton::clicked, this,
            [this] { search(adr_, adrList_, adrLines_, &PaymentEntry::searchAddress); });
    connect(clntB_, &QPushButton::clicked, this, &Vvod::pickClient);
    connect(adrB_, &QPushButton::clicked, this, &Vvod::pickAddress);
    connect(continue_, &QPushButton::clicked, this, &Vvod::proceed);
    // Goes through the reject override, which asks the logic before dropping the visit.
    connect(cancel_, &QPushButton::clicked, this, &Vvod::reject);
}

// "Найти" beside the name or the address: the matches listed under the field.
void Vvod::search(QLineEdit* field, QListWidget* list, QList<EntryLine>& lines,
                  QList<EntryLine> (PaymentEntry::*matches)())
{
    // The fields are read first so the logic searches the current text. The result is stored into
    // lines and shown from the same list, so row r of the list widget is lines[r] for the accept
    // methods.
    run([&, this] {
        readFields();
        setColor(field, false);
        const QList<EntryLine> found = (logic_.*matches)();
        refresh();
        showSuggestions(list, lines = found);
    });
}

void Vvod::connectServicesStage()
{
    usl_->installEventFilter(this);
    pay_->installEventFilter(this);
    // refresh's clear, addItem and setCurrentRow emit currentRowChanged; filling_ stops those from
    // querying details. highlightedDebt is set before the query so refresh can restore the row
    // afterwards.
    connect(usl_, &QListWidget::currentRowChanged, this, [this](int r) {
        if (filling_)
            return;
        logic_.highlightedDebt = r;
        run([this, r] {
            QString hint;
            // debtDetail returns the memo text and writes the tooltip text through the pointer.
            debtMemo_->setPlainText(logic_.debtDetail(r, &hint));
            usl_->setToolTip(hint);
        });
    });
    // A double-click and "-->" open the highlighted debt; "+" opens a payment that is not tied to
    // a debt.
    connect(usl_, &QListWidget::itemDoubleClicked, this, [this] { pay(true); });
    connect(add_, &QPushButton::clicked, this, [this] { pay(true); });
    connect(addn_, &QPushButton::clicked, this, [this] { pay(false); });
    connect(pay_, &QListWidget::currentRowChanged, this, [this](int r) {
        if (filling_)
            return;
        run([this, r] { payMemo_->setPlainText(logic_.pendingDetail(r)); });
    });
    connect(rem_, &QPushButton::clicked, this, [this] {
        run([this] {
            // The memo is cleared only when the logic reports that the pending payment was
            // cancelled.
            if (logic_.cancelPending(pay_->currentRow()))
                payMemo_->clear();
            refresh();
        });
    });
    connect(chgfio_, &QPushButton::clicked, this, [this] {
        run([this] {
            logic_.correctName();
            refresh();
        });
    });
    connect(newClient_, &QPushButton::clicked, this, [this] {
        // The fields are read first so the new client starts from what was typed; the window then
        // returns to the client stage.
        readFields();
        logic_.newClient();
        refresh();
        showStage(0);
    });
    connect(back_, &QPushButton::clicked, this, [this] {
        // mayDrop can refuse, leaving the window as it is.
        if (!logic_.mayDrop())
            return;
        if (logic_.back()) {
            // done() closes without going through the reject override, so cancelVisit is not
            // called on this path.
            done(QDialog::Rejected);
            return;
        }
        refresh();
        showStage(0);
    });
    connect(cash_, &QPushButton::clicked, this, [this] { confirm(false); });
    connect(card_, &QPushButton::clicked, this, [this] { confirm(true); });
}

// Only DbError is caught and turned into an error message box; any other exception leaves through
// the caller.
void Vvod::run(const std::function<void()>& f)
{
    try {
        f();
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
    }
}

// Dark green marks a field whose text came from a chosen suggestion or picker row; the same flag
// is stored as the dynamic property "accepted".
void Vvod::setColor(QLineEdit* e, bool green)
{
    QPalette p = e->palette();
    p.setColor(QPalette::Text, green ? QColor(Qt::darkGreen) : QColor(Qt::black));
    e->setPalette(p);
    e->setProperty("accepted", green);
}

int Vvod::stage() const { return tabs_->currentIndex(); }

// wantedStage_ is set before setCurrentIndex so the guard keeps this change. Stage 1 refreshes the
// total and clears both memos; stage 0 puts the caret in the name field.
void Vvod::showStage(int s)
{
    wantedStage_ = s;
    tabs_->setCurrentIndex(s);
    fioHint_->hide();
    fioList_->hide();
    adrList_->hide();
    if (s == 0) {
        fio_->setFocus();
    } else {
        total_->setText(logic_.totalText());
        debtMemo_->clear();
        payMemo_->clear();
        usl_->setFocus();
    }
}

// Each opening starts a fresh visit: the logic is reset and every field is cleared and uncoloured.
// Manual search (mansrch, or any central mode) shows the "Найти" buttons and stops suggestions
// while typing. pinpad adds the card button. nofio hides the name buttons and starts on stage 1.
// exec blocks until the dialog closes.
int Vvod::run()
{
    logic_.reset();
    filling_ = true;
    for (QLineEdit* e : {fio_, adr_, ls_, phone_, barcode_, email_}) {
        e->clear();
        setColor(e, false);
    }
    rasp_->setChecked(false);
    filling_ = false;
    const bool manual = ws_.mansrch || !ws_.central_mode.isEmpty();
    clntSrch_->setVisible(manual);
    adrSrch_->setVisible(manual);
    adrCount_->clear();
    card_->setVisible(ws_.pinpad);
    cash_->setText(ws_.pinpad ? S("Оплата наличными") : S("Ввести платежи"));
    chgfio_->setVisible(!ws_.nofio);
    newClient_->setVisible(!ws_.nofio);
    back_->setText(ws_.nofio ? S("Отмена платежа") : S("<- Назад"));
    refresh();
    showStage(ws_.nofio ? 1 : 0);
    return exec();
}

// The name and address go over untrimmed, while the other fields are trimmed.
void Vvod::readFields()
{
    logic_.fio = fio_->text();
    logic_.adr = adr_->text();
    logic_.ls = ls_->text().trimmed();
    logic_.phone = phone_->text().trimmed();
    logic_.barcode = barcode_->text().trimmed();
    logic_.email = email_->text().trimmed();
    logic_.rasp = rasp_->isChecked();
}

// The name and address are set only when they differ, because setText would move the caret of a
// field the cashier is typing in. The debt highlight is restored only while it is in range of the
// refilled list. While the logic is confirming, payment, card and pending-list actions are
// disabled.
void Vvod::refresh()
{
    filling_ = true;
    if (fio_->text() != logic_.fio)
        fio_->setText(logic_.fio);
    if (adr_->text() != logic_.adr)
        adr_->setText(logic_.adr);
    ls_->setText(logic_.ls);
    phone_->setText(logic_.phone);
    barcode_->setText(logic_.barcode);
    email_->setText(logic_.email);
    header_->setText(logic_.headerName);
    usl_->clear();
    for (const EntryLine& l : logic_.debts)
        usl_->addItem(l.text);
    if (logic_.highlightedDebt >= 0 && logic_.highlightedDebt < usl_->count())
        usl_->setCurrentRow(logic_.highlightedDebt);
    pay_->clear();
    for (const PendingLine& l : logic_.pending)
        pay_->addItem(l.text);
    total_->setText(logic_.totalText());
    cash_->setEnabled(!logic_.confirming);
    card_->setEnabled(!logic_.confirming);
    pay_->setEnabled(!logic_.confirming);
    filling_ = false;
}

// An empty result hides the list. Otherwise the list is placed right under its field, mapped into
// the page's coordinates, as wide as the field and 200 px tall, and raised above its siblings.
void Vvod::showSuggestions(QListWidget* list, const QList<EntryLine>& lines)
{
    list->clear();
    for (const EntryLine& l : lines)
        list->addItem(l.text);
    if (lines.isEmpty()) {
        list->hide();
        return;
    }
    QLineEdit* field = list == fioList_ ? fio_ : adr_;
    const QPoint at = field->mapTo(list->parentWidget(), QPoint(0, field->height()));
    list->setGeometry(at.x(), at.y(), field->width(), 200);
    list->show();
    list->raise();
}

// The client id is cleared only when no address is chosen, so changing the name of a client picked
// through an address keeps the link. Suggestions need more than 2 characters, not all digits
// (digits are a scanned code, handled on Enter), and automatic search. Example: "Ив" hides the
// list; "Ива" clears the address and lists names.
void Vvod::nameEdited(const QString& text)
{
    setColor(fio_, false);
    if (logic_.cur_adr_id.isEmpty())
        logic_.cur_clnt_id.clear();
    const bool manual = ws_.mansrch || !ws_.central_mode.isEmpty();
    if (text.size() > 2 && !PaymentEntry::allDigits(text) && !manual) {
        logic_.cur_clnt_id.clear();
        logic_.cur_adr_id.clear();
        adr_->clear();
        setColor(adr_, false);
        run([this, text] { showSuggestions(fioList_, fioLines_ = logic_.nameSuggestions(text)); });
    } else {
        fioList_->hide();
    }
}

void Vvod::addressEdited(const QString& text)
{
    setColor(adr_, false);
    const bool manual = ws_.mansrch || !ws_.central_mode.isEmpty();
    // The length is measured after capitalize. Fewer than 3 characters, or manual search mode,
    // only hides the list.
    if (capitalize(text).size() < 3 || manual) {
        adrList_->hide();
        return;
    }
    // A new address search drops the chosen client and name, since the address decides who the
    // client is.
    logic_.cur_clnt_id.clear();
    fio_->clear();
    setColor(fio_, false);
    logic_.cur_adr_id.clear();
    run([this, text] { showSuggestions(adrList_, adrLines_ = logic_.addressSuggestions(text)); });
}

void Vvod::acceptNameSuggestion()
{
    const int r = fioList_->currentRow();
    // Ignored unless the list is visible and its row indexes fioLines_, which holds the lines
    // shown in it.
    if (!fioList_->isVisible() || r < 0 || r >= fioLines_.size())
        return;
    // Focus moves to "Продолжить", so the next Enter goes to the stage's button and not back to
    // the name.
    continue_->setFocus();
    run([this, r] {
        // acceptName returns the text shown in the address count label.
        adrCount_->setText(logic_.acceptName(fioLines_[r]));
        fio_->setText(logic_.fio);
    });
    fioList_->hide();
    setColor(fio_, true);
}

void Vvod::acceptAddressSuggestion()
{
    const int r = adrList_->currentRow();
    if (!adrList_->isVisible() || r < 0 || r >= adrLines_.size())
        return;
    continue_->setFocus();
    run([this, r] {
        logic_.acceptAddress(adrLines_[r].key);
        adr_->setText(logic_.adr);
    });
    adrList_->hide();
    setColor(adr_, true);
}

// Without a chosen address the picker lists every client by name prefix; with one, only clients at
// that address. filter receives the text typed in the picker. With no row picked, the name becomes
// that text and the client id is dropped.
void Vvod::pickClient()
{
    if (!picker)
        return;
    QString filter;
    std::optional<QStringList> row;
    if (logic_.cur_adr_id.isEmpty())
        row = picker(QStringLiteral("SELECT CLNT_ID,FIO,DOC_NOM FROM IDNTF WHERE upper(FIO) STARTING WITH upper(:FLT) ORDER BY FIO"),
                     {}, &filter);
    else
        row = picker(QStringLiteral("SELECT adr.CLNT_ID,idntf.FIO,idntf.DOC_NOM FROM adr inner join idntf on "
                                    "adr.clnt_id=idntf.clnt_id WHERE upper(idntf.FIO) STARTING WITH upper(:FLT) and "
                                    "adr.adr_id =:adr_id ORDER BY idntf.FIO"),
                     {{QStringLiteral("adr_id"), logic_.cur_adr_id}}, &filter);
    if (row && row->size() >= 2) {
        logic_.cur_clnt_id = row->at(0);
        logic_.fio = row->at(1);
        fio_->setText(logic_.fio);
        setColor(fio_, true);
    } else {
        logic_.cur_clnt_id.clear();
        logic_.fio = filter;
        fio_->setText(filter);
        setColor(fio_, false);
        adrCount_->clear();
    }
}

// The field's text is split into street, house and flat after capitalize. With a chosen client the
// picker lists that client's addresses. Without one it matches the street name, house and flat
// exactly and also returns the client id.
void Vvod::pickAddress()
{
    if (!picker)
        return;
    const AddressParts p = PaymentEntry::splitAddress(capitalize(adr_->text()));
    const QString joins = QStringLiteral(" from adr inner join kl_strt on adr.code=kl_strt.code inner join okato2 on "
                                         "substring(adr.code from 1 for 11)=substring(okato2.code from 1 for 11) where ");
    QString filter;
    std::optional<QStringList> row;
    const bool client = !logic_.cur_clnt_id.isEmpty();
    if (client)
        row = picker(QStringLiteral("select adr_id,adr_txt") + joins
                         + QStringLiteral("adr.clnt_id=:clnt_id and cast(:flt as varchar (40)) is not null and cast(:dom as "
                                          "varchar (10))is not null and cast(:kv as varchar(10)) is not null "
                                          "order by kl_strt.name,adr.dom,adr.kv"),
                     {{QStringLiteral("clnt_id"), logic_.cur_clnt_id}, {QStringLiteral("dom"), p.house},
                      {QStringLiteral("kv"), p.flat}},
                     &filter);
    else
        row = picker(QStringLiteral("select adr_id,adr_txt,clnt_id") + joins
                         + QStringLiteral("kl_strt.name containing :flt and adr.dom=:dom and adr.kv=:kv "
                                          "order by kl_strt.name,adr.dom,adr.kv"),
                     {{QStringLiteral("dom"), p.house}, {QStringLiteral("kv"), p.flat}}, &filter);
    if (row && !row->isEmpty()) {
        // The chosen client id is saved and put back after acceptAddress, so picking among the
        // client's own addresses keeps the client. Without a client the name is cleared, since the
        // row may belong to anyone.
        const QString clnt = logic_.cur_clnt_id;
        run([this, &row] { logic_.acceptAddress(row->at(0)); });
        if (client)
            logic_.cur_clnt_id = clnt;
        else
            fio_->clear();
        adr_->setText(logic_.adr);
        setColor(adr_, true);
    } else {
        adr_->clear();
        logic_.cur_adr_id.clear();
    }
}

// The lists close, the logic decides whether the client stage is complete, and the window
// refreshes either way; only a true result moves it to the services stage.
void Vvod::proceed()
{
    readFields();
    fioList_->hide();
    adrList_->hide();
    bool next = false;
    run([this, &next] { next = logic_.proceed(); });
    refresh();
    if (next)
        showStage(1);
}

void Vvod::pay(bool debt)
{
    // Nothing opens while the visit is being confirmed.
    if (logic_.confirming)
        return;
    readFields();
    PaymentOpening o;
    if (debt) {
        const int r = usl_->currentRow();
        // The logic decides whether the row can be paid; a refused row leaves everything as it
        // was.
        if (!logic_.payable(r))
            return;
        logic_.highlightedDebt = r;
        debtMemo_->clear();
        o = logic_.openingForDebt(r);
    } else {
        logic_.highlightedDebt = -1;
        // filling_ keeps the row-change handler from storing -1 and querying detail while the
        // selection is cleared.
        filling_ = true;
        usl_->setCurrentRow(-1);
        filling_ = false;
        o = logic_.openingForNew();
    }
    // Whether a payment was stored is not used; refresh picks up any new pending line either way.
    if (openPayment)
        openPayment(o);
    refresh();
    total_->setText(logic_.totalText());
}

// The dialog is accepted only when the logic reports the confirmation done; otherwise it stays
// open with the refreshed state.
void Vvod::confirm(bool card)
{
    readFields();
    bool done = false;
    run([this, card, &done] { done = logic_.confirm(card); });
    refresh();
    if (done)
        accept();
}

void Vvod::reject()
{
    // While confirming, the window closes without asking. Otherwise mayDrop may keep it open, and
    // cancelVisit runs before closing. Escape, "Отмена" and the title bar's close all come here.
    if (!logic_.confirming) {
        if (!logic_.mayDrop())
            return;
        logic_.cancelVisit();
    }
    QDialog::reject();
}

bool Vvod::eventFilter(QObject* o, QEvent* e)
{
    // Eating presses, double-clicks and wheel events stops mouse tab changes; other events such as
    // painting and hover pass through.
    if (o == tabs_->tabBar()) {
        // a tab change request is always refused
        return e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick || e->type() == QEvent::Wheel;
    }
    if (e->type() == QEvent::FocusOut && (o == fio_ || o == adr_)) {
        QListWidget* list = o == fio_ ? fioList_ : adrList_;
        // The list stays open while the mouse is over it, so the click or double-click that took
        // focus away can still pick an item. Returning false lets the field handle its focus-out
        // as usual.
        if (!list->underMouse())
            list->hide();
        return false;
    }
    if (e->type() != QEvent::KeyPress)
        return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const int key = k->key();
    if (o == fio_ || o == fioList_) {
        if (key == Qt::Key_Up || key == Qt::Key_Down)
            return moveHighlight(fioList_, key);
        // Enter first accepts a highlighted suggestion. A name made only of digits is taken as a
        // scanned code: it moves to the bar code field and the client stage proceeds.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            acceptNameSuggestion();
            if (PaymentEntry::allDigits(fio_->text().trimmed())) {
                barcode_->setText(fio_->text().trimmed());
                fio_->clear();
                proceed();
            }
            return true;
        }
        const QString t = k->text();
        // A printable key that nameKeyAccepted refuses is eaten; only a refused digit shows the
        // hint, and other refused keys are dropped silently.
        if (o == fio_ && t.size() == 1 && t[0].isPrint() && !PaymentEntry::nameKeyAccepted(fio_->text(), fio_->cursorPosition(), t[0])) {
            if (t[0].isDigit()) {
                fioHint_->setText(S("Цифры в ФИО не вводятся: адрес — в поле «Адрес»."));
                fioHint_->show();
            }
            return true;
        }
        // Any accepted printable key hides the hint from an earlier refusal.
        if (o == fio_ && t.size() == 1 && t[0].isPrint())
            fioHint_->hide();
        return false;
    }
    if (o == adr_ || o == adrList_) {
        if (key == Qt::Key_Up || key == Qt::Key_Down)
            return moveHighlight(adrList_, key);
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            acceptAddressSuggestion();
            return true;
        }
        // Delete in the address clears the whole field and the chosen address id, not one
        // character.
        if (key == Qt::Key_Delete && o == adr_) {
            adr_->clear();
            logic_.cur_adr_id.clear();
            adrList_->hide();
            return true;
        }
        return false;
    }
    if (o == usl_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // payable decides in pay which lines can be paid.
        pay(true); // as "-->"; the header line is not payable and stays as it is
        return true;
    }
    if (o == usl_ && key == Qt::Key_Delete) {
        // The logic removes the debt line under the highlight, and refresh rebuilds the list.
        run([this] {
            logic_.deleteDebt(usl_->currentRow());
            refresh();
        });
        return true;
    }
    if (o == pay_ && key == Qt::Key_Delete) {
        // Clicking the button runs the same cancellation as "<--".
        rem_->click();
        return true;
    }
    return false;
}

} // namespace kvp::payment
