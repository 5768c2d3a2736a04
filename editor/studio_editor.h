#pragma once
// The editor window: a VST3Editor built from the UI description, dragged
// linearly whatever knob mode the host has set. Declared here, not hidden in
// the factory's file, so tests can open it and ask it for its knob mode.
#include <vector>

#include "vstgui/plugin-bindings/vst3editor.h"

namespace OrvaneVocliss {

// Template and file the editor reads from the bundle's resource folder.
inline constexpr const char* kEditorTemplateName = "main";
inline constexpr const char* kEditorDescriptionFile = "vocliss.uidesc";

// The zoom factors the editor's context menu offers, in menu order.
const std::vector<double>& editorZoomFactors();

class StudioEditor : public VSTGUI::VST3Editor {
public:
    StudioEditor(Steinberg::Vst::EditController* controller, VSTGUI::UTF8StringPtr templateName,
                 VSTGUI::UTF8StringPtr descriptionFile);

    // The knobs draw their own linear drag range; circular modes would bypass it.
    VSTGUI_INT32 getKnobMode() const override;

protected:
    ~StudioEditor() override;
    // VST3Editor's opening, then the Linux drawing-device fix (x11_drawing_device.h).
    bool PLUGIN_API open(void* parent, const VSTGUI::PlatformType& type) override;
};

} // namespace OrvaneVocliss
