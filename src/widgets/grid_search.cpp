/*
 * Searches one model column for a substring, treating Cyrillic А-Я as lower case, and remembers
 * the last hit so repeating the same text steps down through the matches.
 */
#include "widgets/grid_search.h"
#include <QAbstractItemModel>
#include "widgets/namespaces.h"

namespace kvp::widgets {

QString GridSearch::fold(const QString& s)
{
    QString out = s;
    for (QChar& c : out)
        if (c.unicode() >= 0x0410 && c.unicode() <= 0x042F)
            c = QChar(c.unicode() + 0x20);
    return out;
}

int GridSearch::find(const QString& text)
{
    const QString needle = fold(text);
    // A changed text restarts at row 0; the same text resumes after lastHit_.
    if (text != last_) {
        last_ = text;
        lastHit_ = -1;
    }
    const int rows = model_.rowCount();
    for (int r = lastHit_ + 1; r < rows; ++r) {
        if (fold(model_.index(r, column_).data().toString()).contains(needle)) {
            lastHit_ = r;
            return r;
        }
    }
    // Resetting after a miss makes the next call start again from the top.
    lastHit_ = -1;
    return -1;
}

} // namespace kvp::widgets
