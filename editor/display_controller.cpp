/*
 * Connects the Display sub-controller's zoom and overlay controls to the controller's settings in
 * both directions. valueChanged turns a control's normalized value into a zoom index (0 to 2) or
 * an overlay flag. verifyView runs as the editor builds each control: it pushes the stored setting
 * into the control and then fires valueChanged, so the chosen setting reappears when the editor is
 * reopened.
 */
#include "editor/display_controller.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "editor/control_tags.h"
#include "editor/voice_controller.h"
#include "vstgui/lib/controls/ccontrol.h"

namespace OrvaneVocliss::Ui {

using namespace VSTGUI;

namespace {
constexpr std::uint32_t kLastZoomIndex = 2;
}

DisplayController::DisplayController(VoiceController* controller) : controller(controller) {}

DisplayController::~DisplayController() = default;

void DisplayController::valueChanged(CControl* control) {
    if (!control) return;
    switch (control->getTag()) {
    case kDisplayZoomTag: {
        const float v = control->getValueNormalized();
        // Halves round up: 0.25 already selects x8, 0.75 x64.
        const auto index = static_cast<std::uint32_t>(std::lroundf(v + v));
        // The index is clamped to 2, so a value above 1, such as 1.3 (2.6, which rounds to 3),
        // still selects the last zoom.
        controller->setDisplayZoom(std::min(index, kLastZoomIndex));
        break;
    }
    case kDisplayOverlayTag:
        controller->setDisplayOverlay(control->getValueNormalized() >= 0.5f ? 1u : 0u);
        break;
    default:
        break;
    }
}

CView* DisplayController::verifyView(CView* view, const UIAttributes& /*attributes*/,
                                     const IUIDescription* /*description*/) {
    auto* control = dynamic_cast<CControl*>(view);
    if (!control) return view;
    switch (control->getTag()) {
    case kDisplayZoomTag:
        // Index times 0.5 gives 0, 0.5 or 1, which is the inverse of the mapping above: 1 doubles
        // to 2 and rounds back to index 2.
        control->setValueNormalized(static_cast<float>(controller->displayZoom()) * 0.5f);
        break;
    case kDisplayOverlayTag:
        control->setValueNormalized(static_cast<float>(controller->displayOverlay()));
        break;
    default:
        // Controls with any other tag are left as they are and do not fire valueChanged.
        return view;
    }
    // Listeners, this one among them, see the restored value.
    control->valueChanged();
    return view;
}

} // namespace OrvaneVocliss::Ui
