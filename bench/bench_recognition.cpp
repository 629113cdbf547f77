// Address recognition and the import's clean-up on one core, with the repairs the schema installs and the
// localities of the demo directory (a demo database made in a temporary folder).
//   bench_recognition [benchmark options]
// Target: at least 50,000 addresses per second (items_per_second).
#include "db/database.h"
#include "db/schema_installer.h"
#include "import/address_recognition.h"
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace kvp::db;
using namespace kvp::import;

namespace {

struct World {
    QTemporaryDir dir;
    AddressRules rules;
    LocalityDirectory localities;
    std::unique_ptr<AddressRecognizer> recognizer;
    QStringList texts;

    World()
    {
        const QString path = dir.filePath(QStringLiteral("recognition.fdb"));
        SchemaInstaller::create(path, QStringLiteral("SYSDBA"), QStringLiteral("x"), true);
        Database db;
        db.attach(path, QStringLiteral("SYSDBA"), QStringLiteral("x"));
        rules = AddressRules::load(db.main(), QStringLiteral("1600000100000"));
        localities = LocalityDirectory::load(db.main());
        db.main().commit();
        recognizer = std::make_unique<AddressRecognizer>(QStringLiteral("1600000100000"), rules, localities);
        // texts as providers write them: parts in either order, markers, ordinals, letters, districts
        const char* const forms[] = {
            "Казань г, Баумана ул, д.%1, кв.%2",         "г.Казань, ул.Пушкина, д.%1 кв.%2",
            "Казань, 2-ой Липовый пер, %1",             "ул. 8 Марта %1 А кв %2",
            "Казань г, Ленинa ул, %1, %2",              "Высокая Гора Садовая %1",
            "Высокогорский Высокая Гора Липовый %1-%2", "Александровский р-н, Казань г, Мира ул, д.%1",
        };
        for (int i = 0; i < 4000; ++i)
            texts << QString::fromUtf8(forms[i % 8])
                         .replace(QStringLiteral("%1"), QString::number(1 + i % 120))
                         .replace(QStringLiteral("%2"), QString::number(1 + i % 300));
    }
};

void BM_RecognizeAndCleanUp(benchmark::State& state)
{
    static World w;
    qsizetype i = 0;
    for (auto _ : state) {
        RecognizedAddress a = w.recognizer->recognize(w.texts[i]);
        w.recognizer->cleanUp(a);
        benchmark::DoNotOptimize(a);
        if (++i == w.texts.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecognizeAndCleanUp)->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
