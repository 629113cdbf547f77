/*
 * Shows payees as a list and edits one payee in a dialog whose mode decides which fields and
 * buttons are active. PayeesWindow picks the row's code, checks rights and opens a
 * PayeeEditWindow. The dialog loads through PayeeEditor, completes the bank fields from BNKSEEK as
 * they are typed, and stores through save, insert, remove or link. Afterwards after() reloads the
 * list when the dialog reports a change, and in payment mode a payee that was added or linked
 * becomes the chosen one and closes the list.
 */
#include "admin/payee_windows.h"
#include "admin/editor_buttons.h"
#include "admin/reference_changes.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include <QCheckBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include "admin/namespaces.h"

namespace kvp::admin {

namespace {
// Each line edit's object name, its caption and the ORGN column it shows; GOKATO and DEF_ORG are
// absent, DEF_ORG being the checkbox and GOKATO kept in gokato_.
const struct {
    const char* name;
    const char* caption;
    const char* column;
} kPayeeEdits[] = {
    {"edKodOrg", "Код организации ", "KOD_ORG"},    {"edBik", "БИК банка получателя ", "BIK"},
    {"edBank", "Наимен. банка получ. ", "BANK"},     {"edAcc", "Р/с получателя ", "ACC"},
    {"edPayee", "Наимен. получателя ", "PAYEE"},     {"edInn", "ИНН получателя ", "INN"},
    {"edKpp", "КПП получателя ", "KPP"},             {"edOch", "Очередность платежа ", "OCH"},
    {"edOkato", "ОКТМО ", "OKATO"},                  {"edCacc", "Кор. счет банка получ. ", "CACC"},
    {"edNazn", "Назначение платежа ", "NAZN"},       {"edKbk", "КБК ", "KBK"},
    {"edSpayee", "Краткое наим. получат. ", "SPAYEE"},
};
} // namespace

PayeeEditWindow::PayeeEditWindow(PayeeEditor& editor, UserDialogs& dialogs, Mode mode, QString service, QWidget* parent)
    : QDialog(parent), editor_(editor), dialogs_(dialogs), mode_(mode), service_(std::move(service))
{
    setObjectName(QStringLiteral("PayeeEditWindow"));
    setWindowTitle(QStringLiteral("Реквизиты"));
    auto* v = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    for (const auto& e : kPayeeEdits) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(e.name));
        // View and Remove only show the payee; the code field is read-only in every mode.
        edit->setReadOnly(mode == Mode::View || mode == Mode::Remove);
        form->addRow(QString::fromUtf8(e.caption), edit);
    }
    field("edKodOrg")->setReadOnly(true);
    // The BIK is 9 characters, the same length that starts the lookup below.
    field("edBik")->setMaxLength(9);
    default_ = new QCheckBox(QStringLiteral("Реквизиты по умолчанию"), this);
    default_->setObjectName(QStringLiteral("chkDefOrg"));
    form->addRow(QString(), default_);
    linked_ = new QListWidget(this);
    linked_->setObjectName(QStringLiteral("lstLinked"));
    form->addRow(QStringLiteral("Связанные поставщики"), linked_);
    v->addLayout(form);
    auto* buttons = editor_buttons(this, &PayeeEditWindow::save, &PayeeEditWindow::addNew, &PayeeEditWindow::remove);
    auto* fromList = new QPushButton(QStringLiteral("Добавить из списка"), this);
    fromList->setObjectName(QStringLiteral("btnFromList"));
    connect(fromList, &QPushButton::clicked, this, &PayeeEditWindow::addFromList);
    // The extra button goes at index 2 of the button row built by editor_buttons.
    buttons->insertWidget(2, fromList);
    v->addLayout(buttons);
    // Only the button of the dialog's mode is visible, and "Добавить из списка" also needs a
    // service to link to.
    button("btnSave")->setVisible(mode == Mode::Edit);
    button("btnNew")->setVisible(mode == Mode::New);
    button("btnDelete")->setVisible(mode == Mode::Remove);
    fromList->setVisible(mode == Mode::New && !service_.isEmpty());
    // the bank completed from the directory as its identifier or correspondent account is typed whole
    connect(field("edBik"), &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t.size() == 9)
            lookupBank(true);
    });
    connect(field("edCacc"), &QLineEdit::textEdited, this, [this](const QString& t) {
        if (t.size() == 20)
            lookupBank(false);
    });
}

