/*
 * Tests the registry export end to end: each test seeds services, formats, barcode rules and
 * payments through the fixture and runs the export for 05.10.2024. It then compares the files
 * under exp/ byte for byte, the returned protocol, error text and booked count, the RS_EXP rows,
 * and the RS_EXP_ID written back to each payment. A parameterized suite walks the text writer
 * through format codes, RS_PRM items, headers, footers and file naming. Single tests cover DBF
 * output read back by an external Python reader, barcode groups, registry numbering, shift
 * filtering, failures, crash recovery, the export lock and the shift choice list. Some tests open
 * a second attachment of the same database that holds the lock or a row while the export runs.
 */
#include "export/format_language.h"
#include "export/shift_choice.h"
#include "db/run_lock.h"
#include "export_fixture.h"
#include <QJsonArray>
#include <QJsonObject>
#include <stdexcept>

using namespace kvp::exporting;

// Adds nothing to the fixture; it only names the suite for the single tests.
class ExportTest : public ExportFixture {};

namespace {
// The two payments of the worked example.
void examplePayments(ExportFixture& t, QStringList* uids)
{
    *uids << t.payment("W", "1500", {{"AB_NOM", "1234567"}, {"F", "ИВАНОВА"}, {"ADR", "УЛ. ЛЕСНАЯ 5-12"}});
    *uids << t.payment("W", "250.5", {{"AB_NOM", "7654321"}, {"F", "ПЕТРОВ"}, {"ADR", "УЛ. ЗЕЛЕНАЯ 1"}});
}
} // namespace

// Format code "td;" writes DOS text with ';' between items. Item 22 renders the sum with a dot and
// two decimals, 64 renders the payment date as dd-MM-yyyy, and a quoted item is copied as is.
TEST_F(ExportTest, WorkedExampleByteForByte)
{
    service("W", "Водоканал", 1);
    // The header's <<count>> and <<sum>> cover the group: 2 payments and 1500 + 250.5 = 1750.50.
    // <<ddmmyyyy>> gives the payment date 05102024, not the clock's date, and the name expands to
    // R4A05 (year digit 4, month A, day 05).
    format(1, {{"RS_FMT", "td;"}, {"RS_FN", "water\\R<<y>><<m>><<dd>>.txt"}, {"RS_PRM", "1,25,28,22,64,'1'"},
               {"RS_HDR", "#<<count>>;<<sum>>;<<ddmmyyyy>>"}});
    // Six registries of format 1 already exist, so the new one takes number 7, which the RS_EXP
    // lookup below relies on.
    for (int i = 1; i <= 6; ++i)
        exec("insert into rs_exp (rs_exp_id, rs_id, rs_num) values (:i, 1, :i)", {{"i", i}});
    QStringList uids;
    examplePayments(*this, &uids);

    const ExportResult r = run();
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    // A backslash in RS_FN makes a subfolder under exp/; the protocol and FN record the full path.
    const QString file = path("exp/water/R4A05.txt");
    EXPECT_EQ(read("exp/water/R4A05.txt"),
              to_dos_text("#2;1750.50;05102024\r\n"
                          "1234567;ИВАНОВА;УЛ. ЛЕСНАЯ 5-12;1500.00;05-10-2024;1\r\n"
                          "7654321;ПЕТРОВ;УЛ. ЗЕЛЕНАЯ 1;250.50;05-10-2024;1\r\n"));
    // expFiles includes hidden entries, so a temporary file that was not renamed would appear in
    // this list.
    EXPECT_EQ(expFiles(), QStringList{"exp/water/R4A05.txt"}) << "no temporary file is left";
    const QStringList protocol{"Протокол выгрузки реестров 06.10.2024", "", "Поставщик : Водоканал",
                               "Выгружено 2 платежей на сумму 1750.50, в файл " + file + " п/п №"};
    EXPECT_EQ(r.protocol, protocol);
    // booked counts registries, not payments: two payments in one group give one RS_EXP row.
    EXPECT_EQ(r.booked, 1);

    const QString id = value("select rs_exp_id from rs_exp where rs_num = 7 and rs_id = 1");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(value("select fn from rs_exp where rs_exp_id = :i", {{"i", id}}), file);
    // RS_DT is the payment date, not the clock's date; CMT holds the provider's name.
    EXPECT_EQ(value("select rs_dt from rs_exp where rs_exp_id = :i", {{"i", id}}), "05.10.2024");
    EXPECT_EQ(value("select cmt from rs_exp where rs_exp_id = :i", {{"i", id}}), "Водоканал");
    EXPECT_EQ(value("select txt from rs_exp where rs_exp_id = :i", {{"i", id}}), protocol.join('\n'));
    // SENT stays null, which value() returns as an empty string.
    EXPECT_EQ(value("select sent from rs_exp where rs_exp_id = :i", {{"i", id}}), "");
    // Both payments point at the one new row, and this is what keeps them out of the second run
    // below.
    for (const QString& uid : uids) {
        EXPECT_EQ(value("select rs_exp_id from payments where uid = :u", {{"u", uid}}), id);
    }
    const QString log = logText();
    // The log lines are matched with their exact spacing and CRLF endings; the payment query's
    // text is logged too.
    EXPECT_TRUE(log.contains(" Выбор поставщиков.\r\n"));
    EXPECT_TRUE(log.contains(" Выгрузка для поставщиков.  \r\n"));
    EXPECT_TRUE(log.contains("from payments p"));

    // A second run for the same date writes and books nothing.
    const ExportResult again = run();
    // Booked payments are skipped, so the protocol holds only its title and blank line, no file is
    // added, and RS_EXP keeps six seeded rows plus one.
    EXPECT_EQ(again.protocol, (QStringList{"Протокол выгрузки реестров 06.10.2024", ""}));
    EXPECT_EQ(expFiles(), QStringList{"exp/water/R4A05.txt"});
    EXPECT_EQ(value("select count(*) from rs_exp"), "7");
}

// Only payments of the exported date count: the one dated 04.10.2024 leaves no file, no RS_EXP
// row, and only the protocol's title lines.
TEST_F(ExportTest, DateWithoutPaymentsWritesNothing)
{
    service("W", "Водоканал", 1);
    format(1, {{"RS_FMT", "td;"}, {"RS_FN", "R<<dd>>.txt"}, {"RS_PRM", "1"}});
    payment("W", "100", {{"DAT", QDate(2024, 10, 4)}});
    const ExportResult r = run();
    EXPECT_EQ(r.protocol, (QStringList{"Протокол выгрузки реестров 06.10.2024", ""}));
    EXPECT_TRUE(expFiles().isEmpty());
    EXPECT_EQ(value("select count(*) from rs_exp"), "0");
}

