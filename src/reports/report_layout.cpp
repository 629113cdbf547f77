/*
 * Lays a report out in tenth-of-a-point units, measured on one fixed 720 dpi image, so line breaks
 * and page splits do not depend on the device drawn on. paginate measures the title, summary,
 * footer, text lines, headings and every row, then fills Page records with ranges of text lines
 * and rows. paintPage draws one such record, and print and writePdf scale the painter from layout
 * units to device dots. paintPage and print paginate only when there are no pages yet, so rows
 * added later need another paginate call. Picture pages are numbered after the laid-out pages.
 */
#include "reports/report_layout.h"
#include "db/query.h"
#include "reports/report_files.h"
#include "util/money.h"
#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextLayout>
#include "reports/namespaces.h"

namespace kvp::reports {

namespace {

// 720 units per inch: 72 points times 10 units per point.
constexpr double kDpi = 72.0 * ReportLayout::kUnitsPerPoint;
constexpr double kPad = 15; // cell padding, layout units

// The device every measurement is made on: 720 dots per inch, so a unit is a tenth of a point.
QPaintDevice* measuring_device()
{
    static QImage image = [] {
        QImage i(1, 1, QImage::Format_ARGB32);
        // QImage stores its resolution per meter: 720 / 0.0254 gives about 28346 dots per meter.
        const int dpm = qRound(kDpi / 0.0254);
        i.setDotsPerMeterX(dpm);
        i.setDotsPerMeterY(dpm);
        return i;
    }();
    return &image;
}

// Example: 25.4 mm is one inch, which is 720 units.
double mm_to_units(double mm) { return mm / 25.4 * kDpi; }

QString line_breaks(QString s)
{
    // Newlines become Unicode line separators, which QTextLayout treats as forced breaks inside
    // one paragraph.
    s.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return s;
}

} // namespace

ReportLayout::ReportLayout(ReportDescription d, QVariantMap variables) : d_(std::move(d)), vars_(std::move(variables))
{
    // Read once, so [Date] and [Time] stay the same on every page and every repaint.
    const QDateTime now = QDateTime::currentDateTime();
    date_ = now.toString(QStringLiteral("dd.MM.yyyy"));
    time_ = now.toString(QStringLiteral("HH:mm:ss"));
}

QFont ReportLayout::font(bool bold, double pt, bool fixed) const
{
    // the table's two fonts are made once: a font looked up for every cell costs more than the cell
    const bool table = pt <= 0 && !fixed;
    if (table && fonts_[bold ? 1 : 0])
        return *fonts_[bold ? 1 : 0];
    QFont f = fixed ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(QStringLiteral("DejaVu Sans"));
    // A pt of zero or less means the description's fontPt.
    f.setPointSizeF(pt > 0 ? pt : d_.fontPt);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    if (table)
        fonts_[bold ? 1 : 0] = f;
    return f;
}

void ReportLayout::addRows(kvp::db::Query& q)
{
    // A negative index, like a NULL value, leaves that column's cell empty in the row.
    std::vector<int> index;
    for (const ReportColumn& c : d_.columns)
        index.push_back(q.fieldIndex(c.field));
    for (; !q.eof(); q.next()) {
        QStringList cells;
        for (size_t i = 0; i < index.size(); ++i) {
            if (index[i] < 0 || q.isNull(index[i]))
                cells << QString();
            else if (d_.columns[i].format == ReportColumn::Format::Money)
                cells << q.amount(index[i]).text();
            else
                cells << q.text(index[i]);
        }
        rows_.push_back(std::move(cells));
    }
}

void ReportLayout::addRow(const QStringList& cells) { rows_.push_back(cells); }

void ReportLayout::addPicturePage(std::function<void(QPainter&, const QRectF&)> paint) { pictures_.push_back(std::move(paint)); }

QString ReportLayout::expand(const QString& text, int page) const
{
    static const QRegularExpression field(QStringLiteral("\\[([A-Za-z_][A-Za-z0-9_]*)\\]"));
    QString out;
    qsizetype from = 0;
    // Example: "Page [Page] of [X]" with page 2 and no variable X gives "Page 2 of [X]", because
    // unknown names are kept as written.
    for (auto it = field.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        const QString name = m.captured(1);
        if (name == QLatin1String("Page"))
            out += QString::number(page);
        else if (name == QLatin1String("Date"))
            out += date_;
        else if (name == QLatin1String("Time"))
            out += time_;
        else if (vars_.contains(name))
            out += vars_.value(name).toString();
        else
            out += m.captured(0);
        from = m.capturedEnd();
    }
    // Adds the text after the last match, or the whole text when nothing matched.
    return out + text.mid(from);
}

QPageLayout ReportLayout::pageLayout() const
{
    // The same margin on all four sides of an A4 page.
    return QPageLayout(QPageSize(QPageSize::A4), d_.orientation,
                       QMarginsF(d_.marginMm, d_.marginMm, d_.marginMm, d_.marginMm), QPageLayout::Millimeter);
}

QSizeF ReportLayout::bodySize() const
{
    const QRectF r = pageLayout().paintRect(QPageLayout::Millimeter);
    return {mm_to_units(r.width()), mm_to_units(r.height())};
}

double ReportLayout::columnWidth(int c) const { return mm_to_units(d_.columns[static_cast<size_t>(c)].widthMm); }

double ReportLayout::cellHeight(const QString& text, int column, bool bold) const
{
    QTextLayout layout(line_breaks(text), font(bold), measuring_device());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Padding comes off both sides of the column and is added above and below, so a cell is its
    // lines plus 30 units tall.
    const double width = columnWidth(column) - 2 * kPad;
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y + 2 * kPad;
}

double ReportLayout::blockHeight(const QString& text, bool bold, double pt) const
{
    if (text.isEmpty())
        return 0;
    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(measuring_device());
    doc.setDefaultFont(font(bold, pt));
    doc.setPlainText(text);
    // Blocks span the whole body width, not a single column.
    doc.setTextWidth(bodySize().width());
    return doc.size().height();
}

void ReportLayout::drawBlock(QPainter& p, const QString& text, bool bold, double pt, double y) const
{
    if (text.isEmpty())
        return;
    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(measuring_device());
    doc.setDefaultFont(font(bold, pt));
    doc.setPlainText(text);
    doc.setTextWidth(bodySize().width());
    p.save();
    p.translate(0, y);
    doc.drawContents(&p);
    p.restore();
}

int ReportLayout::paginate()
{
    pages_.clear();
    rowHeights_.clear();
    const QSizeF body = bodySize();
    titleHeight_ = blockHeight(expand(d_.title), true, d_.fontPt + 2);
    // 40 units of space after the title, added only when the title has text.
    if (titleHeight_ > 0)
        titleHeight_ += 40;
    QStringList summary;
    for (const QString& s : d_.summary)
        summary << expand(s);
    summaryHeight_ = summary.isEmpty() ? 0 : blockHeight(summary.join(QLatin1Char('\n')), false, 0) + 40;
    // The footer band is one line of the table font plus 40 units. It is kept free at the bottom
    // of every page even when the footer is empty.
    footerHeight_ = QFontMetricsF(font(), measuring_device()).height() + 40;
    // Each text line takes the fixed font's line spacing, whatever its content, and is never
    // wrapped.
    lineHeight_ = QFontMetricsF(font(false, 0, true), measuring_device()).lineSpacing();
    headingHeight_ = 0;
    for (int c = 0; c < static_cast<int>(d_.columns.size()); ++c)
        headingHeight_ = std::max(headingHeight_, cellHeight(d_.columns[static_cast<size_t>(c)].heading.join(QLatin1Char('\n')), c, true));
    rowHeights_.reserve(rows_.size());
    for (const QStringList& row : rows_) {
        double h = 0;
        for (int c = 0; c < static_cast<int>(d_.columns.size()); ++c)
            h = std::max(h, cellHeight(row.value(c), c, false));
        rowHeights_.push_back(h);
    }

    const double height = body.height() - footerHeight_;
    Page page;
    page.title = true;
    double y = titleHeight_;
    // flush closes the current page. The next page starts at the top, with no title, at the text
    // line and row where this one ended.
    const auto flush = [&] {
        pages_.push_back(page);
        page = Page();
        page.firstText = page.lastText = pages_.back().lastText;
        page.firstRow = page.lastRow = pages_.back().lastRow;
        y = 0;
    };
    for (int i = 0; i < d_.text.size(); ++i) {
        // A %NextPage% line belongs to the page it ends. When nothing follows it, no break is
        // made, so no empty trailing page appears.
        if (d_.text[i] == QLatin1String("%NextPage%")) {
            page.lastText = i + 1;
            if (i + 1 < d_.text.size() || !d_.columns.empty() || !summary.isEmpty())
                flush();
            continue;
        }
        // A page is closed for overflow only when it already holds a text line, so a page is never
        // left without text.
        if (y + lineHeight_ > height && page.lastText > page.firstText)
            flush();
        page.lastText = i + 1;
        y += lineHeight_;
    }
    if (!d_.columns.empty()) {
        for (size_t r = 0; r < rows_.size(); ++r) {
            if (!page.headings) {
                // Before a page's first row come its headings. If the headings and that row do not
                // fit under what is already on the page, the rows start on a new page, unless the
                // page is still empty.
                if (y + headingHeight_ + rowHeights_[r] > height && (page.lastRow > page.firstRow || y > 0))
                    flush();
                page.headings = true;
                y += headingHeight_;
            }
            // Only a page that already has a row is closed, so a row taller than the body still
            // gets a page of its own.
            if (y + rowHeights_[r] > height && page.lastRow > page.firstRow) {
                flush();
                // The headings repeat at the top of every page the table continues on.
                page.headings = true;
                y += headingHeight_;
            }
            page.lastRow = static_cast<int>(r) + 1;
            y += rowHeights_[r];
        }
        // With no rows, the headings are still shown once.
        if (rows_.empty()) {
            page.headings = true;
            y += headingHeight_;
        }
    }
    if (!summary.isEmpty()) {
        // The summary moves to a new page when it does not fit, unless nothing has been placed on
        // the page yet.
        if (y + summaryHeight_ > height && y > 0)
            flush();
        page.summary = true;
    }
    // The last page is always added, so even an empty report has one page.
    pages_.push_back(page);
    return pageCount();
}

double ReportLayout::drawRow(QPainter& p, const QStringList& cells, double y, bool heading) const
{
    // Every cell's border uses the row's tallest height, so the borders of a row line up.
    double h = 0;
    for (int c = 0; c < static_cast<int>(d_.columns.size()); ++c)
        h = std::max(h, cellHeight(cells.value(c), c, heading));
    double x = 0;
    p.setFont(font(heading));
    for (int c = 0; c < static_cast<int>(d_.columns.size()); ++c) {
        const double w = columnWidth(c);
        const ReportColumn& col = d_.columns[static_cast<size_t>(c)];
        QTextLayout layout(line_breaks(cells.value(c)), font(heading), measuring_device());
        QTextOption option(heading ? Qt::AlignHCenter : col.alignment);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        double ly = 0;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(w - 2 * kPad);
            line.setPosition(QPointF(0, ly));
            ly += line.height();
        }
        layout.endLayout();
        // Text starts inside the padding, and the border is drawn at the cell's outer edges.
        layout.draw(&p, QPointF(x + kPad, y + kPad));
        p.drawRect(QRectF(x, y, w, h));
        x += w;
    }
    return h;
}

