// The UI description's layout, read through VSTGUI's own parser and view
// factory: every framed button and segment control lies inside the container
// that clips it, with room for its focus ring and that ring's antialiased edge.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "offscreen_canvas.h"
#include "vstgui/lib/controls/cbuttons.h"
#include "vstgui/lib/controls/csegmentbutton.h"
#include "vstgui/lib/cviewcontainer.h"
#include "vstgui/lib/platform/linux/linuxfactory.h"
#include "vstgui/lib/platform/platformfactory.h"
#include "vstgui/uidescription/uiattributes.h"
#include "vstgui/uidescription/uidescription.h"

using namespace VSTGUI;

namespace {

struct Clipped {
    int32_t tag;
    CRect rect;      // in its container's coordinates
    CRect container; // the container's own area, from (0, 0)
};

void collect(CViewContainer& container, std::vector<Clipped>& out) {
    const CRect area(0, 0, container.getWidth(), container.getHeight());
    container.forEachChild([&](CView* child) {
        if (auto* inner = child->asViewContainer()) collect(*inner, out);
        auto* control = dynamic_cast<CControl*>(child);
        if (dynamic_cast<CTextButton*>(child) || dynamic_cast<CSegmentButton*>(child))
            out.push_back({control->getTag(), child->getViewSize(), area});
    });
}

TEST(DescriptionLayout, FramedButtonsKeepTheirFocusRingInsideTheContainerThatClipsThem) {
    OrvaneVocliss::Test::initVstguiForTests();
    getPlatformFactory().asLinuxFactory()->setResourcePath(ORVANE_RESOURCE_DIR "/");
    auto description = makeOwned<UIDescription>(CResourceDescription("vocliss.uidesc"));
    ASSERT_TRUE(description->parse());

    double focusWidth = 0;
    const UIAttributes* focus = description->getCustomAttributes("FocusDrawing", false);
    ASSERT_NE(focus, nullptr);
    ASSERT_TRUE(focus->getDoubleAttribute("width", focusWidth));
    ASSERT_GT(focusWidth, 0.0);
    const double margin = focusWidth + 1.0; // the ring, then its antialiased edge

    auto main = owned(description->createView("main", nullptr));
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->asViewContainer(), nullptr);
    std::vector<Clipped> controls;
    collect(*main->asViewContainer(), controls);

    std::set<int32_t> tags;
    for (const Clipped& c : controls) {
        tags.insert(c.tag);
        EXPECT_GE(c.rect.left - c.container.left, margin) << "tag " << c.tag << ", left";
        EXPECT_GE(c.rect.top - c.container.top, margin) << "tag " << c.tag << ", top";
        EXPECT_GE(c.container.right - c.rect.right, margin) << "tag " << c.tag << ", right";
        EXPECT_GE(c.container.bottom - c.rect.bottom, margin) << "tag " << c.tag << ", bottom";
    }
    // Pause, the three presets, Monitor, zoom and overlay were all among them.
    for (int32_t tag : {104, 20001, 20002, 20003, 103, 20010, 20011})
        EXPECT_EQ(tags.count(tag), 1u) << "tag " << tag;
}

} // namespace
