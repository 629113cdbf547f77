#pragma once
#include "util/money.h"
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>
#include "export/namespaces.h"

namespace kvp::exporting {

// The placeholders of an accounting document template, without their "<<" and ">>". A placeholder that
// has no value in a kind of document is replaced by an empty text.
const QStringList& document_placeholders();

// The position of a placeholder in document_placeholders(), -1 for any other name.
int placeholder_index(const QString& name);

// The values of one document: every placeholder starts empty.
class DocumentValues {
public:
    DocumentValues();
    void set(const char* name, const QString& value);
    QString value(const QString& name) const;
    bool known(const QString& name) const { return placeholder_index(name) >= 0; }
    const QString& at(int index) const { return values_[static_cast<size_t>(index)]; }

private:
    std::vector<QString> values_; // in the order of document_placeholders()
};

// A template read once and expanded for many documents. Expansion is one pass: each "<<name>>" of a known
// placeholder becomes its value, any other text stays as it is. A value is never expanded again (a payer's
// text with "<<accp>>" in it stays text), and a value's line breaks become one blank, so a value cannot add
// a line to the file.
class DocumentTemplate {
public:
    explicit DocumentTemplate(const QString& text = QString());
    QString expand(const DocumentValues& values) const;

private:
    struct Part {
        QString literal;
        int placeholder = -1;
    };
    std::vector<Part> parts_;
    qsizetype literalSize_ = 0;
};

// DocumentTemplate(tmplt).expand(values).
QString expand_document(const QString& tmplt, const DocumentValues& values);

// The code page of a template (PDOC_TEMP.ENCP).
enum class DocumentCode { Cp866, Win1251, Unknown };
DocumentCode document_code(const QString& encp);
// An expanded document as the file holds it: DOS 866 or Windows 1251 bytes.
QByteArray encode_document(const QString& text, DocumentCode code);

// An amount in kopecks as a whole number ("<<sumkop>>": 1234.56 gives 123456).
QString kopecks_text(Money m);
// An amount with "-" between roubles and kopecks (1500 gives "1500-00"): how purposes quote amounts.
QString hyphen_amount(Money m);
// The purpose with every quotation of `full` (as hyphen_amount writes it, no digit before or after it)
// replaced by `reduced`: "Оплата 1500-00" becomes "Оплата 1450-00", "Оплата 11500-00" stays.
QString replace_quoted_amount(const QString& purpose, Money full, Money reduced);
// The payee name with the personal account: a name ending in ")" ends with " л сч. " + ls + ")", any other
// name gets " (л сч. " + ls + ")"; without an account the name as it is.
QString payee_with_account(const QString& payee, const QString& ls);

} // namespace kvp::exporting
