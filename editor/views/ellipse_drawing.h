#pragma once
// Filled and stroked ellipses for the own views. VSTGUI 4.13's cairo back-end
// (Linux) scales `CDrawContext::drawEllipse` by the inverse of the ellipse's
// size, so every ellipse comes out as a dot; there the same ellipse is drawn
// as a graphics path, which that back-end draws correctly. Elsewhere the
// context's own ellipse is used.
#include "vstgui/lib/cdrawcontext.h"
#include "vstgui/lib/cgraphicspath.h"

namespace OrvaneVocliss::Ui {

inline void drawEllipse(VSTGUI::CDrawContext* context, const VSTGUI::CRect& rect,
                        VSTGUI::CDrawStyle style) {
#if defined(__linux__)
    VSTGUI::CGraphicsPath* path = context->createGraphicsPath();
    if (!path) return;
    path->addEllipse(rect);
    if (style == VSTGUI::kDrawFilled || style == VSTGUI::kDrawFilledAndStroked)
        context->drawGraphicsPath(path, VSTGUI::CDrawContext::kPathFilled);
    if (style == VSTGUI::kDrawStroked || style == VSTGUI::kDrawFilledAndStroked)
        context->drawGraphicsPath(path, VSTGUI::CDrawContext::kPathStroked);
    path->forget();
#else
    context->drawEllipse(rect, style);
#endif
}

} // namespace OrvaneVocliss::Ui
