/*
 * Turns menu commands into accounting exports and opens the export settings windows. Each export
 * asks the user first. If the working state names a central mode, the day goes to the central
 * server. Otherwise the code builds an AccountingExport from the database, log, clock and a desk
 * snapshot of the working state, and hands its result to finish for messages and the protocol. The
 * settings commands are open to role "0" only and stack modal windows: a grid, its record editor,
 * and for formats a templates grid with its own editor; each grid reloads after its editor closes.
 */
#include "export/accounting_export_commands.h"
#include "base/command_registry.h"
#include "base/menu_state.h"
#include "base/notices.h"
#include "base/working_state.h"
#include "export/accounting_export.h"
#include "export/accounting_settings.h"
#include "export/accounting_settings_window.h"
#include "db/db_error.h"
#include <QTableWidget>
#include "util/clock.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include "widgets/output_window.h"
#include "export/namespaces.h"

namespace kvp::exporting {

namespace {
const QString kCaption = QStringLiteral("Прием платежей");
}

AccountingExportCommands::AccountingExportCommands(WorkingState& ws, Database& db, DbUtils& utils, Log& log,
                                                   const Clock& clock, UserDialogs& dialogs, widgets::Form2& output,
                                                   Notices& notices, QWidget* parent)
    : ws_(ws), db_(db), utils_(utils), log_(log), clock_(clock), dialogs_(dialogs), output_(output), notices_(notices),
      parent_(parent)
{
}

void AccountingExportCommands::install(CommandRegistry& c)
{
    // Without a workingDate hook the export falls back to the clock's today.
    c.bind(menu::BisExport, [this] { exportCashDocuments(workingDate ? workingDate() : clock_.today()); });
    c.bind(menu::ExportFormats, [this] { showFormats(); });
    c.bind(menu::PaymentDocuments, [this] { showDocumentTypes(); });
}

AccountingDesk AccountingExportCommands::desk() const
{
    AccountingDesk d;
    d.workFolder = ws_.work_folder;
    d.operNom = ws_.cur_oper_nom;
    d.operName = ws_.cur_oper_name;
    d.role = ws_.cur_role;
    d.podr = ws_.cur_podr;
    // With no shift hook every shift is exported, "%" standing for all of them.
    d.shift = chosenShift ? chosenShift() : QStringLiteral("%");
    d.cacc = ws_.cacc;
    d.bikbnk = ws_.bikbnk;
    return d;
}

bool AccountingExportCommands::sentToServer(const QDate& date)
{
    // An empty central_mode means the export runs locally; any other value hands the day over and
    // the local run is skipped.
    if (ws_.central_mode.isEmpty())
        return false;
    const QString day = date.toString(QStringLiteral("dd.MM.yyyy"));
    // The hand-off is logged and reported to the user even when no centralExport hook is set.
    if (centralExport)
        centralExport(day);
    log_.writelog(QStringLiteral("Выгрузка платежей за ") + day + QStringLiteral(" передана на сервер."));
    dialogs_.message(QStringLiteral("Запрос на выгрузку платежей за ") + day + QStringLiteral(" отправлен на сервер."), kCaption);
    return true;
}

void AccountingExportCommands::finish(const AccountingResult& r, bool pko)
{
    // A failed booking shows its error and stops here, so listsChanged is emitted only for booked
    // exports.
    if (!r.booked) {
        dialogs_.message(r.error, kCaption, UserDialogs::Icon::Error);
        return;
    }
    emit notices_.listsChanged();
    // A file not yet collected only brings a warning; the protocol question still follows.
    if (r.waiting)
        dialogs_.message(QStringLiteral("Выгрузка записана, но файл ") + r.finalPath +
                             QStringLiteral(" еще не забран учетной системой: новый файл получит это имя при следующей выгрузке."),
                         kCaption, UserDialogs::Icon::Warning);
    // The PKO run asks its own question; the protocol is shown only on Yes, after the previous
    // output is cleared.
    if (dialogs_.askYesNo(pko ? r.pkoQuestion() : r.question(), kCaption)) {
        output_.clear();
        output_.addLines(r.protocol);
        output_.exec();
    }
}

void AccountingExportCommands::exportCashDocuments(const QDate& date)
{
    // The order of the checks matters: declining skips the server hand-off entirely, and a day
    // sent to the server is not also exported locally.
    if (!dialogs_.askYesNo(QStringLiteral("Выгрузить данные смены в БИС?"), kCaption) || sentToServer(date))
        return;
    AccountingExport e(db_, log_, clock_, desk());
    finish(e.cashDocuments(date), false);
}

void AccountingExportCommands::exportOrders(const QDate& date)
{
    if (!dialogs_.askYesNo(QStringLiteral("Выгрузить данные смены в БИС?"), kCaption) || sentToServer(date))
        return;
    AccountingExport e(db_, log_, clock_, desk());
    finish(e.paymentOrders(date), false);
}

void AccountingExportCommands::exportPko(const QDate& date)
{
    if (!dialogs_.askYesNo(QStringLiteral("Произвести выгрузку ПКО за выбранную дату?"), kCaption) || sentToServer(date))
        return;
    AccountingExport e(db_, log_, clock_, desk());
    finish(e.pko(date), true);
}

void AccountingExportCommands::run(QDialog& w)
{
    // The showWindow hook, when set, replaces the modal exec so the window can be driven from
    // outside.
    if (showWindow)
        showWindow(w);
    else
        w.exec();
}

bool AccountingExportCommands::administrator()
{
    // Only role "0" counts as administrator; any other role gets a warning and false.
    if (ws_.cur_role == QLatin1String("0"))
        return true;
    dialogs_.message(QStringLiteral("Настройки выгрузки в БИС меняет только администратор."), kCaption, UserDialogs::Icon::Warning);
    return false;
}

void AccountingExportCommands::showFormats()
{
    if (!administrator())
        return;
    AccountingSettings settings(db_, utils_);
    SettingsGrid w(QStringLiteral("Форматы выгрузки"), {QStringLiteral("EXPFMT_UID"), QStringLiteral("EXPFMT_NAME")}, parent_);
    QList<ExportFormat> formats;
    // The lambdas hold references to locals, so the grid must run modally within this function, as
    // exec does. On a DbError the message is shown and formats keeps its previous contents, so the
    // grid redraws the last rows read.
    auto reload = [&] {
        try {
            formats = settings.formats();
        } catch (const DbError& e) {
            dialogs_.message(e.userText(), kCaption, UserDialogs::Icon::Error);
        }
        QList<QStringList> rows;
        for (const ExportFormat& f : formats)
            rows << QStringList{QString::number(f.id), f.name};
        w.setRows(rows);
    };
    reload();
    w.opened = [&](int row) {
        // Row -1 (the "Новая запись" button) or an index past the list gives a default format with
        // id 0, which the editor treats as unsaved.
        FormatEditor editor(settings, dialogs_, row >= 0 ? formats.value(row) : ExportFormat{}, &w);
        // The templates grid is parented to the format editor, so it opens over it.
        editor.showTemplates = [&](const ExportFormat& f) { showTemplates(f, &editor); };
        run(editor);
        reload();
    };
    run(w);
}

// Reached only from the format editor's "Шаблоны" button, so it makes no administrator check of
// its own.
void AccountingExportCommands::showTemplates(const ExportFormat& f, QWidget* parent)
{
    AccountingSettings settings(db_, utils_);
    SettingsGrid w(QStringLiteral("Настройки формата ") + f.name,
                   {QStringLiteral("PDOCTEMP_UID"), QStringLiteral("Документ"), QStringLiteral("Кодировка")}, parent);
    QList<DocumentTemplateRow> list;
    auto reload = [&] {
        try {
            list = settings.templates(f.id);
        } catch (const DbError& e) {
            dialogs_.message(e.userText(), kCaption, UserDialogs::Icon::Error);
        }
        QList<QStringList> rows;
        for (const DocumentTemplateRow& t : list)
            rows << QStringList{QString::number(t.id), t.typeName, t.encoding};
        w.setRows(rows);
    };
    reload();
    w.opened = [&](int row) {
        DocumentTemplateRow t = row >= 0 ? list.value(row) : DocumentTemplateRow{};
        // Setting formatId ties a new template to this format, since the default row carries 0.
        t.formatId = f.id;
        TemplateEditor editor(settings, dialogs_, t, f.name, &w);
        run(editor);
        reload();
    };
    run(w);
}

void AccountingExportCommands::showDocumentTypes()
{
    if (!administrator())
        return;
    AccountingSettings settings(db_, utils_);
    SettingsGrid w(QStringLiteral("Платежные документы"), {QStringLiteral("PDOCTYPE_UID"), QStringLiteral("PDOCTYPE_NAME")}, parent_);
    QList<DocumentType> list;
    auto reload = [&] {
        try {
            list = settings.types();
        } catch (const DbError& e) {
            dialogs_.message(e.userText(), kCaption, UserDialogs::Icon::Error);
        }
        QList<QStringList> rows;
        for (const DocumentType& t : list)
            rows << QStringList{QString::number(t.id), t.name};
        w.setRows(rows);
    };
    reload();
    w.opened = [&](int row) {
        // As with formats, row -1 opens an empty type with id 0 for a new record.
        DocumentTypeEditor editor(settings, dialogs_, row >= 0 ? list.value(row) : DocumentType{}, &w);
        run(editor);
        reload();
    };
    run(w);
}

} // namespace kvp::exporting