// One service "W" with format 1 and one payment of 1500 (account 1234567, ИВАНОВА) unless a case
// says otherwise; the file's bytes are compared exactly (866 for a "?d?" code, else 1251).
struct TextCase {
    const char* name;
    // The test reads the second character 'd' as 866 DOS text. The cases use the third character
    // as the separator: ';' or ',', 't' for a tab, and nothing for no separator.
    const char* code = "tw;";
    const char* prm = "1";
    // A literal backslash-n inside a header or footer ends a line there, as the
    // header_placeholders and footer_with_line_end cases show.
    const char* hdr = "";
    const char* ftr = "";
    const char* fld = "";
    const char* fn = "R<<dd>>.txt";
    const char* sum = "1500";
    // Amount of the payment's commission row; when empty, the payment gets no commission row.
    const char* commission = "";
    // DEBET of the commission service, stored as null when empty.
    const char* debet = "";
    // The payment's CNTR1 reading, left unset when empty.
    const char* cntr1 = "";
    const char* fldnm = nullptr;               // FLDNM.CNTR1, no row when null
    std::vector<std::pair<const char*, const char*>> existing; // files under exp/ before the run
    // Expected name under exp/; it differs from the RS_FN expansion when that name is already
    // taken.
    const char* file = "R05.txt";
    // Expected contents as UTF-8; the test encodes them in the file's code page before comparing.
    const char* text = "";
    const char* code2 = "";                     // meter-readings file
    const char* prm2 = "";
    const char* ftr2 = "";
    const char* file2 = "";
    const char* text2 = "";
    // A text that the day's log must contain; it is not checked when empty.
    const char* logLine = "";
};

// Each instance gets a fresh fixture, so cases never see each other's files or rows.
class TextCases : public ExportFixture, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextCases, WritesExactly)
{
    const TextCase& c = GetParam();
    service("W", "Водоканал", 1, QString::fromUtf8(c.debet));
    // Every case passes all the columns, with empty strings for unused ones. RS_FN2 is fixed, so
    // the expected meter-readings file is CNT05.txt.
    format(1, {{"RS_FMT", c.code}, {"RS_FN", c.fn}, {"RS_PRM", c.prm}, {"RS_HDR", c.hdr}, {"RS_FTR", c.ftr},
               {"RS_FLD", c.fld}, {"RS_FMT2", c.code2}, {"RS_FN2", "CNT<<dd>>.txt"}, {"RS_PRM2", c.prm2},
               {"RS_FTR2", c.ftr2}});
    // Without a FLDNM row the reading is written as stored, as the meter_without_fldnm case
    // expects.
    if (c.fldnm)
        exec("insert into fldnm (kod_srv, cntr1) values ('W', :c)", {{"c", c.fldnm}});
    // Account L1 has two meters. C1 is marked for export and, with VAL_FMT 3, reads 12.345 in the
    // meter file; C2 is marked '0' and never appears there.
    exec("insert into ls (ls_id, kod_srv, nom_ab, abn_id) values ('L1', 'W', '1234567', 'A-1')");
    exec("insert into counters (ls_id, cnt_id, cnt_num, srv_nm, day_val, val_fmt, val_dt, toexp)"
         " values ('L1', 'C1', 'N-77', 'ХВС', 12345, 3, '05102024', '1')");
    exec("insert into counters (ls_id, cnt_id, cnt_num, day_val, val_fmt, toexp) values ('L1', 'C2', 'N-78', 5, 0, '0')");
    // Files seeded under exp/ before the run make the writer pick a free name or append.
    for (const auto& [rel, content] : c.existing)
        write(QStringLiteral("exp/") + rel, content);
    QVariantMap cols{{"AB_NOM", "1234567"}, {"F", "ИВАНОВА"}, {"ADR", "УЛ. ЛЕСНАЯ 5-12"}, {"LS_ID", "L1"}};
    // CNTR1 is set only when the case gives a reading; otherwise it stays null.
    if (*c.cntr1)
        cols.insert("CNTR1", c.cntr1);
    payment("W", c.sum, cols, QString::fromUtf8(c.commission));

    const ExportResult r = run();
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    // A 'd' in the code's second place selects 866 DOS text, compared through to_dos_text; any
    // other code is compared as 1251.
    const bool dos = c.code[1] == 'd';
    const QString expected = QString::fromUtf8(c.text);
    EXPECT_EQ(read(QStringLiteral("exp/") + c.file), dos ? to_dos_text(expected) : cp1251::encode(expected));
    if (*c.file2) {
        EXPECT_EQ(read(QStringLiteral("exp/") + c.file2), cp1251::encode(QString::fromUtf8(c.text2)));
    }
    if (*c.logLine) {
        EXPECT_TRUE(logText().contains(QString::fromUtf8(c.logLine))) << logText().toStdString();
    }
    // Every case must book its payment, including the cases that rename or append to an existing
    // file.
    EXPECT_EQ(value("select count(*) from payments where rs_exp_id is null and kod_srv = 'W'"), "0");
}

// Worked values. With sum 250.5, item 22 gives 250.50 and item 45 gives 25050 kopecks. A
// 20-character DEBET makes item 2 the sum less commission, 1000 − 15 = 985.00, while a
// 10-character one leaves 1000.00. FLDNM "Вода|3" turns reading 12345 into 12.345; without "|3" it
// stays 12345. With R05.txt taken, the first free name is R02.txt. When R02 to R09 are all taken,
// the new text is appended to R09.txt. A name without a dot is appended to.
INSTANTIATE_TEST_SUITE_P(
    Export, TextCases,
    ::testing::Values(
        TextCase{.name = "tab_separator_header_kept",
                 .code = "tdt", .prm = "1,25,28,22,64,'1'", .hdr = "#<<count>>;<<sum>>;<<ddmmyyyy>>",
                 .text = "#1;1500.00;05102024\r\n1234567\tИВАНОВА\tУЛ. ЛЕСНАЯ 5-12\t1500.00\t05-10-2024\t1\r\n"},
        TextCase{.name = "no_separator", .code = "td", .prm = "1,25,22,'1'",
                 .text = "1234567ИВАНОВА1500.001\r\n"},
        TextCase{.name = "literals", .prm = "'a,b', 'O''K',,1", .text = "a,b;OK;1234567\r\n"},
        TextCase{.name = "item22_vs_45", .prm = "22,45", .sum = "250.5", .text = "250.50;25050\r\n"},
        TextCase{.name = "item22_vs_45_whole", .prm = "22,45", .text = "1500.00;150000\r\n"},
        TextCase{.name = "meter_with_decimals", .prm = "5", .cntr1 = "12345", .fldnm = "Вода|3", .text = "12.345\r\n"},
        TextCase{.name = "meter_without_fldnm", .prm = "5", .cntr1 = "12345", .text = "12345\r\n"},
        TextCase{.name = "meter_label_only", .prm = "5", .cntr1 = "12345", .fldnm = "Вода", .text = "12345\r\n"},
        TextCase{.name = "debet_20_included", .prm = "2,3,55,22", .sum = "1000", .commission = "15",
                 .debet = "40702810000000000001", .text = "985.00;15.00;15;1000.00\r\n"},
        TextCase{.name = "debet_short_not_included", .prm = "2,3,55,67", .sum = "1000", .commission = "15",
                 .debet = "4070281000", .text = "1000.00;0.00;15;15,00\r\n"},
        TextCase{.name = "no_commission", .prm = "2,3,55", .sum = "1000", .text = "1000.00;0.00;\r\n"},
        TextCase{.name = "labels", .prm = "1,25,22", .fld = "ЛС=,,СУММА=", .text = "ЛС=1234567;ИВАНОВА;СУММА=1500.00\r\n"},
        TextCase{.name = "dates_and_time", .prm = "4,47,60,64,65,52,66",
                 .text = "05.10.2024;05/10/2024;05102024;05-10-2024;10-15-30;10:15:30;1500,00\r\n"},
        TextCase{.name = "header_placeholders", .prm = "1",
                 .hdr = "<<sum2>>|<<sumkop>>|<<smcm>>|<<com>>|<<nom>>|<<dt>>|<<dts>>|<<ddmmyyyys>>|<<datpp>>|"
                        "<<ddmmyyyyn>>|<<timestamp>>|<<timestamps>>|<<nompp>>\\nX",
                 .sum = "1000", .commission = "15",
                 .text = "1000,00|100000|985.00|15.00|1|06.10.2024|06/10/2024|05/10/2024|05/10/2024|06-10-2024|"
                         "06-10-2024 10:00:00|06/10/2024 10:00:00|\r\nX\r\n1234567\r\n"},
        TextCase{.name = "tab_header_resplit", .code = "twt", .hdr = "A, B,C", .text = "A\tB\tC\r\n1234567\r\n"},
        TextCase{.name = "other_separator_header_as_is", .hdr = "A, B,C", .text = "A, B,C\r\n1234567\r\n"},
        TextCase{.name = "footer_without_line_end", .ftr = "END <<count>>", .text = "1234567\r\nEND 1"},
        TextCase{.name = "footer_with_line_end", .ftr = "END\\n", .text = "1234567\r\nEND\r\n"},
        TextCase{.name = "first_free_name", .existing = {{"R05.txt", "old"}}, .file = "R02.txt", .text = "1234567\r\n",
                 .logLine = "Изменили имя файла на R02.txt"},
        TextCase{.name = "append_without_dot", .hdr = "H", .fn = "REG<<dd>>", .existing = {{"REG05", "OLD\r\n"}},
                 .file = "REG05", .text = "OLD\r\nH\r\n1234567\r\n"},
        TextCase{.name = "append_when_all_names_taken", .hdr = "H",
                 .existing = {{"R05.txt", "5"}, {"R02.txt", "2"}, {"R03.txt", "3"}, {"R04.txt", "4"}, {"R06.txt", "6"},
                              {"R07.txt", "7"}, {"R08.txt", "8"}, {"R09.txt", "9\r\n"}},
                 .file = "R09.txt", .text = "9\r\nH\r\n1234567\r\n", .logLine = "Изменили имя файла на R09.txt"},
        TextCase{.name = "meter_file_without_footer", .ftr = "F", .text = "1234567\r\nF", .code2 = "tw;",
                 .prm2 = "1,3,2,5,8,'x'", .file2 = "CNT05.txt", .text2 = "1234567;N-77;ХВС;12.345;05102024;x\r\n"},
        TextCase{.name = "meter_file_footer_count", .text = "1234567\r\n", .code2 = "tw,", .prm2 = "0,5",
                 .ftr2 = "ИТОГО <<count>> <<sum>>", .file2 = "CNT05.txt", .text2 = "A-1,12.345\r\nИТОГО 1 <<sum>>"}),
    [](const auto& test) { return std::string(test.param.name); });

