/*
 * Draws the waveform panel: a title and a status word, then either three stacked lanes or input
 * and output overlaid in one lane, then a time axis and a hint line. onIdle copies the
 * controller's snapshot, notes when its contents last changed so it can detect a stall, and picks
 * up zoom and overlay from the controller. draw uses only these remembered values and the stored
 * copy. Each lane draws one vertical min-to-max bar per point, with the newest at the right edge.
 */
#include "editor/views/waveform_view.h"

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

constexpr CColor kInputTrace{0x8A, 0x9A, 0xAC, 0xFF};
constexpr CColor kLaneBackground{0x15, 0x19, 0x17, 0xFF};
constexpr CColor kGrid{0x2A, 0x30, 0x2B, 0xFF};
constexpr CColor kLaneFrame{0x47, 0x4F, 0x46, 0xFF};
constexpr CColor kStackedHint{0xBF, 0xB4, 0x9B, 0xFF};
constexpr CColor kEmptyLaneText{0xAC, 0xB1, 0xA4, 0xFF};

// Text sizes other than the font's 12.
constexpr CCoord kTitleSize = 14.0;
constexpr CCoord kLaneTitleSize = 13.0;
constexpr CCoord kSubtitleSize = 11.0;
constexpr CCoord kValueLabelSize = 10.5;

// These numbers choose a min/max pair in pairOf; any other number falls through to the noise pair.
constexpr int32_t kInputSignal = 0;
constexpr int32_t kOutputSignal = 1;
constexpr int32_t kVoiceSignal = 2;
constexpr int32_t kNoiseSignal = 3;

constexpr const char* kTitle = "声とノイズの可視化";
constexpr const char* kWaitingStatus = "音声入力待ち";
constexpr const char* kStalledStatus = "停止中・表示を保持";
constexpr const char* kUpdatingStatus = "更新中";
constexpr const char* kEmptyLaneTextString = "音声入力が始まると、実際の波形を表示します";
constexpr const char* kNowLabel = "現在";
constexpr const char* kOverlayHint =
    "入力と出力の時刻を合わせて表示。出力にはモニター切替・処理休止・音量調整が反映されます。";
constexpr const char* kStackedHintText = "推定には声が混ざることがあります。3段は音量・試聴・休止の"
                                         "切替前。声以外の推定はノブ設定から独立。";

struct LaneSpec {
    const char* title;
    const char* subtitle;
    CColor colour;
    int32_t signal;
};

constexpr LaneSpec kStackedLanes[3] = {
    {"入力音", "声＋環境音", kInputTrace, kInputSignal},
    {"声以外の推定", "ノブの強さとは独立", Theme::kAmber, kNoiseSignal},
    {"処理後の声", "現在のノイズ・部屋鳴り設定", Theme::kGreen, kVoiceSignal},
};

struct MinMax {
    float min;
    float max;
};

MinMax pairOf(const WaveformPoint& p, int32_t signal) {
    switch (signal) {
    case kInputSignal:
        return {p.inputMin, p.inputMax};
    case kOutputSignal:
        return {p.outputMin, p.outputMax};
    case kVoiceSignal:
        return {p.voiceMin, p.voiceMax};
    default:
        return {p.noiseMin, p.noiseMax};
    }
}

} // namespace

WaveformView::WaveformView(const CRect& size, VoiceController* controller)
    : CView(size), controller(controller), fonts{Theme::makeViewFont(),
                                                 Theme::makeViewFont(kTitleSize, kBoldFace),
                                                 Theme::makeViewFont(kLaneTitleSize, kBoldFace),
                                                 Theme::makeViewFont(kSubtitleSize),
                                                 Theme::makeViewFont(kValueLabelSize)} {
    setMouseEnabled(false);
    setWantsIdle(true);
}

WaveformView::~WaveformView() = default;

