/*
 * Renders a VSTGUI view into an offscreen Cairo bitmap and keeps both its pixels and a log of
 * every platform drawing call, for tests to inspect. drawView sizes a surface from the view rect
 * and scale. makeSurface pairs a Cairo bitmap with a RecordingContext that appends to the
 * Drawing's call log. paintInto runs the view's draw under a transform that puts the view's top
 * left at pixel (0, 0), and readPixels copies the result into a row-major colour vector. Drawing's
 * queries map view coordinates back onto that vector with the same floor-of-(offset times scale)
 * rule, and showsText repaints text on a second surface to compare against it.
 */
#include "offscreen_canvas.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stack>

#include "editor/views/theme.h"
#include "vstgui/lib/cbitmap.h"
#include "vstgui/lib/cdrawcontext.h"
#include "vstgui/lib/cgraphicstransform.h"
#include "vstgui/lib/coffscreencontext.h"
#include "vstgui/lib/platform/iplatformbitmap.h"
#include "vstgui/lib/platform/iplatformgraphicspath.h"
#include "vstgui/lib/platform/linux/cairobitmap.h"
#include "vstgui/lib/platform/linux/cairographicscontext.h"
#include "vstgui/lib/platform/platformfactory.h"
#include "vstgui/lib/vstguiinit.h"

namespace OrvaneVocliss::Test {

using namespace VSTGUI;

// Tests can call this any number of times. std::call_once runs VSTGUI::init once per process, even
// from several threads, and registers VSTGUI::exit with std::atexit so shutdown happens once, at
// process end, not after each test.
void initVstguiForTests() {
    static std::once_flag once;
    std::call_once(once, [] {
        VSTGUI::init(nullptr);
        std::atexit([] { VSTGUI::exit(); });
    });
}

namespace {

// VSTGUI's cairo context, recording each call with the state it runs under before drawing it.
class RecordingContext : public CairoGraphicsDeviceContext {
public:
    // Seeds the state stack with a default State so states_.top() is valid before any setter or
    // save has run; record relies on this.
    RecordingContext(const CairoGraphicsDevice& device, const Cairo::SurfaceHandle& surface,
                     std::vector<DrawCall>& log)
        : CairoGraphicsDeviceContext(device, surface), log_(log) {
        states_.push(State{});
    }

