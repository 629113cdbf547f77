// Receipts, plain documents and the connection on every device kind, against the emulators.
#include "fiscal_fixture.h"
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// The line the emulators put on the tape for a paper cut. Most of the expected tapes below end
// with it.
const QString kCut = QStringLiteral("-------------------- отрез --------------------");
// The exact prompts the printer passes to the scripted dialogs. The tests compare the recorded
// messages with these strings.
const QString kInsertSlip = QStringLiteral("Вставьте подкладной документ и нажмите ОК.");
const QString kInsertTape = QStringLiteral("Вставьте чековую или журнальную ленту и нажмите ок");

// "A, B, B, B" -> "A, B×3"
QString compress(const QStringList& calls)
{
    // Collapses each run of equal neighbours into one name with its run length, so PrintString,
    // PrintString, FullCut becomes "PrintString×2, FullCut". Equal names that are not adjacent
    // stay separate.
    QStringList out;
    for (int i = 0; i < calls.size();) {
        int j = i;
        while (j < calls.size() && calls[j] == calls[i])
            ++j;
        out << (j - i > 1 ? calls[i] + QStringLiteral("×") + QString::number(j - i) : calls[i]);
        i = j;
    }
    return out.join(QStringLiteral(", "));
}

QStringList repeat(const QString& s, int n) { return QStringList(n, s); }

// amount uses a dot and commission a comma, and the tapes show "2.00", so both decimal marks are
// accepted. On the registers, doc_type 0 prints as ПРИХОД and 2 as ВОЗВРАТ ПРИХОДА.
ReceiptData sample(int doc_type = 0)
{
    ReceiptData r;
    r.text = QStringLiteral("Оплата услуг");
    r.amount = QStringLiteral("100.00");
    r.commission = QStringLiteral("2,00");
    r.uid = QStringLiteral("777");
    r.doc_type = doc_type;
    return r;
}

// The empty middle entry appears in none of the expected tapes; there, Абонент and Период follow
// each other directly.
const QStringList kExtra = {QStringLiteral("Абонент 123"), QString(), QStringLiteral("Период 02.2024")};

// Joined with newlines so a test can search across consecutive lines and print a readable tape on
// failure.
QString text(const QStringList& l) { return l.join(QLatin1Char('\n')); }
} // namespace

TEST(FiscalWrap, PiecesHoldAtMostWidthPlusOne)
{
    struct Case {
        QString line;
        int width;
        bool lf;
        QList<int> sizes;
    };
    // At width 40, this 90-char line gives two full pieces of 41 and a rest of 8 (41 + 41 + 8 =
    // 90). A 42-char line gives 41 + 1.
    const QString ninety(90, QLatin1Char('x'));
    const QList<Case> cases = {
        {ninety, 40, false, {41, 41, 8}},
        {QString(41, QLatin1Char('a')), 40, true, {41}},
        {QString(42, QLatin1Char('a')), 40, true, {41, 1}},
        {QStringLiteral("ab\rcd"), 40, false, {2, 2}},   // a carriage return ends a piece and is dropped
        {QStringLiteral("ab\ncd"), 40, false, {4}},      // a line feed is dropped on the registers
        {QStringLiteral("ab\ncd"), 40, true, {5}},       // and kept on the page printer and the port file
    };
    for (const Case& c : cases) {
        const QStringList pieces = FiscalPrinter::wrap_line(c.line, c.width, c.lf);
        QList<int> sizes;
        for (const QString& p : pieces)
            sizes << p.size();
        EXPECT_EQ(sizes, c.sizes) << c.line.toStdString();
        // However the line is split, the joined pieces give back the input without carriage
        // returns, and also without line feeds unless lf is set.
        QString joined = pieces.join(QString());
        QString expected = c.line;
        expected.remove(QLatin1Char('\r'));
        if (!c.lf)
            expected.remove(QLatin1Char('\n'));
        EXPECT_EQ(joined, expected);
    }
}