std::int64_t WaveformView::nowNanoseconds() const {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

bool WaveformView::hasData() const {
    return snapshot.pointCount > 0 && snapshot.pointSamples > 0 && snapshot.sampleRate > 0.0;
}

std::uint64_t WaveformView::visiblePointCount() const {
    if (!hasData()) return kWaveformCapacity;
    // At 48000 Hz with 480 samples per point, each point is 0.01 s, so the 2.5 s window needs 250
    // points.
    const double secondsPerPoint = static_cast<double>(snapshot.pointSamples) / snapshot.sampleRate;
    // Rounding up makes the points cover at least the whole window: at 0.011 s per point,
    // ceil(227.27) gives 228.
    const double n = std::ceil(kWaveformWindowSeconds / secondsPerPoint);
    return static_cast<std::uint64_t>(std::clamp(n, 1.0, static_cast<double>(kWaveformCapacity)));
}

void WaveformView::onIdle() {
    WaveformSnapshot latest;
    controller->copyWaveform(latest);
    const std::int64_t now = nowNanoseconds();

    bool changed = false;
    if (latest.serial != snapshot.serial) {
        // A new block with the same header holds the same points: no change.
        if (latest.endSequence != snapshot.endSequence ||
            latest.pointCount != snapshot.pointCount || latest.sampleRate != snapshot.sampleRate ||
            latest.pointSamples != snapshot.pointSamples) {
            lastChangeTime = now;
            changed = true;
        }
        // The copy is replaced whenever the serial differs, even when no point changed, so draw
        // always works from the latest copy.
        snapshot = latest;
    }

    // Without data the view never counts as stalled; it shows the waiting status instead. If the
    // last change was at 1.0 s and now is 1.6 s, then 0.6 s exceeds 0.5 s and the view is stalled.
    const bool newStalled = hasData() && now - lastChangeTime > kWaveformStallTimeout;
    const std::int32_t zoom = controller->displayZoom();
    const std::int32_t overlay = controller->displayOverlay();
    // The stall state is checked on every tick even without a new snapshot, so the status switches
    // to held once the timeout passes with no new data.
    if (zoom != shownZoomIndex || overlay != shownOverlay || newStalled != stalled) {
        shownZoomIndex = zoom;
        shownOverlay = overlay;
        stalled = newStalled;
        invalid();
    } else if (changed) {
        invalid();
    }
}

void WaveformView::draw(CDrawContext* context) {
    const CRect view = getViewSize();
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->setLineStyle(kLineSolid);
    context->setFillColor(Theme::kPanel);
    context->drawRect(view, kDrawFilled);

    context->setFont(fonts.title);
    context->setFontColor(Theme::kText);
    context->drawString(kTitle, CRect(view.left + 16, view.top + 7, view.left + 202, view.top + 31),
                        kLeftText);

    context->setFont(fonts.normal);
    const bool data = hasData();
    context->setFontColor(!data || stalled ? Theme::kAmber : Theme::kGreen);
    const char* status = !data ? kWaitingStatus : stalled ? kStalledStatus : kUpdatingStatus;
    context->drawString(
        status, CRect(view.left + 496, view.top + 7, view.right - 235, view.top + 31), kRightText);

    // Any index above 2 uses the largest of the three gains.
    const double gain = kWaveformZoomGains[std::min(shownZoomIndex, 2)];
    CRect plot;
    // Both layouts keep room at the left of the plot for the value labels, which
    // drawLaneBackground places from lane.left - 45. Stacked mode also leaves space there for the
    // lane headers.
    if (shownOverlay != 0) {
        plot = CRect(view.left + 46, view.top + 53, view.right - 16, view.bottom - 43);
        drawOverlaid(context, plot, gain);
    } else {
        plot = CRect(view.left + 230, view.top + 43, view.right - 16, view.bottom - 43);
        drawStacked(context, plot, gain);
    }

    drawTimeAxis(context, plot);

    context->setFont(fonts.normal);
    context->setFontColor(shownOverlay != 0 ? Theme::kDimText : kStackedHint);
    context->drawString(shownOverlay != 0 ? kOverlayHint : kStackedHintText,
                        CRect(view.left + 16, view.bottom - 21, view.right - 16, view.bottom - 3),
                        kLeftText);
    setDirty(false);
}

void WaveformView::drawOverlaid(CDrawContext* context, const CRect& plot, double gain) {
    const CRect view = getViewSize();
    // The legend occupies the band from top + 32 to top + 51, just above the overlay plot, which
    // begins at top + 53.
    const CCoord legendY = view.top + 42;
    context->setFont(fonts.normal);
    context->setLineWidth(2.0);

    context->setFrameColor(kInputTrace);
    context->drawLine(CPoint(plot.left, legendY), CPoint(plot.left + 18, legendY));
    context->setFontColor(kInputTrace);
    context->drawString("入力", CRect(plot.left + 26, view.top + 32, plot.left + 80, view.top + 51),
                        kLeftText);

    context->setFrameColor(Theme::kGreen);
    context->drawLine(CPoint(plot.left + 102, legendY), CPoint(plot.left + 120, legendY));
    context->setFontColor(Theme::kGreen);
    context->drawString("出力（実際に送る音）",
                        CRect(plot.left + 128, view.top + 32, plot.right, view.top + 51),
                        kLeftText);

    drawLaneBackground(context, plot, gain);
    // Input is drawn first and thicker, so the thinner output trace lies on top and the input
    // shows around it.
    drawLane(context, plot, kInputSignal, kInputTrace, 2.1, gain);
    // Without data the input lane alone shows the empty-lane text.
    if (hasData()) drawLane(context, plot, kOutputSignal, Theme::kGreen, 1.1, gain);
}

void WaveformView::drawStacked(CDrawContext* context, const CRect& plot, double gain) {
    // The three lanes share the height minus two 6-pixel gaps: a plot 312 high gives h = 100 and
    // lanes at 0-100, 106-206 and 212-312.
    const CCoord h = (plot.bottom - plot.top - 12) / 3;
    const CRect lanes[3] = {
        CRect(plot.left, plot.top, plot.right, plot.top + h),
        CRect(plot.left, plot.top + h + 6, plot.right, plot.top + 2 * h + 6),
        CRect(plot.left, plot.top + 2 * h + 12, plot.right, plot.bottom),
    };
    for (int i = 0; i < 3; ++i) {
        const LaneSpec& spec = kStackedLanes[i];
        drawLaneHeader(context, lanes[i], spec.title, spec.subtitle, spec.colour);
        drawLaneBackground(context, lanes[i], gain);
        drawLane(context, lanes[i], spec.signal, spec.colour, 1.3, gain);
    }
}

void WaveformView::drawTimeAxis(CDrawContext* context, const CRect& plot) {
    const CRect view = getViewSize();
    // The span follows the number of points shown, which can exceed 2.5 s after rounding up: 228
    // points at 0.011 s span 2.508 s.
    const double window = hasData() ? static_cast<double>(visiblePointCount()) *
                                          snapshot.pointSamples / snapshot.sampleRate
                                    : kWaveformWindowSeconds;
    context->setFont(fonts.normal);
    context->setFontColor(Theme::kDimText);
    for (int i = 0; i <= 4; ++i) {
        char label[32];
        // U+2212 MINUS SIGN, then seconds.
        std::snprintf(label, sizeof(label), "\xE2\x88\x92%.1f秒", (1.0 - 0.2 * i) * window);
        // Labels run from minus the whole window at i = 0 to minus a fifth of it at i = 4, and the
        // right edge gets the now label. For 2.5 s they read 2.5, 2.0, 1.5, 1.0 and 0.5.
        const CCoord x = plot.left + (plot.right - plot.left) * i * 0.2;
        context->drawString(label, CRect(x, view.bottom - 42, x + 70, view.bottom - 23), kLeftText);
    }
    context->drawString(kNowLabel,
                        CRect(plot.right - 65, view.bottom - 42, plot.right, view.bottom - 23),
                        kRightText);
}

void WaveformView::drawLaneHeader(CDrawContext* context, const CRect& lane, const char* title,
                                  const char* subtitle, const CColor& colour) {
    const CRect view = getViewSize();
    // The title sits just above the lane's middle and the subtitle just below it, in the space
    // left of the plot.
    const CCoord mid = (lane.top + lane.bottom) / 2;
    context->setFont(fonts.laneTitle);
    context->setFontColor(colour);
    context->drawString(title, CRect(view.left + 16, mid - 18, view.left + 180, mid + 2),
                        kLeftText);
    context->setFont(fonts.subtitle);
    context->setFontColor(Theme::kDimText);
    context->drawString(subtitle, CRect(view.left + 16, mid + 3, view.left + 180, mid + 21),
                        kLeftText);
}

void WaveformView::drawLaneBackground(CDrawContext* context, const CRect& lane, double gain) {
    const CCoord mid = (lane.top + lane.bottom) / 2;
    context->setFillColor(kLaneBackground);
    context->drawRect(lane, kDrawFilled);

    context->setLineWidth(1.0);
    context->setFrameColor(kGrid);
    // The horizontal lines at one quarter and three quarters of the height mark half of full scale
    // on each side. The vertical lines split time into fifths, matching the axis labels.
    for (double f : {0.25, 0.75}) {
        const CCoord y = lane.top + (lane.bottom - lane.top) * f;
        context->drawLine(CPoint(lane.left, y), CPoint(lane.right, y));
    }
    for (double f : {0.2, 0.4, 0.6, 0.8}) {
        const CCoord x = lane.left + (lane.right - lane.left) * f;
        context->drawLine(CPoint(x, lane.top), CPoint(x, lane.bottom));
    }

    context->setFrameColor(kLaneFrame);
    context->drawRect(lane, kDrawStroked);
    context->drawLine(CPoint(lane.left, mid), CPoint(lane.right, mid));

    // The lane's edges stand for +-1/gain of full scale.
    context->setFont(fonts.valueLabel);
    context->setFontColor(Theme::kDimText);
    const CCoord left = lane.left - 45;
    const CCoord right = lane.left - 6;
    char label[32];
    // %.3g keeps the labels short: gain 8 gives 0.125 and gain 64 gives 0.0156.
    std::snprintf(label, sizeof(label), "%.3g", 1.0 / gain);
    context->drawString(label, CRect(left, lane.top - 5, right, lane.top + 13), kRightText);
    context->drawString("0", CRect(left, mid - 9, right, mid + 9), kRightText);
    std::snprintf(label, sizeof(label), "%.3g", -(1.0 / gain));
    context->drawString(label, CRect(left, lane.bottom - 13, right, lane.bottom + 5), kRightText);
}

void WaveformView::drawLane(CDrawContext* context, const CRect& lane, std::int32_t signal,
                            const CColor& colour, double lineWidth, double gain) {
    if (!hasData()) {
        context->setFont(fonts.normal);
        context->setFontColor(kEmptyLaneText);
        context->drawString(kEmptyLaneTextString, lane, kCenterText);
        return;
    }
    const std::uint64_t visible = visiblePointCount();
    const std::uint64_t n = snapshot.pointCount;
    // All points are drawn when fewer than visible exist; otherwise only the newest visible ones
    // are drawn, starting at index first.
    const std::uint64_t count = std::min(visible, n);
    const std::uint64_t first = n - count;
    // Slots are a window's share each, so a short history grows in from the right.
    const double step = (lane.right - lane.left) / static_cast<double>(visible);
    const double mid = (lane.top + lane.bottom) / 2;
    const double height = lane.bottom - lane.top;
    const auto y = [&](float value) {
        // Values are multiplied by gain and clipped to the lane: at gain 8, a sample of 0.2
        // becomes 1.6 and is drawn at the lane's edge.
        return mid - height * std::clamp(value * gain, -1.0, 1.0) * 0.5;
    };

    context->setFrameColor(colour);
    context->setLineWidth(lineWidth);
    for (std::uint64_t k = 0; k < count; ++k) {
        const MinMax pair = pairOf(snapshot.points[first + k], signal);
        // Each point is centred in its slot, so the newest one (k = count - 1) sits half a step
        // left of the right edge.
        const double x = lane.right - (static_cast<double>(count - k) - 0.5) * step;
        // Each bar runs from the point's max down to its min; y subtracts from mid because screen
        // y grows downward.
        context->drawLine(CPoint(x, y(pair.max)), CPoint(x, y(pair.min)));
    }
}

} // namespace OrvaneVocliss::Ui