    // Every draw override follows one order: log the call with the current state first, then
    // forward to the Cairo base, so a call is recorded even when the base returns false.
    bool drawLine(LinePair line) const override {
        record(DrawCall::Kind::Line).points = {line.first, line.second};
        return CairoGraphicsDeviceContext::drawLine(line);
    }
    bool drawLines(const LineList& lines) const override {
        // Each line adds its two ends in sequence, so line i's ends sit at points[2i] and
        // points[2i+1]; three lines give six points.
        auto& call = record(DrawCall::Kind::Lines);
        for (const auto& line : lines) {
            call.points.push_back(line.first);
            call.points.push_back(line.second);
        }
        return CairoGraphicsDeviceContext::drawLines(lines);
    }
    bool drawPolygon(const PointList& polygon, PlatformGraphicsDrawStyle style) const override {
        auto& call = record(DrawCall::Kind::Polygon, style);
        call.points.assign(polygon.begin(), polygon.end());
        return CairoGraphicsDeviceContext::drawPolygon(polygon, style);
    }
    bool drawRect(CRect rect, PlatformGraphicsDrawStyle style) const override {
        record(DrawCall::Kind::Rect, style).rect = rect;
        return CairoGraphicsDeviceContext::drawRect(rect, style);
    }
    bool drawArc(CRect rect, double start, double end,
                 PlatformGraphicsDrawStyle style) const override {
        auto& call = record(DrawCall::Kind::Arc, style);
        call.rect = rect;
        call.startAngle = start;
        call.endAngle = end;
        return CairoGraphicsDeviceContext::drawArc(rect, start, end, style);
    }
    bool drawEllipse(CRect rect, PlatformGraphicsDrawStyle style) const override {
        record(DrawCall::Kind::Ellipse, style).rect = rect;
        return CairoGraphicsDeviceContext::drawEllipse(rect, style);
    }
    bool drawPoint(CPoint point, CColor color) const override {
        auto& call = record(DrawCall::Kind::Point);
        call.points = {point};
        // A point carries its own colour, so the state's frame colour that record copied in is
        // overwritten with it here.
        call.frameColor = color;
        return CairoGraphicsDeviceContext::drawPoint(point, color);
    }
    bool drawBitmap(IPlatformBitmap& bitmap, CRect dest, CPoint offset, double alpha,
                    BitmapInterpolationQuality quality) const override {
        record(DrawCall::Kind::Bitmap).rect = dest;
        return CairoGraphicsDeviceContext::drawBitmap(bitmap, dest, offset, alpha, quality);
    }
    bool clearRect(CRect rect) const override {
        record(DrawCall::Kind::Clear).rect = rect;
        return CairoGraphicsDeviceContext::clearRect(rect);
    }
    bool drawGraphicsPath(IPlatformGraphicsPath& path, PlatformGraphicsPathDrawMode mode,
                          TransformMatrix* transformation) const override {
        auto& call = record(DrawCall::Kind::Path);
        call.pathMode = mode;
        // Only the path's bounding box is kept, not its segments, and the transformation passed to
        // the base is not applied to that box.
        call.rect = path.getBoundingBox();
        return CairoGraphicsDeviceContext::drawGraphicsPath(path, mode, transformation);
    }
    bool fillLinearGradient(IPlatformGraphicsPath& path, const IPlatformGradient& gradient,
                            CPoint startPoint, CPoint endPoint, bool evenOdd,
                            TransformMatrix* transformation) const override {
        // Linear and radial gradients share one Kind, so the log cannot tell them apart; only the
        // path bounds are stored.
        record(DrawCall::Kind::Gradient).rect = path.getBoundingBox();
        return CairoGraphicsDeviceContext::fillLinearGradient(path, gradient, startPoint, endPoint,
                                                              evenOdd, transformation);
    }
    bool fillRadialGradient(IPlatformGraphicsPath& path, const IPlatformGradient& gradient,
                            CPoint center, CCoord radius, CPoint originOffset, bool evenOdd,
                            TransformMatrix* transformation) const override {
        record(DrawCall::Kind::Gradient).rect = path.getBoundingBox();
        return CairoGraphicsDeviceContext::fillRadialGradient(
            path, gradient, center, radius, originOffset, evenOdd, transformation);
    }

    // Duplicates the top state so setters after a save change only the copy, and the matching
    // restore brings the earlier values back.
    void saveGlobalState() const override {
        states_.push(states_.top());
        CairoGraphicsDeviceContext::saveGlobalState();
    }
    void restoreGlobalState() const override {
        // Never pops the bottom state, so an unmatched restore still leaves one entry for record
        // to read.
        if (states_.size() > 1) states_.pop();
        CairoGraphicsDeviceContext::restoreGlobalState();
    }
    // Each setter only updates the top state and forwards; the value appears in the log at the
    // next draw call, not here.
    void setLineStyle(const CLineStyle& style) const override {
        states_.top().lineStyle = style;
        CairoGraphicsDeviceContext::setLineStyle(style);
    }
    void setLineWidth(CCoord width) const override {
        states_.top().lineWidth = width;
        CairoGraphicsDeviceContext::setLineWidth(width);
    }
    void setDrawMode(CDrawMode mode) const override {
        states_.top().drawMode = mode;
        CairoGraphicsDeviceContext::setDrawMode(mode);
    }
    void setFillColor(CColor color) const override {
        states_.top().fillColor = color;
        CairoGraphicsDeviceContext::setFillColor(color);
    }
    void setFrameColor(CColor color) const override {
        states_.top().frameColor = color;
        CairoGraphicsDeviceContext::setFrameColor(color);
    }
    void setGlobalAlpha(double alpha) const override {
        states_.top().globalAlpha = alpha;
        CairoGraphicsDeviceContext::setGlobalAlpha(alpha);
    }

private:
    // Shadow of the drawing state the setters have set, one entry per open save level; lineWidth
    // 1.0 and globalAlpha 1.0 are what calls report before any setter runs.
    struct State {
        CColor frameColor;
        CColor fillColor;
        CCoord lineWidth = 1.0;
        CLineStyle lineStyle;
        CDrawMode drawMode;
        double globalAlpha = 1.0;
    };