// A sale and a return on each register kind: the calls made and what the tape shows.
TEST(FiscalReceipt, SaleAndReturnOnEveryRegister)
{
    // The plain receipt body shared by the plain Shtrih, by the plain Prim and, split around the
    // sale line, by the fiscal Shtrih.
    const QStringList body = {QStringLiteral("ООО Тест"),         QStringLiteral("Оплата услуг"),
                              QStringLiteral("Сумм.плат  100.00"), QStringLiteral("Комиссия   2.00"),
                              QStringLiteral("Итого      102.00"), QStringLiteral("15-03-2024 10:00:00"),
                              QStringLiteral("Кассир: Иванова"),   QStringLiteral("Абонент 123"),
                              QStringLiteral("Период 02.2024"),    QStringLiteral("Итого      102.00")};
    // The Prim fiscal form ends with the fiscal sign line, matched by the wildcard, and then the
    // cut. The tag-prefixed lines are compared literally.
    const QStringList primForm = {QStringLiteral("ИНН 2465000000"), QStringLiteral("ООО Тест"), QString(),
                                  QStringLiteral("Сумм.плат  100.00"), QStringLiteral("Комисс.    2,00"),
                                  QStringLiteral("Итого:     =102.00"), QStringLiteral("15.03.24   10:00"),
                                  QStringLiteral("00001 КАСС: Иванова"), QStringLiteral("Рег.№  0000000001234567"),
                                  QStringLiteral("Абонент 123"), QStringLiteral("Период 02.2024"),
                                  QStringLiteral("<1030>Оплата услуг"), QStringLiteral("<1038>"), QStringLiteral("<1055>00"),
                                  QStringLiteral("<1042>"), QStringLiteral("<1115>"), QStringLiteral("<1105>"),
                                  QStringLiteral("ФП *"), kCut};
    // Eight lines of four blanks feed the paper before the cut.
    const QStringList atolPlain = QStringList{QStringLiteral("ККТ АТОЛ (эмулятор)"), QStringLiteral("ООО Тест"),
                                              QStringLiteral("Оплата услуг"), QStringLiteral("Сумм. плат.: 100.00"),
                                              QStringLiteral("Комиссия   : 2.00"), QStringLiteral("Кассир: Иванова"),
                                              QStringLiteral("Абонент 123"), QStringLiteral("Период 02.2024"),
                                              QStringLiteral("15-03-2024 10:00:00"), QStringLiteral("Итого      102.00")}
        + repeat(QStringLiteral("    "), 8) + QStringList{kCut};
    // kind is appended last, and the driver 6 loop below removes it again, so it never has to
    // match.
    auto atolFiscal = [](const QString& kind) {
        return QStringList{QStringLiteral("КАССОВЫЙ ЧЕК №1*"),
                           QStringLiteral("ООО Тест"), QStringLiteral("Сумм. плат.: 100.00"),
                           QStringLiteral("Комиссия   : 2.00"), QStringLiteral("Кассир: Иванова"),
                           QStringLiteral("Оплата услуг"), QStringLiteral("1.000 X 102.00*"), QStringLiteral("Абонент 123"),
                           QStringLiteral("Период 02.2024"), QStringLiteral("Итого      102.00"), QStringLiteral("ИТОГ*"),
                           QStringLiteral("НАЛИЧНЫМИ*"), QStringLiteral("15.03.24 10:00"), QStringLiteral("ФД №*"), kCut, kind};
    };
    const QStringList shtrihPlain = body + repeat(QString(), 7) + QStringList{kCut};
    // kind is placed after the header wildcard, so the first tape line must start with the receipt
    // number and end with ПРИХОД or ВОЗВРАТ ПРИХОДА. The sale line goes after the first five body
    // lines (header to total) and before the date.
    auto shtrihFiscal = [&](const QString& kind) {
        return QStringList{QStringLiteral("КАССОВЫЙ ЧЕК №1*") + kind}
            + body.mid(0, 5) + QStringList{QStringLiteral("1.000 X 102.00*")} + body.mid(5)
            + QStringList{QStringLiteral("ИТОГ*"), QStringLiteral("НАЛИЧНЫМИ*"), QStringLiteral("15.03.24 10:00"),
                          QStringLiteral("ЗН ККТ*"), QStringLiteral("ФД №1*")}
            + repeat(QString(), 7) + QStringList{kCut};
    };
    struct Case {
        int driver, doc_type;
        QString calls;
        QStringList tape;
    };
    // The driver 3 return expects no calls and an empty tape, yet print_receipt still returns 0.
    // Drivers 1 and 2 print the same plain receipt for a sale and for a return.
    const QList<Case> cases = {
        // the receipt number is read before and after every fiscal receipt
        {0, 0,
         QStringLiteral("GetNumbers, GetFldInt, OpenFiscalDoc, AddPosField, AddFreeField×17, PrintFiscalReceipt, GetNumbers, "
                        "GetFldInt"),
         QStringList{QStringLiteral("ПРИХОД")} + primForm},
        {0, 2,
         QStringLiteral("GetNumbers, GetFldInt, OpenFiscalDoc, AddPosField, AddFreeField×17, PrintFiscalReceipt, GetNumbers, "
                        "GetFldInt"),
         QStringList{QStringLiteral("ВОЗВРАТ ПРИХОДА")} + primForm},
        {3, 0, QStringLiteral("OpenFDoc, PrintOEMCRLFDoc×10, CloseFDoc, FreeDocCutPlus, GetNumbers"),
         body + repeat(QString(), 8) + QStringList{kCut}},
        {3, 2, QString(), {}},
        {1, 0, QStringLiteral("PrintHeader, PrintString×17, FullCut"), atolPlain},
        {1, 2, QStringLiteral("PrintHeader, PrintString×17, FullCut"), atolPlain},
        {6, 0, QStringLiteral("SetMode, OpenCheck, PrintString×4, Registration, PrintString×3, CloseCheck, Resetmode"),
         atolFiscal(QString())},
        {6, 2, QStringLiteral("SetMode, OpenCheck, PrintString×4, Return, PrintString×3, CloseCheck, Resetmode"),
         atolFiscal(QString())},
        {2, 0, QStringLiteral("PrintString×10, FeedDocument, CutCheck, OutputReceipt"), shtrihPlain},
        {2, 2, QStringLiteral("PrintString×10, FeedDocument, CutCheck, OutputReceipt"), shtrihPlain},
        {5, 0,
         QStringLiteral("GetECRStatus, OpenCheck, PrintString×4, Sale, PrintString×5, GetECRStatus, CloseCheck, FeedDocument, "
                        "CutCheck, GetECRStatus"),
         shtrihFiscal(QStringLiteral("ПРИХОД"))},
        {5, 2,
         QStringLiteral("GetECRStatus, OpenCheck, PrintString×4, ReturnSale, PrintString×5, GetECRStatus, CloseCheck, "
                        "FeedDocument, CutCheck, GetECRStatus"),
         shtrihFiscal(QStringLiteral("ВОЗВРАТ ПРИХОДА"))},
    };
    // Taken by value, because the driver 6 case drops its last expected line.
    for (Case c : cases) {
        SCOPED_TRACE(QStringLiteral("driver %1, doc_type %2").arg(c.driver).arg(c.doc_type).toStdString());
        // A fresh bench per case keeps the receipt number at 1 and limits the call list to this
        // one receipt.
        FiscalBench b(c.driver);
        ASSERT_TRUE(b.state.fr_connected);
        b.printer->receipt_extra_lines = kExtra;
        int code = -1;
        // The return value and code are checked separately: 0 for the call and 0 for the device's
        // result.
        EXPECT_EQ(b.printer->print_receipt(sample(c.doc_type), code), 0);
        EXPECT_EQ(code, 0);
        // compress turns the recorded call names into the run-length form used by the expected
        // strings.
        EXPECT_EQ(compress(b.calls()).toStdString(), c.calls.toStdString());
        if (c.driver == 6) // the ATOL tape ends with the cut; the kind marker of the table is not printed
            c.tape.removeLast();
        QString why;
        EXPECT_TRUE(tape_matches(b.tape(), c.tape, &why)) << why.toStdString() << "\n" << text(b.tape()).toStdString();
    }
}

