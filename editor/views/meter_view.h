#pragma once
// Input and output peak meters with clip indicators, and a line with the
// processing latency and sample rate. Its idle handler is the editor's one
// driver of the meter exchange: at most one request every 50 ms.
#include <cstdint>

#include "vstgui/lib/cfont.h"
#include "vstgui/lib/cview.h"

namespace OrvaneVocliss {
class VoiceController;
}

namespace OrvaneVocliss::Ui {

class MeterView : public VSTGUI::CView {
public:
    // Monotonic time in nanoseconds. Replaceable so that tests can step time.
    using Clock = std::int64_t (*)();
    static std::int64_t steadyNow();

    // The controller is not owned; it outlives every editor.
    MeterView(const VSTGUI::CRect& size, VoiceController* controller, Clock clock = &steadyNow);
    ~MeterView() override;

    // On the 50 ms grid: sends a request, takes the newest reply, decays the
    // levels and redraws; between grid slots does nothing.
    void onIdle() override;
    void draw(VSTGUI::CDrawContext* context) override;

private:
    void drawMeterBar(VSTGUI::CDrawContext* context, double x, double y, double width,
                      const char* label, double level, bool clip) const;

    VoiceController* controller;
    VSTGUI::SharedPointer<VSTGUI::CFontDesc> font;
    Clock clock;
    std::int64_t requestTime = 0; // slot of the last request; 0: none yet
    std::int64_t lastTick = 0;    // previous request tick, base of the decay step
    std::int64_t lastDataTime = 0;
    std::int64_t inputClipUntil = 0;
    std::int64_t outputClipUntil = 0;
    std::uint64_t lastSerial = 0;
    double inputLevel = 0.0; // linear, 1.0 = 0 dBFS
    double outputLevel = 0.0;
    double lastSampleRate = 0.0; // 0: processor not prepared
    std::int64_t lastLatencySamples = 0;
    bool hasRecentData = false; // a reply was seen and the newest is at most 500 ms old
};

} // namespace OrvaneVocliss::Ui
