// The processor driven by a fuzzed host: bus layouts, setups at any rate,
// activation and processing switched in any order, blocks of 0 to 8192
// samples at 32 or 64 bits with parameter points at any offset and value and
// input samples that may be NaN, infinite or huge, state records and meter
// requests in between. Whatever a block renders must be finite and bounded.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "contract/meter_message.h"
#include "contract/voice_state.h"
#include "fuzz_input.h"
#include "plugin/voice_processor.h"
#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/utility/memoryibstream.h"
#include "tests/common/shared_host_application.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Fuzz;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Largest block length and maxSamplesPerBlock that the bounded choices produce.
constexpr std::int32_t kMaxBlock = 8192;
// Inputs are limited to +-32, the output gain adds at most 12 dB (x3.98) and
// the removed-sound monitor is input minus processed voice.
constexpr double kOutputLimit = 32.0 * 3.99 * 2.0;

// Aborting makes the fuzzer record the input as a crash.
void check(bool holds) {
    if (!holds) std::abort();
}

// The controller's end of the connection: takes the replies and drops them.
class Peer : public U::Implements<U::Directly<IConnectionPoint>> {
public:
    tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
    // Any non-null message is accepted and discarded.
    tresult PLUGIN_API notify(IMessage* message) override {
        return message ? kResultOk : kInvalidArgument;
    }
};

// Bytes 0..199 pick one of the 12 listed rates by index modulo 12; bytes 200..255 defer to
// edgyDouble, which adds NaN, infinities and raw bits.
double pickRate(FuzzInput& in) {
    static const double kRates[] = {44100.0, 48000.0,   96000.0, 8000.0, 22050.0, 192000.0,
                                    1000.0,  1536000.0, 999.0,   500.0,  0.0,     -48000.0};
    const std::uint8_t choice = in.byte();
    if (choice < 200) return kRates[choice % (sizeof kRates / sizeof kRates[0])];
    return in.edgyDouble();
}

