/*
 * Drives a VoiceProcessor through a ProcessorHarness across the host lifecycle (initialize, bus
 * arrangements, setupProcessing, setActive and setProcessing) and checks what each step leaves
 * behind. Preparation by setupProcessing fixes the latency, the tail, the input delay length per
 * channel, and the rate and point length that meter replies report. Order matters: setup before
 * initialize finds no bus, processing starts only on a prepared engine, and a rate or channel
 * change goes through stop, deactivate, setup, activate and start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "contract/class_ids.h"
#include "contract/parameter_table.h"
#include "processor_harness.h"

using namespace OrvaneVocliss;
using namespace OrvaneVocliss::Testing;

namespace {
struct Lifecycle : ::testing::Test {
    ProcessorHarness h;
    // p dereferences h.processor, so it must stay declared after h, because members are
    // initialised in declaration order.
    VoiceProcessor& p = *h.processor;
};
} // namespace

// Before initialize there is no bus, so the arrangement query answers kInvalidArgument. Latency
// and tail read zero, and all five parameters sit at their table defaults.
TEST_F(Lifecycle, FreshProcessorHasNoBusesAndReportsNothing) {
    EXPECT_EQ(p.getLatencySamples(), 0u);
    EXPECT_EQ(p.getTailSamples(), 0u);
    SpeakerArrangement arr = 0;
    EXPECT_EQ(p.getBusArrangement(kInput, 0, arr), kInvalidArgument);
    TUID controller;
    ASSERT_EQ(p.getControllerClassId(controller), kResultOk);
    EXPECT_EQ(FUID::fromTUID(controller), kVoiceControllerUID);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(p.parameterValue(k), kParameterDefaults[k]);
}

TEST_F(Lifecycle, InitializeAddsTwoStereoMainBusesOnce) {
    ASSERT_TRUE(h.initialize());
    struct Expected {
        BusDirection dir;
        const char16_t* name;
    } buses[] = {{kInput, u"Microphone"}, {kOutput, u"Voice"}};
    for (const auto& bus : buses) {
        ASSERT_EQ(p.getBusCount(kAudio, bus.dir), 1);
        BusInfo info{};
        ASSERT_EQ(p.getBusInfo(kAudio, bus.dir, 0, info), kResultOk);
        // info.name is read as a null-terminated UTF-16 string and compared by value with the
        // expected name.
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(info.name)), bus.name);
        EXPECT_EQ(info.channelCount, 2);
        EXPECT_EQ(info.busType, kMain);
        // Masks the flags so only the default-active bit is checked, whatever other bits are set.
        EXPECT_EQ(info.flags & BusInfo::kDefaultActive, uint32(BusInfo::kDefaultActive));
        SpeakerArrangement arr = 0;
        ASSERT_EQ(p.getBusArrangement(bus.dir, 0, arr), kResultOk);
        EXPECT_EQ(arr, SpeakerArr::kStereo);
    }
    // A second initialize is refused and adds no bus, so the input count stays at one.
    EXPECT_EQ(p.initialize(h.host.get()), kResultFalse);
    EXPECT_EQ(p.getBusCount(kAudio, kInput), 1);
}

// Refused here are mono in with stereo out, two inputs, 5.1 on both sides and a null input array,
// and the input bus stays stereo after them. Mono on both sides is accepted, and the bound output
// then carries one channel.
TEST_F(Lifecycle, AcceptsOnlyEqualMonoOrStereoPairs) {
    ASSERT_TRUE(h.initialize());
    SpeakerArrangement mono = SpeakerArr::kMono, stereo = SpeakerArr::kStereo,
                       surround = SpeakerArr::k51;
    SpeakerArrangement two[2] = {stereo, stereo};
    EXPECT_EQ(p.setBusArrangements(&mono, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(p.setBusArrangements(two, 2, &stereo, 1), kResultFalse);
    EXPECT_EQ(p.setBusArrangements(&surround, 1, &surround, 1), kResultFalse);
    EXPECT_EQ(p.setBusArrangements(nullptr, 1, &stereo, 1), kResultFalse);
    SpeakerArrangement arr = 0;
    p.getBusArrangement(kInput, 0, arr);
    EXPECT_EQ(arr, SpeakerArr::kStereo);

    EXPECT_EQ(p.setBusArrangements(&mono, 1, &mono, 1), kResultOk);
    ProcessSetup s = ProcessorHarness::setup(48000);
    ASSERT_EQ(p.setupProcessing(s), kResultOk);
    // The buses carry one channel.
    h.bindBuffers(64);
    EXPECT_EQ(h.data.outputs[0].numChannels, 1);
}

// The engine follows the arrangement from the next preparation on. The host
// keeps handing two channels: a mono engine leaves the second one silent.
TEST_F(Lifecycle, NewArrangementReachesTheEngineAtTheNextPreparation) {
    ASSERT_TRUE(h.start(48000, 2));
    h.bindBuffers(4096);
    std::fill(h.in32[0].begin(), h.in32[0].end(), 0.5f);
    std::fill(h.in32[1].begin(), h.in32[1].end(), 0.25f);
    h.addPoint(kMonitorId, 0, 1.0); // original: the input, delayed
    // Each pass runs the full stop, deactivate, setChannels, setup, activate, start order. Sample
    // 4095 lies past the 2720-sample latency, so it holds input sample 1375: 0.5 on channel 0, and
    // 0.25 on channel 1 only in stereo. In mono, silenceFlags value 2 marks the idle second
    // channel.
    for (int channels : {2, 1, 2}) {
        SCOPED_TRACE(channels);
        ASSERT_EQ(p.setProcessing(false), kResultOk);
        ASSERT_EQ(p.setActive(false), kResultOk);
        ASSERT_TRUE(h.setChannels(channels));
        ProcessSetup s = ProcessorHarness::setup(48000);
        ASSERT_EQ(p.setupProcessing(s), kResultOk);
        ASSERT_EQ(p.setActive(true), kResultOk);
        ASSERT_EQ(p.setProcessing(true), kResultOk);
        ASSERT_EQ(h.process(), kResultOk);
        EXPECT_EQ(h.out32[0][4095], 0.5f);
        EXPECT_EQ(h.out32[1][4095], channels == 2 ? 0.25f : 0.0f);
        EXPECT_EQ(h.data.outputs[0].silenceFlags, channels == 2 ? 0u : 2u);
    }
}

// Sizes 2 and -1 are refused alongside the two real sample sizes.
TEST_F(Lifecycle, SampleSizes) {
    EXPECT_EQ(p.canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p.canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(p.canProcessSampleSize(2), kResultFalse);
    EXPECT_EQ(p.canProcessSampleSize(-1), kResultFalse);
}

TEST_F(Lifecycle, SetupAt48kPreparesEverything) {
    ASSERT_TRUE(h.initialize());
    ProcessSetup s = ProcessorHarness::setup(48000);
    ASSERT_EQ(p.setupProcessing(s), kResultOk);
    EXPECT_TRUE(p.isPrepared());
    // At 48 kHz the tail is 256 samples longer than the latency, and both input delays match the
    // latency.
    EXPECT_EQ(p.getLatencySamples(), 2720u);
    EXPECT_EQ(p.getTailSamples(), 2976u);
    EXPECT_EQ(p.reportedSampleRate(), 48000.0);
    EXPECT_EQ(p.reportedLatency(), 2720);
    EXPECT_EQ(p.inputDelayLength(0), 2720u);
    EXPECT_EQ(p.inputDelayLength(1), 2720u);
    MeterReply r = h.requestMeter();
    EXPECT_EQ(r.pointSamples, 240);
    EXPECT_EQ(r.sampleRate, 48000.0);
    EXPECT_EQ(r.latencySamples, 2720);
}

TEST_F(Lifecycle, PointLengthFollowsTheRate) {
    ASSERT_TRUE(h.initialize());
    // Each expected length is the rate divided by 200, rounded at the half: 44100 gives 220.5 and
    // so 221, 96000 gives 480, and 1000 gives 5.
    for (auto [rate, samples] : {std::pair{44100.0, 221}, {96000.0, 480}, {1000.0, 5}}) {
        ProcessSetup s = ProcessorHarness::setup(rate);
        ASSERT_EQ(p.setupProcessing(s), kResultOk) << rate;
        EXPECT_EQ(h.requestMeter().pointSamples, samples) << rate;
        EXPECT_EQ(p.inputDelayLength(0), p.getLatencySamples());
    }
}

// A host that changes its rate stops, deactivates, sets up again and starts:
// the latency is measured anew, the meter reply says so, and the original
// monitor is the input delayed by the new latency, with nothing of the old
// rate's history left in it.
TEST_F(Lifecycle, SecondSetupAtAnotherRatePreparesForIt) {
    // Four 1024-sample blocks pass the 2720-sample latency, so the last output sample already
    // holds 0.75 and the delay is full of old-rate history.
    ASSERT_TRUE(h.start(48000, 2));
    ASSERT_EQ(p.getLatencySamples(), 2720u);
    h.bindBuffers(1024);
    h.addPoint(kMonitorId, 0, 1.0);
    for (auto& ch : h.in32) std::fill(ch.begin(), ch.end(), 0.75f);
    for (int block = 0; block < 4; ++block) ASSERT_EQ(h.process(), kResultOk);
    ASSERT_EQ(h.out32[0][1023], 0.75f);

    // A separately prepared engine supplies the expected 96 kHz latency. It must differ from 2720,
    // or the checks could not tell the two preparations apart.
    VoiceEngine reference;
    ASSERT_TRUE(reference.prepare(96000, 2));
    const int latency = reference.latencySamples();
    ASSERT_NE(latency, 2720);
    ASSERT_EQ(p.setProcessing(false), kResultOk);
    ASSERT_EQ(p.setActive(false), kResultOk);
    ProcessSetup s = ProcessorHarness::setup(96000);
    ASSERT_EQ(p.setupProcessing(s), kResultOk);
    ASSERT_EQ(p.setActive(true), kResultOk);
    ASSERT_EQ(p.setProcessing(true), kResultOk);
    EXPECT_EQ(p.getLatencySamples(), static_cast<uint32>(latency));
    EXPECT_EQ(p.inputDelayLength(0), static_cast<std::size_t>(latency));
    EXPECT_EQ(p.inputDelayLength(1), static_cast<std::size_t>(latency));
    const MeterReply r = h.requestMeter();
    EXPECT_EQ(r.sampleRate, 96000.0);
    EXPECT_EQ(r.latencySamples, latency);
    EXPECT_EQ(r.pointSamples, 480);

    // Streams latency + 2048 samples of a sine in 1024-sample blocks. Whole blocks are appended,
    // padding included, but only indices below total are checked.
    const int total = latency + 2048;
    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < total; ++i) in[c].push_back(0.3f * std::sin(0.02f * i + c));
    }
    for (int at = 0; at < total; at += 1024) {
        for (int c = 0; c < 2; ++c) {
            // Past total, the last block is padded with zeros.
            for (int j = 0; j < 1024; ++j) h.in32[c][j] = at + j < total ? in[c][at + j] : 0.0f;
        }
        ASSERT_EQ(h.process(), kResultOk);
        for (int c = 0; c < 2; ++c)
            out[c].insert(out[c].end(), h.out32[c].begin(), h.out32[c].end());
    }
    for (int c = 0; c < 2; ++c) {
        // Exact zeros over the first latency samples show that none of the 0.75 history survived.
        // After that, each sample equals the input exactly latency samples earlier.
        for (int i = 0; i < latency; ++i) ASSERT_EQ(out[c][i], 0.0f) << c << " " << i;
        for (int i = latency; i < total; ++i)
            ASSERT_EQ(out[c][i], in[c][i - latency]) << c << " " << i;
    }
}

TEST_F(Lifecycle, RejectedSetupsAndFailedPreparation) {
    ASSERT_TRUE(h.initialize());
    ProcessSetup good = ProcessorHarness::setup(48000);
    ASSERT_EQ(p.setupProcessing(good), kResultOk);

    ProcessSetup nanRate = ProcessorHarness::setup(std::numeric_limits<double>::quiet_NaN());
    ProcessSetup size2 = ProcessorHarness::setup(48000, 2);
    ProcessSetup negativeBlock = ProcessorHarness::setup(48000, kSample32, -1);
    // A NaN rate, sample size 2 and a negative block length are each refused and leave the earlier
    // preparation standing.
    for (ProcessSetup* s : {&nanRate, &size2, &negativeBlock}) {
        EXPECT_EQ(p.setupProcessing(*s), kResultFalse);
        EXPECT_TRUE(p.isPrepared()) << "a rejected setup must not touch the preparation";
    }
    // The stored setup kept its rate: activation prepares at 48 kHz again.
    ASSERT_EQ(p.setActive(true), kResultOk);
    EXPECT_EQ(h.requestMeter().sampleRate, 48000.0);
    ASSERT_EQ(p.setActive(false), kResultOk);

    // 500 Hz is stored, then refused by the engine.
    ProcessSetup low = ProcessorHarness::setup(500);
    // The engine refuses 500 Hz. The preparation is dropped, the delay is emptied, the meter
    // reports rate and latency zero with a 240-sample point, and neither activation nor start
    // succeeds.
    EXPECT_EQ(p.setupProcessing(low), kResultFalse);
    EXPECT_FALSE(p.isPrepared());
    EXPECT_EQ(p.inputDelayLength(0), 0u);
    MeterReply r = h.requestMeter();
    EXPECT_EQ(r.sampleRate, 0.0);
    EXPECT_EQ(r.latencySamples, 0);
    EXPECT_EQ(r.pointSamples, 240);
    EXPECT_EQ(p.getLatencySamples(), 0u);
    EXPECT_EQ(p.setActive(true), kResultFalse);
    EXPECT_EQ(p.setProcessing(true), kResultFalse);
}

// Without initialize there is no bus to prepare for, so setup fails.
TEST_F(Lifecycle, SetupBeforeInitializeFindsNoBus) {
    ProcessSetup s = ProcessorHarness::setup(48000);
    EXPECT_EQ(p.setupProcessing(s), kResultFalse);
    EXPECT_FALSE(p.isPrepared());
}

// Starting needs a prepared engine. It fails right after initialize, succeeds once setActive(true)
// has prepared, repeats harmlessly, and works again after deactivation because the preparation is
// kept.
TEST_F(Lifecycle, ProcessingStartsOnlyWhenPrepared) {
    ASSERT_TRUE(h.initialize());
    EXPECT_EQ(p.setProcessing(true), kResultFalse);
    // Stopping without a start still answers Ok.
    EXPECT_EQ(p.setProcessing(false), kResultOk);
    ASSERT_EQ(p.setActive(true), kResultOk);
    EXPECT_EQ(p.setProcessing(true), kResultOk);
    EXPECT_EQ(p.setProcessing(true), kResultOk);
    EXPECT_EQ(p.setProcessing(false), kResultOk);
    // The engine stays prepared across deactivation.
    EXPECT_EQ(p.setActive(false), kResultOk);
    EXPECT_TRUE(p.isPrepared());
    EXPECT_EQ(p.setProcessing(true), kResultOk);
}

TEST_F(Lifecycle, StartStopAndDeactivationResetHistoryAndPeaks) {
    ASSERT_TRUE(h.start(48000, 2));
    h.bindBuffers(480);
    for (auto& ch : h.in32) std::fill(ch.begin(), ch.end(), 0.25f);
    // Each 480-sample block at 48 kHz publishes two 240-sample points.
    ASSERT_EQ(h.process(), kResultOk);

    // A second start while processing only confirms the flag.
    EXPECT_EQ(p.setProcessing(true), kResultOk);
    MeterReply r = h.requestMeter();
    EXPECT_FLOAT_EQ(r.inputPeak, 0.25);
    EXPECT_EQ(r.pointCount, 2);

    auto refill = [&] { ASSERT_EQ(h.process(), kResultOk); };
    refill();
    // Stopping clears the refilled block's peaks and every point, but sequences keep counting, so
    // the end stays at 4.
    EXPECT_EQ(p.setProcessing(false), kResultOk);
    r = h.requestMeter();
    EXPECT_EQ(r.inputPeak, 0.0);
    EXPECT_EQ(r.pointCount, 0);
    EXPECT_EQ(r.endSequence, 4);

    refill();
    // Deactivation after another block clears both peaks and the points the same way.
    EXPECT_EQ(p.setActive(false), kResultOk);
    r = h.requestMeter();
    EXPECT_EQ(r.inputPeak, 0.0);
    EXPECT_EQ(r.outputPeak, 0.0);
    EXPECT_EQ(r.pointCount, 0);
}
