#pragma once
// Draws a view into an offscreen bitmap with VSTGUI's own cairo drawing context,
// records every drawing call with the state it ran under, and reads the pixels back.
// No window and no X display are needed.
#include <string>
#include <vector>

#include "vstgui/lib/ccolor.h"
#include "vstgui/lib/cdrawdefs.h"
#include "vstgui/lib/cfont.h"
#include "vstgui/lib/clinestyle.h"
#include "vstgui/lib/crect.h"
#include "vstgui/lib/cview.h"
#include "vstgui/lib/platform/iplatformgraphicsdevice.h"

namespace OrvaneVocliss::Test {

// Starts VSTGUI once per process (without a bundle, so without a resource folder).
void initVstguiForTests();

// One drawing call as the platform context received it, in view coordinates.
struct DrawCall {
    enum class Kind {
        Line,
        Lines,
        Polygon,
        Rect,
        Arc,
        Ellipse,
        Point,
        Path,
        Gradient,
        Clear,
        Bitmap
    };
    Kind kind = Kind::Line;
    VSTGUI::PlatformGraphicsDrawStyle style = VSTGUI::PlatformGraphicsDrawStyle::Stroked;
    VSTGUI::PlatformGraphicsPathDrawMode pathMode = VSTGUI::PlatformGraphicsPathDrawMode::Filled;
    VSTGUI::CRect rect;                 // rect, ellipse, arc bounds, path bounds, cleared rect
    std::vector<VSTGUI::CPoint> points; // line ends (pairs for Lines), polygon corners, point
    double startAngle = 0.0;            // arcs, degrees as VSTGUI passes them
    double endAngle = 0.0;
    // State in force when the call ran.
    VSTGUI::CColor frameColor;
    VSTGUI::CColor fillColor;
    VSTGUI::CCoord lineWidth = 1.0;
    VSTGUI::CLineStyle lineStyle;
    VSTGUI::CDrawMode drawMode;
    double globalAlpha = 1.0;

    VSTGUI::CPoint from() const { return points.empty() ? VSTGUI::CPoint{} : points.front(); }
    VSTGUI::CPoint to() const { return points.size() < 2 ? VSTGUI::CPoint{} : points[1]; }
};

// The result of drawing one view: the calls made and the pixels they produced.
class Drawing {
public:
    std::vector<DrawCall> calls;

    int width() const { return width_; } // in pixels (view size times scale)
    int height() const { return height_; }
    double scale() const { return scale_; }

    // Colour at a point given in view coordinates (scaled to pixels); transparent outside.
    VSTGUI::CColor pixel(double x, double y) const;
    // Pixels (in pixel units) inside `area` (view coordinates) within `tolerance` per channel of `colour`.
    int countPixels(const VSTGUI::CRect& area, const VSTGUI::CColor& colour,
                    int tolerance = 6) const;
    // Pixels inside `area` that are not fully transparent.
    int countInk(const VSTGUI::CRect& area) const;

    // True when `text` drawn with `font` (size/style as given, 0/-1 keep the font's), `colour` and
    // `align` into `rect`, as a view would, matches this drawing: every pixel the reference text
    // covers fully carries `colour` here. Catches wrong texts, colours, sizes and places.
    bool showsText(const char* text, const VSTGUI::CRect& rect, VSTGUI::CHoriTxtAlign align,
                   const VSTGUI::CColor& colour, VSTGUI::CCoord size = 0, std::int32_t style = -1,
                   int tolerance = 24) const;

    // Calls of one kind, in order.
    std::vector<DrawCall> callsOf(DrawCall::Kind kind) const;
    // Writes the pixels as a PNG (for looking at a failing case); returns false on failure.
    bool savePng(const std::string& path) const;

private:
    friend Drawing drawView(VSTGUI::CView& view, double scale);
    int width_ = 0;
    int height_ = 0;
    double scale_ = 1.0;
    std::vector<VSTGUI::CColor> pixels_;
    VSTGUI::CRect viewRect_;
};

// Draws `view` (its draw() exactly as VSTGUI calls it) onto a transparent surface the size of the
// view at `scale`. The view is drawn where it stands, its rectangle's top left at pixel (0, 0).
Drawing drawView(VSTGUI::CView& view, double scale = 1.0);

} // namespace OrvaneVocliss::Test