QLineEdit* PayeeEditWindow::field(const char* name) const { return findChild<QLineEdit*>(QString::fromLatin1(name)); }
QPushButton* PayeeEditWindow::button(const char* name) const { return findChild<QPushButton*>(QString::fromLatin1(name)); }

bool PayeeEditWindow::load(const QString& kodOrg)
{
    PayeeRecord r;
    QStringList services;
    try {
        // An empty code loads nothing and leaves every field empty.
        if (!kodOrg.isEmpty()) {
            r = editor_.load(kodOrg);
            // Linked services are listed only for an existing payee.
            if (mode_ != Mode::New)
                services = editor_.linkedServices(kodOrg);
        }
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
        return false;
    }
    // GOKATO has no field, so it is kept from the loaded row and written back by record().
    gokato_ = r["GOKATO"];
    default_->setChecked(r["DEF_ORG"] == QLatin1String("1"));
    // kodOrg_ stays empty in this mode, and the save and delete buttons that would use it are
    // hidden.
    if (mode_ == Mode::New) {
        // a new payee starts from the current row's OKTMO and boxes only
        field("edOkato")->setText(r["OKATO"]);
        return true;
    }
    kodOrg_ = r["KOD_ORG"];
    for (const auto& e : kPayeeEdits)
        field(e.name)->setText(r[e.column]);
    linked_->addItems(services);
    return true;
}

PayeeRecord PayeeEditWindow::record() const
{
    PayeeRecord r;
    for (const auto& e : kPayeeEdits)
        r.v[QString::fromLatin1(e.column)] = field(e.name)->text().trimmed();
    r.v[QStringLiteral("DEF_ORG")] = default_->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // Anything but "1", including an empty value from a blank payee, is stored as "0".
    r.v[QStringLiteral("GOKATO")] = gokato_ == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0");
    return r;
}

void PayeeEditWindow::lookupBank(bool byBik)
{
    try {
        if (byBik) {
            const auto [bank, cacc] = editor_.bankByBik(field("edBik")->text());
            field("edBank")->setText(bank);
            field("edCacc")->setText(cacc);
        } else {
            const auto [bank, bik] = editor_.bankByCacc(field("edCacc")->text());
            field("edBank")->setText(bank);
            field("edBik")->setText(bik);
        }
    } catch (const DbError& e) {
        dialogs_.message(e.userText(), QString(), UserDialogs::Icon::Error);
    }
}

void PayeeEditWindow::save()
{
    // On success payee_ records the code so the list can take it as the payment's choice.
    if (editor_.save(kodOrg_, record())) {
        changed_ = true;
        payee_ = kodOrg_;
        accept();
    }
}

void PayeeEditWindow::addNew()
{
    if (const auto kod = editor_.insert(record(), service_)) {
        // The generated code is shown and kept for the list.
        field("edKodOrg")->setText(*kod);
        payee_ = *kod;
        changed_ = true;
        accept();
    }
}

void PayeeEditWindow::remove()
{
    close_if_stored(*this, changed_, editor_.remove(kodOrg_));
}

void PayeeEditWindow::addFromList()
{
    std::optional<QString> kod;
    // Without a choose callback nothing is linked, but the dialog still closes.
    if (choose)
        kod = choose(QString::fromLatin1(PayeeEditor::kCandidatesSql), {{QStringLiteral("KOD_SRV"), service_}});
    // A cancelled or empty choice links nothing and leaves changed_ false.
    if (kod && !kod->isEmpty() && editor_.link(*kod, service_)) {
        payee_ = *kod;
        changed_ = true;
    }
    accept(); // the editor closes in any case
}

