// The drawing kit must see what a view draws before view tests can rely on it.
#include "offscreen_canvas.h"

#include <gtest/gtest.h>

#include "editor/views/theme.h"
#include "vstgui/lib/cdrawcontext.h"

namespace OrvaneVocliss::Test {
namespace {

using namespace VSTGUI;

// Draws, relative to its own rect so moving the view moves them: a panel fill over the whole view,
// a 3-wide amber line at top + 20 from left + 10 to left + 90, and text in (left + 10, top + 30,
// left + 120, top + 52).
class ProbeView : public CView {
public:
    explicit ProbeView(const CRect& size) : CView(size) {}
    void draw(CDrawContext* context) override {
        const CRect r = getViewSize();
        context->setFillColor(Ui::Theme::kPanel);
        context->drawRect(r, kDrawFilled);
        context->setLineWidth(3.0);
        context->setFrameColor(Ui::Theme::kAmber);
        context->drawLine(CPoint(r.left + 10, r.top + 20), CPoint(r.left + 90, r.top + 20));
        context->setFont(font);
        context->setFontColor(Ui::Theme::kText);
        context->drawString("処理後", CRect(r.left + 10, r.top + 30, r.left + 120, r.top + 52),
                            kLeftText);
        setDirty(false);
    }
    SharedPointer<CFontDesc> font = Ui::Theme::makeViewFont();
};

TEST(OffscreenCanvas, RecordsCallsWithTheirStateAndPixels) {
    ProbeView view(CRect(0, 0, 200, 60));
    const Drawing d = drawView(view);
    ASSERT_EQ(d.width(), 200);
    ASSERT_EQ(d.height(), 60);
    const auto rects = d.callsOf(DrawCall::Kind::Rect);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].fillColor, Ui::Theme::kPanel);
    EXPECT_EQ(rects[0].style, PlatformGraphicsDrawStyle::Filled);
    const auto lines = d.callsOf(DrawCall::Kind::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].frameColor, Ui::Theme::kAmber);
    EXPECT_DOUBLE_EQ(lines[0].lineWidth, 3.0);
    EXPECT_EQ(lines[0].from(), CPoint(10, 20));
    // (50, 20) is on the line's centre; (150, 5) is right of the line and above the text, where
    // only the panel fill shows.
    EXPECT_EQ(d.pixel(50, 20), Ui::Theme::kAmber);
    EXPECT_EQ(d.pixel(150, 5), Ui::Theme::kPanel);
}

TEST(OffscreenCanvas, TellsTheDrawnTextFromAnyOther) {
    ProbeView view(CRect(0, 0, 200, 60));
    const Drawing d = drawView(view);
    const CRect where(10, 30, 120, 52);
    EXPECT_TRUE(d.showsText("処理後", where, kLeftText, Ui::Theme::kText));
    // Each false case changes one thing: the string, the colour or the alignment.
    EXPECT_FALSE(d.showsText("原音", where, kLeftText, Ui::Theme::kText));
    EXPECT_FALSE(d.showsText("処理後", where, kLeftText, Ui::Theme::kAmber));
    EXPECT_FALSE(d.showsText("処理後", where, kRightText, Ui::Theme::kText));
}

TEST(OffscreenCanvas, DrawsAViewWhereItStandsAndAtScale) {
    ProbeView view(CRect(40, 10, 240, 70));
    const Drawing d = drawView(view, 2.0);
    // A 200 by 60 view at scale 2 gives 400 by 120 pixels; (90, 30) is the line point left + 50,
    // top + 20, given in view coordinates.
    EXPECT_EQ(d.width(), 400);
    EXPECT_EQ(d.height(), 120);
    EXPECT_EQ(d.pixel(90, 30), Ui::Theme::kAmber); // view coordinates
    EXPECT_EQ(d.pixel(230, 65), Ui::Theme::kPanel);
    // Exact panel pixels plus amber within 40 must cover more than half of the 48000 pixels, so
    // the view has to land on the surface, not beside it.
    EXPECT_EQ(d.countPixels(CRect(40, 10, 240, 70), Ui::Theme::kPanel, 0) +
                      d.countPixels(CRect(40, 10, 240, 70), Ui::Theme::kAmber, 40) >
                  400 * 120 / 2,
              true);
    // The text rect moves with the view, offset by (40, 10).
    EXPECT_TRUE(d.showsText("処理後", CRect(50, 40, 160, 62), kLeftText, Ui::Theme::kText));
}

} // namespace
} // namespace OrvaneVocliss::Test
