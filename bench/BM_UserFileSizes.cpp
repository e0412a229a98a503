// The time the musician's files take by their size: the salvage scan over damaged settings files
// of N bytes in the forms that once made it search the rest of the file at each tag, beside plain
// damage of the same size.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "plugin/cSettings.h"
#include "support/HostileXml.h"

namespace
{
const bool registered = [] {
    for (const int bytes : { 64 * 1024, 256 * 1024, 1024 * 1024 })
        for (const auto& pair : hostileXml::damagedSettings(bytes))
            for (const auto& [form, text] : { std::make_pair("Slow", pair.slow), std::make_pair("Plain", pair.plain) })
                benchmark::RegisterBenchmark(("BM_SettingsSalvage/" + pair.name + "/" + form + "/" + std::to_string(bytes / 1024) + "K").c_str(),
                                             [text = text](benchmark::State& state) {
                                                 for (auto _ : state)
                                                     benchmark::DoNotOptimize(cSettings::scan(text));
                                             })
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(3);
    return true;
}();
}

BENCHMARK_MAIN();
