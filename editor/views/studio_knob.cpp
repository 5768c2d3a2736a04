/*
 * Draws the knob entirely in vectors and takes over linear mouse dragging from CKnob, leaving
 * circular drags to the base class. draw scales every radius from the shorter side of the view. A
 * linear drag lives in the drag struct from onMouseDown until onMouseUp or onMouseCancel. While
 * drag.active is false, each mouse handler forwards to CKnob, so one gesture never switches mode.
 */
#include "editor/views/studio_knob.h"

#include <algorithm>
#include <cmath>

#include "contract/parameter_table.h"
#include "editor/views/ellipse_drawing.h"
#include "editor/views/theme.h"
#include "vstgui/lib/cdrawcontext.h"
#include "vstgui/lib/cframe.h"
#include "vstgui/lib/cgraphicspath.h"

namespace OrvaneVocliss::Ui {

using namespace VSTGUI;

namespace {

constexpr CColor kAccent = Theme::kAmber; // lit ticks and value arc
constexpr CColor kUnlitTick{0x7A, 0x7A, 0x6F, 0xFF};
constexpr CColor kTrack{0x45, 0x48, 0x43, 0xFF};
constexpr CColor kShadow{0x0F, 0x11, 0x10, 0xFF};
constexpr CColor kBodyFill{0x37, 0x3A, 0x35, 0xFF};
constexpr CColor kBodyOutline{0x12, 0x14, 0x13, 0xFF};
constexpr CColor kCapFill{0x29, 0x2C, 0x28, 0xFF};
constexpr CColor kCapOutline{0x58, 0x59, 0x50, 0xFF};
constexpr CColor kPointer{0xFF, 0xE8, 0xC0, 0xFF};

// Ticks at steps of 0.05 cover the normalized range from 0 to 1 inclusive, so the last of the 21
// ticks lands at the end of the range.
constexpr int kTickCount = 21;
constexpr double kTickStep = 0.05;
constexpr double kBodyRadius = 0.36;      // of the knob's side
constexpr double kArcRadius = 0.414;      // of the knob's side
constexpr double kMajorTickInner = 0.454; // every fifth tick
constexpr double kMinorTickInner = 0.463;
constexpr double kTickOuter = 0.485;
// The focus ring keeps this gap to the arcs' outer edge and to the ticks.
constexpr double kFocusRingGap = 0.5;
constexpr double kPointerInner = 0.65; // of the body radius
constexpr double kPointerOuter = 0.88;
// Knobs above this side get the wider arcs and pointer.
constexpr double kWideStrokeSide = 140.0;

constexpr float kFineAdjustZoom = 10.0f;
constexpr float kDragRangePixels = 220.0f;

CPoint polar(const CPoint& centre, double distance, double angle) {
    return CPoint(centre.x + distance * std::cos(angle), centre.y + distance * std::sin(angle));
}

double arcWidth(double side) { return side > kWideStrokeSide ? 5.0 : 3.5; }

CRect circle(const CPoint& centre, double radius) {
    return CRect(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius);
}

} // namespace

StudioKnob::StudioKnob(const CRect& size)
    : CKnob(size, nullptr, -1, nullptr, nullptr, CPoint(0, 0), 0) {
    // Corona drawing lets the container draw the focus before the knob.
    setDrawStyle(kCoronaDrawing);
    setWantsFocus(true);
    setZoomFactor(kFineAdjustZoom);
    setLinearDragPixels(kDragRangePixels);
}

StudioKnob::~StudioKnob() noexcept = default;

void StudioKnob::setLinearDragPixels(float pixels) {
    if (std::isfinite(pixels) && pixels > 0.0f) linearDragPixels = pixels;
}

bool StudioKnob::getFocusPath(CGraphicsPath& outPath) {
    const CFrame* frame = getFrame();
    if (!frame) return false;
    const CRect view = getViewSize();
    const double side = std::min(view.getHeight(), view.getWidth());
    // For a 100-pixel knob the arcs are 3.5 wide, so inner = 41.4 + 1.75 + 0.5 = 43.65 and room =
    // 45.4 - 0.5 - 43.65 = 1.25. The ring is then at most 1.25 pixels wide, whatever the frame's
    // focus width.
    const double inner = kArcRadius * side + arcWidth(side) / 2 + kFocusRingGap;
    const double room = kMajorTickInner * side - kFocusRingGap - inner;
    const double width = std::min(static_cast<double>(frame->getFocusWidth()), room);
    // The negated test also rejects NaN; a knob too small for any band gets no focus ring.
    if (!(width > 0.0)) return false;
    // Two circles, which the container fills by the even-odd rule: a ring.
    outPath.addEllipse(circle(view.getCenter(), inner));
    outPath.addEllipse(circle(view.getCenter(), inner + width));
    return true;
}

// Without a path (a context that cannot make one) the arc is left out.
void StudioKnob::strokeArc(CDrawContext* context, const CRect& square, double start, double sweep,
                           const CColor& colour) {
    CGraphicsPath* path = context->createGraphicsPath();
    if (!path) return;
    addArc(path, square, start, sweep);
    context->setFrameColor(colour);
    context->drawGraphicsPath(path, CDrawContext::kPathStroked);
    path->forget();
}

void StudioKnob::draw(CDrawContext* context) {
    const CRect view = getViewSize();
    const CPoint centre = view.getCenter();
    const double side = std::min(view.getHeight(), view.getWidth());
    const double radius = kBodyRadius * side;
    const double v = static_cast<double>(getValueNormalized());
    const double start = static_cast<double>(startAngle);
    const double range = static_cast<double>(rangeAngle);
    const double pointerAngle = range * v + start;

    // The bipolar knob lights from the middle toward the value: v = 0.3 gives lo 0.3 and hi 0.5,
    // while v = 0.8 gives lo 0.5 and hi 0.8. Other knobs light from 0 to v.
    const bool bipolar = getTag() == kOutputId;
    const double lo = bipolar ? std::min(v, 0.5) : 0.0;
    const double hi = bipolar ? std::max(v, 0.5) : v;
    const bool wide = side > kWideStrokeSide;
    const CLineStyle roundCaps(CLineStyle::kLineCapRound, CLineStyle::kLineJoinMiter);

    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->setLineStyle(kLineSolid);
    context->setLineWidth(1.0);

    for (int i = 0; i < kTickCount; ++i) {
        const double t = i * kTickStep;
        const double angle = range * t + start;
        const double inner = (i % 5 == 0 ? kMajorTickInner : kMinorTickInner) * side;
        // Both ends of the lit span are inclusive, so a bipolar knob at v = 0.5 keeps its middle
        // tick lit. A unipolar knob at exactly 0 lights no tick, even though t = 0 would match.
        const bool lit = t >= lo && t <= hi && (bipolar || v > 0.0);
        context->setFrameColor(lit ? kAccent : kUnlitTick);
        context->drawLine(polar(centre, inner, angle), polar(centre, kTickOuter * side, angle));
    }

    const CRect arcSquare = circle(centre, kArcRadius * side);
    context->setLineWidth(arcWidth(side));
    context->setLineStyle(roundCaps);
    strokeArc(context, arcSquare, start, range, kTrack);
    // An empty span, such as a unipolar knob at 0 or a bipolar one at its middle, leaves only the
    // track.
    if (hi > lo) strokeArc(context, arcSquare, start + range * lo, range * (hi - lo), kAccent);

    context->setLineWidth(1.0);
    context->setFillColor(kShadow);
    // The shadow reaches 3 pixels past the body on each side and 6 below it, so it shows under the
    // body.
    Ui::drawEllipse(context,
                    CRect(centre.x - radius - 3, centre.y - radius, centre.x + radius + 3,
                          centre.y + radius + 6),
                    kDrawFilled);

    context->setFrameColor(kBodyOutline);
    context->setFillColor(kBodyFill);
    Ui::drawEllipse(
        context, CRect(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius),
        kDrawFilledAndStroked);

    context->setFrameColor(kCapOutline);
    context->setFillColor(kCapFill);
    Ui::drawEllipse(context,
                    CRect(centre.x - radius + 2, centre.y - radius + 2, centre.x + radius - 2,
                          centre.y + radius - 2),
                    kDrawFilledAndStroked);

    context->setLineStyle(roundCaps);
    context->setLineWidth(wide ? 4.0 : 3.5);
    context->setFrameColor(kPointer);
    context->drawLine(polar(centre, kPointerInner * radius, pointerAngle),
                      polar(centre, kPointerOuter * radius, pointerAngle));

    context->setLineStyle(kLineSolid);
    setDirty(false);
}

// The knob mode as CKnobBase chooses it: the frame's mode, with Alt switching
// between linear and circular.
bool StudioKnob::dragsLinearly(const CButtonState& buttons) const {
    const bool frameLinear = getFrame()->getKnobMode() == kLinearMode;
    return frameLinear != static_cast<bool>(buttons & kAlt);
}

float StudioKnob::valuePerPixel(const CButtonState& buttons) const {
    float pixels = linearDragPixels;
    // A zoom factor VSTGUI accepted but that is not positive would stop or reverse the drag.
    if ((buttons & kZoomModifier) && zoomFactor > 0.0f) pixels *= zoomFactor;
    // A range of 0 to 1 over 220 pixels gives about 0.0045 per pixel. With the fine modifier and
    // zoom 10 the drag spans 2200 pixels, about 0.00045 per pixel.
    return (getMax() - getMin()) / pixels;
}

CMouseEventResult StudioKnob::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // A press without the left button, or before the knob is in a frame, goes unhandled;
    // dragsLinearly reads the frame's knob mode, so it needs a frame.
    if (!buttons.isLeftButton() || !getFrame()) return kMouseEventNotHandled;
    if (!dragsLinearly(buttons)) return CKnob::onMouseDown(where, buttons);

