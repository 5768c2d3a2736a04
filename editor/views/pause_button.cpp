/*
 * Makes a Bypass button whose look and toggling follow what its value means, not its exact value.
 * draw briefly raises a paused value to the maximum while the text button paints, then restores
 * it. A left click or a plain Return first snaps the value to its matching end, so the text
 * button's own toggle flips the meaning. onIdle reads Bypass from the controller and swaps the
 * title.
 */
#include "editor/views/pause_button.h"

#include "contract/parameter_table.h"
#include "editor/voice_controller.h"

namespace OrvaneVocliss::Ui {

using namespace VSTGUI;

namespace {
constexpr const char* kPauseTitle = "処理を休止";
constexpr const char* kResumeTitle = "処理を再開";
} // namespace

PauseButton::PauseButton(const CRect& size, VoiceController* controller)
    : CTextButton(size, nullptr, kBypassId, kPauseTitle, kOnOffStyle), controller(controller) {
    setWantsIdle(true);
}

PauseButton::~PauseButton() = default;

void PauseButton::draw(CDrawContext* context) {
    // The text button draws its pressed look exactly at its maximum; no listener hears this.
    const float remembered = getValue();
    // Example: a host value of 0.7 means paused, so the button is painted pressed and 0.7 is put
    // back afterwards.
    if (bypassFromNormalized(getValueNormalized())) setValue(getMax());
    CTextButton::draw(context);
    setValue(remembered);
    setDirty(false);
}

void PauseButton::snapToMeaning() {
    // Example: 0.7 snaps to the maximum, so the following toggle takes it to the minimum, which
    // resumes processing.
    setValue(bypassFromNormalized(getValueNormalized()) ? getMax() : getMin());
}

CMouseEventResult PauseButton::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // Only the left button snaps the value; other buttons reach the text button unchanged.
    if (buttons & kLButton) snapToMeaning();
    return CTextButton::onMouseDown(where, buttons);
}

void PauseButton::onKeyboardEvent(KeyboardEvent& event) {
    // Only an unmodified Return key-down snaps the value; every other key event passes through as
    // it came.
    if (event.type == EventType::KeyDown && event.modifiers.empty() &&
        event.virt == VirtualKey::Return)
        snapToMeaning();
    CTextButton::onKeyboardEvent(event);
}

void PauseButton::onIdle() {
    // This reads the controller's parameter, not the button's own value, so a Bypass change made
    // by the host also updates the title.
    const bool paused = bypassFromNormalized(controller->getParamNormalized(kBypassId));
    const char* wanted = paused ? kResumeTitle : kPauseTitle;
    // setTitle redraws, so it is called only on a change.
    if (getTitle() != wanted) setTitle(wanted);
}

} // namespace OrvaneVocliss::Ui
