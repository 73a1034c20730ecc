// The stand-ins' scenario reader on any bytes; a scenario that reads is walked and moved.
#include "fuzz/fuzz_support.h"
#include "standins/common/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    auto scenario = ParseScenario(FuzzBytes(data, size), &error);
    if (!scenario) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    const auto entries = scenario->ReportsInOrder();
    for (std::size_t i = 1; i < entries.size(); ++i)
        FUZZ_CHECK(entries[i - 1].Quake && entries[i].Report);
    scenario->Duration();
    scenario->ShiftSeconds(3600);
    scenario->ShiftSeconds(-86400);
    return 0;
}