void ReportLayout::paintPage(QPainter& p, int index)
{
    if (pages_.empty())
        paginate();
    const QSizeF body = bodySize();
    // Indexes past the laid-out pages are picture pages. With 3 laid-out pages, index 3 is the
    // first picture.
    if (index >= static_cast<int>(pages_.size())) {
        const size_t picture = static_cast<size_t>(index) - pages_.size();
        if (picture < pictures_.size())
            pictures_[picture](p, QRectF(QPointF(0, 0), body));
        return;
    }
    const Page& page = pages_[static_cast<size_t>(index)];
    QPen pen(Qt::black);
    // A pen 3 units wide, which is 0.3 pt, for the cell borders.
    pen.setWidthF(3);
    p.setPen(pen);
    double y = 0;
    if (page.title && titleHeight_ > 0) {
        drawBlock(p, expand(d_.title), true, d_.fontPt + 2, 0);
        y = titleHeight_;
    }
    if (page.lastText > page.firstText) {
        const QFont fixed = font(false, 0, true);
        p.setFont(fixed);
        for (int i = page.firstText; i < page.lastText; ++i) {
            if (d_.text[i] != QLatin1String("%NextPage%")) {
                QTextLayout layout(d_.text[i], fixed, measuring_device());
                layout.beginLayout();
                QTextLine line = layout.createLine();
                if (line.isValid())
                    line.setPosition(QPointF(0, 0));
                layout.endLayout();
                layout.draw(&p, QPointF(0, y));
            }
            y += lineHeight_;
        }
    }
    if (page.headings) {
        QStringList headings;
        for (const ReportColumn& c : d_.columns)
            headings << c.heading.join(QLatin1Char('\n'));
        y += drawRow(p, headings, y, true);
    }
    for (int r = page.firstRow; r < page.lastRow; ++r)
        y += drawRow(p, rows_[static_cast<size_t>(r)], y, false);
    if (page.summary) {
        QStringList summary;
        for (const QString& s : d_.summary)
            summary << expand(s);
        // Drawn 40 units below the table, the gap paginate counted in summaryHeight_.
        drawBlock(p, summary.join(QLatin1Char('\n')), false, 0, y + 40);
    }
    if (!d_.footer.isEmpty()) {
        p.setFont(font());
        // [Page] becomes the page index plus one. The text sits 40 units into the band kept free
        // at the bottom.
        p.drawText(QRectF(0, body.height() - footerHeight_ + 40, body.width(), footerHeight_ - 40), Qt::AlignHCenter | Qt::AlignTop,
                   expand(d_.footer, index + 1));
    }
}

void ReportLayout::print(QPagedPaintDevice& device)
{
    device.setPageLayout(pageLayout());
    if (pages_.empty())
        paginate();
    QPainter p(&device);
    // Layout units run 720 per inch. Example: a 600 dpi device scales by 600 / 720, about 0.83.
    const double scale = device.logicalDpiX() / kDpi;
    for (int i = 0; i < pageCount(); ++i) {
        if (i > 0)
            device.newPage();
        // The scale is set for each page inside save and restore, so it does not build up across
        // pages.
        p.save();
        p.scale(scale, scale);
        paintPage(p, i);
        p.restore();
    }
    p.end();
}

bool ReportLayout::writePdf(const QString& path, QString* error)
{
    // Writes to path + ".part", removing any earlier leftover of that name first.
    const QString partial = path + QStringLiteral(".part");
    QFile::remove(partial);
    {
        QPdfWriter writer(partial);
        writer.setResolution(600);
        writer.setCreator(QStringLiteral("Прием платежей"));
        print(writer);
    }
    return put_in_place(partial, path, error);
}

} // namespace kvp::reports
