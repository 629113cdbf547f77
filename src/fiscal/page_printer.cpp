/*
 * Prints text lines on a page printer or, when a PDF file is set or no printer is found, into a
 * PDF, starting a new page when the next line would pass the page height.
 */
#include "fiscal/page_printer.h"
#include <QDateTime>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

bool PagePrinter::print(const QString& printer_name, const QStringList& lines, const QFont& font, int line_step,
                        QString* target, QString* error)
{
    // QPrinter needs a GUI application; under a console-only application the call fails with a
    // message instead.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (error)
            *error = QStringLiteral("печать на принтер невозможна без графического окружения");
        return false;
    }
    QPrinter printer(QPrinter::ScreenResolution);
    QString file = pdf_file_;
    // A set pdf_file_ takes priority; otherwise the named printer is used, then the default one,
    // and with neither a timestamped PDF goes to the fallback folder or the current directory.
    if (file.isEmpty()) {
        QPrinterInfo info = QPrinterInfo::printerInfo(printer_name);
        if (info.isNull())
            info = QPrinterInfo::defaultPrinter();
        if (!info.isNull()) {
            printer.setPrinterName(info.printerName());
            if (target)
                *target = info.printerName();
        } else {
            const QString folder = fallback_folder_.isEmpty() ? QDir::currentPath() : fallback_folder_;
            QDir().mkpath(folder);
            file = QDir(folder).filePath(QStringLiteral("winprn-")
                                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"))
                                         + QStringLiteral(".pdf"));
        }
    }
    if (!file.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        if (target)
            *target = file;
    }
    // The resolution is fixed after the target is chosen, so line_step and the page height are in
    // kResolution units.
    printer.setResolution(kResolution);
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    QPainter p;
    if (!p.begin(&printer)) {
        if (error)
            *error = QStringLiteral("принтер не готов");
        return false;
    }
    p.setFont(font);
    const QFontMetrics fm(p.font(), &printer);
    const int page_height = printer.height();
    // A zero or negative step becomes 1 so that y always moves forward.
    const int step = std::max(1, line_step);
    int y = 0;
    for (const QString& line : lines) {
        // A break happens only once something is drawn. With page height 1000, font height 40 and
        // step 45, the 23rd line at y 990 starts a new page.
        if (y > 0 && y + fm.height() > page_height) {
            printer.newPage();
            y = 0;
        }
        // drawText takes the baseline, so adding the ascent puts the top of the line at y.
        p.drawText(0, y + fm.ascent(), line);
        y += step;
    }
    p.end();
    return true;
}

} // namespace kvp::fiscal