    // Any wheel edit still open is closed before this drag opens its own edit.
    invalidMouseWheelEditTimer(this);
    beginEdit();
    drag.active = true;
    drag.firstPoint = where;
    drag.lastPoint = where;
    // getOldValue is kept for cancel to restore. entryValue starts at the current value, which an
    // offset of zero reproduces.
    drag.startValue = getOldValue();
    drag.entryValue = value;
    drag.coefficient = valuePerPixel(buttons);
    drag.buttons = buttons;
    // The forwarded move finds where equal to lastPoint and returns handled at once, so a click
    // alone changes nothing.
    return onMouseMoved(where, buttons);
}

CMouseEventResult StudioKnob::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!drag.active) return CKnob::onMouseMoved(where, buttons);
    if (!buttons.isLeftButton() || !isEditing()) return kMouseEventNotHandled;
    if (where == drag.lastPoint) return kMouseEventHandled;

    drag.lastPoint = where;
    // Up and right both turn the knob up.
    const CCoord offset = (drag.firstPoint.y - where.y) + (where.x - drag.firstPoint.x);
    if (buttons != drag.buttons) {
        // A modifier changed mid-drag: keep the value where it is and go on at the new speed.
        const float coefficient = valuePerPixel(buttons);
        // Rebasing keeps entry + offset * coefficient unchanged across the switch. With entry 0.5,
        // offset 100 and a coefficient going from 0.004 to 0.0004, the value is 0.9 before and
        // after, because the new entry is 0.5 + 100 * 0.0036 = 0.86.
        drag.entryValue += static_cast<float>(offset * (drag.coefficient - coefficient));
        drag.coefficient = coefficient;
        drag.buttons = buttons;
    }
    // The value is computed from the press point on every move rather than accumulated, so
    // rounding errors do not pile up; bounceValue then keeps it within the range.
    value = static_cast<float>(drag.entryValue + offset * drag.coefficient);
    bounceValue();
    if (value != getOldValue()) valueChanged();
    if (isDirty()) invalid();
    return kMouseEventHandled;
}

CMouseEventResult StudioKnob::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (!drag.active) return CKnob::onMouseUp(where, buttons);
    if (isEditing()) endEdit();
    // Resetting the struct clears active, so the next gesture picks its mode afresh.
    drag = LinearDrag{};
    return kMouseEventHandled;
}

CMouseEventResult StudioKnob::onMouseCancel() {
    if (!drag.active) return CKnob::onMouseCancel();
    if (isEditing()) {
        // Cancel puts back the value from before the press, and notifies and redraws only if that
        // restore changed it.
        value = drag.startValue;
        if (isDirty()) {
            valueChanged();
            invalid();
        }
        endEdit();
    }
    drag = LinearDrag{};
    return kMouseEventHandled;
}

} // namespace OrvaneVocliss::Ui