// A receipt text longer than the register's line is broken at blanks before it reaches the register: the
// tape never shows a word cut in two.
TEST(FiscalReceipt, LongTextsBreakBetweenWords)
{
    ReceiptData r = sample();
    // The CRLF and the long words check that breaks fall at blanks and that the line ending does
    // not join two words.
    r.text = QStringLiteral("Оплата за холодное водоснабжение и водоотведение по лицевому счету 1001001\r\n"
                            "Получатель: ЖКХ Управдом Приволжского района города Казани");
    QStringList words;
    // Splits on any whitespace; each resulting word must appear whole on some tape line.
    for (const QString& w : r.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
        words << w;
    for (int driver : {FrShtrihFiscal, FrPrim}) {
        SCOPED_TRACE(driver);
        FiscalBench b(driver);
        int code = -1;
        EXPECT_EQ(b.printer->print_receipt(r, code), 0);
        const QStringList tape = b.tape();
        for (const QString& w : words) {
            bool whole = false;
            for (QString line : tape)
                whole = whole || line.remove(QStringLiteral("<1030>")).split(QLatin1Char(' '), Qt::SkipEmptyParts).contains(w);
            EXPECT_TRUE(whole) << w.toStdString() << "\n" << text(tape).toStdString();
        }
        // Every tape line must also fit the register width.
        for (const QString& line : tape)
            EXPECT_LE(line.size(), FiscalPrinter::kRegisterLineWidth) << line.toStdString();
    }
}

TEST(FiscalReceipt, PrimSendsTheDocumentTypeTotalAndCopyLayout)
{
    FiscalBench b(0);
    // Both settings go into OpenFiscalDoc. The second copy's fields start at column 41, one past
    // the left offset of 40.
    b.settings.prim_hcopy = 2;
    b.settings.prim_loffs = 40;
    b.printer->receipt_extra_lines = kExtra;
    ReceiptData r = sample(2);
    r.receipt_mode = false; // slip: two copies side by side
    int code = -1;
    EXPECT_EQ(b.printer->print_receipt(r, code), 0);
    const QStringList j = b.journal();
    // Index 2, because GetNumbers and GetFldInt come first. 10200 is the total of 100.00 + 2,00 in
    // kopecks.
    EXPECT_EQ(j[2], QStringLiteral("OpenFiscalDoc(2, 0, 0, 1, 2, 1, 40, 3, 24, 10200) = 0"));
    EXPECT_TRUE(j.contains(QStringLiteral("AddFreeField(3, 1, 1, 1, 1, \"Оплата услуг\") = 0")));
    EXPECT_TRUE(j.contains(QStringLiteral("AddFreeField(3, 41, 1, 1, 1, \"Оплата услуг\") = 0")));
    // on a slip only the "Абонент" extra line, at both copies
    EXPECT_TRUE(j.contains(QStringLiteral("AddFreeField(10, 1, 1, 1, 0, \"Абонент 123\") = 0")));
    EXPECT_TRUE(j.contains(QStringLiteral("AddFreeField(10, 41, 1, 1, 0, \"Абонент 123\") = 0")));
    EXPECT_FALSE(text(j).contains(QStringLiteral("Период")));
    EXPECT_TRUE(j.contains(QStringLiteral("AddFreeField(11, 1, 1, 1, 0, \"<1030>Оплата услуг\") = 0")));
    EXPECT_TRUE(j.contains(QStringLiteral("PrintFiscalSlip() = 0")));
    // The log repeats the main arguments in a shorter pipe-separated form, together with the
    // result.
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("openfiscaldoc 2|1|2|40|10200 err=0")));
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("копируем нефискальную информацию")));
    EXPECT_EQ(b.tape().first(), QStringLiteral("==== подкладной документ ===="));
}

TEST(FiscalReceipt, PrimNoTapeAsksForPaperAndCountsAsPrinted)
{
    FiscalBench b(0);
    // With no tape, the printer shows the tape prompt, counts the receipt as printed and still
    // reads the numbers afterwards.
    b.prim->core().addFault(EmulatorFault::no_tape(QStringLiteral("PrintFiscalReceipt")));
    int code = -1;
    EXPECT_EQ(b.printer->print_receipt(sample(), code), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(b.dialogs.messages, QStringList{kInsertTape});
    EXPECT_EQ(b.calls().mid(b.calls().size() - 2), (QStringList{QStringLiteral("GetNumbers"), QStringLiteral("GetFldInt")}));
    // The emulator's receipt number moved to 1 even though the tape was reported missing.
    EXPECT_EQ(b.prim->receiptNumber(), 1);
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("printfiscalreceipt err=64609")));
    // any other code is a failure
    b.prim->core().addFault(EmulatorFault::code_on(QStringLiteral("PrintFiscalReceipt"), 2, 1));
    EXPECT_EQ(b.printer->print_receipt(sample(), code), 1);
    EXPECT_EQ(code, 2);
}

TEST(FiscalReceipt, PrimSlipCopyAfterTheReceipt)
{
    FiscalBench b(0);
    ReceiptData r = sample();
    r.check2 = QStringLiteral("1");
    int code = -1;
    EXPECT_EQ(b.printer->print_receipt(r, code), 0);
    EXPECT_EQ(b.dialogs.messages, QStringList{kInsertSlip});
    // Builds one slip line holding two copies: three blanks plus the text, padded or cut to 53
    // chars, then the text again, so the second copy starts at column 54. "Оплата услуг" gives 3 +
    // 12 = 15 chars, then 38 blanks, then the text.
    auto half = [](const QString& c) { return (QStringLiteral("   ") + c).leftJustified(53, QLatin1Char(' '), true) + c; };
    // The copy lines carry the clock's day as six digits with the header, then the text, then the
    // uid, cashier and amount without the commission.
    const QStringList slip = {QStringLiteral("==== подкладной документ ===="),
                              QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "),
                              half(QStringLiteral("150324 ООО Тест")), half(QStringLiteral("Оплата услуг")),
                              half(QStringLiteral("777 Иванова 100.00")),
                              QStringLiteral("==== конец подкладного документа ====")};
    EXPECT_EQ(b.tape().mid(b.tape().size() - slip.size()), slip);
    // The slip is opened in the calls right after the fiscal receipt.
    EXPECT_TRUE(text(b.calls()).contains(QStringLiteral("PrintFiscalReceipt\nOpenFDoc\nSlipSelectFDoc")));

    // the same copy again later
    b.reset();
    // After reset, the reprint must produce the same slip lines on its own and log the prompt
    // marked as a repeat.
    EXPECT_EQ(b.printer->reprint_slip(r.text, r.amount, r.commission, r.uid, true, code, true), 0);
    EXPECT_EQ(b.tape(), slip);
    EXPECT_TRUE(b.logLines().contains(kInsertSlip + QStringLiteral(" Повторная печать")));
}

TEST(FiscalReceipt, ShtrihSeparateCommissionAndSlipCopy)
{
    FiscalBench b(5);
    ReceiptData r = sample();
    // check2 "3" with a non-zero commission makes two receipts: first the amount alone, then the
    // commission.
    r.check2 = QStringLiteral("3");
    r.card = true;
    int code = -1;
    EXPECT_EQ(b.printer->print_receipt(r, code), 0);
    EXPECT_EQ(code, 0);
    // the first receipt is the amount alone, the second the commission
    EXPECT_EQ(b.puts(QStringLiteral("Price")), (QStringList{QStringLiteral("100.00"), QStringLiteral("2.00")}));
    EXPECT_EQ(b.puts(QStringLiteral("Summ4")), (QStringList{QStringLiteral("100.00"), QStringLiteral("2.00")}));
    EXPECT_EQ(b.calls().count(QStringLiteral("Sale")), 2);
    EXPECT_EQ(b.calls().count(QStringLiteral("CloseCheck")), 2);
    const QStringList tape = b.tape();
    const QString all = text(tape);
    // Finds the header of receipt 2; everything before it belongs to receipt 1.
    const int second = tape.indexOf(QRegularExpression(QStringLiteral("^КАССОВЫЙ ЧЕК №2.*")));
    ASSERT_GT(second, 0);
    EXPECT_FALSE(text(tape.mid(0, second)).contains(QStringLiteral("Комиссия")));
    QString why;
    EXPECT_TRUE(tape_matches(tape.mid(second, 6),
                             {QStringLiteral("КАССОВЫЙ ЧЕК №2*"), QStringLiteral("ООО Тест"), QStringLiteral("Комиссия   2.00"),
                              QStringLiteral("Комиссия   2.00"), // the sale line is named by the last printed text
                              QStringLiteral("1.000 X 2.00*"), QStringLiteral("15-03-2024 10:00:*")},
                             &why))
        << why.toStdString() << all.toStdString();
    // the plain copy: date, header and serial; text; receipt number, cashier and amount
    EXPECT_TRUE(all.contains(QStringLiteral("150324 ООО Тест №0012345678\nОплата услуг\n2 Иванова 100.00\n")));
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("Получен серийный №: 0012345678")));
    // 10200 kopecks equals the two receipts together, 100.00 + 2.00.
    EXPECT_EQ(b.shtrih->cashRegister(205), 10200);
}

