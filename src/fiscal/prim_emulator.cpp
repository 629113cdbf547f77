/*
 * Emulates the Prim register library on top of an EmulatorCore. Each library function turns its
 * arguments into text and passes that text, its own name and a lambda holding its behaviour to
 * core_.invoke, then returns invoke's integer result. Nearly every body answers NoAnswer until
 * OpenDLLPlus has been called with the configured port. The shift, counters, money fields and the
 * open-document flag, type and total are restored by load() in the constructor and written back by
 * save() after changes that must outlive the run. Positions, free fields, copies, the non-fiscal
 * document and the taken fields live only in memory. A fiscal document goes OpenFiscalDoc, then
 * optional AddPosField/AddFreeField, then PrintFiscalReceipt, PrintFiscalSlip or CancelFiscalDoc.
 * GetFldInt sees only what GetMony or GetNumbers last copied into taken_.
 */
#include "fiscal/prim_emulator.h"
#include "fiscal/emulator_text.h"
#include "util/clock.h"
#include <QMap>
#include "fiscal/namespaces.h"

namespace kvp::fiscal {

using namespace emulator_text;
namespace pc = prim_codes;

namespace {
// Quotes a string argument through EmulatorCore::quote, for the argument text recorded with each
// call.
QString q(const QString& s) { return EmulatorCore::quote(s); }
// Overlays text on a row at a 1-based column, keeping the characters after it and padding a short
// row with spaces. For example, row "ABCDEFG", column 3 and text "xy" give at = 2, then "AB" +
// "xy" + mid(4) = "ABxyEFG". Columns of 0 or below act as column 1.
void place(QMap<int, QString>& rows, int row, int column, const QString& text)
{
    // operator[] creates an empty row when the row number is new; the reference is written back
    // into the map.
    QString& l = rows[row];
    const int at = std::max(0, column - 1);
    // Pads a short row first. For example, row "AB" at column 5 gives at = 4, so two spaces are
    // added and the text starts right after them.
    if (l.size() < at)
        l += QString(at - l.size(), QLatin1Char(' '));
    l = l.left(at) + text + l.mid(at + text.size());
}
} // namespace

// Width and port fall back to 48 and COM1 when the settings lack them; load() then restores the
// saved state over the member defaults.
PrimEmulator::PrimEmulator(const QString& work_folder, Clock& clock)
    : core_(QStringLiteral("prim"), work_folder, clock), width_(core_.settingInt(QStringLiteral("width"), 48)),
      port_(core_.setting(QStringLiteral("port"), QStringLiteral("COM1")))
{
    load();
}

bool PrimEmulator::portExists(const QString& port) const
{
    // The computer's ports come from a comma-separated setting; empty entries are skipped, and
    // each entry is trimmed and compared without case, so " com3" matches "COM3". The argument
    // itself is not trimmed.
    const QStringList ports = core_.setting(QStringLiteral("ports"), QStringLiteral("COM1,COM2,COM3,COM4,COM5,COM6"))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& p : ports)
        if (p.trimmed().compare(port, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Reads the live money fields, not the snapshot in taken_; numbers other than 5, 6 and 7 give 0.
qint64 PrimEmulator::field(int n) const
{
    switch (n) {
    case 5: return sales_;
    case 6: return returns_;
    case 7: return storno_;
    default: return 0;
    }
}

// Keys missing from the saved state give 0, except last_type, which gives -1. A missing or
// unparsable last_at stays invalid, and fdoc_open is true only for "1". Copies, copy offset,
// positions and free fields are not restored.
void PrimEmulator::load()
{
    const auto s = core_.loadState();
    shift_.load(s);
    document_number_ = s.value(QStringLiteral("document_number")).toInt();
    receipt_number_ = s.value(QStringLiteral("receipt_number")).toInt();
    last_type_ = s.value(QStringLiteral("last_type"), QStringLiteral("-1")).toInt();
    last_total_ = s.value(QStringLiteral("last_total")).toLongLong();
    last_at_ = QDateTime::fromString(s.value(QStringLiteral("last_at")), Qt::ISODate);
    fdoc_open_ = s.value(QStringLiteral("fdoc_open")) == QLatin1String("1");
    fdoc_type_ = s.value(QStringLiteral("fdoc_type")).toInt();
    fdoc_total_ = s.value(QStringLiteral("fdoc_total")).toLongLong();
    sales_ = s.value(QStringLiteral("field5")).toLongLong();
    returns_ = s.value(QStringLiteral("field6")).toLongLong();
    storno_ = s.value(QStringLiteral("field7")).toLongLong();
}

// Writes the same keys load() reads; field5, field6 and field7 hold sales, returns and
// cancellations.
void PrimEmulator::save() const
{
    QMap<QString, QString> s;
    shift_.save(s);
    s[QStringLiteral("document_number")] = QString::number(document_number_);
    s[QStringLiteral("receipt_number")] = QString::number(receipt_number_);
    s[QStringLiteral("last_type")] = QString::number(last_type_);
    s[QStringLiteral("last_total")] = QString::number(last_total_);
    s[QStringLiteral("last_at")] = last_at_.toString(Qt::ISODate);
    s[QStringLiteral("fdoc_open")] = fdoc_open_ ? QStringLiteral("1") : QStringLiteral("0");
    s[QStringLiteral("fdoc_type")] = QString::number(fdoc_type_);
    s[QStringLiteral("fdoc_total")] = QString::number(fdoc_total_);
    s[QStringLiteral("field5")] = QString::number(sales_);
    s[QStringLiteral("field6")] = QString::number(returns_);
    s[QStringLiteral("field7")] = QString::number(storno_);
    core_.saveState(s);
}

// Sets the shift directly and persists it, without printing anything or touching the counters.
void PrimEmulator::setShift(bool open, const QDateTime& opened_at)
{
    shift_.set(open, opened_at);
    save();
}

bool PrimEmulator::over24h() const
{
    return shift_.over24h(core_.clock().now());
}

// Starts a shift at the clock's time, counts it as a document and zeroes the three money fields.
// It does not save; each caller saves afterwards.
void PrimEmulator::openShift()
{
    shift_.start(core_.clock().now());
    ++document_number_;
    sales_ = returns_ = storno_ = 0;
    line(QStringLiteral("ОТКРЫТИЕ СМЕНЫ"));
    line(spread(QStringLiteral("СМЕНА №"), QString::number(shift_.number), width_));
    line(core_.clock().now().toString(QStringLiteral("dd.MM.yy hh:mm")));
    line(cutLine(width_));
}

// Prints the live totals without changing any state, so an X report and a Z report print the same
// figures.
void PrimEmulator::totals(const QString& title)
{
    line(title);
    line(spread(QStringLiteral("СМЕНА №"), QString::number(shift_.number), width_));
    line(core_.clock().now().toString(QStringLiteral("dd.MM.yy hh:mm")));
    line(spread(QStringLiteral("ПРОДАЖИ"), money(sales_), width_));
    line(spread(QStringLiteral("ВОЗВРАТЫ"), money(returns_), width_));
    line(spread(QStringLiteral("АННУЛИРОВАНО"), money(storno_), width_));
    line(cutLine(width_));
}

int PrimEmulator::OpenDLLPlus(const QString& oper_name, const QString& password, const QString& port, const QString& speed,
                              int flags)
{
    const QString args = q(oper_name) + QStringLiteral(", ") + q(password) + QStringLiteral(", ") + q(port) + QStringLiteral(", ")
        + q(speed) + QStringLiteral(", ") + QString::number(flags);
    return core_.invoke(QStringLiteral("OpenDLLPlus"), args, [&] {
        // Only the port is checked, and without case; password, speed and flags appear only in the
        // argument text. A mismatch also drops a session that was already open.
        if (port.compare(port_, Qt::CaseInsensitive) != 0) {
            opened_ = false;
            return pc::NoAnswer;
        }
        opened_ = true;
        oper_name_ = oper_name;
        return pc::Ok;
    });
}

int PrimEmulator::StartSeans()
{
    return core_.invoke(QStringLiteral("StartSeans"), QString(), [&] {
        if (!opened_)
            return pc::NoAnswer;
        // ShiftOld needs an open shift whose opening date is before today; an open shift without a
        // valid opening time passes as Ok.
        if (shift_.open && shift_.opened_at.isValid() && shift_.opened_at.date() < core_.clock().today())
            return pc::ShiftOld;
        return pc::Ok;
    });
}

int PrimEmulator::CloseDLL()
{
    return core_.invoke(QStringLiteral("CloseDLL"), QString(), [&] {
        opened_ = false;
        return pc::Ok;
    });
}

int PrimEmulator::ShiftOpen(const QString& text)
{
    return core_.invoke(QStringLiteral("ShiftOpen"), q(text), [&] {
        if (!opened_)
            return pc::NoAnswer;
        // A second ShiftOpen while a shift is open is refused with the ShiftOpen code; the text
        // argument is only recorded.
        if (shift_.open)
            return pc::ShiftOpen;
        openShift();
        save();
        return pc::Ok;
    });
}

int PrimEmulator::ShiftClose()
{
    return core_.invoke(QStringLiteral("ShiftClose"), QString(), [&] {
        if (!opened_)
            return pc::NoAnswer;
        // A Z report is refused without a shift or while a fiscal document is open. The money
        // fields are not zeroed here; openShift zeroes them when the next shift starts.
        if (!shift_.open || fdoc_open_)
            return pc::WrongState;
        ++document_number_;
        totals(QStringLiteral("Z-ОТЧЕТ (ЗАКРЫТИЕ СМЕНЫ)"));
        shift_.open = false;
        save();
        return pc::Ok;
    });
}

int PrimEmulator::XReport()
{
    return core_.invoke(QStringLiteral("XReport"), QString(), [&] {
        if (!opened_)
            return pc::NoAnswer;
        // Prints even when no shift is open, and changes no counter.
        totals(QStringLiteral("X-ОТЧЕТ"));
        return pc::Ok;
    });
}

int PrimEmulator::GetShiftState(int& state, int& second)
{
    // The outputs are filled from locals after invoke, so they stay 0 whenever the body returns
    // before setting them.
    state = 0;
    second = 0;
    int st = 0, nr = 0;
    const int r = core_.invoke(QStringLiteral("GetShiftState"), QString(), [&] {
        if (!opened_)
            return pc::NoAnswer;
        // 0 closed, 1 open longer than 24 hours, 2 open; the shift number is reported even when
        // the shift is closed.
        st = !shift_.open ? 0 : over24h() ? 1 : 2;
        nr = shift_.number;
        return pc::Ok;
    });
    state = st;
    second = nr;
    return r;
}

int PrimEmulator::GetMony()
{
    return core_.invoke(QStringLiteral("GetMony"), QString(), [&] {
        if (!opened_)
            return pc::NoAnswer;
        // Snapshot for GetFldInt: later sales do not show there until GetMony is called again.
        taken_[5] = sales_;
        taken_[6] = returns_;
        taken_[7] = storno_;
        return pc::Ok;
    });
}

int PrimEmulator::GetFldInt(int n)
{
    return core_.invoke(QStringLiteral("GetFldInt"), QString::number(n), [&] {
        // The field's value is the call's result; a field never taken gives 0, no opened_ check is
        // made, and the qint64 is narrowed to int.
        return static_cast<int>(taken_.value(n));
    });
}

int PrimEmulator::OpenFiscalDoc(int doc_type, int a2, int a3, int a4, int copies, int a6, int copy_offset, int a8, int a9,
                                qint64 total_kop)
{
    QStringList a;
    for (qint64 v : {qint64(doc_type), qint64(a2), qint64(a3), qint64(a4), qint64(copies), qint64(a6), qint64(copy_offset),
                     qint64(a8), qint64(a9), total_kop})
        a << QString::number(v);
    return core_.invoke(QStringLiteral("OpenFiscalDoc"), a.join(QStringLiteral(", ")), [&] {
        if (!opened_)
            return pc::NoAnswer;
        // Only sale (0) and return (2) are accepted. The other small arguments appear only in the
        // argument text.
        if (doc_type != 0 && doc_type != 2)
            return pc::WrongState;
        if (over24h())
            return pc::ShiftOver24h;
        // A document still open is annulled first: its total goes to the cancellations and a
        // cancellation line is printed.
        if (fdoc_open_) {
            storno_ += fdoc_total_;
            line(QStringLiteral("ЧЕК АННУЛИРОВАН ") + money(fdoc_total_));
            line(cutLine(width_));
        }
        // A closed shift is opened implicitly, and its opening is printed before the document.
        if (!shift_.open)
            openShift();
        fdoc_open_ = true;
        fdoc_type_ = doc_type;
        // A copy count of 0 or less is treated as one copy.
        fdoc_copies_ = std::max(1, copies);
        fdoc_offset_ = copy_offset;
        fdoc_total_ = total_kop;
        // Zeroed positions leave the register's own fields unplaced until AddPosField sets them.
        positions_ = {};
        fields_.clear();
        save();
        return pc::Ok;
    });
}

int PrimEmulator::AddPosField(const std::array<int, 21>& positions)
{
    QStringList a;
    for (int v : positions)
        a << QString::number(v);
    return core_.invoke(QStringLiteral("AddPosField"), a.join(QStringLiteral(", ")), [&] {
        if (!opened_)
            return pc::NoAnswer;
        if (!fdoc_open_)
            return pc::WrongState;
        // Replaces all 21 numbers. printFiscal reads only each triple's row and column, at indices
        // 0-1, 3-4 … 18-19.
        positions_ = positions;
        return pc::Ok;
    });
}

int PrimEmulator::AddFreeField(int row, int column, int a3, int a4, int flag, const QString& text)
{
    const QString args = QStringLiteral("%1, %2, %3, %4, %5, ").arg(row).arg(column).arg(a3).arg(a4).arg(flag) + q(text);
    return core_.invoke(QStringLiteral("AddFreeField"), args, [&] {
        if (!opened_)
            return pc::NoAnswer;
        // Rows and columns start at 1. The flag is stored, while a3 and a4 only appear in the
        // argument text.
        if (!fdoc_open_ || row < 1 || column < 1)
            return pc::WrongState;
        fields_.append({row, column, flag, text});
        return pc::Ok;
    });
}

// Prints the lines between two markers through core_.print instead of the wrapping line().
void PrimEmulator::slipBlock(const QStringList& lines)
{
    core_.print(QStringLiteral("==== подкладной документ ===="));
    for (const QString& l : lines)
        core_.print(l);
    core_.print(QStringLiteral("==== конец подкладного документа ===="));
}

int PrimEmulator::printFiscal(bool slip)
{
    if (!opened_)
        return pc::NoAnswer;
    if (!fdoc_open_)
        return pc::WrongState;
    // The document number grows before printing, so the number shown on this document is the new
    // one.
    ++document_number_;
    const QDateTime now = core_.clock().now();
    // The seven own fields, in the order of the position triples: register number, document number
    // padded to five digits (42 gives "00042"), date, time, INN, operator and "=" followed by the
    // total.
    const QStringList own = {core_.setting(QStringLiteral("regnum"), QStringLiteral("0000000001234567")),
                             QStringLiteral("%1").arg(document_number_, 5, 10, QLatin1Char('0')),
                             now.toString(QStringLiteral("dd.MM.yy")),
                             now.toString(QStringLiteral("hh:mm")),
                             core_.setting(QStringLiteral("inn"), QStringLiteral("2465000000")),
                             oper_name_,
                             QStringLiteral("=") + money(fdoc_total_)};
    QMap<int, QString> rows;
    // Only a slip repeats the own fields. Copy c is shifted right by c × offset columns; for
    // example, column 10 with offset 40 puts the second copy at column 50.
    const int copies = slip ? fdoc_copies_ : 1;
    for (int c = 0; c < copies; ++c)
        for (int i = 0; i < 7; ++i) {
            const int row = positions_[i * 3], col = positions_[i * 3 + 1];
            if (row > 0 && col > 0)
                place(rows, row, col + c * fdoc_offset_, own[i]);
        }
    // Free fields are placed once, after the own fields, so they overwrite any own field they
    // overlap.
    for (const FreeField& f : fields_)
        place(rows, f.row, f.column, f.text);
    QStringList out;
    // Rows are emitted from 1 to the highest used row; row numbers with nothing placed become
    // empty lines.
    const int last = rows.isEmpty() ? 0 : rows.lastKey();
    for (int r = 1; r <= last; ++r)
        out << rows.value(r);
    if (slip)
        slipBlock(out);
    else {
        // Only the tape receipt gets a type header, a fiscal sign made from the register number
        // and document number, and a cut.
        line(fdoc_type_ == 2 ? QStringLiteral("ВОЗВРАТ ПРИХОДА") : QStringLiteral("ПРИХОД"));
        for (const QString& l : out)
            line(l);
        line(QStringLiteral("ФП ") + fiscalSign(own[0], document_number_));
        line(cutLine(width_));
    }
    (fdoc_type_ == 2 ? returns_ : sales_) += fdoc_total_;
    ++receipt_number_;
    last_type_ = fdoc_type_;
    last_total_ = fdoc_total_;
    last_at_ = now;
    fdoc_open_ = false;
    save();
    return pc::Ok;
}

int PrimEmulator::PrintFiscalReceipt()
{
    // Both print functions share printFiscal; the flag selects tape or slip output and whether
    // copies are made.
    return core_.invoke(QStringLiteral("PrintFiscalReceipt"), QString(), [&] { return printFiscal(false); });
}

int PrimEmulator::PrintFiscalSlip()
{
    return core_.invoke(QStringLiteral("PrintFiscalSlip"), QString(), [&] { return printFiscal(true); });
}

int PrimEmulator::GetNumbers()
{
    return core_.invoke(QStringLiteral("GetNumbers"), QString(), [&] {
        if (!opened_)
            return pc::NoAnswer;
        taken_[1] = document_number_;
        taken_[2] = receipt_number_;
        taken_[3] = fdoc_open_ ? 1 : 0;
        taken_[8] = last_type_;
        taken_[9] = last_total_;
        // Date and time become integers, so leading zeros are lost; 09:07 becomes "0907" and then
        // 907. Without a last receipt both fields are 0.
        taken_[10] = last_at_.isValid() ? last_at_.toString(QStringLiteral("ddMMyy")).toInt() : 0;
        taken_[11] = last_at_.isValid() ? last_at_.toString(QStringLiteral("hhmm")).toInt() : 0;
        return pc::Ok;
    });
}

int PrimEmulator::CancelFiscalDoc()
{
    return core_.invoke(QStringLiteral("CancelFiscalDoc"), QString(), [&] {
        if (!opened_)
            return pc::NoAnswer;
        if (!fdoc_open_)
            return pc::WrongState;
        // Annulment counts the total as cancelled but leaves the document and receipt numbers
        // unchanged.
        storno_ += fdoc_total_;
        line(QStringLiteral("ЧЕК АННУЛИРОВАН ") + money(fdoc_total_));
        line(cutLine(width_));
        fdoc_open_ = false;
        fields_.clear();
        save();
        return pc::Ok;
    });
}

int PrimEmulator::OpenFDoc()
{
    return core_.invoke(QStringLiteral("OpenFDoc"), QString(), [&] {
        if (!opened_)
            return pc::NoAnswer;
        // Reopening discards any slip lines not yet ejected, without printing them; no shift is
        // required.
        nf_open_ = true;
        nf_slip_ = false;
        nf_slip_lines_.clear();
        return pc::Ok;
    });
}

int PrimEmulator::SlipSelectFDoc()
{
    return core_.invoke(QStringLiteral("SlipSelectFDoc"), QString(), [&] {
        if (!opened_)
            return pc::NoAnswer;
        if (!nf_open_)
            return pc::WrongState;
        nf_slip_ = true;
        return pc::Ok;
    });
}

int PrimEmulator::PrintOEMCRLFDoc(const QString& text, int length)
{
    // Each line is cut to length characters, and a negative length gives an empty line. For
    // example, "ИТОГО 100" with length 5 prints "ИТОГО". Lines go to the slip buffer after
    // SlipSelectFDoc and straight to the tape otherwise.
    return core_.invoke(QStringLiteral("PrintOEMCRLFDoc"), q(text) + QStringLiteral(", ") + QString::number(length), [&] {
        if (!opened_)
            return pc::NoAnswer;
        if (!nf_open_)
            return pc::WrongState;
        const QString l = text.left(std::max(0, length));
        if (nf_slip_)
            nf_slip_lines_ << l;
        else
            line(l);
        return pc::Ok;
    });
}

int PrimEmulator::SlipEjectFDoc()
{
    return core_.invoke(QStringLiteral("SlipEjectFDoc"), QString(), [&] {
        if (!opened_)
            return pc::NoAnswer;
        // nf_slip_ can only be set while a non-fiscal document is open, so this check also
        // requires one. An empty buffer still prints both markers.
        if (!nf_slip_)
            return pc::WrongState;
        // Ejecting returns later lines to the tape; the document itself stays open.
        slipBlock(nf_slip_lines_);
        nf_slip_lines_.clear();
        nf_slip_ = false;
        return pc::Ok;
    });
}

int PrimEmulator::CloseFDoc()
{
    return core_.invoke(QStringLiteral("CloseFDoc"), QString(), [&] {
        if (!opened_)
            return pc::NoAnswer;
        if (!nf_open_)
            return pc::WrongState;
        // Slip lines not yet ejected are printed on close, but only if there are any. Tape lines
        // were already printed, and no cut is added.
        if (nf_slip_ && !nf_slip_lines_.isEmpty())
            slipBlock(nf_slip_lines_);
        nf_slip_lines_.clear();
        nf_open_ = nf_slip_ = false;
        return pc::Ok;
    });
}

int PrimEmulator::FreeDocCutPlus(int lines)
{
    return core_.invoke(QStringLiteral("FreeDocCutPlus"), QString::number(lines), [&] {
        if (!opened_)
            return pc::NoAnswer;
        // Feeds the given number of empty lines before the cut; 0 or a negative count gives just
        // the cut. No open document is needed.
        for (int i = 0; i < lines; ++i)
            line(QString());
        line(cutLine(width_));
        return pc::Ok;
    });
}

} // namespace kvp::fiscal
