#pragma once
#include <QFont>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>
#include "reports/namespaces.h"

class QPagedPaintDevice;
class QPainter;

namespace kvp::db {
class Query;
}

namespace kvp::reports {

// One column of a report's table.
struct ReportColumn {
    QStringList heading; // heading lines
    QString field;       // the row field it shows (a column name of the report's query)
    double widthMm = 30;
    Qt::Alignment alignment = Qt::AlignLeft;
    enum class Format { Text, Money } format = Format::Text; // Money: two decimals
};

// A report as data: the page, a title with [name] fields, preformatted text lines (fixed pitch, a
// "%NextPage%" line starts a new page), a table whose headings repeat on every page, summary lines after
// the table, a footer with [Page]; pages of pictures may follow. [Date] and [Time] are the moment the
// report was made, the other [name] fields come from the variables.
struct ReportDescription {
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double marginMm = 10;
    QString title;
    QStringList text;
    std::vector<ReportColumn> columns;
    QStringList summary;
    QString footer = QStringLiteral("[Page]");
    double fontPt = 8;
};

// Lays a report out with its own page loop (title and summary blocks measured as text documents, each
// cell as a text layout), then paints any page on any device: the print preview, a printer, a PDF file.
// Layout units are a tenth of a point, so the pages come out the same on every device.
class ReportLayout {
public:
    explicit ReportLayout(ReportDescription d, QVariantMap variables = {});

    // Adds every row of an open query, the columns' fields looked up by name (amounts read exactly).
    void addRows(kvp::db::Query& q);
    void addRow(const QStringList& cells);
    int rowCount() const { return static_cast<int>(rows_.size()); }
    // A page drawn after the report's own pages, into the page's printable rectangle.
    void addPicturePage(std::function<void(QPainter&, const QRectF&)> paint);

    // The text with every [name] replaced; [Page] by `page` (from 1).
    QString expand(const QString& text, int page = 0) const;

    // Measures and splits into pages (again after a change); the number of pages.
    int paginate();
    int pageCount() const { return static_cast<int>(pages_.size() + pictures_.size()); }

    // Paints every page onto a printer or PDF writer, its page layout set first.
    void print(QPagedPaintDevice& device);
    // The whole report as a PDF file, written under a temporary name and renamed when whole.
    bool writePdf(const QString& path, QString* error = nullptr);
    // Paints one page (from 0) into `area` (layout units scaled by the painter's transformation).
    void paintPage(QPainter& p, int page);

    QPageLayout pageLayout() const;
    // The printable area of a page in layout units.
    QSizeF bodySize() const;

    static constexpr double kUnitsPerPoint = 10.0;

private:
    struct Page {
        bool title = false;
        int firstText = 0, lastText = 0; // text lines [first, last)
        int firstRow = 0, lastRow = 0;   // table rows [first, last)
        bool headings = false, summary = false;
    };
    double cellHeight(const QString& text, int column, bool bold) const;
    double blockHeight(const QString& text, bool bold, double pt) const;
    void drawBlock(QPainter& p, const QString& text, bool bold, double pt, double y) const;
    double drawRow(QPainter& p, const QStringList& cells, double y, bool heading) const;
    double columnWidth(int c) const;
    QFont font(bool bold = false, double pt = 0, bool fixed = false) const;

    ReportDescription d_;
    QVariantMap vars_;
    QString date_, time_;
    std::vector<QStringList> rows_;
    std::vector<double> rowHeights_;
    std::vector<Page> pages_;
    std::vector<std::function<void(QPainter&, const QRectF&)>> pictures_;
    mutable std::optional<QFont> fonts_[2]; // the table's font, plain and bold
    double headingHeight_ = 0, titleHeight_ = 0, summaryHeight_ = 0, lineHeight_ = 0, footerHeight_ = 0;
};

} // namespace kvp::reports