// expand_file_name takes the registry number and the date. <<y>> is the year's last digit; <<m>>
// is one character for the month (9 for September, A to C for October to December); <<nom>> is the
// number passed, here 7.
TEST(FormatLanguage, FileNamePlaceholders)
{
    struct {
        QDate d;
        const char* in;
        const char* out;
    } cases[] = {
        {{2024, 10, 5}, "R<<y>><<m>><<dd>>.txt", "R4A05.txt"},
        {{2024, 11, 30}, "<<m>>", "B"},
        {{2024, 12, 1}, "<<m>><<ddmm>>", "C0112"},
        {{2023, 9, 7}, "<<y>><<m>>", "39"},
        {{2024, 3, 9}, "<<dddd>>=<<yyyymmdd>> <<mmdd>> <<ddmmyy>> <<ddmmyyyy>> <<yymmdd>> <<nom>>",
         "20240309=20240309 0309 090324 09032024 240309 7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expand_file_name(QString::fromUtf8(c.in), 7, c.d), QString::fromUtf8(c.out)) << c.in;
    }
    // split_as_list trims spaces and line ends, drops empty items and keeps commas inside single
    // or double quotes.
    EXPECT_EQ(split_as_list("1, 25,'a,b',,22"), (QStringList{"1", "25", "'a,b'", "22"}));
    EXPECT_EQ(split_as_list("\"x, y\"\r\n 3"), (QStringList{"\"x, y\"", "3"}));
    // split_at_commas keeps every empty item, leading and trailing ones included, but gives no
    // items at all for an empty string.
    EXPECT_EQ(split_at_commas(",a,,b,"), (QStringList{"", "a", "", "b", ""}));
    EXPECT_TRUE(split_at_commas("").isEmpty());
}

// A DBF registry in 866 and its meter-readings file in 1251, read back by dbfread.
TEST_F(ExportTest, DbfFilesReadBackByAnIndependentReader)
{
    service("W", "Водоканал", 1);
    // Seven field names meet six RS_PRM items: the field sized X is not written, so the reader
    // sees six fields. N2 comes back as a numeric field of length 20 with 2 decimals.
    format(1, {{"RS_FMT", "dd"}, {"RS_FN", "dbf\\REG<<dd>>"}, {"RS_FLD", "ACC,FIO,SUMMA,DAT,CNT,NUM,SKIP"},
               {"RS_SZ", "C10,C30,N2,D,C12,N0,X"}, {"RS_PRM", "1,25,22,4,5,45"},
               {"RS_FMT2", "dw"}, {"RS_FN2", "dbf\\C<<dd>>.dbf"}, {"RS_FLD2", "LS,NUM,VAL"}, {"RS_SZ2", "C20,C20,F3"},
               {"RS_PRM2", "1,3,5"}});
    // With FLDNM's "|3", reading 12345 is written as 12,345 in the registry's character field and
    // as 12.345 in the meter file's F3 field.
    exec("insert into fldnm (kod_srv, cntr1) values ('W', 'Вода|3')");
    exec("insert into ls (ls_id, kod_srv, nom_ab) values ('L1', 'W', '1234567')");
    exec("insert into counters (ls_id, cnt_id, cnt_num, day_val, val_fmt, toexp) values ('L1', 'C1', 'Счетчик 1', 12345, 3, '1')");
    payment("W", "1500", {{"AB_NOM", "1234567"}, {"F", "ИВАНОВА"}, {"CNTR1", "12345"}, {"LS_ID", "L1"}});
    // The second payment has no reading and no account, so its CNT is empty and the meter file
    // holds one record only.
    payment("W", "250.5", {{"AB_NOM", "7654321"}, {"F", "ПЕТРОВ"}});
    ASSERT_TRUE(run().error.isEmpty());

    // The script prints the header's language driver and version, each field's name, type, length
    // and decimals, and every record as strings. Strict decoding fails the script on any byte that
    // does not belong to the given code page.
    const char* reader =
        "import dbfread, json, sys\n"
        "t = dbfread.DBF(sys.argv[1], encoding=sys.argv[2], char_decode_errors='strict')\n"
        "print(json.dumps({'ldid': t.header.language_driver, 'version': t.header.dbversion,\n"
        " 'fields': [[f.name, f.type, f.length, f.decimal_count] for f in t.fields],\n"
        " 'records': [{k: (None if v is None else str(v)) for k, v in r.items()} for r in t]}, ensure_ascii=False))\n";
    auto json = [](const char* text) { return QJsonDocument::fromJson(text).array(); };
    auto dbf = [&](const QString& rel, const char* enc) {
        return QJsonDocument::fromJson(python({"-c", reader, path(rel), enc})).object();
    };
    const QJsonObject reg = dbf("exp/dbf/REG05", "cp866");
    EXPECT_EQ(reg["ldid"].toInt(), 0x65);
    EXPECT_EQ(reg["version"].toInt(), 3);
    EXPECT_EQ(QJsonDocument(reg["fields"].toArray()).toJson(QJsonDocument::Compact),
              R"([["ACC","C",10,0],["FIO","C",30,0],["SUMMA","N",20,2],["DAT","D",8,0],["CNT","C",12,0],["NUM","N",20,0]])");
    // Item 45 writes the sum in kopecks, 1500 → 150000 and 250.5 → 25050; the reader shows
    // numerics as floats, so 1500 reads as 1500.0.
    EXPECT_EQ(reg["records"].toArray(),
              json(R"([{"ACC":"1234567","FIO":"ИВАНОВА","SUMMA":"1500.0","DAT":"2024-10-05","CNT":"12,345","NUM":"150000"},)"
                   R"({"ACC":"7654321","FIO":"ПЕТРОВ","SUMMA":"250.5","DAT":"2024-10-05","CNT":"","NUM":"25050"}])"));
    const QJsonObject cnt = dbf("exp/dbf/C05.dbf", "cp1251");
    EXPECT_EQ(cnt["ldid"].toInt(), 0xC9);
    EXPECT_EQ(cnt["records"].toArray(), json(R"([{"LS":"1234567","NUM":"Счетчик 1","VAL":"12.345"}])"));
    // Both files are recorded: FN the meter-readings file (the last written), FN2 the registry.
    EXPECT_EQ(value("select fn from rs_exp"), path("exp/dbf/C05.dbf"));
    EXPECT_EQ(value("select fn2 from rs_exp"), path("exp/dbf/REG05"));

    // A later payment of the same date: the name without a dot is kept and the table gets the record.
    payment("W", "10", {{"AB_NOM", "111"}});
    ASSERT_TRUE(run().error.isEmpty());
    const QJsonArray records = dbf("exp/dbf/REG05", "cp866")["records"].toArray();
    // Records keep their order, so the new payment is the third, at index 2, with SUMMA 10.0.
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[2].toObject()["ACC"].toString(), "111");
    EXPECT_EQ(records[2].toObject()["SUMMA"].toString(), "10.0");
    EXPECT_TRUE(QFile::exists(path("exp/dbf/C02.dbf"))) << "the meter file with a dot gets a free name";
}

