// Pagination: the fit test of a unit, units moved whole to the next content
// area, and units cut into pieces over the following content areas (fills,
// frames and lines split at the cut, kept blocks and items moved whole,
// pieces shifted across to the next content area's x).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layout_form_fixture.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/layout/pages.hpp"
#include "xfa/layout/pagination.hpp"

namespace vexa::xfa {
namespace {

using test::form_text;
using test::lay_out;
using test::page_area;

std::string field(std::string_view name, double x, double y, double w, double h) {
  return fmt::format("<field name='{}' x='{}pt' y='{}pt' w='{}pt' h='{}pt'/>", name, x, y, w, h);
}

// Where the one field of a layout went: its page and its box.
struct Placed {
  std::size_t page = 0;
  layout::Rect box;
};
Placed find_field(const LayoutResult& result, std::string_view name) {
  for (std::size_t i = 0; i < result.pages.size(); ++i) {
    for (const layout::FieldItem* f : test::fields_of(result.pages[i])) {
      if (f->name == name) return {i, f->box};
    }
  }
  ADD_FAILURE() << "no field " << name;
  return {};
}

TEST(LayoutPagination, FitTestAtContentHeightPlusTolerance) {
  struct Case {
    double before;
    double unit;
    std::size_t page;
    double y;
  };
  const std::vector<Case> cases = {
      // Fits exactly in the rest of the area.
      {700, 20, 0, 736},
      // A little too tall for the rest, not for an empty area: moved whole first.
      {700, 20.02, 1, 36},
      // As tall as the area plus the tolerance: still moved by a break first.
      {100, 720.01, 1, 36},
      // Taller than that: laid out where the flow stands, then cut below the field.
      {100, 720.02, 0, 136},
  };
  for (const Case& c : cases) {
    const std::string body = fmt::format(
        "<subform name='before' w='100pt' h='{}pt'/>"
        "<subform name='unit' w='200pt' h='{}pt'>{}</subform>",
        c.before, c.unit, field("f", 0, 0, 100, 20));
    const Placed f = find_field(lay_out(form_text(body)), "f");
    EXPECT_EQ(f.page, c.page) << c.before << " + " << c.unit;
    EXPECT_NEAR(f.box.y, c.y, 0.01) << c.before << " + " << c.unit;
  }
}

TEST(LayoutPagination, LineCutAcrossPages) {
  // Content areas 50 high: the line from (0, 0) to (100, 200) is cut at
  // y = 50, 100 and 150, each lower piece moved to the top of the next page.
  const LayoutResult result =
      lay_out(form_text("<draw name='l' w='100pt' h='200pt'><value><line/></value></draw>", "layout='tb'",
                        page_area("P", {"0 0 600 50"})));
  ASSERT_EQ(result.pages.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto lines = test::items_of<layout::LineItem>(result.pages[i]);
    ASSERT_EQ(lines.size(), 1u) << "page " << i;
    EXPECT_NEAR(lines[0]->x1, 25.0 * i, 0.01) << "page " << i;
    EXPECT_NEAR(lines[0]->y1, 0, 0.01) << "page " << i;
    EXPECT_NEAR(lines[0]->x2, 25.0 * (i + 1), 0.01) << "page " << i;
    EXPECT_NEAR(lines[0]->y2, 50, 0.01) << "page " << i;
  }
}

TEST(LayoutPagination, FillsAndFramesSplitAtTheCut) {
  const std::string area = page_area("P", {"0 0 600 50"});
  const LayoutResult fill =
      lay_out(form_text("<draw name='r' w='100pt' h='80pt'><value><rectangle><edge presence='hidden'/>"
                        "<fill><color value='255,0,0'/></fill></rectangle></value></draw>",
                        "layout='tb'", area));
  ASSERT_EQ(fill.pages.size(), 2u);
  const auto upper = test::items_of<layout::FillItem>(fill.pages[0]);
  const auto lower = test::items_of<layout::FillItem>(fill.pages[1]);
  ASSERT_EQ(upper.size(), 1u);
  ASSERT_EQ(lower.size(), 1u);
  test::expect_rect(upper[0]->box, {0, 0, 100, 50}, "upper fill");
  test::expect_rect(lower[0]->box, {0, 0, 100, 30}, "lower fill");
  EXPECT_EQ(lower[0]->color, (Color{1, 0, 0}));

  const LayoutResult frame =
      lay_out(form_text("<draw name='r' w='100pt' h='80pt'><value><rectangle><edge/><corner radius='5pt'/>"
                        "</rectangle></value></draw>",
                        "layout='tb'", area));
  ASSERT_EQ(frame.pages.size(), 2u);
  const layout::FrameItem* top = frame.pages[0].items.at(0).frame();
  const layout::FrameItem* bottom = frame.pages[1].items.at(0).frame();
  ASSERT_NE(top, nullptr);
  ASSERT_NE(bottom, nullptr);
  test::expect_rect(top->box, {0, 0, 100, 50}, "upper frame");
  test::expect_rect(bottom->box, {0, 0, 100, 30}, "lower frame");
  EXPECT_EQ(top->radii, (std::array<double, 4>{5, 5, 0, 0}));
  EXPECT_EQ(bottom->radii, (std::array<double, 4>{0, 0, 5, 5}));
  EXPECT_TRUE(top->open_bottom);
  EXPECT_FALSE(top->open_top);
  EXPECT_TRUE(bottom->open_top);
  EXPECT_FALSE(bottom->open_bottom);
}

TEST(LayoutPagination, CutAboveAStraddlingFieldIntoTheNextContentArea) {
  // Two content areas on one page, the second shifted 50 across. The field
  // b straddles the first area's bottom: the cut goes through its top, and
  // b and c continue at the top of the second area.
  const std::string area = page_area("P", {"0 0 600 100", "50 200 500 100"});
  const std::string body =
      fmt::format("<subform name='s' w='300pt' h='200pt'>{}{}{}</subform>", field("a", 10, 10, 50, 20),
                  field("b", 10, 90, 50, 20), field("c", 10, 150, 50, 20));
  const LayoutResult result = lay_out(form_text(body, "layout='tb'", area));
  ASSERT_EQ(result.pages.size(), 1u);
  test::expect_rect(find_field(result, "a").box, {10, 10, 50, 20}, "a");
  test::expect_rect(find_field(result, "b").box, {60, 200, 50, 20}, "b");
  test::expect_rect(find_field(result, "c").box, {60, 260, 50, 20}, "c");
}

TEST(LayoutPagination, FieldTallerThanTheAreaIsNotKeptTogether) {
  // The field's own item stays where it starts; its border runs on.
  const std::string body = "<field name='tall' w='100pt' h='150pt'><border><edge/></border></field>";
  const LayoutResult result = lay_out(form_text(body, "layout='tb'", page_area("P", {"0 0 600 100"})));
  ASSERT_EQ(result.pages.size(), 2u);
  EXPECT_EQ(test::fields_of(result.pages[0]).size(), 1u);
  EXPECT_TRUE(test::fields_of(result.pages[1]).empty());
  // The bottom edge ends up 50 below the second page's top, less half its width.
  bool bottom_edge = false;
  for (const layout::LineItem* line : test::items_of<layout::LineItem>(result.pages[1])) {
    if (std::abs(line->y1 - 49.75) < 0.01 && std::abs(line->y2 - 49.75) < 0.01) bottom_edge = true;
  }
  EXPECT_TRUE(bottom_edge);
}

// A state with one page on a page area whose only content area is `area`.
struct OnePage {
  Template form;
  layout::LayoutState state;
  explicit OnePage(const layout::Rect& area) : state(form, page_set(area), nullptr) {}
  static std::shared_ptr<const std::vector<PageArea>> page_set(const layout::Rect& area) {
    PageArea page;
    page.content_areas = {ContentArea{area.x, area.y, area.w, area.h}};
    return std::make_shared<const std::vector<PageArea>>(std::vector<PageArea>{page});
  }
};

FormNode line_draw(double w, double h) {
  Draw draw;
  draw.common.w = w;
  draw.common.h = h;
  draw.value = Value{Value::Line{}};
  return FormNode{std::move(draw)};
}

TEST(LayoutPagination, ContentAreaBelowOnePointTakesTheWholeUnit) {
  OnePage p({0, 0, 600, 0.5});
  ASSERT_TRUE(layout::start_page(p.state, 0));
  const FormNode line = line_draw(100, 200);
  ASSERT_TRUE(layout::place_unit(p.state, line, layout::root_style(), 1, 0, 0, 100, 200));
  ASSERT_EQ(p.state.pages.size(), 1u);
  const auto lines = test::items_of<layout::LineItem>(p.state.pages[0]);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(lines[0]->y2, 200, 0.01);
}

TEST(LayoutPagination, StartPageChecksItsLimits) {
  OnePage p({36, 36, 540, 720});
  const auto missing = layout::start_page(p.state, 1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, XfaError::Kind::Template);
  EXPECT_EQ(missing.error().text, "the template has no page area");
  for (std::size_t i = 0; i < layout::kMaxPages; ++i) ASSERT_TRUE(layout::start_page(p.state, 0));
  const auto over = layout::start_page(p.state, 0);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().fmt(), "the form lays out to more than 500 pages");
  EXPECT_EQ(p.state.pages.size(), layout::kMaxPages);
  EXPECT_EQ(p.state.area_uses[0], layout::kMaxPages);
}

}  // namespace
}  // namespace vexa::xfa