    // Copies the top state into a new log entry and returns a reference so the caller can add
    // kind-specific fields; the reference is only good until the next push_back on log_, so every
    // caller fills it in straight away.
    DrawCall& record(DrawCall::Kind kind,
                     PlatformGraphicsDrawStyle style = PlatformGraphicsDrawStyle::Stroked) const {
        const State& s = states_.top();
        DrawCall call;
        call.kind = kind;
        call.style = style;
        call.frameColor = s.frameColor;
        call.fillColor = s.fillColor;
        call.lineWidth = s.lineWidth;
        call.lineStyle = s.lineStyle;
        call.drawMode = s.drawMode;
        call.globalAlpha = s.globalAlpha;
        log_.push_back(std::move(call));
        return log_.back();
    }

    // Refers to the caller's vector, which must outlive this context.
    std::vector<DrawCall>& log_;
    // Mutable because the platform context's overridden methods are const.
    mutable std::stack<State> states_;
};

// Keeps the bitmap alive next to the context that draws into its Cairo surface; device stays null
// when setup failed.
struct Surface {
    PlatformBitmapPtr bitmap;
    std::shared_ptr<RecordingContext> device;
};

// Returns early with device null, and bitmap possibly set, when the factory bitmap is not a Cairo
// bitmap or the screen device is not a Cairo device; callers check device before drawing. The
// scale factor is set on the bitmap before the context is built on its surface.
Surface makeSurface(int width, int height, double scale, std::vector<DrawCall>& log) {
    Surface surface;
    surface.bitmap = getPlatformFactory().createBitmap(CPoint(width, height));
    auto* cairoBitmap = surface.bitmap ? surface.bitmap.cast<Cairo::Bitmap>() : nullptr;
    auto screen =
        getPlatformFactory().getGraphicsDeviceFactory().getDeviceForScreen(DefaultScreenIdentifier);
    auto* cairoDevice = dynamic_cast<const CairoGraphicsDevice*>(screen.get());
    if (cairoBitmap == nullptr || cairoDevice == nullptr) return surface;
    surface.bitmap->setScaleFactor(scale);
    surface.device =
        std::make_shared<RecordingContext>(*cairoDevice, cairoBitmap->getSurface(), log);
    return surface;
}

// Pixels are stored row-major, so (x, y) sits at y*width + x; in a 200-wide image, (5, 2) is index
// 405.
std::vector<CColor> readPixels(const PlatformBitmapPtr& platformBitmap, int width, int height) {
    std::vector<CColor> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    auto bitmap = makeOwned<CBitmap>(platformBitmap);
    auto access = owned(CBitmapPixelAccess::create(bitmap, false));
    // Without pixel access, the width*height default-constructed colours come back unchanged.
    if (!access) return pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            access->setPosition(static_cast<uint32_t>(x), static_cast<uint32_t>(y));
            access->getColor(pixels[static_cast<size_t>(y) * static_cast<size_t>(width) +
                                    static_cast<size_t>(x)]);
        }
    }
    return pixels;
}