TEST_F(ExportTest, BarcodeRulesMakeGroups)
{
    // Two rules to formats 5 and 6, no own format: two groups; a third number stays unexported.
    service("B", "Газ", QVariant());
    format(5, {{"RS_FMT", "tw;"}, {"RS_FN", "G5.txt"}, {"RS_PRM", "51,22"}});
    format(6, {{"RS_FMT", "tw;"}, {"RS_FN", "G6.txt"}, {"RS_PRM", "51,22"}});
    exec("insert into rs_barcode (kod_srv, barcd_num, rs_id) values ('B', 'n1', 5)");
    exec("insert into rs_barcode (kod_srv, barcd_num, rs_id) values ('B', 'n2', 6)");
    payment("B", "10", {{"BARCD_NUM", "n1"}});
    payment("B", "20", {{"BARCD_NUM", "n2"}});
    const QString other = payment("B", "30", {{"BARCD_NUM", "n3"}});
    // Own format 7 and a rule to format 8: the own format takes every payment no rule names.
    service("C", "Свет", 7);
    format(7, {{"RS_FMT", "tw;"}, {"RS_FN", "G7.txt"}, {"RS_PRM", "51,22"}, {"RS_HDR", "<<count>> <<sum>>"}});
    format(8, {{"RS_FMT", "tw;"}, {"RS_FN", "G8.txt"}, {"RS_PRM", "51,22"}, {"RS_HDR", "<<count>> <<sum>>"}});
    exec("insert into rs_barcode (kod_srv, barcd_num, rs_id) values ('C', 'n1', 8)");
    payment("C", "1", {{"BARCD_NUM", "n1"}});
    payment("C", "2", {{"BARCD_NUM", "n9"}});
    payment("C", "3");

    kvp::exporting::RegistryExport e(*db_, *log_, clock_, {work_.path(), day()});
    // Four groups are formed. B gives one group per rule (formats 5 and 6) and none for n3. C
    // gives its own format 7 and the rule format 8.
    const auto groups = e.groups(day(), std::nullopt);
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].formatId, 5);
    EXPECT_EQ(groups[0].ruleNumbers, QStringList{"n1"});
    EXPECT_EQ(groups[2].formatId, 7);
    EXPECT_TRUE(groups[2].ownFormat);

    ASSERT_TRUE(run().error.isEmpty());
    EXPECT_EQ(read("exp/G5.txt"), "n1;10.00\r\n");
    EXPECT_EQ(read("exp/G6.txt"), "n2;20.00\r\n");
    // Format 7's header counts the two payments that no C rule names, n9 with 2 and the one
    // without a barcode with 3, giving 2 and 5.00. C's n1 payment goes to format 8 instead.
    EXPECT_EQ(read("exp/G7.txt"), "2 5.00\r\nn9;2.00\r\n;3.00\r\n");
    EXPECT_EQ(read("exp/G8.txt"), "1 1.00\r\nn1;1.00\r\n");
    // Only B's n3 payment stays unbooked: B has no format of its own and no rule names n3.
    EXPECT_EQ(value("select count(*) from payments where rs_exp_id is null and kod_srv in ('B', 'C')"), "1");
    EXPECT_EQ(value("select rs_exp_id from payments where uid = :u", {{"u", other}}), "");
}

TEST_F(ExportTest, ServicesSharingAFormatGetConsecutiveNumbers)
{
    service("A", "Первый", 1);
    service("B", "Второй", 1);
    // Both services use format 1, but each gets a registry of its own, numbered in service order,
    // so <<nom>> gives 1 for A and 2 for B in both the name and the header.
    format(1, {{"RS_FMT", "tw;"}, {"RS_FN", "N<<nom>>.txt"}, {"RS_PRM", "22"}, {"RS_HDR", "<<nom>>"}});
    payment("A", "1");
    payment("B", "2");
    ASSERT_TRUE(run().error.isEmpty());
    EXPECT_EQ(read("exp/N1.txt"), "1\r\n1.00\r\n");
    EXPECT_EQ(read("exp/N2.txt"), "2\r\n2.00\r\n");
    EXPECT_EQ(value("select list(rs_num, ',') from (select rs_num from rs_exp order by rs_num)"), "1,2");
}

