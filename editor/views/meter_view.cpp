/*
 * Shows peak meters that are driven from the idle timer. On each 50 ms grid slot, onIdle sends a
 * meter request and reads the controller's snapshot. It then decays and raises the smoothed
 * levels, sets the clip-hold deadlines and checks how old the data is. draw paints two segmented
 * bars, their scales and readouts, and a latency and sample-rate line, using only the fields
 * onIdle left. Time comes from the injected clock, so onIdle and draw see the same time base.
 */
#include "editor/views/meter_view.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "editor/views/theme.h"
#include "editor/voice_controller.h"
#include "vstgui/lib/cdrawcontext.h"

namespace OrvaneVocliss::Ui {

using namespace VSTGUI;

namespace {

constexpr std::int64_t kMillisecond = 1000000; // in clock units (ns)

constexpr std::int64_t kMeterRequestInterval = 50 * kMillisecond;
// A tick at most this long after the last slot keeps the 50 ms grid; later ones restart it.
constexpr std::int64_t kMeterCatchUpWindow = 150 * kMillisecond;
constexpr double kMeterDecayTime = 0.22; // s
// A stalled idle timer must not empty the meters in one step.
constexpr double kMeterMaxDecayStep = 0.5; // s
constexpr double kClipThreshold = 1.0;     // 0 dBFS
constexpr std::int64_t kClipHoldTime = 2000 * kMillisecond;
constexpr std::int64_t kMeterDataTimeout = 500 * kMillisecond;
constexpr int kMeterSegments = 48; // -60..0 dBFS, 1.25 dB each
constexpr double kMeterRangeDb = 60.0;
// Levels at or below this are treated as silence, which keeps log10 away from zero.
constexpr double kSilenceLevel = 1e-6; // at or below: shown as -120 dB
constexpr double kSilenceDb = -120.0;

constexpr CColor kDivider{0x45, 0x4B, 0x40, 0xFF};
constexpr CColor kUnlitSegment{0x31, 0x39, 0x31, 0xFF};

double seconds(std::int64_t nanoseconds) { return static_cast<double>(nanoseconds) * 1e-9; }

} // namespace

std::int64_t MeterView::steadyNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

MeterView::MeterView(const CRect& size, VoiceController* controller, Clock clock)
    : CView(size), controller(controller), font(Theme::makeViewFont()), clock(clock),
      lastTick(clock()) {
    // The meter takes no mouse input, and idle must be enabled for onIdle to run.
    setMouseEnabled(false);
    setWantsIdle(true);
}

MeterView::~MeterView() = default;

void MeterView::onIdle() {
    const std::int64_t now = clock();
    // Example with requestTime at 1000 ms: a tick at 1030 returns here; a tick at 1060 is within
    // the 150 ms window, so the slot moves to 1050; a tick at 1300 is outside it, so the grid
    // restarts at 1300.
    if (now - requestTime < kMeterRequestInterval) return;
    if (requestTime != 0 && now - requestTime <= kMeterCatchUpWindow)
        requestTime += kMeterRequestInterval;
    else
        requestTime = now; // the first request, or the grid fell too far behind

    controller->requestMeter();
    // A directly connected processor has answered inside the request already.
    const MeterSnapshot snapshot = controller->meterSnapshot();

    // dt is measured between request ticks, not between idle calls. A 50 ms step gives a factor of
    // about 0.80; a stalled timer is capped at 0.5 s, which gives about 0.10.
    const double dt = seconds(now - lastTick);
    lastTick = now;
    const double factor = std::exp(-std::min(dt, kMeterMaxDecayStep) / kMeterDecayTime);

    // Comparing serials means each reply is counted once, however often the same snapshot is read.
    const bool newReply = snapshot.serial != lastSerial;
    std::int64_t age = 0;
    if (newReply) {
        lastSerial = snapshot.serial;
        lastDataTime = now;
        // A new peak above the decayed level takes over at once; a lower one lets the level fall
        // gradually.
        inputLevel = std::max(factor * inputLevel, snapshot.inputPeak);
        outputLevel = std::max(factor * outputLevel, snapshot.outputPeak);
    } else {
        // Age grows only while no new reply arrives. Before the first reply lastDataTime is 0, so
        // the age is large and the levels are cleared.
        age = now - lastDataTime;
        inputLevel = std::max(factor * inputLevel, 0.0);
        outputLevel = std::max(factor * outputLevel, 0.0);
    }
    if (age > kMeterDataTimeout) {
        inputLevel = 0.0;
        outputLevel = 0.0;
    }
    if (newReply) {
        // The clip holds are set only from new replies, two seconds ahead, and each further clip
        // extends them.
        if (snapshot.inputPeak >= kClipThreshold) inputClipUntil = now + kClipHoldTime;
        if (snapshot.outputPeak >= kClipThreshold) outputClipUntil = now + kClipHoldTime;
    }
    lastSampleRate = snapshot.sampleRate;
    lastLatencySamples = snapshot.latencySamples;
    // A serial of 0 means no reply has been seen yet, so the readout stays at −∞ until the first
    // one arrives.
    hasRecentData = lastSerial != 0 && age <= kMeterDataTimeout;
    // The view redraws once per request tick.
    invalid();
}

void MeterView::draw(CDrawContext* context) {
    const CRect r = getViewSize();
    const double L = r.left, T = r.top, R = r.right, B = r.bottom;

    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->setLineStyle(kLineSolid);
    context->setFillColor(Theme::kPanel);
    context->drawRect(r, kDrawFilled);
    context->setFont(font);

    const std::int64_t now = clock();
    // Each bar gets half of the width left after 48 px of margins: 16 px on the left, 16 px
    // between the bars and 16 px on the right, so the second bar ends at R - 16.
    const double w = (R - L - 48.0) / 2.0;
    drawMeterBar(context, L + 16.0, T + 6.0, w, "入力", inputLevel, now < inputClipUntil);
    drawMeterBar(context, L + 32.0 + w, T + 6.0, w, "出力", outputLevel, now < outputClipUntil);

    // This midpoint falls exactly at the centre of the 16 px gap between the two bars.
    const double middle = L + (R - L) / 2.0;
    context->setFrameColor(kDivider);
    context->setLineWidth(1.0);
    context->drawLine(CPoint(middle, T + 9.0), CPoint(middle, T + 40.0));

    context->setFontColor(Theme::kDimText);
    context->drawString("ピーク · dBFS", CRect(L + 16.0, B - 20.0, L + 160.0, B - 3.0), kLeftText);

    char info[160] = {};
    // Example: 480 samples at 48000 Hz gives 10.0 ms and 48.0 kHz. A rate of 0 shows the waiting
    // text instead, which also avoids dividing by zero.
    if (lastSampleRate > 0.0) {
        std::snprintf(info, sizeof(info), "処理遅延 %.1f ms  ·  %.1f kHz",
                      static_cast<double>(lastLatencySamples) * 1000.0 / lastSampleRate,
                      lastSampleRate * 0.001);
    } else {
        std::snprintf(info, sizeof(info), "%s", "音声入力を待っています");
    }
    context->drawString(info, CRect(L + 170.0, B - 20.0, R - 16.0, B - 3.0), kRightText);
    setDirty(false);
}

void MeterView::drawMeterBar(CDrawContext* context, double x, double y, double width,
                             const char* label, double level, bool clip) const {
    // Example: a level of 0.5 gives about -6.0 dB.
    const double dB = level > kSilenceLevel ? 20.0 * std::log10(level) : kSilenceDb;

    context->setFontColor(Theme::kText);
    context->drawString(label, CRect(x, y, x + 35.0, y + 22.0), kLeftText);

    // Example: -6 dB maps to 0.9 of the bar, and -60 dB or lower maps to 0.
    const double frac = std::clamp(1.0 + dB / kMeterRangeDb, 0.0, 1.0);
    // The segments run from x + 44, after the label, to 56 px before the bar's end; the value text
    // sits in the last 50 px.
    const double span = width - 100.0;
    const double pitch = span / kMeterSegments;
    for (int i = 0; i < kMeterSegments; ++i) {
        const double u = static_cast<double>(i) / kMeterSegments;
        // A segment is lit when its start lies below frac. At 0.9, segments 0 to 43 are lit,
        // because 43/48 is about 0.896 and 44/48 is about 0.917.
        const bool lit = frac > 0.0 && u < frac;
        CColor colour = kUnlitSegment;
        if (lit) {
            // Segments 46 and 47 (u at least 0.95) turn red during a clip hold. Segments 39 to 45
            // are amber, and the rest are green.
            if (u >= 0.95)
                colour = clip ? Theme::kRed : Theme::kAmber;
            else if (u >= 0.8)
                colour = Theme::kAmber;
            else
                colour = Theme::kGreen;
        }
        context->setFillColor(colour);
        // Each segment is shortened by 1.4 px, which leaves a gap before the next one.
        context->drawRect(
            CRect(x + 44.0 + i * pitch, y + 6.0, x + 44.0 + (i + 1) * pitch - 1.4, y + 18.0),
            kDrawFilled);
    }

    context->setFontColor(Theme::kDimText);
    // The scale labels read -60, -36, -12 and 0, each centred at its fraction of the segment span.
    for (const double u : {0.0, 0.4, 0.8, 1.0}) {
        char scale[16];
        std::snprintf(scale, sizeof(scale), "%.0f", 60.0 * u - 60.0);
        const double centre = x + 44.0 + u * span;
        context->drawString(scale, CRect(centre - 18.0, y + 22.0, centre + 18.0, y + 38.0),
                            kCenterText);
    }

    char value[32] = {};
    // During the two-second clip hold, CLIP replaces the number.
    if (clip) {
        context->setFontColor(Theme::kRed);
        std::snprintf(value, sizeof(value), "CLIP");
    } else {
        context->setFontColor(Theme::kText);
        // A number is shown only with data at most 500 ms old and a level of at least -60 dB;
        // otherwise −∞ is shown.
        if (hasRecentData && dB >= -kMeterRangeDb)
            std::snprintf(value, sizeof(value), "%.1f", dB);
        else
            std::snprintf(value, sizeof(value), "%s", "−∞");
    }
    context->drawString(value, CRect(x + width - 50.0, y, x + width, y + 22.0), kRightText);
}

} // namespace OrvaneVocliss::Ui