// A commission of 0,00 makes no receipt of its own, on the fiscal and on the plain Shtrih; a group's
// receipts can be printed one at a time.
TEST(FiscalReceipt, NoCommissionReceiptForZeroAndGroupPartsAlone)
{
    // Both Shtrih kinds, and both check2 values that ask for a group, each with a zero commission.
    for (int driver : {5, 2}) {
        SCOPED_TRACE(driver);
        for (const char* check2 : {"2", "3"}) {
            FiscalBench b(driver);
            ReceiptData r = sample();
            r.check2 = QString::fromLatin1(check2);
            r.commission = QStringLiteral("0.00");
            EXPECT_TRUE(b.printer->print(r).registered());
            EXPECT_FALSE(text(b.tape()).contains(QStringLiteral("Комиссия")));
            if (driver == 5) {
                EXPECT_EQ(b.calls().count(QStringLiteral("CloseCheck")), 1);
                // separateCommission is false for a zero commission even when check2 asks for a
                // group.
                EXPECT_FALSE(b.printer->separateCommission(r));
            }
        }
    }
    FiscalBench b(5);
    ReceiptData r = sample();
    r.check2 = QStringLiteral("2");
    EXPECT_TRUE(b.printer->separateCommission(r));
    // part selects one receipt of the group. The reset between the parts leaves only the second
    // receipt's Price in the journal.
    r.part = ReceiptData::Part::Payment;
    EXPECT_TRUE(b.printer->print(r).registered());
    EXPECT_EQ(b.puts(QStringLiteral("Price")), QStringList{QStringLiteral("100.00")});
    b.reset();
    r.part = ReceiptData::Part::Commission;
    EXPECT_TRUE(b.printer->print(r).registered());
    EXPECT_EQ(b.puts(QStringLiteral("Price")), QStringList{QStringLiteral("2.00")});
    // After the two parts, register 193 holds 10200, the same sum as one full receipt.
    EXPECT_EQ(b.shtrih->cashRegister(193), 10200);
}

TEST(FiscalReceipt, VatLineWithoutChangingTheTotal)
{
    for (int driver : {5, 6, 2}) {
        SCOPED_TRACE(driver);
        FiscalBench b(driver);
        ReceiptData r = sample();
        // At 20%, the net of 120.00 is 120.00 * 100 / 120 = 100.00, so the VAT is 20.00. It prints
        // on its own line while the total stays 120.00.
        r.amount = QStringLiteral("120.00");
        r.commission = QStringLiteral("0");
        r.vat_rate = 20;
        int code = -1;
        EXPECT_EQ(b.printer->print_receipt(r, code), 0);
        EXPECT_TRUE(b.tape().contains(QStringLiteral("НДС        20.00"))) << text(b.tape()).toStdString();
        EXPECT_TRUE(b.tape().contains(QStringLiteral("Итого      120.00")));
    }
}

// The VAT line over amounts where a binary double lands on the wrong side of half a kopeck, against the
// rule computed in integers here: vat = amount - round_half_up(amount * 100 / (100 + rate)).
TEST(FiscalReceipt, VatIsExactToTheKopeck)
{
    struct Case { const char* amount; int rate; const char* vat; };
    // Traced: 2.01 at 20% gives 201 * 100 / 120 = 167.5 kopecks, rounded half up to 168, so the
    // VAT is 201 - 168 = 33, printed as 0.33.
    const Case cases[] = {
        {"2.01", 20, "0.33"}, {"2.07", 20, "0.34"}, {"4.77", 20, "0.79"}, {"8.79", 20, "1.46"},
        {"9.03", 20, "1.50"}, {"16.83", 20, "2.80"}, {"120.00", 20, "20.00"}, {"0.01", 20, "0.00"},
        {"0.03", 20, "0.00"}, {"110.00", 10, "10.00"}, {"2.31", 10, "0.21"}, {"99999.99", 20, "16666.66"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        const Money amount = *Money::parse(QString::fromLatin1(c.amount));
        EXPECT_EQ(FiscalPrinter::vatOf(amount, c.rate).text(), QString::fromLatin1(c.vat));
    }
    for (int rate : {10, 18, 20}) {
        for (qint64 k = 0; k <= 100000; ++k) {
            // Rounds half up in integers: doubling before the floor division keeps the half bit.
            // For k = 201 at rate 20, doubled = 40200 / 120 = 335 and net = 336 / 2 = 168. Every
            // amount from 0 to 1000.00 is checked at each rate.
            const qint64 doubled = k * 100 * 2 / (100 + rate);
            const qint64 net = (doubled + 1) / 2; // half up of k * 100 / (100 + rate)
            ASSERT_EQ(FiscalPrinter::vatOf(Money::fromKopecks(k), rate).kopecks(), k - net) << k << " at " << rate;
        }
    }
    // the printed line on a register
    FiscalBench b(2);
    ReceiptData r = sample();
    // Uses a comma decimal mark, to check that the printed line follows the same rule.
    r.amount = QStringLiteral("2,01");
    r.commission = QStringLiteral("0");
    r.vat_rate = 20;
    int code = -1;
    EXPECT_EQ(b.printer->print_receipt(r, code), 0);
    EXPECT_TRUE(b.tape().contains(QStringLiteral("НДС        0.33"))) << text(b.tape()).toStdString();
}

TEST(FiscalReceipt, ShtrihBusyOpenCheckIsAbandonedAfterThirtySeconds)
{
    FiscalBench b(5);
    // No count is given, so every OpenCheck answers 80 and the printer keeps retrying until it
    // gives up.
    b.shtrih->core().addFault(EmulatorFault::code_on(QStringLiteral("OpenCheck"), 80));
    const QDateTime start = b.clock.now();
    int code = -1;
    EXPECT_EQ(b.printer->print_receipt(sample(), code), 1);
    EXPECT_EQ(code, 80);
    // Measured on the bench's manual clock, which moves only as the printer waits on it. The
    // window lets the retries run past 30 s by at most 600 ms.
    const qint64 waited = start.msecsTo(b.clock.now());
    EXPECT_GE(waited, 30000);
    EXPECT_LE(waited, 30600);
    // after the last busy answer only the device's state is read: no receipt is open to cancel
    EXPECT_EQ(b.calls().mid(b.calls().size() - 2), (QStringList{QStringLiteral("OpenCheck"), QStringLiteral("GetECRStatus")}));
    EXPECT_EQ(b.calls().count(QStringLiteral("CancelCheck")), 0);
    EXPECT_EQ(b.calls().count(QStringLiteral("PrintString")), 0);
    EXPECT_TRUE(b.tape().isEmpty());
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("Так и не открыли чек фр штрих ошибка: 80")));
}

