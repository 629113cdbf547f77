/*
 * Builds a dialog of one record's fields from the editor's column metadata, fills it from the row
 * the editor loads and hands the typed values to the editor's apply. build runs once in the
 * constructor and stores one Controls entry per column that has a control, keyed by field name.
 * load, setValue and values read and write only through that map, so a field without an entry is
 * skipped. Every value is text: a check box is "1" or "0", the month boxes a string of "1"/"0"
 * characters, a reference its key.
 */
#include "admin/record_window.h"
#include "db/db_error.h"
#include "util/user_dialogs.h"
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include "admin/namespaces.h"

namespace kvp::admin {

namespace {
const char* const kMonths[] = {"янв", "фев", "мар", "апр", "май", "июн", "июл", "авг", "сен", "окт", "ноя", "дек"};
}

RecordWindow::RecordWindow(RecordEditor& editor, UserDialogs& dialogs, QWidget* parent)
    : QDialog(parent), editor_(editor), dialogs_(dialogs)
{
    setObjectName(QStringLiteral("rec_view"));
    setWindowTitle(QStringLiteral("Операции с записью"));
    build();
}

void RecordWindow::build()
{
    auto* v = new QVBoxLayout(this);
    auto* scroll = new QScrollArea(this);
    auto* body = new QWidget(scroll);
    // next is the y given to a row whose column has no y; bottom and right collect the extent of
    // the controls and set the scroll body's minimum size.
    int next = 8, bottom = 0, right = 0;
    for (const ColumnMeta& c : editor_.metadata().columns()) {
        if (!c.hasControl())
            continue;
        // an empty Y: 21 below the previous row
        int y = c.y >= 0 ? c.y : next;
        // Each row reserves 21 pixels, so a first row without a y sits at 8 and the one after it
        // at 29.
        next = y + 21;
        auto* label = new QLabel(c.caption, body);
        label->setGeometry(c.x, y, c.labelWidth, 20);
        const int at = c.x + c.labelWidth;
        Controls ctl;
        const bool editable = editor_.editable(c);
        if (c.isCheck()) {
            ctl.check = new QCheckBox(body);
            ctl.check->setGeometry(at, y, 20, 20);
            ctl.check->setEnabled(editable);
            ctl.check->setObjectName(QStringLiteral("fld_") + c.field);
        } else if (c.isMonths()) {
            // The boxes are 24 pixels apart from the label's right edge, each with its month name
            // 20 pixels below; for at = 100 December's box is at 364 and the row ends at 388.
            for (int m = 0; m < 12; ++m) {
                auto* box = new QCheckBox(body);
                box->setGeometry(at + m * 24, y, 20, 20);
                box->setEnabled(editable);
                box->setObjectName(QStringLiteral("fld_%1_%2").arg(c.field).arg(m + 1));
                auto* name = new QLabel(QString::fromUtf8(kMonths[m]), body);
                name->setGeometry(at + m * 24, y + 12 + 8, 24, 14);
                ctl.months.push_back(box);
            }
            right = qMax(right, at + 12 * 24);
            next += 12 + 8; // the month names, then 8 more
        } else if (c.isBlob()) {
            ctl.memo = new QPlainTextEdit(body);
            ctl.memo->setGeometry(at, y, c.width, 80);
            ctl.memo->setReadOnly(!editable);
            ctl.memo->setObjectName(QStringLiteral("fld_") + c.field);
            // The memo is 80 high, so the next row starts 5 below it.
            next = y + 85;
        } else {
            ctl.edit = new QLineEdit(body);
            ctl.edit->setObjectName(QStringLiteral("fld_") + c.field);
            ctl.edit->setReadOnly(!editable);
            if (c.masked)
                ctl.edit->setEchoMode(QLineEdit::Password);
            if (c.isDate())
                ctl.edit->setPlaceholderText(QStringLiteral("ДД.ММ.ГГГГ"));
            QPalette pal = ctl.edit->palette();
            // The low and third bytes of the column colour are swapped to form the QRgb, so
            // 0x0000FF gives 0xFF0000, which is red in Qt.
            pal.setColor(QPalette::Base, QColor(QRgb(((c.colour & 0xFF) << 16) | (c.colour & 0xFF00) | ((c.colour >> 16) & 0xFF))));
            ctl.edit->setPalette(pal);
            if (c.hasReference()) {
                // A reference row has a 70-wide key field, a 20-wide "..." button and a read-only
                // text field of the remaining width, at least 60 wide.
                ctl.edit->setGeometry(at, y, 70, 20);
                auto* dots = new QPushButton(QStringLiteral("..."), body);
                dots->setObjectName(QStringLiteral("pick_") + c.field);
                dots->setGeometry(at + 70, y, 20, 20);
                dots->setEnabled(editable);
                ctl.refText = new QLineEdit(body);
                ctl.refText->setReadOnly(true);
                ctl.refText->setObjectName(QStringLiteral("ref_") + c.field);
                ctl.refText->setGeometry(at + 90, y, qMax(60, c.width - 90), 20);
                // The lambdas capture a copy of the column and the two field pointers, not the
                // loop variable.
                const ColumnMeta meta = c;
                QLineEdit* key = ctl.edit;
                QLineEdit* text = ctl.refText;
                connect(dots, &QPushButton::clicked, this, [this, meta, key, text] {
                    // With no picker set, the button does nothing; a result with fewer than two
                    // values leaves both fields unchanged.
                    if (!pick)
                        return;
                    if (const auto row = pick(RecordEditor::pickerSql(meta)); row && row->size() >= 2) {
                        key->setText(row->at(0));
                        text->setText(row->at(1));
                    }
                });
                connect(key, &QLineEdit::editingFinished, this, [this, meta, key, text] {
                    text->setText(editor_.referenceText(meta, key->text()));
                });
                right = qMax(right, at + qMax(150, c.width));
            } else {
                ctl.edit->setGeometry(at, y, c.width, 20);
            }
        }
        right = qMax(right, at + c.width);
        bottom = qMax(bottom, next);
        controls_.insert(c.field, ctl);
    }
    body->setMinimumSize(right + 10, bottom + 10);
    scroll->setWidget(body);
    v->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Only the modes edit, new, copy and del get an apply button; any other mode shows Cancel
    // alone.
    const QString mode = editor_.mode();
    QString action;
    if (mode == QLatin1String("edit"))
        action = QStringLiteral("Сохранить");
    else if (mode == QLatin1String("new") || mode == QLatin1String("copy"))
        action = QStringLiteral("Новая запись");
    else if (mode == QLatin1String("del"))
        action = QStringLiteral("Удалить");
    if (!action.isEmpty()) {
        auto* b = new QPushButton(action, this);
        b->setObjectName(QStringLiteral("btnApply"));
        connect(b, &QPushButton::clicked, this, [this] { commit(); });
        buttons->addWidget(b);
    }
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    v->addLayout(buttons);

    // The window grows with its content but is capped at the available screen size less 30 and is
    // never smaller than 400 by 150.
    int w = right + 217, h = bottom + 50 + 60;
    if (const QScreen* s = screen()) {
        w = qMin(w, s->availableGeometry().width() - 30);
        h = qMin(h, s->availableGeometry().height() - 30);
    }
    resize(qMax(w, 400), qMax(h, 150));
}

bool RecordWindow::load()
{
    QMap<QString, QString> values;
    try {
        // The error is shown with its user text, or with its raw message when that text is empty,
        // and the controls keep their empty values.
        values = editor_.load();
    } catch (const DbError& e) {
        dialogs_.message(e.userText().isEmpty() ? e.message() : e.userText(), QString(), UserDialogs::Icon::Warning);
        return false;
    }
    const bool copy = editor_.mode() == QLatin1String("copy");
    for (const ColumnMeta& c : editor_.metadata().columns())
        if (controls_.contains(c.field))
            setValue(c.field, copy && c.key && !c.writable() ? QString() : values.value(c.field));
    // Reference texts are filled in a second pass, after every key field holds its value; a column
    // without a control yields a default Controls whose refText is null.
    for (const ColumnMeta& c : editor_.metadata().columns()) {
        const Controls& ctl = controls_.value(c.field);
        if (ctl.refText)
            ctl.refText->setText(editor_.referenceText(c, ctl.edit->text()));
    }
    return true;
}

void RecordWindow::setValue(const QString& field, const QString& text)
{
    const Controls ctl = controls_.value(field);
    if (ctl.edit)
        ctl.edit->setText(text);
    if (ctl.memo)
        ctl.memo->setPlainText(text);
    if (ctl.check)
        ctl.check->setChecked(text == QLatin1String("1"));
    // Character m drives month box m: "101" checks January and March, and a shorter text leaves
    // the later boxes unchecked.
    for (int m = 0; m < static_cast<int>(ctl.months.size()); ++m)
        ctl.months[m]->setChecked(text.mid(m, 1) == QLatin1String("1"));
}

QMap<QString, QString> RecordWindow::values() const
{
    QMap<QString, QString> out;
    for (auto it = controls_.cbegin(); it != controls_.cend(); ++it) {
        const Controls& ctl = it.value();
        // build gives each entry one kind of control, so the first non-null one decides; a
        // reference yields its key and not its shown text.
        if (ctl.edit)
            out.insert(it.key(), ctl.edit->text());
        else if (ctl.memo)
            out.insert(it.key(), ctl.memo->toPlainText());
        else if (ctl.check)
            out.insert(it.key(), ctl.check->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        else if (!ctl.months.empty()) {
            QString m;
            for (QCheckBox* b : ctl.months)
                m += b->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
            out.insert(it.key(), m);
        }
    }
    return out;
}

void RecordWindow::commit()
{
    // Any result other than Done or Cancelled keeps the dialog open with what was typed.
    const RecordEditor::Result r = editor_.apply(values());
    if (r == RecordEditor::Result::Done) {
        changed_ = true;
        accept();
    } else if (r == RecordEditor::Result::Cancelled) {
        reject();
    }
}

} // namespace kvp::admin