void setLayout(VoiceProcessor& processor, FuzzInput& in) {
    SpeakerArrangement ins[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement outs[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    int32 numIns = 1;
    int32 numOuts = 1;
    // Six layouts: mono, stereo, mono in with stereo out, 5.1, two stereo input buses, and a
    // stereo input with no output bus. The call's result is ignored, so refused layouts are part
    // of the script too.
    switch (in.below(6)) {
    case 0:
        ins[0] = outs[0] = SpeakerArr::kMono;
        break;
    case 1:
        break;
    case 2:
        ins[0] = SpeakerArr::kMono;
        break;
    case 3:
        ins[0] = outs[0] = SpeakerArr::k51;
        break;
    case 4:
        numIns = 2;
        break;
    default:
        numOuts = 0;
        break;
    }
    processor.setBusArrangements(ins, numIns, outs, numOuts);
}

// Returns the sample size it asked for; the blocks that follow mostly use it.
int32 setup(VoiceProcessor& processor, FuzzInput& in) {
    ProcessSetup s{};
    // Both fields take 0..2, so in one setup in three the sample size is neither of the SDK's two
    // values.
    s.processMode = static_cast<int32>(in.below(3));
    s.symbolicSampleSize = static_cast<int32>(in.below(3));
    // Half the time a bounded 0..8192, otherwise any 32-bit value, including negatives.
    s.maxSamplesPerBlock =
        in.flag() ? static_cast<int32>(in.below(kMaxBlock + 1)) : in.raw<int32>();
    s.sampleRate = pickRate(in);
    processor.setupProcessing(s);
    // Returns the requested size even when setupProcessing refuses the setup.
    return s.symbolicSampleSize;
}

void sendState(VoiceProcessor& processor, FuzzInput& in) {
    VoiceState state;
    // Every value of the record comes from edgyDouble; rewinding before setState lets it read the
    // record from the start.
    for (double& v : state.values) v = in.edgyDouble();
    ResizableMemoryIBStream stream;
    writeVoiceState(&stream, state);
    stream.rewind();
    processor.setState(&stream);
}

void requestMeter(VoiceProcessor& processor) {
    // The request carries only its id, no attributes.
    auto message = owned(new HostMessage());
    message->setMessageID(kMeterRequestMessageId);
    processor.notify(message);
}

// The vectors own the samples, and the pointer arrays are what AudioBusBuffers point into; all of
// them must outlive the process call.
struct Buffers {
    std::vector<std::vector<float>> in32, out32;
    std::vector<std::vector<double>> in64, out64;
    std::vector<float*> in32Ptr, out32Ptr;
    std::vector<double*> in64Ptr, out64Ptr;
};

// Fills one input channel in one of the ways a host or a broken source might.
template <typename Sample>
void fill(std::vector<Sample>& channel, FuzzInput& in) {
    // Nine fill modes are chosen by one byte; the seed comes from two bytes plus 1 and so lies in
    // 1..65536.
    const std::uint8_t mode = in.byte() % 9;
    const Sample special[] = {
        std::numeric_limits<Sample>::quiet_NaN(),  std::numeric_limits<Sample>::infinity(),
        -std::numeric_limits<Sample>::infinity(),  static_cast<Sample>(1e30),
        std::numeric_limits<Sample>::denorm_min(), static_cast<Sample>(-40.0)};
    std::uint32_t seed = in.raw<std::uint16_t>() + 1u;
    for (std::size_t i = 0; i < channel.size(); ++i) {
        // A 32-bit linear congruential step; its top 24 bits divided by 2^23, minus 1, give noise
        // in [-1, 1).
        seed = seed * 1664525u + 1013904223u;
        const Sample noise = static_cast<Sample>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
        switch (mode) {
        case 0:
            channel[i] = 0;
            break;
        case 1:
            channel[i] = static_cast<Sample>(0.5 * std::sin(0.05 * static_cast<double>(i)));
            break;
        case 2:
            channel[i] = noise;
            break;
        case 3:
            channel[i] = static_cast<Sample>(noise * 1e6);
            break;
        case 4:
            // The top four bits are zero for about one sample in 16, which then takes one of the
            // six special values.
            channel[i] = (seed >> 28) == 0 ? special[(seed >> 8) % 6] : noise;
            break;
        case 5:
            channel[i] = special[(seed >> 8) % 6];
            break;
        case 6:
            channel[i] = std::numeric_limits<Sample>::quiet_NaN();
            break;
        case 7:
            // Alternates 64 samples at +1 with 64 at -1.
            channel[i] = (i / 64) % 2 ? Sample(1) : Sample(-1);
            break; // full-scale square
        default:
            // Mode 8 spends sizeof(Sample) fuzzer bytes on every sample, so long blocks can drain
            // the input.
            channel[i] = in.raw<Sample>();
            break;
        }
    }
}

void processBlock(VoiceProcessor& processor, FuzzInput& in, int32 setupSampleSize) {
    const std::uint8_t sizeChoice = in.byte();
    int32 numSamples;
    // Bytes 0..7 give counts 0 to -7, bytes 8..127 give 0..8192, and bytes 128..255 give 0..1024.
    if (sizeChoice < 8)
        numSamples = -static_cast<int32>(sizeChoice); // 0 and negative counts
    else if (sizeChoice < 128)
        numSamples = static_cast<int32>(in.below(kMaxBlock + 1));
    else
        numSamples = static_cast<int32>(in.below(1025));
    // One block in eight uses a sample size of 0..2 regardless of the setup.
    const int32 sampleSize = in.below(8) == 0 ? static_cast<int32>(in.below(3)) : setupSampleSize;
    const int32 inChannels = static_cast<int32>(in.below(3));
    // Mostly one or two output channels; one block in eight has 0..3.
    const int32 outChannels =
        in.below(8) == 0 ? static_cast<int32>(in.below(4)) : 1 + static_cast<int32>(in.below(2));
    const std::size_t frames = numSamples > 0 ? static_cast<std::size_t>(numSamples) : 0;

    Buffers b;
    // Both widths are allocated for every channel, but only the chosen one is filled and attached;
    // 32-bit serves any sample size other than kSample64.
    b.in32.assign(inChannels, std::vector<float>(frames));
    b.in64.assign(inChannels, std::vector<double>(frames));
    b.out32.assign(outChannels, std::vector<float>(frames, 0.0f));
    b.out64.assign(outChannels, std::vector<double>(frames, 0.0));
    for (int32 c = 0; c < inChannels; ++c) {
        if (sampleSize == kSample64)
            fill(b.in64[c], in);
        else
            fill(b.in32[c], in);
    }
    const bool nullChannel = in.below(16) == 0;
    for (auto& v : b.in32) b.in32Ptr.push_back(v.data());
    for (auto& v : b.in64) b.in64Ptr.push_back(v.data());
    for (auto& v : b.out32) b.out32Ptr.push_back(v.data());
    for (auto& v : b.out64) b.out64Ptr.push_back(v.data());
    // One block in 16 nulls the last input channel's pointer in both widths.
    if (nullChannel && inChannels > 0) {
        b.in32Ptr.back() = nullptr; // a host may hand over a missing channel
        b.in64Ptr.back() = nullptr;
    }

    AudioBusBuffers inBus{};
    inBus.numChannels = inChannels;
    // One block in four sets the silence flags from a random byte, whatever the content.
    inBus.silenceFlags = in.below(4) == 0 ? in.byte() : 0;
    AudioBusBuffers outBus{};
    outBus.numChannels = outChannels;
    if (sampleSize == kSample64) {
        inBus.channelBuffers64 = b.in64Ptr.data();
        outBus.channelBuffers64 = b.out64Ptr.data();
    } else {
        inBus.channelBuffers32 = b.in32Ptr.data();
        outBus.channelBuffers32 = b.out32Ptr.data();
    }

    ParameterChanges changes(8);
    const std::uint32_t pointCount = in.below(10);
    for (std::uint32_t p = 0; p < pointCount; ++p) {
        // Seven ids, one picked per point.
        static const ParamID kIds[] = {100, 101, 102, 103, 104, 7, 99999};
        const ParamID id = kIds[in.below(7)];
        int32 offset;
        // The offset falls at the first sample, the last, one past the end, anywhere within
        // 0..frames, or at any 32-bit value.
        switch (in.below(5)) {
        case 0:
            offset = 0;
            break;
        case 1:
            offset = numSamples - 1;
            break;
        case 2:
            offset = numSamples;
            break;
        case 3:
            offset = static_cast<int32>(in.below(static_cast<std::uint32_t>(frames) + 1));
            break;
        default:
            offset = in.raw<int32>();
            break;
        }
        int32 index = 0;
        // A point is added only when the changes object supplies a queue; its value comes from
        // edgyDouble and may be NaN or outside 0..1.
        if (IParamValueQueue* queue = changes.addParameterData(id, index))
            queue->addPoint(offset, in.edgyDouble(), index);
    }

    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = sampleSize;
    data.numSamples = numSamples;
    // One block in eight has no input bus, one in 16 has no output bus, and one in eight has no
    // parameter changes.
    data.numInputs = in.below(8) == 0 ? 0 : 1;
    data.inputs = data.numInputs ? &inBus : nullptr;
    data.numOutputs = in.below(16) == 0 ? 0 : 1;
    data.outputs = data.numOutputs ? &outBus : nullptr;
    data.inputParameterChanges = in.below(8) == 0 ? nullptr : &changes;

    const tresult result = processor.process(data);
    // Output is checked only for an accepted block with samples and an output bus; every sample of
    // every output channel must be finite and within kOutputLimit, which is 32 * 3.99 * 2 =
    // 255.36.
    if (result != kResultOk || numSamples <= 0 || !data.numOutputs) return;
    for (int32 c = 0; c < outChannels; ++c) {
        for (std::size_t i = 0; i < frames; ++i) {
            // Reads the width that was attached, since the other one stays zero.
            const double v = sampleSize == kSample64 ? b.out64[c][i] : b.out32[c][i];
            check(std::isfinite(v) && std::fabs(v) <= kOutputLimit);
        }
    }
}

} // namespace

// One processor per input: the first byte's low bit decides whether it is initialised, and it is
// connected to the peer either way.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto* host = OrvaneVocliss::Testing::sharedHostApplication();
    FuzzInput in(data, size);
    auto processor = owned(new VoiceProcessor());
    auto peer = owned(new Peer());
    if (in.flag()) processor->initialize(host);
    processor->connect(peer);

    // Blocks use 32-bit samples until a setup asks for another size.
    int32 sampleSize = kSample32;
    // At most 48 steps while bytes remain; choices 6..9 of ten all process a block, so blocks make
    // up four steps in ten on average.
    for (int step = 0; step < 48 && !in.empty(); ++step) {
        switch (in.below(10)) {
        case 0:
            setLayout(*processor, in);
            break;
        case 1:
            sampleSize = setup(*processor, in);
            break;
        case 2:
            processor->setActive(in.flag());
            break;
        case 3:
            processor->setProcessing(in.flag());
            break;
        case 4:
            sendState(*processor, in);
            break;
        case 5:
            requestMeter(*processor);
            break;
        default:
            processBlock(*processor, in, sampleSize);
            break;
        }
    }
    // Teardown runs in the same order whatever state the script left, including for a processor
    // that was never initialised.
    processor->setProcessing(false);
    processor->setActive(false);
    processor->disconnect(peer);
    processor->terminate();
    return 0;
}
