/*
 * Checks address recognition by building AddressRules for a territory code from the shared test
 * database and running an AddressRecognizer over free text, optionally followed by cleanUp. The
 * seven parts of the resulting RecognizedAddress are then compared with expected strings. The
 * database connection and the LocalityDirectory are opened once per suite and shared by every
 * test, so no test may change them. The last test passes the recognised and cleaned parts to
 * StreetCodeLookup and checks the street code the import would store.
 */
#include "db/database.h"
#include "import/address_recognition.h"
#include "import/street_code_lookup.h"
#include "test_database.h"
#include <gtest/gtest.h>
#include <ostream>

using namespace kvp::db;
using namespace kvp::import;

// Defined inside Qt's namespace (empty unless Qt was built with one) so gtest finds it by
// argument-dependent lookup next to QString and prints failing values as quoted UTF-8 text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Territory codes passed as defokato; each selects the rules AddressRules::load reads for that
// territory, so the same text can be repaired under one and left alone under another.
const QString kKazan = QStringLiteral("1600000100000");
const QString kPenza = QStringLiteral("5800000100000");
const QString kStavropol = QStringLiteral("2600200000100");
const QString kKansk = QStringLiteral("2400001600000");
const QString kBalashikha = QStringLiteral("5000003600");

// Recognition and clean-up with the repairs the schema installs and the demo directory's localities.
class RecognitionTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test: attaches to the shared database and loads the
    // locality directory from its main connection, so every test sees the same localities.
    static void SetUpTestSuite()
    {
        db_ = TestDatabase::shared(true).attach();
        localities_ = new LocalityDirectory(LocalityDirectory::load(db_->main()));
    }
    // Frees the directory before the database is reset, the reverse of set-up; the directory was
    // loaded from that database's connection.
    static void TearDownTestSuite()
    {
        delete localities_;
        db_.reset();
    }

    // Loads the rules afresh on each call, so cases of different territories in one loop each get
    // their own repairs; cleanUp edits the recognised address in place before it is returned.
    RecognizedAddress recognize(const QString& defokato, const QString& text, bool cleanUp = false)
    {
        const AddressRules rules = AddressRules::load(db_->main(), defokato);
        AddressRecognizer r(defokato, rules, *localities_);
        RecognizedAddress a = r.recognize(text);
        if (cleanUp)
            r.cleanUp(a);
        return a;
    }

    // Static so the single attach in SetUpTestSuite serves every test; both members are defined at
    // namespace scope below.
    static std::unique_ptr<Database> db_;
    static LocalityDirectory* localities_;
};
std::unique_ptr<Database> RecognitionTest::db_;
LocalityDirectory* RecognitionTest::localities_ = nullptr;

// Holds the territory code by reference, so only the file-level constants, which outlive every
// case table, may be used here.
struct Case {
    const QString& defokato;
    const char* text;
    // locality, locality type, street type, street, alternative street, house, flat
    const char* expected[7];
};

// Compares the parts in the order of Case::expected and reports the input text and part index on a
// mismatch, e.g. part 3 for the street and part 4 for the alternative street.
void expect(const RecognizedAddress& a, const Case& c)
{
    const QString got[7] = {a.locality, a.localityType, a.streetType, a.street, a.altStreet, a.house, a.flat};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(got[i], QString::fromUtf8(c.expected[i])) << c.text << " part " << i;
}

