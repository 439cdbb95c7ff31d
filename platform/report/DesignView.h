#pragma once

// A template page as a report designer shows it: every band at its designed place with its
// name above it, and every object drawn as it prints, but with its text as written (expressions
// in their brackets, unevaluated), so the page can be laid out without data.
//
//   DesignPage view = designPage(spec.pages[0]);
//   view.paintPage(0, painter, 96);                  // or render(0, dpi)
//   for (auto& box : view.objects) if (box.rect.contains(click)) select(box.element);

#include <QRectF>
#include <string>
#include <vector>

#include "platform/report/PreparedPages.h"
#include "platform/report/Template.h"

namespace platform::report {

//! Where a band or an object of the template lies on the design page (pixels at 96 per inch
//! from the page's top-left corner).
struct DesignBox {
    int element = -1;  //!< the template element (document order), as TemplateDocument numbers it
    QRectF rect;
    int band = -1;    //!< index of the band in PageSpec::bands (the object's band); -1 on the page
    int object = -1;  //!< index of the object in its band's (or the page's) objects; -1 for bands
};

//! One design page; it draws as a one-page PageSource.
class DesignPage : public PreparedPages {
public:
    std::vector<DesignBox> bands;
    std::vector<DesignBox> objects;  //!< in drawing order: later ones lie on top
    //! The top-left corner of the page's printable area, where band tops and page objects start.
    QPointF origin;
    //! The topmost object under a point, or -1.
    int objectAt(const QPointF& point) const;
    //! The band under a point, or -1.
    int bandAt(const QPointF& point) const;
};

//! Lays a template page out for design. A page that grows with its content (a roll) is as tall
//! as its bands reach.
DesignPage designPage(const PageSpec& page);

//! The caption a designer shows for a band kind ("MasterData", "PageHeader"...).
const char* bandKindName(BandKind kind);

}  // namespace platform::report