TEST(FiscalReceipt, ShtrihBusyForAWhileThenPrints)
{
    FiscalBench b(5);
    // OpenCheck is busy for 1000 ms of clock time and then succeeds. The six attempts follow from
    // the printer's retry spacing over that span.
    b.shtrih->core().addFault(EmulatorFault::busy(QStringLiteral("OpenCheck"), 1000));
    int code = -1;
    EXPECT_EQ(b.printer->print_receipt(sample(), code), 0);
    EXPECT_EQ(b.calls().count(QStringLiteral("OpenCheck")), 6);
    EXPECT_EQ(b.calls().count(QStringLiteral("CloseCheck")), 1);
}

TEST(FiscalReceipt, ShtrihWaitsWhileTheDeviceIsPrinting)
{
    // The emulator.ini keeps the device printing for 1000 ms, and prndelay adds a 500 ms pause.
    FiscalBench b(5, true, QStringLiteral("[shtrih]\nprinting_ms=1000\n"));
    b.settings.prndelay = 500;
    int code = -1;
    const QDateTime start = b.clock.now();
    EXPECT_EQ(b.printer->print_receipt(sample(), code), 0);
    const QStringList log = b.logLines();
    EXPECT_TRUE(log.contains(QStringLiteral("Статус ФР: 14")));
    // From the first status 14 line onward, exactly one log line contains status 2.
    EXPECT_EQ(log.mid(log.indexOf(QStringLiteral("Статус ФР: 14"))).filter(QStringLiteral("Статус ФР: 2")).size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Пауза: 500")));
    // The elapsed clock time covers at least 200 ms, the 1000 ms of printing and the 500 ms pause.
    EXPECT_GE(start.msecsTo(b.clock.now()), 200 + 1000 + 500);
}

TEST(FiscalReceipt, AtolRegistrationFailureCancelsTheReceipt)
{
    FiscalBench b(6);
    // Only the first Registration fails, so the second receipt below meets no fault.
    b.atol->core().addFault(EmulatorFault::code_on(QStringLiteral("Registration"), atol_codes::ShiftOver24h, 1));
    b.printer->receipt_extra_lines = kExtra;
    int code = 0;
    EXPECT_EQ(b.printer->print_receipt(sample(), code), 1);
    EXPECT_EQ(code, atol_codes::ShiftOver24h);
    // the refused receipt is cancelled, not left open; Resetmode ends the step all the same
    EXPECT_EQ(compress(b.calls()), QStringLiteral("SetMode, OpenCheck, PrintString×4, Registration, CancelCheck, Resetmode"));
    // The emulator shows the receipt closed and its number still at 0.
    EXPECT_FALSE(b.atol->receiptOpen());
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("Ошибка регистрации атол: -3822")));
    EXPECT_EQ(b.atol->receiptNumber(), 0);
    // so the next receipt prints
    EXPECT_EQ(b.printer->print_receipt(sample(), code), 0);
    EXPECT_EQ(b.calls().last(), QStringLiteral("Resetmode"));
    EXPECT_EQ(b.atol->receiptNumber(), 1);
}

TEST(FiscalReceipt, AnExceptionEndsWithTheDevicesCodeAndResetmode)
{
    FiscalBench b(6);
    // The exception in OpenCheck comes back as code 10 with error 1 and state NotRegistered.
    // fr_connect also turns exceptions into 10.
    b.atol->core().addFault(EmulatorFault::raise(QStringLiteral("OpenCheck"), QStringLiteral("сбой"), 1));
    const PrintOutcome o = b.printer->print(sample());
    EXPECT_EQ(o.state, PrintOutcome::State::NotRegistered);
    EXPECT_EQ(o.code, 10);
    EXPECT_EQ(o.error(), 1);
    EXPECT_EQ(b.calls().last(), QStringLiteral("Resetmode"));
}

TEST(FiscalReceipt, AtolEmailTaxCardAndDepartment)
{
    FiscalBench b(6);
    // The journal writes each property set as "Name := value" just before the method it feeds, so
    // the substrings below tie each value to its call.
    b.settings.atol_tax_type = 4;
    ReceiptData r = sample();
    r.email = QStringLiteral("a@b.ru");
    r.card = true;
    r.department = 3;
    int code = -1;
    EXPECT_EQ(b.printer->print_receipt(r, code), 0);
    const QString j = text(b.journal());
    EXPECT_TRUE(j.contains(QStringLiteral("AttrNumber := 1008\nAttrValue := \"a@b.ru\"\nWriteAttribute() = 0")));
    EXPECT_TRUE(j.contains(QStringLiteral("Department := 3\nTaxTypeNumber := 4\nRegistration() = 0")));
    EXPECT_TRUE(j.contains(QStringLiteral("TypeClose := 3\nCloseCheck() = 0")));
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("Атол, сохранили Email a@b.ru")));
    EXPECT_TRUE(b.tape().contains(QStringLiteral("ЭЛ. АДР. ПОКУПАТЕЛЯ                       a@b.ru")));
}

TEST(FiscalReceipt, NothingOnARegisterThatIsNotConnected)
{
    // Prim is left out here. For these kinds, neither a receipt nor a text reaches the device, and
    // the receipt still reports 0.
    for (int driver : {1, 2, 5, 6}) {
        SCOPED_TRACE(driver);
        FiscalBench b(driver, false);
        int code = -1;
        EXPECT_EQ(b.printer->print_receipt(sample(), code), 0);
        EXPECT_EQ(code, 0);
        b.printer->document_lines = {QStringLiteral("строка")};
        b.printer->print_text(true);
        EXPECT_TRUE(b.calls().isEmpty()) << b.calls().join(QLatin1Char(',')).toStdString();
    }
}