TEST_F(RecognitionTest, SplitsTextsIntoTheirParts)
{
    const Case cases[] = {
        // the three examples of the recognition rules
        {kPenza, "Пенза г, Мира ул, д.5, кв.12", {"Пенза", "г", "ул", "Мира", "", "5", "12"}},
        {kPenza, "ул. Садовая 5 А кв 3", {"", "", "ул", "Садовая", "", "5А", "3"}},
        {kPenza, "Пенза, 2-ой Липовый пер, 4", {"Пенза", "", "пер", "Липовый 2-й", "2-й Липовый", "4", ""}},
        // only what follows the district
        {kKazan, "Александровский р-н, Казань г, Баумана ул, д.5", {"Казань", "г", "ул", "Баумана", "", "5", ""}},
        {kKazan, "Казань г, ул. 8 Марта, д.3", {"Казань", "г", "ул", "Марта 8", "8 Марта", "3", ""}},
        // a comma between two numbers of one house stays a separator; alone it is a fraction
        {kKazan, "ул.Мира,д.21,25", {"", "", "ул", "Мира", "", "21", "25"}},
        {kKazan, "Казань г, Мира ул, д.1,2", {"Казань", "г", "ул", "Мира", "", "1/2", ""}},
        // house letters are upper case however they were written
        {kKazan, "Казань г, Мира ул, 5а", {"Казань", "г", "ул", "Мира", "", "5А", ""}},
        {kKazan, "Казань г, Мира ул, 5 а", {"Казань", "г", "ул", "Мира", "", "5А", ""}},
        // a Latin "a" typed inside a Cyrillic word
        {kKazan, "Казань г, Ленинa ул, 3", {"Казань", "г", "ул", "Ленина", "", "3", ""}},
        // the locality from the directory: two words, and a district with its village
        {kKazan, "Высокая Гора Липовый 3", {"Высокая Гора", "с", "ул", "Липовый", "", "3", ""}},
        {kKazan, "Высокогорский Высокая Гора Садовая 7", {"Высокая Гора", "с", "ул", "Садовая", "", "7", ""}},
        // repairs of the first and the second set, by locality
        {kStavropol, "Ставрополь г, Маркса ул, 1", {"Ставрополь", "г", "ул", "К.Маркса", "", "1", ""}},
        {kPenza, "Пенза, Пл Победы ул, 3", {"Пенза", "", "пл", "Победы", "", "3", ""}},
        {kStavropol, "Ставрополь г, 40 Лет Октября ул, 2", {"Ставрополь", "г", "ул", "40 лет Октября", "40 Лет Октября", "2", ""}},
        {kKansk, "Канск г, Луговой М-н ул, 5", {"Канск", "г", "мкр", "Луговой", "", "5", ""}},
        {kPenza, "Пенза г, Ангарская 11 ул, д.5, кв.7", {"Пенза", "г", "ул", "Ангарская", "11 Ангарская", "11", "5 7"}},
        {kPenza, "Н Ломов, Мира ул, 3", {"Нижний Ломов", "г", "ул", "Мира", "", "3", ""}},
        // the same texts elsewhere are left alone
        {kKazan, "Казань г, Маркса ул, 1", {"Казань", "г", "ул", "Маркса", "", "1", ""}},
    };
    // Each case builds its own recognizer through recognize, so a repair of one territory cannot
    // carry over into the next case.
    for (const Case& c : cases)
        expect(recognize(c.defokato, QString::fromUtf8(c.text)), c);
    // The directory match also fills localityCode: with the district named before the village, the
    // code must be the one checked here.
    EXPECT_EQ(recognize(kKazan, QStringLiteral("Высокогорский Высокая Гора Садовая 7")).localityCode,
              QStringLiteral("1601400000100"));
}

TEST_F(RecognitionTest, ReportsAStreetTypeWithoutAStreet)
{
    // A street type with no name before it sets streetMissing; once a name is present the flag
    // stays false.
    EXPECT_TRUE(recognize(kKazan, QStringLiteral("Казань г, ул, 3")).streetMissing);
    EXPECT_FALSE(recognize(kKazan, QStringLiteral("Казань г, Мира ул, 3")).streetMissing);
}

