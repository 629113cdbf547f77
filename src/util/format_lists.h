#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include "util/namespaces.h"

namespace kvp::util {

// Splitting "as a list": items end at commas and line breaks, blanks at the start of an item are
// skipped, empty items are dropped, and a text in single or double quotes stays in one item with its
// quotes (commas included). "1, 25,'a,b',,22" gives 1 / 25 / 'a,b' / 22.
QStringList split_as_list(const QString& text);
// Splitting "at every comma": every piece as it stands, empty pieces kept; an empty text gives nothing.
QStringList split_at_commas(const QString& text);

// Number of decimals of a meter named in FLDNM ("Холодная вода|3"): the text is split at "|" with
// empty pieces skipped; fewer than two pieces give 0. Nothing when the second piece is not an integer
// from 0 to 18.
std::optional<int> meter_decimals(const QString& fldnmEntry);

} // namespace kvp::util
