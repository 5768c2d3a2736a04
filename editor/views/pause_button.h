#pragma once
// On/off text button for Bypass (104); its title names what a click does:
// "処理を休止" while processing runs, "処理を再開" while it is paused. The value
// reaches Bypass through the editor's binding by control tag, not through here.
#include "vstgui/lib/controls/cbuttons.h"

namespace OrvaneVocliss {
class VoiceController;
}

namespace OrvaneVocliss::Ui {

class PauseButton : public VSTGUI::CTextButton {
public:
    // No listener, tag 104, title "処理を休止", on/off style. The controller is
    // not owned; it outlives every editor.
    PauseButton(const VSTGUI::CRect& size, VoiceController* controller);
    ~PauseButton() override;

    // Drawn pressed whenever its value means paused, not only at its maximum:
    // a host may set Bypass anywhere above one half.
    void draw(VSTGUI::CDrawContext* context) override;
    // A click or Return toggles what the button shows: from any paused value to
    // 0, from any other to 1 (the text button alone toggles only its exact ends).
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;
    // Swaps the title when Bypass crossed its threshold; otherwise nothing.
    void onIdle() override;

private:
    // Sets the value to the end its meaning stands for, telling no listener.
    void snapToMeaning();

    VoiceController* controller;
};

} // namespace OrvaneVocliss::Ui