PayeesWindow::PayeesWindow(Database& db, PayeeEditor& editor, UserDialogs& dialogs, QString service, bool paymentMode,
                           QWidget* parent)
    : ReferenceListWindow(db, dialogs, QStringLiteral("Реквизиты"), parent), editor_(editor), dialogs_(dialogs),
      service_(std::move(service)), paymentMode_(paymentMode)
{
    setObjectName(QStringLiteral("PayeesWindow"));
    // Column 1 holds KOD_ORG in both list queries.
    keyColumn = 1;
    setStatusText(QString::fromUtf8(kStatus));
    doubleClicked = [this](int row) { activate(row); };
    // Returning true marks the key as handled; F8 is consumed but does nothing in payment mode.
    keyPressed = [this](int key) {
        switch (key) {
        case Qt::Key_Insert:
            insert();
            return true;
        case Qt::Key_Delete:
            unlink();
            return true;
        case Qt::Key_F8:
            if (!paymentMode_)
                openPayee(PayeeEditWindow::Mode::Remove);
            return true;
        case Qt::Key_F9:
            openPayee(PayeeEditWindow::Mode::Edit);
            return true;
        default:
            return false;
        }
    };
}

void PayeesWindow::open()
{
    // Without a service all payees are listed with a NULL first column; with one, only its linked
    // payees together with their LNK_ID.
    if (service_.isEmpty())
        load(QString::fromLatin1(PayeeEditor::kAllSql));
    else
        load(QString::fromLatin1(PayeeEditor::kServiceSql), {{QStringLiteral("KOD_SRV"), service_}});
}

void PayeesWindow::after(bool changed)
{
    if (!changed)
        return;
    changed_ = true;
    reload();
    if (onChanged)
        onChanged();
}

void PayeesWindow::openPayee(PayeeEditWindow::Mode mode)
{
    // changing and deleting payees is the administrator's: say so before the editor opens
    if ((mode == PayeeEditWindow::Mode::Edit || mode == PayeeEditWindow::Mode::Remove) && !administrator(dialogs_))
        return;
    // Column 1 is the payee code in both queries; New still opens on an empty row, starting a
    // blank payee.
    const QString kod = current(1);
    if (kod.isEmpty() && mode != PayeeEditWindow::Mode::New)
        return;
    PayeeEditWindow w(editor_, dialogs_, mode, service_, this);
    w.choose = choose;
    // In payment mode only viewing, adding and linking remain.
    if (paymentMode_) {
        w.button("btnSave")->hide();
        w.button("btnDelete")->hide();
    }
    if (!w.load(kod))
        return;
    if (showEditor)
        showEditor(w);
    else
        w.exec();
    after(w.changed());
    // In payment mode a stored change with a payee code closes the list with that payee chosen.
    if (paymentMode_ && w.changed() && !w.payee().isEmpty()) {
        // a payee added or linked from the payment window is the payment's choice
        chosen_ = w.payee();
        accept();
    }
}

void PayeesWindow::insert() { openPayee(PayeeEditWindow::Mode::New); }

void PayeesWindow::unlink()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // Column 0 is LNK_ID in a service's list and NULL in the all-payees list, where unlink refuses
    // with a message.
    after(editor_.unlink(text(row, 0)));
}

void PayeesWindow::activate(int row)
{
    if (row < 0 || row >= model().rows())
        return;
    // In payment mode a double click chooses the row's code and closes the list instead of opening
    // the editor.
    if (paymentMode_) {
        chosen_ = text(row, 1);
        accept();
        return;
    }
    openPayee(PayeeEditWindow::Mode::View);
}

} // namespace kvp::admin
