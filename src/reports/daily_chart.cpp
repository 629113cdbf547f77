/*
 * Paints a bar chart of daily payment sums with a QPainter. It first measures the font to reserve
 * a left margin wide enough for the largest amount. It then draws the title, the axes and up to
 * three amount ticks, then one bar per day scaled to the largest day, with its payment count above
 * and thinned date labels below. The painter is saved and restored around all of this, so the
 * caller's font and pen come back unchanged.
 */
#include "reports/daily_chart.h"
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include "reports/namespaces.h"

namespace kvp::reports {

void draw_daily_chart(QPainter& p, const QRectF& area, const std::vector<PeriodSummary::Day>& days, const QString& title)
{
    p.save();
    QFont font = p.font();
    font.setPointSizeF(8);
    p.setFont(font);
    const QFontMetricsF fm(p.font(), p.device());
    const double line = fm.height();
    qint64 top = 0; // the largest day, kopecks
    for (const PeriodSummary::Day& d : days)
        top = std::max(top, d.sum.kopecks());
    const QString topText = Money::fromKopecks(top).text();
    // The margin is the width of the largest amount plus one line height. The plot leaves three
    // lines above for the title and three below for the dates.
    const double left = area.left() + fm.horizontalAdvance(topText) + line;
    const QRectF plot(left, area.top() + 3 * line, area.right() - left - line, area.height() - 6 * line);

    p.setPen(Qt::black);
    p.drawText(QRectF(area.left(), area.top(), area.width(), 2 * line), Qt::AlignHCenter | Qt::AlignVCenter, title);
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    // amounts on the left axis: zero, half and the largest day
    for (int i = 0; i <= 2 && top > 0; ++i) {
        const double y = plot.bottom() - plot.height() * i / 2.0;
        const QString text = Money::fromKopecks(top * i / 2).text();
        p.drawText(QRectF(area.left(), y - line / 2, left - area.left() - line / 4, line), Qt::AlignRight | Qt::AlignVCenter, text);
        p.drawLine(QPointF(plot.left() - line / 4, y), QPointF(plot.left(), y));
    }
    if (days.empty()) {
        p.restore();
        return;
    }
    const double slot = plot.width() / static_cast<double>(days.size());
    const double bar = slot * 0.7;
    // dates along the bottom: as many as fit side by side
    const double labelWidth = fm.horizontalAdvance(QStringLiteral("00.00")) * 1.3;
    // Example: with slots of 10 units and a label width of 39, ceil gives 4, so every fourth date
    // is labelled.
    const int every = std::max(1, static_cast<int>(std::ceil(labelWidth / slot)));
    for (size_t i = 0; i < days.size(); ++i) {
        const PeriodSummary::Day& d = days[i];
        const double x = plot.left() + slot * static_cast<double>(i) + (slot - bar) / 2;
        // The top > 0 test also guards the division below against a zero largest day.
        if (d.sum.kopecks() > 0 && top > 0) {
            const double h = plot.height() * static_cast<double>(d.sum.kopecks()) / static_cast<double>(top);
            p.fillRect(QRectF(x, plot.bottom() - h, bar, h), daily_chart_bar_colour());
            p.drawText(QRectF(x - slot, plot.bottom() - h - line, bar + 2 * slot, line), Qt::AlignHCenter | Qt::AlignBottom,
                       QString::number(d.count));
        }
        if (i % static_cast<size_t>(every) == 0)
            p.drawText(QRectF(x - slot, plot.bottom() + line / 4, bar + 2 * slot, line), Qt::AlignHCenter | Qt::AlignTop,
                       d.day.toString(QStringLiteral("dd.MM")));
    }
    p.restore();
}

} // namespace kvp::reports