TEST_F(RecognitionTest, CleanUpOfTheImport)
{
    // With cleanUp a trailing number becomes an ordinal suffix ("2" becomes "2-я"), a flat of "0"
    // is dropped, a slash pair keeps its first name, and a territory's repairs may change the
    // street type and name.
    const Case cases[] = {
        {kKazan, "Казань, Липовый 2 пер, 4", {"Казань", "", "пер", "Липовый 2-й", "2 Липовый", "4", ""}},
        {kKazan, "Казань г, Садовая 2 ул, 4, 0", {"Казань", "г", "ул", "Садовая 2-я", "2 Садовая", "4", ""}},
        {kKazan, "Казань г, Мира/Ленина ул, 4", {"Казань", "г", "ул", "Мира", "", "4", ""}},
        {kPenza, "Пенза г, Кубанский 1-й ул, 4", {"Пенза", "г", "проезд", "Кубанский 1-й", "1-й Кубанский", "4", ""}},
        {kPenza, "Пенза г, Веселовский Лесопитомник ул, 4", {"Пенза", "г", "тер", "Веселовское Лесничество", "", "4", ""}},
        {kStavropol, "Ставрополь г, Парковая ул, 4", {"Ставрополь", "г", "пер", "Парковый", "", "4", ""}},
    };
    for (const Case& c : cases)
        expect(recognize(c.defokato, QString::fromUtf8(c.text), true), c);

    // street names as a file gives them in parts (locality, type, street, house, flat)
    const Case parts[] = {
        {kBalashikha, "1-й Липовый", {"Балашиха", "г", "пер", "Липовый 1-й", "", "4", ""}},
        {kBalashikha, "Шоссе Ильича", {"Балашиха", "г", "ш", "Ильича", "", "4", ""}},
        {kBalashikha, "Мкр. Северный", {"Северный", "г", "", "", "", "4", ""}},
        {kBalashikha, "Садовая (реутов)", {"Реутов", "г", "ул", "Садовая", "", "4", ""}},
        {kBalashikha, "2 Липовый", {"Балашиха", "г", "пер", "2-й Липовый", "", "4", ""}},
        {kBalashikha, "Вокзальная-ая", {"Балашиха", "г", "ул", "Вокзальная-я", "", "4", ""}},
        {kKazan, "п/л Салют", {"Балашиха", "г", "ул", "п/л Салют", "", "4", ""}},
        {kKazan, "Ул.мира", {"Балашиха", "г", "ул", "Мира", "", "4", ""}},
    };
    // The address is built by hand as a file in parts would give it, so only cleanUp runs:
    // locality Балашиха, house 4, flat 0, and street type ул except for "2 Липовый", which arrives
    // typed as пер.
    for (const Case& c : parts) {
        const AddressRules rules = AddressRules::load(db_->main(), c.defokato);
        AddressRecognizer r(c.defokato, rules, *localities_);
        RecognizedAddress a;
        a.locality = QStringLiteral("Балашиха");
        a.localityType = QStringLiteral("г");
        a.streetType = c.text == QStringLiteral("2 Липовый") ? QStringLiteral("пер") : QStringLiteral("ул");
        a.street = QString::fromUtf8(c.text);
        a.house = QStringLiteral("4");
        a.flat = QStringLiteral("0");
        r.cleanUp(a);
        // Every expected flat is empty, so cleanUp must drop the "0" flat in each case.
        expect(a, c);
    }
}

// The demo's addresses, recognised and coded as the import codes them.
TEST_F(RecognitionTest, DemoAddressesFindTheirStreetCodes)
{
    // The lookup is built for the Kazan territory; each address is recognised and cleaned up
    // exactly as the import does, then looked up.
    StreetCodeLookup streets(db_->main(), kKazan);
    const std::pair<const char*, const char*> cases[] = {
        {"Казань г, Баумана ул, д.5, кв.12", "16000001000000100"},
        {"Казань г, Пушкина ул, д.7", "16000001000000300"},
        {"Казань, Липовый пер, 4", "16000001000000400"},
        {"Казань г, ул. 8 Марта, д.3", "16000001000000500"},
    };
    for (const auto& [text, code] : cases) {
        RecognizedAddress a = recognize(kKazan, QString::fromUtf8(text), true);
        // The alternative spelling is passed along with the normalised street name, e.g. "8 Марта"
        // beside "Марта 8".
        EXPECT_EQ(streets.find({a.locality, a.localityType, a.localityCode, a.streetType, a.street, a.altStreet}),
                  QString::fromLatin1(code))
            << text;
    }
}

} // namespace
