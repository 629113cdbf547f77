// The output window: page layout of its printing (PDF), files, the LPT test.
#include "test_doubles.h"
#include "fiscal/lpt_test.h"
#include "widgets/output_printer.h"
#include "widgets/output_window.h"
#include "fiscal_fixture.h"
#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <gtest/gtest.h>

using namespace kvp::fiscal;
using namespace kvp::widgets;

namespace {
// Courier New 9 pt with the typewriter style hint, so font matching falls back to some monospaced
// face where that family is missing; the tests both measure the page with it and print with it, so
// line heights agree.
QFont courier()
{
    QFont f(QStringLiteral("Courier New"), 9);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

// A PDF printer whose landscape page holds exactly 40 lines of the output font.
void fortyLinePage(QPrinter& printer, const QString& file)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    // Full-page mode makes the page rectangle the whole sheet with no printer margins, so the line
    // count depends only on the page size set below.
    printer.setFullPage(true);
    // Line height in device pixels at this printer's resolution, the same value OutputPrinter lays
    // out with.
    const int h = OutputPrinter::lineHeight(printer, courier());
    const double res = printer.resolution();
    // landscape: the page's height is the shorter side; 3 lines of top margin, a page ends when less than
    // two lines remain, so 44.5 line heights hold 40 lines
    const double height_pt = 44.5 * h * 72.0 / res;
    // Pixels become points as pixels × 72 / dpi: with h = 50 at 1200 dpi, 44.5 × 50 = 2225 px
    // gives 133.5 pt. The size is passed portrait-shaped with the long side three times the short
    // one, so after the printer turns it landscape (checked after printing) the page height is the
    // short side. ExactMatch keeps this custom size from being snapped to a standard paper.
    printer.setPageSize(QPageSize(QSizeF(height_pt, height_pt * 3), QPageSize::Point, QString(), QPageSize::ExactMatch));
}

// Each page's non-empty text lines, through pdftotext -layout.
QList<QStringList> pdfPages(const QString& file)
{
    QProcess p;
    // With no pdftotext installed the output is empty, the list below ends up empty, and every
    // page-count check fails instead of passing.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(30000);
    QList<QStringList> pages;
    // pdftotext separates pages with form feeds, so each piece is one page.
    for (const QString& page : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\f'))) {
        QStringList lines;
        // Lines are trimmed and blank ones dropped, so layout indentation and spacing never affect
        // comparisons; a page with no text stays in the list as an empty entry.
        for (const QString& l : page.split(QLatin1Char('\n')))
            if (!l.trimmed().isEmpty())
                lines << l.trimmed();
        pages << lines;
    }
    // Only trailing empty pages are dropped, so an empty page in the middle still shows up as a 0
    // in sizes().
    while (!pages.isEmpty() && pages.last().isEmpty()) // pdftotext ends the last page with a form feed
        pages.removeLast();
    return pages;
}

// Numbered report lines with three-digit zero padding, e.g. report(3) gives lines ending 001, 002,
// 003, so every line is distinct and its position can be checked.
QStringList report(int n)
{
    QStringList lines;
    for (int i = 1; i <= n; ++i)
        lines << QStringLiteral("Строка отчета %1").arg(i, 3, 10, QLatin1Char('0'));
    return lines;
}

// Line count per page, compared against Case::pages.
QList<int> sizes(const QList<QStringList>& pages)
{
    QList<int> out;
    for (const QStringList& p : pages)
        out << p.size();
    return out;
}
} // namespace

TEST(OutputPrinting, PagesBreakByThemselvesAndAtNextPage)
{
    struct Case {
        const char* name;
        QStringList lines;
        QList<int> pages;
    };
    QStringList early = report(100);
    // Inserting at index 10 puts the break after the first 10 lines; the other 90 then fill 40, 40
    // and 10.
    early.insert(10, QStringLiteral("%NextPage%"));
    QStringList trailing = report(40);
    // Exactly one full page of 40 lines followed by a break: the break must not eject an empty
    // second page.
    trailing << QStringLiteral("%NextPage%");
    QStringList twice = report(5);
    // The second break falls on a page that is still empty and must do nothing, so the pages are 5
    // lines and then the last one.
    twice << QStringLiteral("%NextPage%") << QStringLiteral("%NextPage%") << QStringLiteral("последняя");
    const QList<Case> cases = {
        {"automatic", report(100), {40, 40, 20}},
        {"page break after line 10", early, {10, 40, 40, 10}},
        {"a break at the end ejects no empty page", trailing, {40}},
        {"two breaks in a row make one", twice, {5, 1}},
    };
    // One folder for all cases; each case overwrites the same out.pdf.
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh clock and log per case, so no case sees another's log state.
        ManualClock clock;
        Log log(dir.filePath(QStringLiteral("log")), &clock);
        QPrinter printer(QPrinter::HighResolution);
        const QString file = dir.filePath(QStringLiteral("out.pdf"));
        fortyLinePage(printer, file);
        // print reports success with true; a false return stops the case before the PDF is read.
        ASSERT_TRUE(OutputPrinter(log).print(printer, c.lines, courier()));
        const QList<QStringList> pages = pdfPages(file);
        EXPECT_EQ(sizes(pages), c.pages);
        QStringList printed;
        for (const QStringList& p : pages)
            printed += p;
        QStringList expected = c.lines;
        // The break markers themselves must never appear in the printout.
        expected.removeAll(QStringLiteral("%NextPage%"));
        EXPECT_EQ(printed, expected); // every line in order, the last one too, never the break itself
        // print leaves the printer in landscape, which the forty-line page size relies on.
        EXPECT_EQ(printer.pageLayout().orientation(), QPageLayout::Landscape);
    }
}