TEST(FiscalReceipt, ADriverExceptionIsCaughtAndReported)
{
    FiscalBench b(5);
    // The fault text reaches the log with the printing-error prefix, and the receipt fails with 1.
    b.shtrih->core().addFault(EmulatorFault::raise(QStringLiteral("Sale"), QStringLiteral("Устройство не отвечает")));
    int code = -1;
    EXPECT_EQ(b.printer->print_receipt(sample(), code), 1);
    EXPECT_TRUE(b.logLines().contains(QStringLiteral("Ошибка при печати: Устройство не отвечает")));
}

TEST(FiscalReceipt, ShtrihSlipDocuments)
{
    {
        // Plain Shtrih on a slip: after the slip prompt, the whole body lands between the slip
        // markers, with no feed or cut lines.
        FiscalBench b(2);
        b.printer->receipt_extra_lines = kExtra;
        ReceiptData r = sample();
        r.receipt_mode = false;
        int code = -1;
        EXPECT_EQ(b.printer->print_receipt(r, code), 0);
        EXPECT_EQ(b.dialogs.messages, QStringList{kInsertSlip});
        const QStringList expected = QStringList{QStringLiteral("==== подкладной документ ====")}
            + QStringList{QStringLiteral("ООО Тест"),           QStringLiteral("Оплата услуг"),
                          QStringLiteral("Сумм.плат  100.00"),  QStringLiteral("Комиссия   2.00"),
                          QStringLiteral("Итого      102.00"),  QStringLiteral("15-03-2024 10:00:00"),
                          QStringLiteral("Кассир: Иванова"),    QStringLiteral("Абонент 123"),
                          QStringLiteral("Период 02.2024"),     QStringLiteral("Итого      102.00")}
            + QStringList{QStringLiteral("==== конец подкладного документа ====")};
        EXPECT_EQ(b.tape(), expected);
        EXPECT_TRUE(b.logLines().contains(QStringLiteral("Заполнение 1 строки буфера ПД результат: 0")));
    }
    {
        FiscalBench b(5);
        ReceiptData r = sample();
        r.receipt_mode = false;
        int code = -1;
        EXPECT_EQ(b.printer->print_receipt(r, code), 0);
        const QStringList tape = b.tape();
        EXPECT_EQ(tape.value(7), QStringLiteral("Кассир: Иванова"));
        EXPECT_EQ(tape.value(8), QStringLiteral("Итого      102.00")); // the closing total after the last filled line
        EXPECT_EQ(tape.value(9), QStringLiteral("Итого      102.00")); // the sale line of the fiscal block
        EXPECT_TRUE(tape.value(10).startsWith(QStringLiteral("1.000 X 102.00")));
        EXPECT_TRUE(b.puts(QStringLiteral("OperationBlockFirstString")) == QStringList{QStringLiteral("9")});
        EXPECT_TRUE(b.logLines().contains(QStringLiteral("Закрытие фискального ПД фр штрих, результат: 0")));
        EXPECT_EQ(b.shtrih->cashRegister(193), 10200);
        EXPECT_FALSE(b.shtrih->receiptOpen());
    }
}

TEST(FiscalReceipt, ShtrihReprintSlip)
{
    FiscalBench b(5);
    int code = -1;
    b.printer->print_receipt(sample(), code);
    b.reset();
    EXPECT_EQ(b.printer->reprint_slip(QStringLiteral("Оплата услуг"), QStringLiteral("100,00"), QStringLiteral("2"),
                                      QStringLiteral("777"), true, code, true),
              0);
    const QStringList tape = b.tape();
    // The block sits at 12 to 14 and again 14 lines later at 26 to 28, after 11 single-blank
    // lines. Its number 1 is the receipt printed above.
    ASSERT_EQ(tape.size(), 30);
    const QStringList block = {QStringLiteral("150324 ООО Тест №0012345678"), QStringLiteral("Оплата услуг"),
                               QStringLiteral("1 Иванова 100.00")};
    EXPECT_EQ(tape.mid(12, 3), block);
    EXPECT_EQ(tape.mid(26, 3), block);
    EXPECT_EQ(tape.mid(1, 11), repeat(QStringLiteral(" "), 11));
    EXPECT_EQ(b.dialogs.messages, QStringList{kInsertSlip});
    // The slip length is set once, to 900.
    EXPECT_EQ(b.puts(QStringLiteral("SlipDocumentLength")), QStringList{QStringLiteral("900")});
    // without the slip copy mark there is nothing to reprint
    b.reset();
    b.printer->reprint_slip(QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1"), false, code, true);
    EXPECT_TRUE(b.calls().isEmpty());
}

TEST(FiscalText, LongLineOnFortyColumns)
{
    const QString line = QString(30, QLatin1Char('a')) + QString(30, QChar(u'б')) + QString(30, QLatin1Char('c'));
    for (int driver : {2, 6}) {
        SCOPED_TRACE(driver);
        FiscalBench b(driver);
        // The pieces are 41 chars, as wrap_line gives at width 40, even though check_width says
        // 60.
        b.settings.check_width = 60; // the registers cut at 40 whatever the setting
        b.printer->document_lines = {line};
        b.printer->print_text(false);
        QStringList pieces = b.puts(driver == 2 ? QStringLiteral("StringForPrinting") : QStringLiteral("Caption")).mid(0, 3);
        for (QString& p : pieces)
            p = p.mid(1, p.size() - 2);
        EXPECT_EQ(pieces, (QStringList{line.left(41), line.mid(41, 41), line.mid(82)}));
        EXPECT_EQ(pieces.join(QString()), line);
    }
}

TEST(FiscalText, EmptyDocumentStillEndsAsADocument)
{
    struct Case {
        int driver;
        QString calls;
    };
    // Two empty lines still make a complete document that ends in a cut. On the Prim kinds, the
    // empty lines cause no print calls.
    for (const Case& c : QList<Case>{{0, QStringLiteral("OpenFDoc, CloseFDoc, FreeDocCutPlus")},
                                     {3, QStringLiteral("OpenFDoc, CloseFDoc, FreeDocCutPlus")},
                                     {1, QStringLiteral("PrintString×8, FullCut")},
                                     {6, QStringLiteral("PrintString×8, FullCut")},
                                     {2, QStringLiteral("FeedDocument, CutCheck, OutputReceipt")},
                                     {5, QStringLiteral("FeedDocument, CutCheck, OutputReceipt")}}) {
        SCOPED_TRACE(c.driver);
        FiscalBench b(c.driver);
        b.printer->document_lines = {QString(), QString()};
        b.printer->print_text(true);
        EXPECT_EQ(compress(b.calls()), c.calls);
        EXPECT_EQ(b.tape().last(), kCut);
    }
    // The page-printer kind with a port file: one empty line writes a 40-dash rule and then seven
    // blank lines, with DOS line endings.
    FiscalBench b(4);
    b.settings.lptport = b.dir.filePath(QStringLiteral("lpt.txt"));
    b.printer->document_lines = {QString()};
    EXPECT_EQ(b.printer->print_text(true), 0);
    QFile f(b.settings.lptport);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(40, '-') + "\r\n" + QByteArray("\r\n").repeated(7));
}

