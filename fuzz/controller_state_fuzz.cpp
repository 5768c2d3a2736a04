// The controller's setComponentState on any bytes: a valid record sets the
// five parameters exactly, anything else leaves them as they were.
#include <cstdint>
#include <cstdlib>

#include "contract/parameter_table.h"
#include "editor/voice_controller.h"
#include "fuzz_controller.h"
#include "fuzz_input.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "state_stream.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Fuzz;
using namespace Steinberg;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    VoiceController* controller = sharedController();
    if (size == 0) return 0;
    const std::size_t chunkLimit = chunkLimitFor(data[0]);
    const std::uint8_t* record = data + 1;
    const std::size_t recordSize = size - 1;

    const Vst::ParamID ids[5] = {kNoiseReductionId, kRoomReductionId, kOutputId, kMonitorId,
                                 kBypassId};
    double before[5];
    for (int i = 0; i < 5; ++i) before[i] = controller->getParamNormalized(ids[i]);
    double expected[5];
    const bool valid = expectedRecord(record, recordSize, chunkLimit, expected);

    ChunkedStream stream(record, recordSize, chunkLimit);
    const tresult result = controller->setComponentState(&stream);
    if ((result == kResultOk) != valid) std::abort();
    for (int i = 0; i < 5; ++i) {
        const double now = controller->getParamNormalized(ids[i]);
        // A refused record moves nothing. An accepted one is taken as it stands,
        // except that the SDK's parameter keeps its zero when only the sign of a
        // zero changes.
        if (valid ? !(now == expected[i]) : !sameBits(now, before[i])) std::abort();
    }
    return 0;
}