// Compares all four channels, alpha included; the 8-bit channels promote to int, so differences
// can go negative before std::abs. A tolerance of 0 demands an exact match.
bool near(const CColor& a, const CColor& b, int tolerance) {
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance &&
           std::abs(a.blue - b.blue) <= tolerance && std::abs(a.alpha - b.alpha) <= tolerance;
}

// Runs `paint` on a context that shows `viewRect` at `scale` from pixel (0, 0).
template <typename Paint>
void paintInto(const Surface& surface, const CRect& viewRect, double scale, int width, int height,
               Paint&& paint) {
    auto context = makeOwned<CDrawContext>(surface.device, CRect(0, 0, width, height), scale);
    context->beginDraw();
    {
        // The translation is given in scaled units: for a view at (40, 10) drawn at scale 2 it is
        // (-80, -20), the same offset-times-scale rule pixel() and countIn use to find pixels.
        const CGraphicsTransform transform(scale, 0, 0, scale, -viewRect.left * scale,
                                           -viewRect.top * scale);
        // The Transform object applies the transform for its lifetime; the inner block ends it
        // before endDraw.
        CDrawContext::Transform t(*context, transform);
        paint(*context);
    }
    context->endDraw();
}

} // namespace

Drawing drawView(CView& view, double scale) {
    initVstguiForTests();
    Drawing drawing;
    drawing.viewRect_ = view.getViewSize();
    drawing.scale_ = scale;
    // Partial pixels round up so a fractional view edge still gets a pixel: 200 wide at scale 2
    // gives 400, 100.5 wide at scale 1 gives 101.
    drawing.width_ = static_cast<int>(std::ceil(drawing.viewRect_.getWidth() * scale));
    drawing.height_ = static_cast<int>(std::ceil(drawing.viewRect_.getHeight() * scale));
    // The context logs straight into drawing.calls, so the log fills while view.draw runs.
    Surface surface = makeSurface(drawing.width_, drawing.height_, scale, drawing.calls);
    // If no Cairo surface could be made, the Drawing comes back with its sizes set but no pixels
    // and no calls.
    if (!surface.device) return drawing;
    paintInto(surface, drawing.viewRect_, scale, drawing.width_, drawing.height_,
              [&](CDrawContext& context) { view.draw(&context); });
    drawing.pixels_ = readPixels(surface.bitmap, drawing.width_, drawing.height_);
    return drawing;
}

CColor Drawing::pixel(double x, double y) const {
    // Same mapping as the draw transform: for a view at (40, 10) at scale 2, pixel(90, 30) reads
    // pixel (100, 40); floor keeps a fractional coordinate inside the pixel it falls in.
    const int px = static_cast<int>(std::floor((x - viewRect_.left) * scale_));
    const int py = static_cast<int>(std::floor((y - viewRect_.top) * scale_));
    // Points outside the drawn area read as fully transparent black.
    if (px < 0 || py < 0 || px >= width_ || py >= height_) return CColor(0, 0, 0, 0);
    return pixels_[static_cast<size_t>(py) * static_cast<size_t>(width_) + static_cast<size_t>(px)];
}

namespace {
template <typename Test>
int countIn(const std::vector<CColor>& pixels, int width, int height, const CRect& viewRect,
            double scale, const CRect& area, Test&& test) {
    // Starts are floored and ends ceiled so every pixel the area touches counts, then clamped to
    // the image; ranges are half-open. Area (40, 10, 240, 70) on a view at (40, 10) at scale 2
    // scans x 0..399 and y 0..119, 48000 pixels. An area wholly outside gives empty ranges and 0.
    const int x0 = std::max(0, static_cast<int>(std::floor((area.left - viewRect.left) * scale)));
    const int y0 = std::max(0, static_cast<int>(std::floor((area.top - viewRect.top) * scale)));
    const int x1 =
        std::min(width, static_cast<int>(std::ceil((area.right - viewRect.left) * scale)));
    const int y1 =
        std::min(height, static_cast<int>(std::ceil((area.bottom - viewRect.top) * scale)));
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (test(pixels[static_cast<size_t>(y) * static_cast<size_t>(width) +
                            static_cast<size_t>(x)]))
                ++count;
    return count;
}
} // namespace