// Two groups of one run whose file names coincide: the second sees the first's file and takes the
// next free name, as if the groups had run one by one; neither replaces the other.
TEST_F(ExportTest, GroupsOfOneRunWithTheSameFileName)
{
    service("A", "Первый", 1);
    service("B", "Второй", 2);
    format(1, {{"RS_FMT", "tw;"}, {"RS_FN", "REG1.txt"}, {"RS_PRM", "22"}});
    // Both formats expand to REG1.txt. The second group finds the first's file already there and
    // takes REG2.txt, and each RS_EXP row records its own path.
    format(2, {{"RS_FMT", "tw;"}, {"RS_FN", "REG1.txt"}, {"RS_PRM", "'B',22"}});
    payment("A", "1");
    payment("B", "2");
    ASSERT_TRUE(run().error.isEmpty());
    EXPECT_EQ(read("exp/REG1.txt"), "1.00\r\n");
    EXPECT_EQ(read("exp/REG2.txt"), "B;2.00\r\n");
    EXPECT_EQ(value("select list(fn, '|') from (select fn from rs_exp order by rs_id)"),
              path("exp/REG1.txt") + "|" + path("exp/REG2.txt"));
}

// Many providers in directories of their own run side by side; providers sharing a format still get
// its numbers in their order. Every payment is in exactly the file of the registry that booked it.
TEST_F(ExportTest, ProvidersInTheirOwnDirectoriesRunSideBySide)
{
    QMap<QString, Money> totals;
    for (int i = 0; i < 8; ++i) {
        const QString srv = QStringLiteral("P%1").arg(i);
        service(srv, QStringLiteral("Поставщик %1").arg(i), 10 + i);
        // Odd providers write DBF and even ones text, each in a folder of its own named after the
        // provider.
        format(10 + i, {{"RS_FMT", i % 2 ? "dd" : "td;"}, {"RS_FN", QStringLiteral("p%1\\R<<dd>>.%2").arg(i).arg(i % 2 ? "dbf" : "txt")},
                        {"RS_FLD", i % 2 ? "UID,SUMMA" : ""}, {"RS_SZ", i % 2 ? "C20,N2" : ""}, {"RS_PRM", "0,22"}});
        for (int k = 1; k <= 20; ++k) {
            // The sum text is k.i, so k = 3 and i = 5 give 3.5, that is 350 kopecks = 3·100 +
            // 5·10, which is how the totals add up.
            payment(srv, QStringLiteral("%1.%2").arg(k).arg(i));
            totals[srv] += Money::fromKopecks(k * 100 + i * 10);
        }
    }
    // SA and SB share format 30 in a separate folder, so with eight providers the run books ten
    // registries.
    service("SA", "Общий А", 30);
    service("SB", "Общий Б", 30);
    format(30, {{"RS_FMT", "tw;"}, {"RS_FN", "shared\\N<<nom>>.txt"}, {"RS_PRM", "22"}});
    payment("SA", "1");
    payment("SB", "2");

    const ExportResult r = run();
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.booked, 10);
    EXPECT_EQ(value("select count(*) from payments where rs_exp_id is null"), "0");
    // The protocol lists the providers in the groups' order.
    QStringList providers;
    for (const QString& line : r.protocol)
        if (line.startsWith("Поставщик : "))
            providers << line.mid(12);
    EXPECT_EQ(providers.join(','), "Поставщик 0,Поставщик 1,Поставщик 2,Поставщик 3,Поставщик 4,Поставщик 5,"
                                   "Поставщик 6,Поставщик 7,Общий А,Общий Б");
    EXPECT_EQ(read("exp/shared/N1.txt"), "1.00\r\n");
    EXPECT_EQ(read("exp/shared/N2.txt"), "2.00\r\n");
    for (int i = 0; i < 8; ++i) {
        const QString srv = QStringLiteral("P%1").arg(i);
        // the registry's payments by its RS_EXP row, and the amount and count its protocol line gives
        EXPECT_EQ(value("select count(*) from payments p join rs_exp r on r.rs_exp_id = p.rs_exp_id"
                        " where p.kod_srv = :k and r.rs_id = :f and r.rs_num = 1", {{"k", srv}, {"f", 10 + i}}), "20");
        // Each provider's protocol line names its 20 payments, its total written with a dot, and
        // the full path of its file.
        const QString line = QStringLiteral("Выгружено 20 платежей на сумму %1, в файл %2")
                                 .arg(totals[srv].text(QLatin1Char('.')), path(QStringLiteral("exp/p%1/R05.%2").arg(i).arg(i % 2 ? "dbf" : "txt")));
        EXPECT_TRUE(std::any_of(r.protocol.begin(), r.protocol.end(), [&](const QString& l) { return l.startsWith(line); }))
            << line.toStdString();
        if (i % 2 == 0) {
            const QList<QByteArray> lines = read(QStringLiteral("exp/p%1/R05.txt").arg(i)).split('\n');
            EXPECT_EQ(lines.size(), 21) << i; // 20 lines and the empty rest after the last line end
        }
    }
    // Eight provider files and the two shared ones, with no temporary file left.
    EXPECT_EQ(expFiles().size(), 10) << expFiles().join(' ').toStdString();
    EXPECT_TRUE(run().protocol.size() == 2) << "a second run writes nothing";
}

// Column 57: the day's amount of the payment's order, over every provider of the date, read once per
// run even when the groups run on two attachments.
TEST_F(ExportTest, PaymentOrderTotalOfTheDay)
{
    service("A", "Первый", 1);
    service("B", "Второй", 2);
    // Item 29 is the payment's order number and item 57 that order's total for the day over every
    // provider. Order 501 gives 100 + 3 = 103 in both files and order 502 gives 20,5; the 7 and 9
    // of the neighbouring days add nothing.
    format(1, {{"RS_FMT", "tw;"}, {"RS_FN", "a\\A.txt"}, {"RS_PRM", "29,57"}});
    format(2, {{"RS_FMT", "tw;"}, {"RS_FN", "b\\B.txt"}, {"RS_PRM", "29,57"}});
    const QString a1 = payment("A", "100"), a2 = payment("A", "20.5"), b1 = payment("B", "3");
    // the same order number on the days around it counts on those days only
    const QString before = payment("A", "7", {{"DAT", day().addDays(-1)}}), after = payment("B", "9", {{"DAT", day().addDays(1)}});
    // PP rows link each payment UID to its order number.
    for (const auto& [uid, nom] : {std::pair{a1, "501"}, std::pair{a2, "502"}, std::pair{b1, "501"},
                                   std::pair{before, "501"}, std::pair{after, "502"}})
        exec("insert into pp (uid, nom_pp) values (:u, :n)", {{"u", uid}, {"n", nom}});
    ASSERT_TRUE(run().error.isEmpty());
    EXPECT_EQ(read("exp/a/A.txt"), "501;103\r\n502;20,5\r\n");
    EXPECT_EQ(read("exp/b/B.txt"), "501;103\r\n");
}

TEST_F(ExportTest, ShiftFilterIsBound)
{
    service("W", "Водоканал", 1);
    format(1, {{"RS_FMT", "tw;"}, {"RS_FN", "S<<nom>>.txt"}, {"RS_PRM", "54,22"}});
    payment("W", "1", {{"SMENA_NOM", "11"}});
    payment("W", "2", {{"SMENA_NOM", "12"}});
    // A shift "number" that would widen a pasted filter matches nothing.
    ASSERT_TRUE(run(QStringList{"11') or ('1'='1"}).error.isEmpty());
    EXPECT_TRUE(expFiles().isEmpty());
    ASSERT_TRUE(run(QStringList{"12"}).error.isEmpty());
    // Only shift 12's payment is exported, with item 54 giving its shift number; shift 11's
    // payment remains unbooked.
    EXPECT_EQ(read("exp/S1.txt"), "12;2.00\r\n");
    EXPECT_EQ(value("select count(*) from payments where rs_exp_id is null"), "1");
}

