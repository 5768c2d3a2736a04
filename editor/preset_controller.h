#pragma once
// Sub-controller "Presets": creates the preset buttons inside its scope and
// applies a preset when one of them is pressed.
#include "vstgui/uidescription/icontroller.h"

namespace OrvaneVocliss {
class VoiceController;
}

namespace OrvaneVocliss::Ui {

class PresetController : public VSTGUI::IController {
public:
    // The controller is not owned; it outlives every editor.
    explicit PresetController(VoiceController* controller);
    ~PresetController() override;

    // A press (value above 0.5) of a control tagged 20001..20003 applies its row;
    // the release and anything else is ignored.
    void valueChanged(VSTGUI::CControl* control) override;
    // A PresetButton (80 x 39) for the three preset custom-view-names, else nullptr.
    VSTGUI::CView* createView(const VSTGUI::UIAttributes& attributes,
                              const VSTGUI::IUIDescription* description) override;

private:
    VoiceController* controller;
};

} // namespace OrvaneVocliss::Ui