int Drawing::countPixels(const CRect& area, const CColor& colour, int tolerance) const {
    return countIn(pixels_, width_, height_, viewRect_, scale_, area,
                   [&](const CColor& c) { return near(c, colour, tolerance); });
}

// Any nonzero alpha counts, however faint, so antialiased edges are included.
int Drawing::countInk(const CRect& area) const {
    return countIn(pixels_, width_, height_, viewRect_, scale_, area,
                   [](const CColor& c) { return c.alpha != 0; });
}

bool Drawing::showsText(const char* text, const CRect& rect, CHoriTxtAlign align,
                        const CColor& colour, CCoord size, std::int32_t style,
                        int tolerance) const {
    // The reference drawing's calls are not needed, so they go to a local log that is thrown away.
    std::vector<DrawCall> ignored;
    Surface reference = makeSurface(width_, height_, scale_, ignored);
    if (!reference.device) return false;
    // Uses the theme's view font, with size and style applied through setFont as a view would.
    auto font = Ui::Theme::makeViewFont();
    paintInto(reference, viewRect_, scale_, width_, height_, [&](CDrawContext& context) {
        context.setFont(font, size, style);
        // Only the alpha of this opaque black is used: coverage below is read from the reference's
        // alpha, not its colour.
        context.setFontColor(CColor(0, 0, 0, 255));
        // Same string, rect and alignment as claimed, antialiased, so a different string, size or
        // alignment covers different pixels than the drawing's text did.
        context.drawString(text, rect, align, true);
    });
    const auto ink = readPixels(reference.bitmap, width_, height_);
    int covered = 0;
    for (size_t i = 0; i < ink.size(); ++i) {
        // Only pixels the reference covers almost fully (alpha 250 or more) are compared; edge
        // pixels blend with what lies beneath and would not carry the text colour exactly.
        if (ink[i].alpha < 250) continue;
        ++covered;
        const CColor& seen = pixels_[i];
        // Alpha is not compared; a single covered pixel outside tolerance on red, green or blue
        // fails the whole check.
        if (std::abs(seen.red - colour.red) > tolerance ||
            std::abs(seen.green - colour.green) > tolerance ||
            std::abs(seen.blue - colour.blue) > tolerance)
            return false;
    }
    // At least one covered pixel is required, so text that draws nothing, or lands off the
    // surface, never counts as shown.
    return covered > 0;
}

// Returns copies, in the order the calls were recorded.
std::vector<DrawCall> Drawing::callsOf(DrawCall::Kind kind) const {
    std::vector<DrawCall> out;
    for (const auto& call : calls)
        if (call.kind == kind) out.push_back(call);
    return out;
}

bool Drawing::savePng(const std::string& path) const {
    // A zero-sized drawing has nothing to write, so cairo is never asked for an empty surface.
    if (width_ <= 0 || height_ <= 0) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
    // Flush before touching the raw data and mark it dirty afterwards, so cairo sees pixels
    // written by hand.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height_; ++y) {
        // Rows are addressed through the stride, which may exceed width*4.
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < width_; ++x) {
            const CColor& c = pixels_[static_cast<size_t>(y) * static_cast<size_t>(width_) +
                                      static_cast<size_t>(x)];
            // ARGB32 surfaces hold premultiplied colour, so each channel is scaled by alpha with
            // integer division: (200, 100, 50, 128) is stored as red 100, green 50, blue 25 under
            // alpha 128, packed into one 32-bit word with alpha in the top byte.
            const uint32_t a = c.alpha;
            row[x] = (a << 24) | ((c.red * a / 255) << 16) | ((c.green * a / 255) << 8) |
                     (c.blue * a / 255);
        }
    }
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

} // namespace OrvaneVocliss::Test
