#include "editor/views/preset_button.h"

#include <cstring>

#include "editor/presets.h"
#include "editor/voice_controller.h"

namespace OrvaneVocliss::Ui {

using namespace VSTGUI;

PresetButton::PresetButton(const CRect& size, VoiceController* controller,
                           std::uint32_t presetIndex)
    : CTextButton(size, nullptr, -1, nullptr, kKickStyle), controller(controller),
      presetIndex(presetIndex) {
    setWantsIdle(true);
}

PresetButton::~PresetButton() = default;

bool PresetButton::isActive() const {
    if (presetIndex >= kNumPresets) return false;
    return std::strcmp(controller->currentPresetName(), kPresets[presetIndex].name) == 0;
}

void PresetButton::draw(CDrawContext* context) {
    // The text button draws its highlighted look exactly at its maximum, so the
    // current preset's button is drawn as if held down; no listener hears it.
    const float remembered = getValue();
    if (isActive()) setValue(getMax());
    CTextButton::draw(context);
    setValue(remembered);
    setDirty(false);
}

void PresetButton::onIdle() {
    const bool active = isActive();
    if (active == lastActive) return;
    lastActive = active;
    invalid();
}

} // namespace OrvaneVocliss::Ui
