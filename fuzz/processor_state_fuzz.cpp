// The processor's setState on any bytes: a valid record is applied exactly,
// anything else leaves every parameter as it was.
#include <cstdint>
#include <cstdlib>

#include "fuzz_input.h"
#include "plugin/voice_processor.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "state_stream.h"
#include "tests/common/shared_host_application.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Fuzz;
using namespace Steinberg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One processor for the whole run: values accepted earlier are the state
    // that a later rejected record must leave alone.
    static auto* host = OrvaneVocliss::Testing::sharedHostApplication();
    static VoiceProcessor* processor = [] {
        auto* p = new VoiceProcessor();
        p->initialize(host);
        return p;
    }();
    if (size == 0) return 0;
    const std::size_t chunkLimit = chunkLimitFor(data[0]);
    const std::uint8_t* record = data + 1;
    const std::size_t recordSize = size - 1;

    double before[5];
    for (int i = 0; i < 5; ++i) before[i] = processor->parameterValue(i);
    double expected[5];
    const bool valid = expectedRecord(record, recordSize, chunkLimit, expected);

    ChunkedStream stream(record, recordSize, chunkLimit);
    const tresult result = processor->setState(&stream);
    if ((result == kResultOk) != valid)
        std::abort(); // accepted what is invalid, or refused what is valid
    for (int i = 0; i < 5; ++i) {
        if (!sameBits(processor->parameterValue(i), valid ? expected[i] : before[i])) std::abort();
    }
    return 0;
}