TEST(OutputWindow, SavesOpensAndPrints)
{
    QTemporaryDir dir;
    ManualClock clock;
    Log log(dir.filePath(QStringLiteral("log")), &clock);
    ScriptedDialogs dialogs;
    // Save and open dialogs take their answers from dialogs.files in the order they were pushed.
    Form2 w(log, dialogs, dir.filePath(QStringLiteral("txt")));
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Окно вывода"));
    ASSERT_NE(w.action(QStringLiteral("actPrint")), nullptr);

    // nothing to print: no print dialog
    int asked = 0;
    // choosePrinter replaces the print dialog; returning false means the user cancelled.
    w.choosePrinter = [&](QPrinter&) { ++asked; return false; };
    w.action(QStringLiteral("actPrint"))->trigger();
    // With no lines the print action returns before choosePrinter is ever called.
    EXPECT_EQ(asked, 0);

    w.addLines({QStringLiteral("Кассовая справка"), QStringLiteral("Итого: 150,00")});
    // The name is given without an extension; the saved file must get ".txt" (see the next path).
    dialogs.files.push_back(dir.filePath(QStringLiteral("txt/справка")));
    w.action(QStringLiteral("actSaveFile"))->trigger();
    QFile saved(dir.filePath(QStringLiteral("txt/справка.txt")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // Lines are written in cp1251, each followed by CRLF, the last one too.
    EXPECT_EQ(saved.readAll(), cp1251::encode(QStringLiteral("Кассовая справка\r\nИтого: 150,00\r\n")));

    w.clear();
    dialogs.files.push_back(saved.fileName());
    w.action(QStringLiteral("actOpenFile"))->trigger();
    EXPECT_EQ(w.lines(), (QStringList{QStringLiteral("Кассовая справка"), QStringLiteral("Итого: 150,00")}));
    // opening and saving again and again adds no line
    for (int i = 0; i < 3; ++i) {
        dialogs.files.push_back(saved.fileName());
        w.action(QStringLiteral("actSaveFile"))->trigger();
        dialogs.files.push_back(saved.fileName());
        w.action(QStringLiteral("actOpenFile"))->trigger();
    }
    EXPECT_EQ(w.lines().size(), 2);
    // Rereads from the start through the same handle, after the file was rewritten by the saves.
    saved.seek(0);
    EXPECT_EQ(saved.readAll(), cp1251::encode(QStringLiteral("Кассовая справка\r\nИтого: 150,00\r\n")));
    // a file that cannot be written is said so, in Russian, and nothing is left half-written
    dialogs.files.push_back(dir.filePath(QStringLiteral("нет/такой/папки.txt")));
    // The folder does not exist, so the save fails; the message goes through dialogs and no file
    // may be created.
    w.action(QStringLiteral("actSaveFile"))->trigger();
    ASSERT_FALSE(dialogs.messages.isEmpty());
    EXPECT_TRUE(dialogs.messages.last().startsWith(QStringLiteral("Не удалось записать файл "))) << dialogs.messages.last().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("нет/такой/папки.txt"))));

    const QString pdf = dir.filePath(QStringLiteral("print.pdf"));
    // Now the print is accepted and sent to a PDF file instead of a printer.
    w.choosePrinter = [&](QPrinter& p) {
        ++asked;
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    };
    w.action(QStringLiteral("actPrint"))->trigger();
    // 1, not 2: the first choosePrinter was never called.
    EXPECT_EQ(asked, 1);
    const QList<QStringList> pages = pdfPages(pdf);
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(pages[0], (QStringList{QStringLiteral("Кассовая справка"), QStringLiteral("Итого: 150,00")}));
    QFile lf(log.todayFile());
    ASSERT_TRUE(lf.open(QIODevice::ReadOnly));
    // The log is cp1251, like the saved files.
    const QString logText = cp1251::decode(lf.readAll());
    for (const char* line : {"Начало печати", "Выбрана ориентация", "Начало Документа", "Строка 0", "Строка 1",
                             "Сейчас будет конец документа", "Конец документа"})
        EXPECT_TRUE(logText.contains(QString::fromUtf8(line))) << line;
    // Printed lines are logged from 0, so "Строка 2" would mean an empty third line was printed.
    EXPECT_FALSE(logText.contains(QStringLiteral("Строка 2"))); // two lines, no empty third
}

