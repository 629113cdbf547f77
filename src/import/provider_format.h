#pragma once
#include "import/row_source.h"
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>
#include "import/namespaces.h"

namespace kvp::import {

// A provider file that cannot be imported as its format describes it (the text names the reason).
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
    QString text() const { return text_; }

private:
    QString text_;
};

// The format code of a provider file, read by position: 1 the kind ("d" DBF, "t" delimited text, "x",
// "y", "z" spreadsheet layouts), 2 "d" for DOS code page 866 texts, 3 the separator of a text file, 4 a
// character read as the separator too.
struct ProviderFormatCode {
    QChar kind;
    bool dos = false;
    QChar separator;
    QChar alsoSeparator; // null when the code has no fourth character

    // Throws FormatError for an empty code and a kind other than d, t, x, y, z (or other than d, t when
    // `metersFile`).
    static ProviderFormatCode parse(const QString& code, bool metersFile = false);
    bool spreadsheet() const { return kind == QLatin1Char('x') || kind == QLatin1Char('y') || kind == QLatin1Char('z'); }
};

// One item of a field map: a literal (its quotes removed), one field, or (the whole address) several
// fields and literals joined with blanks.
struct FieldItem {
    struct Piece {
        bool literal = false;
        QString text; // the literal
        int field = -1;
    };
    std::vector<Piece> pieces; // empty: the item is absent
    bool present() const { return !pieces.empty(); }
    // The value for a record: literals as they stand, fields as read (trimmed when `trimFields`), joined
    // with one blank.
    QString value(const QStringList& fields, bool trimFields = false) const;
    // The largest field number the item uses, -1 when none.
    int maxField() const;
    // The field of a single-field item, -1 otherwise.
    int singleField() const { return pieces.size() == 1 && !pieces[0].literal ? pieces[0].field : -1; }
};

// A field map (RSI_FLD, RSI_FLD2, RSI_PRM) split as a list. Numbers count fields from `base` (0 for the
// field maps, 1 for RSI_PRM). `joins`: items whose "|" joins several pieces (the whole address).
// Throws FormatError when fewer than `required` items are given or an item is neither a literal nor a
// field number.
std::vector<FieldItem> parse_field_map(const QString& list, int required, int base, const QString& what,
                                       const std::vector<int>& joins = {});

// The records of a provider file in file order: a DBF read as it is, delimited text split into fields,
// a spreadsheet laid out by the "x", "y" or "z" rules. Each record is kept as one packed text, so that a
// file of several hundred thousand records stays small in memory.
class ProviderTable {
public:
    int fieldCount = 0;
    size_t size() const { return numbers_.size(); }
    bool empty() const { return numbers_.empty(); }
    // The line, record or row number of record i in the file.
    qint64 number(size_t i) const { return numbers_[i]; }
    Row row(size_t i) const;
    void add(qint64 number, const QStringList& cells);

private:
    std::vector<qint64> numbers_;
    std::vector<QString> packed_;
};
// `keyColumn`: the column (from 0) whose cell decides whether a sheet row is a record ("x", "z"). Throws
// ReadError for an unreadable file.
ProviderTable read_provider_table(const QString& path, const ProviderFormatCode& code, int keyColumn = 0);

} // namespace kvp::import
