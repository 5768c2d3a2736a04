#pragma once
// The waveform display: the last 2.5 s of input, output, processed voice and
// non-voice estimate, as three stacked lanes or input and output overlaid, at
// three vertical zooms. It copies the controller's waveform snapshot on every
// idle tick and redraws only when something it shows changed.
#include <cstdint>

#include "editor/meter_snapshot.h"
#include "vstgui/lib/cfont.h"
#include "vstgui/lib/cview.h"

namespace OrvaneVocliss {
class VoiceController;
}

namespace OrvaneVocliss::Ui {

class WaveformView : public VSTGUI::CView {
public:
    static constexpr double kWaveformWindowSeconds = 2.5;
    static constexpr std::int64_t kWaveformStallTimeout =
        500000000; // ns: unchanged longer = stalled
    static constexpr double kWaveformZoomGains[3] = {1.0, 8.0, 64.0};

    // The controller outlives the view; the view never owns it.
    WaveformView(const VSTGUI::CRect& size, VoiceController* controller);
    ~WaveformView() override;

    void draw(VSTGUI::CDrawContext* context) override;
    void onIdle() override;

    // Data is present when the copy holds points, samples per point and a rate.
    bool hasData() const;
    // Points that span the window at the copy's rate, 1 to 512 (512 without data).
    std::uint64_t visiblePointCount() const;

    void drawLaneHeader(VSTGUI::CDrawContext* context, const VSTGUI::CRect& lane, const char* title,
                        const char* subtitle, const VSTGUI::CColor& colour);
    void drawLaneBackground(VSTGUI::CDrawContext* context, const VSTGUI::CRect& lane, double gain);
    void drawLane(VSTGUI::CDrawContext* context, const VSTGUI::CRect& lane, std::int32_t signal,
                  const VSTGUI::CColor& colour, double lineWidth, double gain);

protected:
    // The steady clock in nanoseconds; tests replace it to drive the stall timeout.
    virtual std::int64_t nowNanoseconds() const;

private:
    void drawOverlaid(VSTGUI::CDrawContext* context, const VSTGUI::CRect& plot, double gain);
    void drawStacked(VSTGUI::CDrawContext* context, const VSTGUI::CRect& plot, double gain);
    void drawTimeAxis(VSTGUI::CDrawContext* context, const VSTGUI::CRect& plot);

    // Each text size and style as a font of its own, made once: the context
    // copies the font it is given for any other size or style, on every text.
    struct Fonts {
        VSTGUI::SharedPointer<VSTGUI::CFontDesc> normal;     // 12
        VSTGUI::SharedPointer<VSTGUI::CFontDesc> title;      // 14 bold
        VSTGUI::SharedPointer<VSTGUI::CFontDesc> laneTitle;  // 13 bold
        VSTGUI::SharedPointer<VSTGUI::CFontDesc> subtitle;   // 11
        VSTGUI::SharedPointer<VSTGUI::CFontDesc> valueLabel; // 10.5
    };

    VoiceController* controller;
    Fonts fonts;
    WaveformSnapshot snapshot;
    std::int64_t lastChangeTime = 0;
    std::int32_t shownZoomIndex = 0;
    std::int32_t shownOverlay = 0;
    bool stalled = false;
};

} // namespace OrvaneVocliss::Ui
