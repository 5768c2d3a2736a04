/*
 * Draws one status line: the current preset name at the left and, at the right, an output status
 * chosen by outputStatus from the Monitor and Bypass parameters, in its colour. onIdle polls the
 * controller on each tick and calls invalid only when one of the three inputs changed. draw then
 * reads the controller again rather than using the remembered values.
 */
#include "editor/views/status_view.h"

#include <cstdio>

#include "contract/parameter_table.h"
#include "editor/views/theme.h"
#include "editor/voice_controller.h"
#include "vstgui/lib/cdrawcontext.h"

namespace OrvaneVocliss::Ui {

using namespace VSTGUI;

namespace {

constexpr CColor kPresetText{0xAD, 0xB2, 0xA4, 0xFF};

struct OutputStatus {
    const char* text;
    CColor colour;
};

// What the plug-in sends out: paused wins over the monitor choice; anything
// other than the processed voice is worth the user's attention (amber).
OutputStatus outputStatus(double monitor, double bypass) {
    if (bypassFromNormalized(bypass)) return {"処理休止中・原音を出力", Theme::kAmber};
    // Monitor's list entries: 0 "処理後", 1 "削った音", 2 "原音".
    switch (monitorModeFromNormalized(monitor)) {
    case 2:
        return {"原音を出力中", Theme::kAmber};
    case 1:
        return {"削った音を出力中", Theme::kAmber};
    default:
        return {"処理後を出力中", Theme::kGreen};
    }
}

} // namespace

StatusView::StatusView(const CRect& size, VoiceController* controller)
    : CView(size), controller(controller), font(Theme::makeViewFont()) {
    setMouseEnabled(false);
    setWantsIdle(true);
}

StatusView::~StatusView() = default;

void StatusView::onIdle() {
    const double monitor = controller->getParamNormalized(kMonitorId);
    const double bypass = controller->getParamNormalized(kBypassId);
    const char* presetName = controller->currentPresetName();
    // The preset name is compared by pointer, not by its text, so only a change in the returned
    // pointer counts as a new preset.
    if (monitor == lastMonitor && bypass == lastBypass && presetName == lastPresetName) return;
    lastMonitor = monitor;
    lastBypass = bypass;
    lastPresetName = presetName;
    invalid();
}

void StatusView::draw(CDrawContext* context) {
    const CRect r = getViewSize();
    context->setFont(font);

    context->setFontColor(kPresetText);
    char preset[128] = {};
    // The prefix and the name share 127 bytes plus the terminator; a longer name is cut off at
    // that length.
    std::snprintf(preset, sizeof(preset), "設定：%s", controller->currentPresetName());
    // The preset text gets the left 300 pixels. The status starts 10 pixels further on, at 310,
    // and is right-aligned up to the right edge.
    context->drawString(preset, CRect(r.left, r.top, r.left + 300.0, r.bottom), kLeftText);

    const OutputStatus status = outputStatus(controller->getParamNormalized(kMonitorId),
                                             controller->getParamNormalized(kBypassId));
    context->setFontColor(status.colour);
    context->drawString(status.text, CRect(r.left + 310.0, r.top, r.right, r.bottom), kRightText);
    setDirty(false);
}

} // namespace OrvaneVocliss::Ui