TEST(FiscalText, PrimPrintsWholeLines)
{
    FiscalBench b(0);
    const QString line(60, QChar(u'ж'));
    // The 60-char line goes out whole with its length, and the empty line between the two lines
    // causes no call.
    b.printer->document_lines = {line, QString(), QStringLiteral("конец")};
    EXPECT_EQ(b.printer->print_text(true), 0);
    EXPECT_EQ(b.journal().mid(0, 3), (QStringList{QStringLiteral("OpenFDoc() = 0"),
                                                  QStringLiteral("PrintOEMCRLFDoc(\"") + line + QStringLiteral("\", 60) = 0"),
                                                  QStringLiteral("PrintOEMCRLFDoc(\"конец\", 5) = 0")}));
}

TEST(FiscalPortFile, ReceiptsOfOneVisitFeedOnlyAfterTheLast)
{
    FiscalBench b(4);
    b.settings.lptport = b.dir.filePath(QStringLiteral("lpt1.txt"));
    // cut_shft sets the number of blank lines before the form feed, and check_width the length of
    // each dash rule. Only the receipt marked last gets the feed.
    b.settings.cut_shft = 3;
    b.settings.check_width = 20;
    b.printer->receipt_extra_lines = {QStringLiteral("Абонент 123")};
    int code = -1;
    for (int i = 0; i < 3; ++i) {
        ReceiptData r = sample();
        r.last = i == 2;
        r.vat_rate = i == 1 ? 20 : 0;
        EXPECT_EQ(b.printer->print_receipt(r, code), 0);
    }
    QFile f(b.settings.lptport);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(bytes.count('\f'), 1);
    EXPECT_TRUE(bytes.endsWith("\r\n\r\n\r\n\f"));
    const QStringList lines = from_dos_text(bytes).split(QStringLiteral("\r\n"));
    const QStringList receipt = {QStringLiteral("ООО Тест"), QStringLiteral("Оплата услуг"),
                                 QStringLiteral("Сумм.плат  100.00"), QStringLiteral("Комиссия   2.00"),
                                 QStringLiteral("Итого      102.00"), QStringLiteral("15-03-2024 10:00:00"),
                                 QStringLiteral("Кассир: Иванова"), QStringLiteral("Абонент 123"),
                                 QStringLiteral("Итого      102.00"), QString(20, QLatin1Char('-'))};
    QStringList withVat = receipt;
    // 16.67 is the VAT inside the 100.00 amount: 10000 * 100 / 120 = 8333.3, rounded to 8333, and
    // 10000 - 8333 = 1667 kopecks. The total including the commission stays 102.00.
    withVat.insert(4, QStringLiteral("НДС        16.67"));
    EXPECT_EQ(lines, receipt + withVat + receipt + (QStringList{QString(), QString(), QString(), QStringLiteral("\f")}));
    // code page 866 on the wire
    EXPECT_TRUE(bytes.startsWith(to_dos(cp1251::encode(QStringLiteral("ООО Тест")))));
}

TEST(FiscalPortFile, ReturnAndCancellation)
{
    FiscalBench b(4);
    b.settings.lptport = b.dir.filePath(QStringLiteral("lpt1.txt"));
    // A return with a note prints only the header, the extra line and a 10-dash rule, then two
    // blank lines. Because last is false, no form feed follows.
    b.settings.cut_shft = 2;
    b.settings.check_width = 10;
    b.printer->receipt_extra_lines = {QStringLiteral("Абонент 123")};
    ReceiptData r = sample(2);
    r.note = QStringLiteral("отмена");
    r.last = false;
    int code = -1;
    EXPECT_EQ(b.printer->print_receipt(r, code), 0);
    QFile f(b.settings.lptport);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(from_dos_text(f.readAll()),
              QStringLiteral("ООО Тест\r\nАбонент 123\r\n----------\r\n\r\n\r\n"));
}