namespace vexa::xfa {
namespace {

// Content that cannot fit even an empty content area runs past its bottom
// with a notice naming it, and no field's widget is left outside its page:
// it is cut back to the page, or left out when nothing of it is on it.
TEST(LayoutPagination, ContentThatNeverFitsAndFieldsKeptOnTheirPages) {
  const std::string fixed = "<field name='below' x='100pt' y='900pt' w='100pt' h='20pt'/>";
  const LayoutResult result =
      lay_out(form_text("<field name='tall' w='200pt' h='1080pt'/><field name='wide' w='700pt' h='20pt'/>"
                        "<field name='after' w='100pt' h='20pt'/>",
                        "layout='tb'", page_area("Page1", {"36 36 540 720"}, 612, 792, fixed)));
  ASSERT_EQ(result.pages.size(), 2u);
  const Placed tall = find_field(result, "tall");
  EXPECT_EQ(tall.page, 0u);
  test::expect_rect(tall.box, {36, 36, 200, 756}, "tall");
  // The content area is 540 wide; the page ends at 612.
  const Placed wide = find_field(result, "wide");
  EXPECT_EQ(wide.page, 1u);
  test::expect_rect(wide.box, {36, 36, 576, 20}, "wide");
  EXPECT_EQ(find_field(result, "after").page, 1u);
  for (const LayoutPage& page : result.pages) {
    for (const layout::FieldItem* f : test::fields_of(page)) EXPECT_NE(f->name.substr(0, 5), "below");
  }
  const std::vector<std::string> want = {
      layout::msg::taller_than_area("tall"), layout::msg::field_off_page("below"),
      layout::msg::field_cut_to_page("tall"), layout::msg::field_off_page("below_2"),
      layout::msg::field_cut_to_page("wide")};
  EXPECT_EQ(result.notices, want);

  // Inside a fixed subform, the notice names the field that cannot fit.
  const LayoutResult inner = lay_out(form_text(
      "<subform name='box' w='300pt' h='1100pt'><field name='big' x='0pt' y='0pt' w='200pt' h='1000pt'/>"
      "</subform>"));
  EXPECT_EQ(inner.notices, (std::vector<std::string>{layout::msg::taller_than_area("big"),
                                                     layout::msg::field_cut_to_page("big")}));
}

}  // namespace
}  // namespace vexa::xfa
