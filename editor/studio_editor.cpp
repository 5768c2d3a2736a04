/*
 * Provides the editor's zoom-factor list and an editor that opens like VST3Editor, registers the
 * drawing device for release, and always reports linear knob mode.
 */
#include "editor/studio_editor.h"

#include "editor/x11_drawing_device.h"
#include "vstgui/lib/vstguifwd.h"

namespace OrvaneVocliss {

const std::vector<double>& editorZoomFactors() {
    // The list is built once, on the first call, and every caller gets the same vector.
    static const std::vector<double> factors{1.0, 1.25, 1.5, 1.75, 2.0};
    return factors;
}

StudioEditor::StudioEditor(Steinberg::Vst::EditController* controller,
                           VSTGUI::UTF8StringPtr templateName,
                           VSTGUI::UTF8StringPtr descriptionFile)
    : VST3Editor(controller, templateName, descriptionFile) {}

StudioEditor::~StudioEditor() = default;

bool PLUGIN_API StudioEditor::open(void* parent, const VSTGUI::PlatformType& type) {
    if (!VST3Editor::open(parent, type)) return false;
    // This runs only after the base class has opened successfully.
    registerDrawingDeviceForRelease();
    return true;
}

VSTGUI_INT32 StudioEditor::getKnobMode() const { return VSTGUI::kLinearMode; }

} // namespace OrvaneVocliss
