#pragma once
// One line: the current preset at the left, and at the right what the plug-in
// is sending out (processed voice, removed sound, unprocessed input, or the
// input because processing is paused).
#include "vstgui/lib/cfont.h"
#include "vstgui/lib/cview.h"

namespace OrvaneVocliss {
class VoiceController;
}

namespace OrvaneVocliss::Ui {

class StatusView : public VSTGUI::CView {
public:
    // The controller is not owned; it outlives every editor.
    StatusView(const VSTGUI::CRect& size, VoiceController* controller);
    ~StatusView() override;

    // Redraws only when Monitor, Bypass or the current preset changed.
    void onIdle() override;
    // Paints no background: the line lies over whatever is behind it.
    void draw(VSTGUI::CDrawContext* context) override;

private:
    VoiceController* controller;
    VSTGUI::SharedPointer<VSTGUI::CFontDesc> font;
    // Values at the last redraw request; -1 and null lie outside every real
    // value, so the first tick always redraws.
    double lastMonitor = -1.0;
    double lastBypass = -1.0;
    const char* lastPresetName = nullptr;
};

} // namespace OrvaneVocliss::Ui