TEST_F(ExportTest, UnknownOrEmptyFormatCodeBooksNothing)
{
    service("X", "Икс", 1);
    service("Y", "Игрек", 2);
    service("Z", "Зет", 3);
    // X's code is unknown, Y's format has no RS_FMT, and Z's main code is valid but its second
    // code "q" is not. Each group is reported and none is written or booked.
    format(1, {{"RS_FMT", "x;"}, {"RS_FN", "X.txt"}, {"RS_PRM", "1"}});
    format(2, {{"RS_FN", "Y.txt"}, {"RS_PRM", "1"}});
    format(3, {{"RS_FMT", "tw"}, {"RS_FN", "Z.txt"}, {"RS_PRM", "1"}, {"RS_FMT2", "q"}, {"RS_FN2", "Z2.txt"}});
    payment("X", "1");
    payment("Y", "2");
    payment("Z", "3");
    const ExportResult r = run();
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(r.booked, 0);
    // The count is the title and blank line plus two lines per provider: 2 + 3 × 2 = 8. The
    // Поставщик line comes first, so Z's message is the last line.
    EXPECT_EQ(r.protocol.size(), 8);
    EXPECT_EQ(r.protocol[2], "Поставщик : Икс");
    EXPECT_TRUE(r.protocol[3].contains("\"x;\"") && r.protocol[3].contains("платежи не выгружены")) << r.protocol[3].toStdString();
    EXPECT_TRUE(r.protocol[7].contains("\"q\""));
    EXPECT_TRUE(expFiles().isEmpty());
    EXPECT_EQ(value("select count(*) from rs_exp"), "0");
    EXPECT_EQ(value("select count(*) from payments where rs_exp_id is not null"), "0");
}

// A group that fails books nothing and leaves its target as it was; groups before it stay booked.
TEST_F(ExportTest, FailingGroupLeavesNothingBehind)
{
    service("A", "Первый", 1);
    service("B", "Второй", 2);
    format(1, {{"RS_FMT", "tw;"}, {"RS_FN", "A.txt"}, {"RS_PRM", "22"}});
    // B's format appends to the existing BREG with header H, and item 5 needs a whole reading
    // because FLDNM gives 3 decimals. The second B payment's 12,5 fails the group.
    format(2, {{"RS_FMT", "tw;"}, {"RS_FN", "BREG"}, {"RS_PRM", "22,5"}, {"RS_HDR", "H"}});
    exec("insert into fldnm (kod_srv, cntr1) values ('B', 'Вода|3')");
    write("exp/BREG", "OLD\r\n");
    payment("A", "1");
    payment("B", "2", {{"CNTR1", "7"}});
    payment("B", "3", {{"CNTR1", "12,5"}}); // not an integer reading
    const ExportResult r = run();
    // The error names the bad reading; A's registry stays booked and BREG keeps only its old text.
    EXPECT_TRUE(r.error.contains("12,5")) << r.error.toStdString();
    EXPECT_EQ(r.booked, 1);
    EXPECT_EQ(read("exp/A.txt"), "1.00\r\n");
    EXPECT_EQ(read("exp/BREG"), "OLD\r\n");
    EXPECT_EQ(expFiles(), (QStringList{"exp/A.txt", "exp/BREG"}));
    EXPECT_EQ(value("select count(*) from rs_exp"), "1");
    EXPECT_EQ(value("select count(*) from payments where kod_srv = 'B' and rs_exp_id is not null"), "0");
    EXPECT_TRUE(r.protocol.last().startsWith("Выгрузка прервана: "));
}

// Temporary files of a crashed run: a booked one takes its final name, an unbooked one is removed.
TEST_F(ExportTest, CrashedRunIsFinishedByTheNextOne)
{
    service("W", "Водоканал", 1);
    format(1, {{"RS_FMT", "tw;"}, {"RS_FN", "water\\R<<dd>>.txt"}, {"RS_PRM", "1"}});
    // Registry 900 is booked with the final path R04.txt, so its temporary file, named after
    // RS_EXP_ID 900, is renamed there. 901 has no RS_EXP row, so its file is deleted.
    exec("insert into rs_exp (rs_exp_id, rs_id, rs_num, fn) values (900, 1, 1, :fn)", {{"fn", path("exp/water/R04.txt")}});
    write("exp/water/.rs_exp-900-1.txt", "booked\r\n");
    write("exp/water/.rs_exp-901-1.txt", "not booked\r\n");
    const ExportResult r = run();
    EXPECT_TRUE(r.error.isEmpty());
    // No payments exist, so recovery is all this run does and R04.txt is the only file.
    EXPECT_EQ(expFiles(), QStringList{"exp/water/R04.txt"});
    EXPECT_EQ(read("exp/water/R04.txt"), "booked\r\n");
}

// Groups in directories of their own are booked by one commit. A run that stops after that commit and
// before the renames (as a crash would) leaves every booked file under its temporary name; the next
// run gives each its final name and books nothing twice.
TEST_F(ExportTest, GroupsBookedTogetherAreFinishedAfterACrashBeforeTheirRenames)
{
    service("A", "Первый", 1);
    service("B", "Второй", 2);
    format(1, {{"RS_FMT", "tw;"}, {"RS_FN", "a\\A<<dd>>.txt"}, {"RS_PRM", "22"}});
    format(2, {{"RS_FMT", "dd"}, {"RS_FN", "b\\B<<dd>>.dbf"}, {"RS_FLD", "SUMMA"}, {"RS_SZ", "N2"}, {"RS_PRM", "22"}});
    payment("A", "1");
    payment("B", "2");
    int bookings = 0;
    RegistryExport crashing(*db_, *log_, clock_, {work_.path(), QDate(2024, 10, 6)});
    // afterBooking runs after the commit that books the groups. Throwing there leaves both files
    // under their temporary names, as a crash between the commit and the renames would.
    crashing.afterBooking = [&] {
        ++bookings;
        throw std::runtime_error("остановлено после фиксации");
    };
    const ExportResult stopped = crashing.run(day());
    EXPECT_EQ(stopped.error, "остановлено после фиксации");
    EXPECT_EQ(bookings, 1) << "both groups in one commit";
    EXPECT_EQ(value("select count(*) from rs_exp"), "2");
    const QString idA = value("select rs_exp_id from rs_exp where rs_id = 1");
    const QString idB = value("select rs_exp_id from rs_exp where rs_id = 2");
    // Each temporary name carries its registry's RS_EXP_ID and keeps the final extension.
    EXPECT_EQ(expFiles(), (QStringList{"exp/a/.rs_exp-" + idA + "-1.txt", "exp/b/.rs_exp-" + idB + "-1.dbf"}));

    // The recovering run gives both files their final names and books nothing new, since both
    // payments already carry an RS_EXP_ID.
    const ExportResult r = run();
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.booked, 0);
    EXPECT_EQ(expFiles(), (QStringList{"exp/a/A05.txt", "exp/b/B05.dbf"}));
    EXPECT_EQ(read("exp/a/A05.txt"), "1.00\r\n");
    // The DBF reads back intact after the rename, with its one SUMMA record.
    EXPECT_EQ(python({"-c", "import dbfread,sys; print([dict(r) for r in dbfread.DBF(sys.argv[1])])", path("exp/b/B05.dbf")}).trimmed(),
              "[{'SUMMA': 2.0}]");
    EXPECT_EQ(value("select count(*) from rs_exp"), "2");
    EXPECT_EQ(value("select count(*) from payments where rs_exp_id is null"), "0");
}

