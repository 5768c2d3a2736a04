#include "editor/preset_controller.h"

#include <string>

#include "editor/control_tags.h"
#include "editor/presets.h"
#include "editor/views/preset_button.h"
#include "editor/voice_controller.h"
#include "vstgui/lib/controls/ccontrol.h"
#include "vstgui/uidescription/uiattributes.h"

namespace OrvaneVocliss::Ui {

using namespace VSTGUI;

namespace {

// Size of a button made inside the "Presets" scope.
const CRect kScopedPresetButtonSize(0, 0, 80, 39);

// Button names in row order.
constexpr const char* kPresetButtonNames[kNumPresets] = {
    kPresetNaturalButtonName, kPresetStandardButtonName, kPresetStrongButtonName};

} // namespace

PresetController::PresetController(VoiceController* controller) : controller(controller) {}

PresetController::~PresetController() = default;

void PresetController::valueChanged(CControl* control) {
    if (!control) return;
    // A kick button reports its press and its release; only the press applies.
    if (!(control->getValueNormalized() > 0.5f)) return;
    const int32_t tag = control->getTag();
    if (tag < kPresetNaturalTag || tag > kPresetStrongTag) return;
    controller->applyPreset(static_cast<std::uint32_t>(tag - kPresetNaturalTag));
}

CView* PresetController::createView(const UIAttributes& attributes,
                                    const IUIDescription* /*description*/) {
    const std::string* name = attributes.getAttributeValue("custom-view-name");
    if (!name) return nullptr;
    for (std::uint32_t row = 0; row < kNumPresets; ++row) {
        if (*name == kPresetButtonNames[row])
            return new PresetButton(kScopedPresetButtonSize, controller, row);
    }
    return nullptr;
}

} // namespace OrvaneVocliss::Ui