TEST(LptTest, WritesEveryLineUnchangedWithCrLf)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("test.txt"));
    const QString port = dir.filePath(QStringLiteral("lpt1"));
    {
        QFile f(in);
        f.open(QIODevice::WriteOnly);
        // Input mixes CRLF, a bare LF and a last line without any line end.
        f.write(cp1251::encode(QStringLiteral("Проверка\r\nline 2\nпоследняя")));
        QFile p(port);
        p.open(QIODevice::WriteOnly);
        // Old content in the port file, which lpt_test must replace rather than append to.
        p.write("old content that is replaced");
    }
    QString error;
    ASSERT_TRUE(lpt_test(port, in, &error)) << error.toStdString();
    QFile p(port);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    // Each line is written unchanged and ends with CRLF: the bare LF becomes CRLF and the last
    // line gets one as well.
    EXPECT_EQ(p.readAll(), cp1251::encode(QStringLiteral("Проверка\r\nline 2\r\nпоследняя\r\n")));
    // A missing input file makes lpt_test return false.
    EXPECT_FALSE(lpt_test(port, dir.filePath(QStringLiteral("missing.txt")), &error));
}

TEST(OutputWindow, ALogThatCannotBeWrittenIsToldOnce)
{
    QTemporaryDir dir;
    ManualClock clock;
    const QString folder = dir.filePath(QStringLiteral("log"));
    QDir().mkpath(folder);
    Log log(folder, &clock);
    QStringList told;
    log.onFailure = [&](const QString& why) { told << why; };
    // today's log on a full disk
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), log.todayFile()));
    log.writelog(QStringLiteral("первая строка"));
    log.writelog(QStringLiteral("вторая строка"));
    // Two failing writes in a row are reported only once.
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0], QStringLiteral("Недостаточно места на диске: ") + log.todayFile());
    // written again, then failing again: told again
    QFile::remove(log.todayFile());
    // With the link removed this write succeeds, so nothing new is reported.
    log.writelog(QStringLiteral("третья строка"));
    EXPECT_EQ(told.size(), 1);
    QFile::remove(log.todayFile());
    // The blocker file is created after this Log is built but before its first write, so the log
    // folder cannot be made.
    Log missing(dir.filePath(QStringLiteral("файл/log")), &clock); // a file where the folder should be
    QFile blocker(dir.filePath(QStringLiteral("файл")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    missing.onFailure = [&](const QString& why) { told << why; };
    missing.writelog(QStringLiteral("строка"));
    // A different failure on a different Log is reported on its own.
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("Не удается вести журнал работы программы"))) << told[1].toStdString();
}

// A registry's page break between two providers is shown as a separator, never as the raw marker; saved
// files and the printout keep the break.
TEST(OutputWindow, PageBreakIsShownAsASeparatorAndKeptForSavingAndPrinting)
{
    QTemporaryDir dir;
    ManualClock clock;
    Log log(dir.filePath(QStringLiteral("log")), &clock);
    ScriptedDialogs dialogs;
    Form2 w(log, dialogs, dir.filePath(QStringLiteral("txt")));
    const QStringList registry{QStringLiteral("Поставщик : Водоканал"), QStringLiteral("Итого: 100,00"),
                               QStringLiteral("%NextPage%"), QStringLiteral("Поставщик : Энергосбыт"),
                               QStringLiteral("Итого: 50,00")};
    w.addLines(registry);
    // The memo shows a separator line in place of the raw marker.
    const QString shown = w.memo()->toPlainText();
    EXPECT_FALSE(shown.contains(QStringLiteral("NextPage"))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("новая страница"))) << shown.toStdString();
    // lines() still holds the raw marker, which saving and printing use.
    EXPECT_EQ(w.lines(), registry);

    dialogs.files.push_back(dir.filePath(QStringLiteral("txt/реестр.txt")));
    w.action(QStringLiteral("actSaveFile"))->trigger();
    QFile saved(dir.filePath(QStringLiteral("txt/реестр.txt")));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The marker is saved as an ordinary line.
    EXPECT_EQ(saved.readAll(), cp1251::encode(registry.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    w.clear();
    dialogs.files.push_back(saved.fileName());
    w.action(QStringLiteral("actOpenFile"))->trigger();
    EXPECT_FALSE(w.memo()->toPlainText().contains(QStringLiteral("NextPage")));
    EXPECT_EQ(w.lines(), registry);

    const QString pdf = dir.filePath(QStringLiteral("registry.pdf"));
    w.choosePrinter = [&](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(pdf);
        return true;
    };
    w.action(QStringLiteral("actPrint"))->trigger();
    const QList<QStringList> pages = pdfPages(pdf);
    // The default page fits these few lines, so the only break comes from the marker: one provider
    // per page.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(pages[0].first(), QStringLiteral("Поставщик : Водоканал"));
    EXPECT_EQ(pages[1].first(), QStringLiteral("Поставщик : Энергосбыт"));
}