// A group that fails after groups booked with it (other directories) were run: they are booked, it
// is not, and its file is not left behind.
TEST_F(ExportTest, FailingGroupKeepsTheGroupsRunBeforeItInItsBooking)
{
    service("A", "Первый", 1);
    service("B", "Второй", 2);
    service("C", "Третий", 3);
    format(1, {{"RS_FMT", "tw;"}, {"RS_FN", "a\\A.txt"}, {"RS_PRM", "22"}});
    format(2, {{"RS_FMT", "tw;"}, {"RS_FN", "b\\B.txt"}, {"RS_PRM", "22,5"}});
    format(3, {{"RS_FMT", "tw;"}, {"RS_FN", "c\\C.txt"}, {"RS_PRM", "22"}});
    exec("insert into fldnm (kod_srv, cntr1) values ('B', 'Вода|3')");
    payment("A", "1");
    // B's reading fails its group. C's group is neither written nor booked, and nothing of B's is
    // left in b/.
    payment("B", "2", {{"CNTR1", "12,5"}}); // not an integer reading
    payment("C", "3");
    const ExportResult r = run();
    EXPECT_TRUE(r.error.contains("12,5")) << r.error.toStdString();
    EXPECT_EQ(r.booked, 1);
    EXPECT_EQ(expFiles(), QStringList{"exp/a/A.txt"});
    EXPECT_EQ(value("select list(rs_id) from rs_exp"), "1");
    EXPECT_EQ(value("select list(kod_srv) from payments where rs_exp_id is not null"), "A");
}

// A run finds another one holding the export lock (another process or workstation): it says so and
// touches nothing, not even the temporary file that the other run is writing.
TEST_F(ExportTest, SecondRunAtOnceTouchesNothing)
{
    service("W", "Водоканал", 1);
    format(1, {{"RS_FMT", "tw;"}, {"RS_FN", "R<<dd>>.txt"}, {"RS_PRM", "1"}});
    const QString uid = payment("W", "1");
    // This temporary file has no RS_EXP row, so a run that is not blocked deletes it as unbooked.
    write("exp/.rs_exp-901-1.txt", "being written\r\n");
    Database other;
    other.attachLike(*db_);
    // The second attachment holds the export lock for the length of the busy run.
    RunLock held(other, QString::fromLatin1(RunLock::kExport));
    ASSERT_TRUE(held.acquire());

    const ExportResult busy = run();
    EXPECT_EQ(busy.error, "Выгрузка реестров уже выполняется на этом или другом рабочем месте. Повторите позже.");
    // The busy run leaves the temporary file in place, writes no row and books nothing.
    EXPECT_EQ(expFiles(), QStringList{"exp/.rs_exp-901-1.txt"});
    EXPECT_EQ(value("select count(*) from rs_exp"), "0");
    EXPECT_EQ(value("select rs_exp_id from payments where uid = :u", {{"u", uid}}), "");

    // the holder is gone (its attachment too): the next run recovers and exports
    held.release();
    other.detach();
    const ExportResult r = run();
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(expFiles(), QStringList{"exp/R05.txt"});
}

// Another desk holds a payment of the group: the group's line says so in Russian, the database's own
// text stays a detail, and nothing is booked.
TEST_F(ExportTest, PaymentHeldByAnotherDeskIsToldInRussian)
{
    service("W", "Водоканал", 1);
    format(1, {{"RS_FMT", "tw;"}, {"RS_FN", "R<<dd>>.txt"}, {"RS_PRM", "1"}});
    const QString uid = payment("W", "1");
    Database other;
    other.attachLike(*db_);
    // The second attachment updates the payment row inside an open transaction and does not
    // commit, so the export cannot book that row.
    other.main().start();
    Query q(other.main(), QStringLiteral("update payments set fio = fio where uid = :u"));
    q.setParam(QStringLiteral("u"), uid);
    q.execute();

    const ExportResult r = run();
    EXPECT_EQ(r.booked, 0);
    // Only the start of the error is checked; the database's own text may follow it.
    EXPECT_TRUE(r.error.startsWith("Запись занята другим рабочим местом")) << r.error.toStdString();
    EXPECT_EQ(value("select count(*) from rs_exp"), "0");
    // Rolling back releases the row before the attachment detaches.
    other.main().rollback();
    other.detach();
}

// A group that has no payment left (its service's payments went to another format) writes no file and
// takes no registry number; a group that fails after writing its file has no "Выгружено" line.
TEST_F(ExportTest, EmptyGroupsBookNothingAndFailedGroupsSaySo)
{
    service("W", "Водоканал", 1);
    format(1, {{"RS_FMT", "tw;"}, {"RS_FN", "water\\V<<dd>>.txt"}, {"RS_PRM", "1"}});
    format(2, {{"RS_FMT", "tw;"}, {"RS_FN", "water\\B<<nom>>.txt"}, {"RS_PRM", "1"}});
    // The rule sends barcode 2 to format 2, but the only payment has no barcode. Format 2's group
    // is therefore empty: no file, no registry number and no Поставщик line.
    exec("insert into rs_barcode (kod_srv, barcd_num, rs_id) values ('W', '2', 2)");
    payment("W", "1");
    ExportResult r = run();
    EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.booked, 1);
    EXPECT_EQ(expFiles(), QStringList{"exp/water/V05.txt"});
    EXPECT_EQ(value("select count(*) from rs_exp"), "1");
    EXPECT_EQ(r.protocol.filter("Поставщик : ").size(), 1);

    // the meter-readings file cannot be made (its folder is a file): the group books nothing, and its
    // line says what was not exported and why
    service("Q", "Газ", 3);
    format(3, {{"RS_FMT", "tw;"}, {"RS_FN", "Q<<dd>>.txt"}, {"RS_PRM", "1"}, {"RS_FMT2", "tw;"},
               {"RS_FN2", "blocked\\C<<dd>>.txt"}, {"RS_PRM2", "1"}});
    // A file named blocked sits where the meter file's folder must go, so the meter file cannot be
    // created.
    write("exp/blocked", "a file\r\n");
    payment("Q", "2.5");
    // W's payment is already booked, so only Q's group runs. It fails, its registry file is
    // removed, and its line reports 1 payment of 2.50 as not exported.
    r = run();
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(r.booked, 0);
    EXPECT_TRUE(r.protocol.filter("Выгружено").isEmpty()) << r.protocol.join('\n').toStdString();
    EXPECT_EQ(r.protocol.filter("1 платежей на сумму 2.50 не выгружено: ").size(), 1) << r.protocol.join('\n').toStdString();
    EXPECT_EQ(expFiles(), (QStringList{"exp/blocked", "exp/water/V05.txt"}));
    EXPECT_EQ(value("select count(*) from payments where kod_srv = 'Q' and rs_exp_id is not null"), "0");
}

