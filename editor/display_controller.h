#pragma once
// The "Display" sub-controller: serves the waveform display's zoom and overlay
// controls. Their values live in the controller, so a reopened editor shows the
// last choice; they are not saved with the state.
#include "vstgui/uidescription/icontroller.h"

namespace OrvaneVocliss {
class VoiceController;
}

namespace OrvaneVocliss::Ui {

class DisplayController : public VSTGUI::IController {
public:
    // The controller outlives the editor and this sub-controller.
    explicit DisplayController(VoiceController* controller);
    ~DisplayController() override;

    // Zoom (20010): normalized 0, 0.5, 1 select x1, x8, x64. Overlay (20011): on from 0.5.
    void valueChanged(VSTGUI::CControl* control) override;
    // Sets the display controls from the controller's settings as the editor builds them.
    VSTGUI::CView* verifyView(VSTGUI::CView* view, const VSTGUI::UIAttributes& attributes,
                              const VSTGUI::IUIDescription* description) override;

private:
    VoiceController* controller;
};

} // namespace OrvaneVocliss::Ui
