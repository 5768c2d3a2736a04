#pragma once
// A preset's kick button that stays lit while its preset is the current one,
// whether the preset came from the button, a knob, automation or a restored state.
#include <cstdint>

#include "vstgui/lib/controls/cbuttons.h"

namespace OrvaneVocliss {
class VoiceController;
}

namespace OrvaneVocliss::Ui {

class PresetButton : public VSTGUI::CTextButton {
public:
    // No listener, tag -1, no title, kick style: the UI description supplies
    // tag, listener, title and look after creation.
    PresetButton(const VSTGUI::CRect& size, VoiceController* controller, std::uint32_t presetIndex);
    ~PresetButton() override;

    // Whether the controller's current preset is this button's row.
    bool isActive() const;

    void draw(VSTGUI::CDrawContext* context) override;
    // Redraws only when the lit state changed since the last tick.
    void onIdle() override;

private:
    VoiceController* controller;
    std::uint32_t presetIndex;
    bool lastActive = false;
};

} // namespace OrvaneVocliss::Ui
