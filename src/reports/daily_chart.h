#pragma once
#include "reports/period_summary.h"
#include <QColor>
#include <QRectF>
#include <vector>
#include "reports/namespaces.h"

class QPainter;

namespace kvp::reports {

// The colour of the chart's bars (nothing else on the chart is drawn in it).
inline QColor daily_chart_bar_colour() { return QColor(52, 101, 164); }

// The summary's chart by day: one bar per day of the period, its height in proportion to the day's sum
// (a day without payments has none), the number of payments written above it, the dates along the bottom
// axis and amounts on the left one. Draws into `area` in the painter's units.
void draw_daily_chart(QPainter& p, const QRectF& area, const std::vector<PeriodSummary::Day>& days, const QString& title);

} // namespace kvp::reports