TEST_F(ExportTest, ShiftChoiceFirstCollection)
{
    service("W", "Водоканал", 1);
    exec("insert into operator (oper_nom, oper) values ('1', 'Кассир А')");
    exec("insert into operator (oper_nom, oper) values ('2', 'Кассир Б')");
    // Shift 102 has no closing time and is listed up to 23:59:59; each shift gets one payment of
    // 100.5.
    const QVariantList shifts[] = {{"101", "1", "08:00:00", "13:00:00"}, {"102", "2", "09:00:00", QVariant()},
                                   {"103", "1", "14:00:00", "18:00:00"}};
    for (const QVariantList& s : shifts) {
        exec("insert into smena (smena_nom, oper_nom, opn_dat, opn_tim, cls_tim) values (:n, :o, :d, :t, :c)",
             {{"n", s[0]}, {"o", s[1]}, {"d", day()}, {"t", s[2]}, {"c", s[3]}});
        payment("W", "100.5", {{"SMENA_NOM", s[0]}});
    }
    ShiftChoice choice;
    choice.load(*db_, day());
    ASSERT_EQ(choice.lines().size(), 3u);
    EXPECT_EQ(choice.lines()[1].text().toStdString(), " Кассир Б       09:00:00 - 23:59:59 №102            100,50");
    // No list is given until a shift is ticked.
    EXPECT_FALSE(choice.result());
    // tickFirstCollection ticks 101 and 102, and the total is 2 × 100,50 = 201,00.
    choice.tickFirstCollection();
    EXPECT_EQ(choice.result(), (QStringList{"101", "102"}));
    EXPECT_EQ(choice.totalLabel(), "Общая сумма реестров: 201,00");
    choice.tickAll();
    EXPECT_EQ(choice.result()->size(), 3);
}

// The demo formats export the demo providers' payments: a text file in 866, a DBF with its
// meter-readings DBF, a TAB file, and Водоканал's own TAB file for its bills with barcode number 2.
TEST_F(ExportTest, DemoFormats)
{
    // The demo database replaces the fixture's copy for this test only; its services and formats
    // come with it.
    db_ = std::make_unique<Database>();
    db_->attach(TestDatabase::shared(true).freshCopy(QStringLiteral("export_demo.fdb")),
                QString::fromLatin1(TestDatabase::kUser), QString::fromLatin1(TestDatabase::kPassword));
    // Payment 9001 is the commission row of service 101, linked through the next payment's
    // COM_UID, so the 866 header shows 15.00.
    exec("insert into payments (uid, kod_srv, sum_prih, dat, smena_nom) values ('9001', '101', 15, :d, '1')", {{"d", day()}});
    payment("100", "1000", {{"AB_NOM", "0001234"}, {"F", "ИВАНОВ"}, {"COM_UID", "9001"}});
    payment("110", "500", {{"AB_NOM", "00012345"}, {"LS_ID", "2"}, {"CNTR1", "12345"}, {"FIO", "ПЕТРОВ П.П."}});
    payment("110", "200", {{"AB_NOM", "00054321"}, {"BARCD_NUM", "2"}});
    payment("120", "300", {{"PHONE", "2001010"}});
    const ExportResult r = run();
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(r.booked, 4);
    EXPECT_EQ(expFiles(), (QStringList{"exp/tab/T20241005_1.txt", "exp/uprdom/R4A05.txt", "exp/voda/C1005.dbf",
                                       "exp/voda/T20241005_1.txt", "exp/voda/V1005.dbf"}));
    EXPECT_EQ(read("exp/uprdom/R4A05.txt"),
              to_dos_text("#1;1000.00;15.00;05102024;1\r\n0001234;ИВАНОВ;;;;1000.00;0.00;05-10-2024;10-15-30;\r\nИТОГО;1;1000.00\r\n"));
    EXPECT_EQ(value("select count(*) from payments where rs_exp_id is null and kod_srv in ('100', '110', '120')"), "0");
}

// Every payment's commission as its COM_UID names it, wherever the commission row is: on the day under
// the service's own commission service, on another day, under another service, missing; and under a
// commission service that two services share.
TEST_F(ExportTest, CommissionOfEveryPaymentWhereverItsRowIs)
{
    service("W", "Водоканал", 1, "40702810000000000001"); // included: column 2 is the amount less it
    service("V", "Газ", 2);
    service("U", "Свет", 3);
    exec("update service set kod_k = 'KV' where kod_srv = 'U'"); // V and U share KV
    format(1, {{"RS_FMT", "td;"}, {"RS_FN", "w\\R<<dd>>.txt"}, {"RS_PRM", "1,2,3,55,67"}});
    format(2, {{"RS_FMT", "td;"}, {"RS_FN", "v\\R<<dd>>.txt"}, {"RS_PRM", "1,55"}});
    format(3, {{"RS_FMT", "td;"}, {"RS_FN", "u\\R<<dd>>.txt"}, {"RS_PRM", "1,55"}});
    payment("W", "1000", {{"AB_NOM", "1"}}, "15");
    payment("W", "1000", {{"AB_NOM", "2"}});
    const QString earlier = payment("W", "1000", {{"AB_NOM", "3"}}, "20");
    const QString other = payment("W", "1000", {{"AB_NOM", "4"}}, "25");
    const QString missing = payment("W", "1000", {{"AB_NOM", "5"}}, "30");
    const QString noSum = payment("W", "1000", {{"AB_NOM", "6"}}, "35");
    // Payment 3's commission row moves to 04.10.2024; it is still found through COM_UID, so item 2
    // gives 1000 − 20 = 980.00.
    exec("update payments set dat = '2024-10-04' where uid = (select com_uid from payments where uid = :u)", {{"u", earlier}});
    // Payment 4's commission now sits under KV rather than W's own KW. Items 55 and 67 still show
    // 25, but item 2 is not reduced.
    exec("update payments set kod_srv = 'KV' where uid = (select com_uid from payments where uid = :u)", {{"u", other}});
    // Payment 5 names no existing row, so items 55 and 67 are empty and item 3 is 0.00.
    exec("update payments set com_uid = 'nowhere' where uid = :u", {{"u", missing}});
    // Payment 6's commission row exists with no amount, so items 55 and 67 write 0 and 0,00 rather
    // than nothing.
    exec("update payments set sum_prih = null where uid = (select com_uid from payments where uid = :u)", {{"u", noSum}});
    // V and U share KV, yet each payment finds its own commission, 3 and 4.
    payment("V", "300", {{"AB_NOM", "7"}}, "3");
    payment("U", "400", {{"AB_NOM", "8"}}, "4");

    const ExportResult r = run();
    ASSERT_TRUE(r.error.isEmpty()) << r.error.toStdString();
    EXPECT_EQ(read("exp/w/R05.txt"), to_dos_text("1;985.00;15.00;15;15,00\r\n"
                                                 "2;1000.00;0.00;;\r\n"
                                                 "3;980.00;20.00;20;20,00\r\n"
                                                 "4;1000.00;0.00;25;25,00\r\n"
                                                 "5;1000.00;0.00;;\r\n"
                                                 "6;1000.00;0.00;0;0,00\r\n"));
    EXPECT_EQ(read("exp/v/R05.txt"), to_dos_text("7;3\r\n"));
    EXPECT_EQ(read("exp/u/R05.txt"), to_dos_text("8;4\r\n"));
}
