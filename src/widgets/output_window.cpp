/*
 * A dialog with a monospace, non-wrapping text box and a "Текст" menu to open, save, print and
 * close. addLine and addLines show the page-break marker as a separator line, and lines() turns
 * that separator back into the marker for saving and printing. Files are read and written in
 * cp1251 with CRLF line ends, starting in txtFolder_. Printing goes through the replaceable
 * choosePrinter callback and OutputPrinter.
 */
#include "widgets/output_window.h"
#include "widgets/output_printer.h"
#include "util/codepage.h"
#include "util/file_write.h"
#include "util/log.h"
#include "util/user_dialogs.h"
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QVBoxLayout>
#include "widgets/namespaces.h"

namespace kvp::widgets {

namespace {
// What the window shows in place of a page break line "%NextPage%"; lines() gives the marker back, so
// saving and printing keep its meaning.
const QString kPageSeparator = QStringLiteral("══════════════════════ новая страница ══════════════════════");

// Only a line equal to the marker is replaced; a line that merely contains it is shown unchanged.
QString shown(const QString& line) { return line == QLatin1String(OutputPrinter::kNextPage) ? kPageSeparator : line; }
} // namespace

Form2::Form2(Log& log, UserDialogs& dialogs, QString txtFolder, QWidget* parent)
    : QDialog(parent), log_(log), dialogs_(dialogs), txtFolder_(std::move(txtFolder))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Окно вывода"));
    resize(900, 600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(this);
    QMenu* text = bar->addMenu(QStringLiteral("Текст"));
    text->setObjectName(QStringLiteral("mnuText"));
    // Adds a named action to the menu and connects it; the names let action() find it. The
    // captures by reference are used only during construction.
    const auto add = [&](const char* name, const QString& caption, auto slot) {
        QAction* a = text->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
    };
    add("actOpenFile", QStringLiteral("Открыть файл"), [this] { openFile(); });
    add("actSaveFile", QStringLiteral("Сохранить в файл"), [this] { saveFile(); });
    add("actPrint", QStringLiteral("Печать реестров и справок"), [this] { printText(); });
    add("actClose", QStringLiteral("Закрыть"), [this] { close(); });
    layout->setMenuBar(bar);

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("Memo1"));
    // Fixed-pitch text keeps report columns aligned; the TypeWriter hint asks for a fixed-pitch
    // fallback.
    QFont f(QStringLiteral("Courier New"), 10);
    f.setStyleHint(QFont::TypeWriter);
    memo_->setFont(f);
    // Without wrapping, each report line stays one displayed line.
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(memo_);

    // choosePrinter is public and may be replaced; printText does nothing when it is empty or
    // returns false.
    choosePrinter = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };
}

// Searches all descendants by object name; null when there is no match.
QAction* Form2::action(const QString& objectName) const { return findChild<QAction*>(objectName); }

void Form2::clear() { memo_->clear(); }

// appendPlainText starts a new paragraph, so each call adds exactly one line.
void Form2::addLine(const QString& line) { memo_->appendPlainText(shown(line)); }

void Form2::addLines(const QStringList& lines)
{
    // one append for the whole text: appended line by line, a long report is laid out again for every line
    if (lines.isEmpty())
        return;
    QStringList shownLines;
    shownLines.reserve(lines.size());
    for (const QString& l : lines)
        shownLines << shown(l);
    memo_->appendPlainText(shownLines.join(QLatin1Char('\n')));
}

QStringList Form2::lines() const
{
    const QString t = memo_->toPlainText();
    // An empty window gives an empty list rather than one empty line, so saving writes nothing and
    // printing is skipped.
    if (t.isEmpty())
        return {};
    QStringList out = t.split(QLatin1Char('\n'));
    // Any line whose text equals the separator reads back as the marker.
    for (QString& line : out)
        if (line == kPageSeparator)
            line = QString::fromLatin1(OutputPrinter::kNextPage);
    return out;
}

void Form2::openFile()
{
    // The folder is created first so the file dialog can open in it; mkpath also succeeds when it
    // already exists.
    QDir().mkpath(txtFolder_);
    const QString name = dialogs_.openFileName(QStringLiteral("Открыть файл"), txtFolder_,
                                               QStringLiteral("Текстовые файлы (*.txt);;Все файлы (*)"));
    if (name.isEmpty())
        return;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) {
        dialogs_.message(QStringLiteral("Не удалось открыть файл ") + name + QStringLiteral(": ") + f.errorString(),
                         QString(), UserDialogs::Icon::Error);
        return;
    }
    // The bytes are decoded as cp1251 and CRLF is reduced to LF before splitting.
    QString text = cp1251::decode(f.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // the line break that ends the last line is not one more (empty) line
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QStringList shownLines = text.split(QLatin1Char('\n'));
    for (QString& line : shownLines)
        line = shown(line);
    // setPlainText replaces the whole contents rather than appending.
    memo_->setPlainText(shownLines.join(QLatin1Char('\n')));
}

void Form2::saveFile()
{
    QDir().mkpath(txtFolder_);
    QString name = dialogs_.saveFileName(QStringLiteral("Сохранить в файл"), txtFolder_,
                                         QStringLiteral("Текстовые файлы (*.txt)"));
    if (name.isEmpty())
        return;
    // A name without an extension gets ".txt": "report" becomes "report.txt", while "report.log"
    // is kept.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".txt");
    // every line ends with a line break; a file that fails to be written leaves the one before it
    const QStringList text = lines();
    // Two lines "a" and "b" give "a\r\nb\r\n" before encoding; an empty window encodes an empty
    // string.
    const QByteArray bytes = cp1251::encode(text.isEmpty() ? QString() : text.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    // A non-empty result is the reason for the failure; it is shown and logged, and the success
    // entry is not written.
    if (const QString why = write_file_whole(name, bytes); !why.isEmpty()) {
        dialogs_.message(why, QString(), UserDialogs::Icon::Error);
        log_.writelog(why);
        return;
    }
    log_.writelog(QStringLiteral("Сохранен файл ") + name);
}

void Form2::printText()
{
    const QStringList text = lines();
    // With nothing to print, no printer dialog appears.
    if (text.isEmpty())
        return;
    // HighResolution makes the printer's coordinates device pixels, which OutputPrinter's
    // measurements use.
    QPrinter printer(QPrinter::HighResolution);
    if (!choosePrinter || !choosePrinter(printer))
        return;
    OutputPrinter out(log_);
    // The window's current font is passed on; OutputPrinter sets it to 9 points.
    if (!out.print(printer, text, memo_->font()))
        dialogs_.message(QStringLiteral("Принтер не готов."), QString(), UserDialogs::Icon::Error);
}

} // namespace kvp::widgets
