#pragma once
// The editor's rotary control for the continuous parameters: a CKnob whose
// whole look is drawn here in vectors (tick ring, track and value arcs, body,
// cap, pointer). The Output knob (tag 102) is bipolar around its middle.
#include "vstgui/lib/controls/cknob.h"

namespace OrvaneVocliss::Ui {

class StudioKnob : public VSTGUI::CKnob {
public:
    explicit StudioKnob(const VSTGUI::CRect& size);

    void draw(VSTGUI::CDrawContext* context) override;

    // Focus: a ring in the free band between the arcs and the ticks, the
    // frame's focus width wide (narrowed to fit). VSTGUI's corona focus is one
    // ellipse filled as a disc; on Linux its path bounds stay in the cairo
    // clip, so a redraw of another area paints the disc over the finished knob.
    // A ring that covers nothing of the knob looks the same in any redraw order.
    bool getFocusPath(VSTGUI::CGraphicsPath& outPath) override;

    // Pixels of linear drag that cover the whole value range. VSTGUI's own
    // knob fixes this at 200, so the linear drag is handled here; the zoom
    // factor (`setZoomFactor`) still divides the speed while the fine-adjust
    // modifier is held. Circular dragging stays VSTGUI's. Named apart from
    // VSTGUI's settings, so a later base-class virtual cannot become an
    // override. A value that is not positive and finite keeps the previous
    // one (the drag would divide by it and could send NaN to the host).
    void setLinearDragPixels(float pixels);
    float getLinearDragPixels() const { return linearDragPixels; }

    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where,
                                          const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where,
                                           const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseUp(VSTGUI::CPoint& where,
                                        const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseCancel() override;

protected:
    ~StudioKnob() noexcept override;

private:
    // One linear drag, from mouse down to up or cancel.
    struct LinearDrag {
        bool active = false;
        VSTGUI::CPoint firstPoint;
        VSTGUI::CPoint lastPoint;
        float startValue = 0.0f;  // restored on cancel
        float entryValue = 0.0f;  // value at zero offset for the current speed
        float coefficient = 0.0f; // value per pixel
        VSTGUI::CButtonState buttons;
    };

    static void strokeArc(VSTGUI::CDrawContext* context, const VSTGUI::CRect& square, double start,
                          double sweep, const VSTGUI::CColor& colour);
    bool dragsLinearly(const VSTGUI::CButtonState& buttons) const;
    float valuePerPixel(const VSTGUI::CButtonState& buttons) const;

    float linearDragPixels = 200.0f;
    LinearDrag drag;
};

} // namespace OrvaneVocliss::Ui