TEST(FiscalConnect, CodesAndLogLines)
{
    {
        // The emulator answers only on COM3. Ports 1 to 6 exist and COM7 does not.
        FiscalBench b(0, false, QStringLiteral("[prim]\nport=COM3\n"));
        // the start-up scan tries COM1 to COM6 and keeps the first port that answers
        int result = -1;
        for (int n = 1; n <= 6; ++n) {
            b.settings.fr_port = QStringLiteral("COM%1").arg(n);
            ASSERT_TRUE(b.printer->drivers().portExists(b.settings.fr_port));
            result = b.printer->fr_connect();
            // 21 ends the scan as well as 0.
            if (result == 0 || result == 21)
                break;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(b.settings.fr_port, QStringLiteral("COM3"));
        EXPECT_FALSE(b.printer->drivers().portExists(QStringLiteral("COM7")));
        const QStringList log = b.logLines();
        EXPECT_TRUE(log.contains(QStringLiteral("Открытие соединения с фр прим Иванова, 30, COM1, 9600, результат: 1")));
        EXPECT_TRUE(log.contains(QStringLiteral("Открытие соединения с фр прим Иванова, 30, COM3, 9600, результат: 0")));
        EXPECT_TRUE(log.contains(QStringLiteral("Startseans фр прим, результат: 0")));
        EXPECT_EQ(log.last(), QStringLiteral("Выход из функции 0"));
        // a port that never opened is not closed
        EXPECT_EQ(b.calls().mid(0, 3), (QStringList{QStringLiteral("OpenDLLPlus"), QStringLiteral("StartSeans"),
                                                    QStringLiteral("OpenDLLPlus")}));
    }
    {
        // A day-old shift makes fr_connect return 21 without closing the library. A StartSeans
        // error 5 closes it and returns 5. A 178 from StartSeans counts as connected.
        FiscalBench b(0, false);
        b.prim->setShift(true, b.clock.now().addDays(-1));
        EXPECT_EQ(b.printer->fr_connect(), 21);
        EXPECT_FALSE(b.calls().contains(QStringLiteral("CloseDLL")));
        b.prim->core().addFault(EmulatorFault::code_on(QStringLiteral("StartSeans"), 5, 1));
        EXPECT_EQ(b.printer->fr_connect(), 5);
        EXPECT_EQ(b.calls().last(), QStringLiteral("CloseDLL"));
        b.prim->core().addFault(EmulatorFault::code_on(QStringLiteral("StartSeans"), 178, 1));
        EXPECT_EQ(b.printer->fr_connect(), 0);
    }
    {
        FiscalBench b(6, false);
        b.settings.fr_password2 = QStringLiteral("29");
        // The password passed in goes to DefaultPassword before the status is read.
        EXPECT_EQ(b.printer->fr_connect(b.settings.fr_password2), 0);
        EXPECT_EQ(b.journal().mid(0, 3), (QStringList{QStringLiteral("DeviceEnabled := true"),
                                                      QStringLiteral("DefaultPassword := \"29\""),
                                                      QStringLiteral("GetStatus() = 0")}));
        b.atol->core().addFault(EmulatorFault::raise(QStringLiteral("GetStatus"), QStringLiteral("сбой")));
        EXPECT_EQ(b.printer->fr_connect(), 10);
    }
    {
        FiscalBench b(5, false);
        // A port given as a bare number is passed as ComNumber.
        b.settings.fr_port = QStringLiteral("4");
        EXPECT_EQ(b.printer->fr_connect(), 0);
        EXPECT_TRUE(b.journal().contains(QStringLiteral("ComNumber := 4")));
        // A thrown connect error is logged with its text, and the function exits with 10.
        b.shtrih->core().addFault(EmulatorFault::raise(QStringLiteral("Connect"), QStringLiteral("Порт занят")));
        EXPECT_EQ(b.printer->fr_connect(), 10);
        EXPECT_TRUE(b.logLines().contains(QStringLiteral("Открытие соединения с фр штрих, ошибка: Порт занят")));
        EXPECT_EQ(b.logLines().last(), QStringLiteral("Выход из функции 10"));
    }
    {
        FiscalBench b(4, false);
        // The page-printer kind connects with result 0.
        EXPECT_EQ(b.printer->fr_connect(), 0);
    }
}

TEST(FiscalConnect, DisconnectOnlyWhenConnected)
{
    struct Case {
        int driver;
        QString last;
    };
    // Disconnecting leaves exactly one journal entry per kind. A bench marked as not connected
    // leaves none.
    for (const Case& c : QList<Case>{{0, QStringLiteral("CloseDLL() = 0")},
                                     {6, QStringLiteral("DeviceEnabled := false")},
                                     {5, QStringLiteral("Disconnect() = 0")}}) {
        FiscalBench b(c.driver);
        b.printer->fr_disconnect();
        EXPECT_EQ(b.journal(), QStringList{c.last});
        EXPECT_EQ(b.logLines().last(), QStringLiteral("Отключение от ФР."));
        b.reset();
        b.state.fr_connected = false;
        b.printer->fr_disconnect();
        EXPECT_TRUE(b.journal().isEmpty());
    }
}

namespace {
// Runs pdftotext in layout mode, writing to standard output. A run longer than 20 s yields an
// empty string.
QString pdfText(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(20000))
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}
// Drops blank lines and collapses runs of spaces, so column padding such as "Сумм.плат  100.00"
// compares as "Сумм.плат 100.00".
QStringList trimmedLines(const QString& s)
{
    QStringList out;
    for (const QString& l : s.split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            out << l.simplified();
    return out;
}
} // namespace

TEST(FiscalPagePrinter, ReceiptAndDocumentInAPdf)
{
    FiscalBench b(4);
    const QString pdf = b.dir.filePath(QStringLiteral("out.pdf"));
    b.printer->pagePrinter().setPdfFile(pdf);
    b.printer->receipt_extra_lines = {QStringLiteral("Абонент 123")};
    int code = -1;
    ReceiptData r = sample();
    r.vat_rate = 20;
    EXPECT_EQ(b.printer->print_receipt(r, code), 0);
    EXPECT_EQ(trimmedLines(pdfText(pdf)),
              (QStringList{QStringLiteral("ООО Тест"), QStringLiteral("Оплата услуг"), QStringLiteral("Сумм.плат 100.00"),
                           QStringLiteral("Комиссия 2.00"), QStringLiteral("НДС 16.67"), QStringLiteral("Итого 102.00"),
                           QStringLiteral("15-03-2024 10:00:00"), QStringLiteral("Кассир: Иванова"),
                           QStringLiteral("Абонент 123"), QStringLiteral("Итого 102.00")}));

    // a return with a note leaves out the amount block
    r = sample(2);
    r.note = QStringLiteral("отмена");
    EXPECT_EQ(b.printer->print_receipt(r, code), 0);
    // Only these two lines appear, so the PDF holds just the latest print.
    EXPECT_EQ(trimmedLines(pdfText(pdf)), (QStringList{QStringLiteral("ООО Тест"), QStringLiteral("Абонент 123")}));

    // plain document in the fixed font, cut at check_width + 1
    b.settings.check_width = 10;
    // check_width 10 cuts at 11 chars, giving "Платежное п" and "оручение №5".
    b.printer->document_lines = {QStringLiteral("Платежное поручение №5"), QString(), QStringLiteral("конец")};
    EXPECT_EQ(b.printer->print_text(true), 0);
    const QString plain = pdfText(pdf);
    EXPECT_EQ(trimmedLines(plain), (QStringList{QStringLiteral("Платежное п"), QStringLiteral("оручение №5"),
                                                QStringLiteral("конец")}));
}

TEST(FiscalDemo, DriverNamesAndTheTapeFileOfTheWorkFolder)
{
    struct Case {
        QString name;
        int driver;
    };
    // Unknown names and the empty name both give 0, the Prim kind.
    for (const Case& c : QList<Case>{{QStringLiteral("shtrihf"), 5}, {QStringLiteral("shtrih"), 2}, {QStringLiteral("atol"), 1},
                                     {QStringLiteral("atolf"), 6}, {QStringLiteral("primnf"), 3}, {QStringLiteral("winprn"), 4},
                                     {QString(), 0}, {QStringLiteral("epson"), 0}})
        EXPECT_EQ(fr_driver_from_name(c.name), c.driver) << c.name.toStdString();

    // what a newcomer's demo folder shows after one payment
    FiscalBench b(fr_driver_from_name(QStringLiteral("shtrihf")));
    int code = -1;
    EXPECT_EQ(b.printer->print_receipt(sample(), code), 0);
    // The emulator keeps a text tape under fr_emul in the work folder that ends with the bench's
    // tape lines, along with a journal file and a state file.
    QFile tape(b.dir.filePath(QStringLiteral("fr_emul/shtrih.tape.txt")));
    ASSERT_TRUE(tape.open(QIODevice::ReadOnly));
    const QString all = QString::fromUtf8(tape.readAll());
    EXPECT_TRUE(all.endsWith(b.tape().join(QLatin1Char('\n')) + QLatin1Char('\n')));
    QFile journal(b.dir.filePath(QStringLiteral("fr_emul/shtrih.journal.txt")));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(journal.readAll()).contains(QStringLiteral("StringForPrinting := \"Итого      102.00\"\n")));
    EXPECT_TRUE(QFile::exists(b.dir.filePath(QStringLiteral("fr_emul/shtrih.state"))));
}
