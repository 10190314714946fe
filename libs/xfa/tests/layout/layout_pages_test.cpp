// The page driver: page sets and the page-area choice, minimum occurrences,
// hidden roots, fixed page content, the page count written into texts, and
// the limits that end forms that would never finish.
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layout_form_fixture.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/layout/pages.hpp"

namespace vexa::xfa {
namespace {

using test::form_text;
using test::lay_out;
using test::letter_area;
using test::page_area;

// A positioned subform of the given height that takes no other room.
std::string block(double h, std::string_view name = "b") {
  return fmt::format("<subform name='{}' w='100pt' h='{}pt'/>", name, h);
}

std::string blocks(int n, double h) {
  std::string out;
  for (int i = 0; i < n; ++i) out += block(h);
  return out;
}

TEST(LayoutPages, DefaultPageSetAndFixedPage) {
  // Without a page set: a letter page with its content area at (36, 36).
  const LayoutResult plain = lay_out(form_text("<field name='a' w='100pt' h='20pt'/>"));
  ASSERT_EQ(plain.pages.size(), 1u);
  EXPECT_EQ(plain.pages[0].width, 612);
  EXPECT_EQ(plain.pages[0].height, 792);
  auto fields = test::fields_of(plain.pages[0]);
  ASSERT_EQ(fields.size(), 1u);
  test::expect_rect(fields[0]->box, {36, 36, 100, 20});
  EXPECT_EQ(plain.field_count, 1u);

  // A positioned root on a page area with its own content area and fixed
  // content: the root goes to the content area's corner, the page area's
  // draw lies beneath everything flowed.
  const std::string fixed =
      "<draw name='rule' x='0pt' y='10pt' w='612pt' h='0pt'><value><line/></value></draw>";
  const LayoutResult form =
      lay_out(form_text("<field name='a' x='10pt' y='20pt' w='100pt' h='20pt'/>"
                        "<field name='b' x='200pt' y='300pt' w='50pt' h='25pt'/>",
                        "", page_area("P", {"50 60 500 700"}, 612, 792, fixed)));
  ASSERT_EQ(form.pages.size(), 1u);
  const LayoutPage& page = form.pages[0];
  ASSERT_FALSE(page.items.empty());
  const layout::LineItem* rule = page.items.front().line();
  ASSERT_NE(rule, nullptr);
  EXPECT_NEAR(rule->y1, 10, 0.01);
  EXPECT_NEAR(rule->y2, 10, 0.01);
  EXPECT_NEAR(rule->x2 - rule->x1, 612, 0.01);
  fields = test::fields_of(page);
  ASSERT_EQ(fields.size(), 2u);
  test::expect_rect(fields[0]->box, {60, 80, 100, 20}, "a");
  test::expect_rect(fields[1]->box, {250, 360, 50, 25}, "b");
  EXPECT_EQ(fields[0]->path, "form1[0].a[0]");
}

TEST(LayoutPages, PageAreaChoice) {
  struct Case {
    std::string name;
    std::string page_areas;
    int blocks;
    std::vector<double> widths;
  };
  const std::string a_max1 = page_area("A", {"36 36 540 720"}, 612, 792, "<occur max='1'/>");
  const std::string a_max2 = page_area("A", {"36 36 540 720"}, 612, 792, "<occur max='2'/>");
  const std::string a_max0 = page_area("A", {"36 36 540 720"}, 612, 792, "<occur min='0' max='0'/>");
  const std::string b = page_area("B", {"36 36 720 540"}, 792, 612);
  const std::vector<Case> cases = {
      // The only page area, used up after one page, takes every later page.
      {"only area with max 1", a_max1, 3, {612, 612, 612}},
      // Pages 1 and 2 from the first area, every later one from the second.
      {"first area max 2", a_max2 + b, 4, {612, 612, 792, 792}},
      // A maximum of 0 is passed over from the first page on.
      {"first area max 0", a_max0 + b, 1, {792}},
  };
  for (const Case& c : cases) {
    const LayoutResult result = lay_out(form_text(blocks(c.blocks, 530), "layout='tb'", c.page_areas));
    std::vector<double> widths;
    for (const LayoutPage& page : result.pages) widths.push_back(page.width);
    EXPECT_EQ(widths, c.widths) << c.name;
  }
}

TEST(LayoutPages, MinimumOccurrencesTopUpInPageSetOrder) {
  // Content on one page; the first area asks for 3 pages.
  const std::string a3 = page_area("A", {"36 36 540 720"}, 612, 792, "<occur min='3'/>");
  EXPECT_EQ(lay_out(form_text(block(100), "layout='tb'", a3)).pages.size(), 3u);

  // Page areas are topped up in order: A twice, then B once.
  const std::string a2 = page_area("A", {"36 36 540 720"}, 612, 792, "<occur min='2'/>");
  const std::string b1 = page_area("B", {"36 36 720 540"}, 792, 612, "<occur min='1'/>");
  const LayoutResult result = lay_out(form_text(block(100), "layout='tb'", a2 + b1));
  std::vector<double> widths;
  for (const LayoutPage& page : result.pages) widths.push_back(page.width);
  EXPECT_EQ(widths, (std::vector<double>{612, 612, 792}));
}

TEST(LayoutPages, HiddenRootGivesOnlyThePagesAskedFor) {
  const std::string fixed = "<draw name='d' x='0pt' y='0pt' w='100pt' h='0pt'><value><line/></value></draw>";
  const std::string area = letter_area("A", std::string("<occur min='2'/>") + fixed);
  const LayoutResult result = lay_out(form_text("<field name='a' w='100pt' h='20pt'/>" + blocks(3, 700),
                                                "layout='tb' presence='hidden'", area));
  ASSERT_EQ(result.pages.size(), 2u);
  for (const LayoutPage& page : result.pages) {
    // Only the page area's own line.
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0].kind(), layout::ItemKind::Line);
  }
  EXPECT_EQ(result.field_count, 0u);
  EXPECT_TRUE(result.notices.empty());

  // Without any page area asking, a hidden root still gives one blank page.
  const LayoutResult blank = lay_out(form_text(blocks(3, 700), "layout='tb' presence='hidden'"));
  ASSERT_EQ(blank.pages.size(), 1u);
  EXPECT_TRUE(blank.pages[0].items.empty());
}

// Rich text that shows the page number and the page count through the two
// fields whose ready scripts ask for them.
std::string page_of_pages_value() {
  return "<value><exData contentType='text/html'><body xmlns='http://www.w3.org/1999/xhtml' "
         "xmlns:xfa='http://www.xfa.org/schema/xfa-data/1.0/'><p>Page <span xfa:embed='#pn' "
         "xfa:embedType='uri'/> of <span xfa:embed='#pc' xfa:embedType='uri'/></p></body></exData></value>";
}

TEST(LayoutPages, PageNumberAndCountInEveryPage) {
  const std::string numbers =
      "<field name='pn' id='pn' presence='hidden'><event activity='ready'><script>"
      "this.rawValue = xfa.layout.page(this);</script></event></field>"
      "<field name='pc' id='pc' presence='hidden'><event activity='ready'><script>"
      "this.rawValue = xfa.layout.pageCount();</script></event></field>";
  const std::string footer = fmt::format(
      "<draw name='footer' x='36pt' y='760pt' w='300pt' h='20pt'>{}</draw>", page_of_pages_value());
  const std::string turned =
      fmt::format("<draw name='side' x='590pt' y='400pt' w='200pt' h='20pt' rotate='90'>{}</draw>",
                  page_of_pages_value());
  const LayoutResult result =
      lay_out(form_text(numbers + blocks(3, 700), "layout='tb'", letter_area("A", footer + turned)));
  ASSERT_EQ(result.pages.size(), 3u);
  for (std::size_t i = 0; i < result.pages.size(); ++i) {
    const LayoutPage& page = result.pages[i];
    const std::string want = fmt::format("Page{}of3", i + 1);
    // The footer's runs, then the turned draw's group.
    std::vector<layout::Item> plain;
    for (const layout::Item& item : page.items) {
      if (item.kind() == layout::ItemKind::Text) plain.push_back(item);
    }
    EXPECT_EQ(test::without_spaces(test::joined_text(plain)), want) << "page " << i + 1;
    const auto groups = test::groups_of(page);
    ASSERT_EQ(groups.size(), 1u) << "page " << i + 1;
    EXPECT_EQ(test::without_spaces(test::joined_text(groups[0]->items)), want) << "page " << i + 1;
    EXPECT_EQ(test::joined_text(page.items).find(layout::kPageCountPlaceholder), std::string::npos);
  }
}

TEST(LayoutPages, FillPageCount) {
  using layout::Item;
  using layout::TextRun;
  const std::string p(layout::kPageCountPlaceholder);
  auto run = [](std::string text) {
    TextRun r;
    r.text = std::move(text);
    return Item(r);
  };
  layout::GroupItem group;
  group.items.push_back(run("in a group " + p));
  std::vector<Item> items = {run("Page 2 of " + p), run(p + "/" + p), run("no count"), Item(group),
                             Item(layout::FillItem{})};
  layout::fill_page_count(items, "12");
  EXPECT_EQ(items[0].text()->text, "Page 2 of 12");
  EXPECT_EQ(items[1].text()->text, "12/12");
  EXPECT_EQ(items[2].text()->text, "no count");
  EXPECT_EQ(items[3].group()->items[0].text()->text, "in a group 12");
  EXPECT_EQ(items[4].kind(), layout::ItemKind::Fill);
}

// Forms that would never end stop with the layout's limits (the pages and
// notices they end with are the outcome; how long they take is not):
// repeated instances stop where a budget runs out, with a notice naming
// what was left out; a single piece of content past the limits still
// fails the layout.
TEST(LayoutPages, FormsThatWouldNotEndStop) {
  const std::string pages_error = layout::msg::too_many_pages(layout::kMaxPages);
  const std::string deep_error(layout::msg::kTooDeep);
  struct Case {
    std::string name;
    std::string body;
    // Empty: the form is laid out, with `notice` among its notices.
    std::string error;
    std::string notice;
    std::size_t pages = 0;
  };
  const std::string repeated = "<occur min='0' initial='50' max='-1'/>";
  const std::vector<Case> cases = {
      // Every instance of t ends with a break: 2,500 pages asked for.
      {"break after every instance",
       fmt::format("<subform name='s' layout='tb'>{0}<subform name='t' layout='tb'>{0}"
                   "<subform name='u' w='10pt' h='10pt'><breakAfter targetType='pageArea'/></subform>"
                   "</subform></subform>",
                   repeated),
       "", layout::msg::instances_left_out("s", 10, 50, pages_error), 500},
      // Breaks before and after a fixed subform in every instance of t.
      {"break before and after",
       fmt::format("<subform name='s' layout='tb'>{0}<subform name='t' layout='tb'>{0}"
                   "<subform name='u' w='10pt' h='10pt'><breakBefore targetType='pageArea'/>"
                   "<breakAfter targetType='pageArea'/></subform></subform></subform>",
                   repeated),
       "", layout::msg::instances_left_out("s", 10, 50, pages_error), 500},
      // Units taller than many pages, cut over page after page: three fit.
      {"units that never fit",
       "<subform name='s' layout='tb'><occur min='0' initial='5' max='-1'/>"
       "<draw name='d' w='100pt' h='100000pt'><value><rectangle><edge/></rectangle></value></draw></subform>",
       "", layout::msg::instances_left_out("s", 3, 5, pages_error), 417},
      // Content past 500 pages that no instance repeats.
      {"content past the page limit",
       fmt::format("{0}{0}{0}{0}",
                   "<draw w='100pt' h='100000pt'><value><rectangle><edge/></rectangle></value></draw>"),
       pages_error, "", 0},
      // 50 ^ 4 empty instances: past the step budget before any page fills.
      {"too many steps",
       fmt::format("<subform name='a' layout='tb'>{0}<subform name='b' layout='tb'>{0}"
                   "<subform name='c' layout='tb'>{0}<subform name='d' layout='tb'>{0}"
                   "</subform></subform></subform></subform>",
                   repeated),
       "", deep_error, 1},
  };
  // Each form stops at a budget of steps, pages or instances, not of time:
  // only the outcome is checked, so that a loaded machine passes too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.error.empty()) {
      EXPECT_EQ(test::layout_error(form_text(c.body)), c.error);
    } else {
      const LayoutResult result = test::lay_out(form_text(c.body));
      EXPECT_EQ(result.pages.size(), c.pages);
      const bool noted = std::ranges::any_of(
          result.notices, [&](const std::string& n) { return n.find(c.notice) != std::string::npos; });
      EXPECT_TRUE(noted) << fmt::format("{}", fmt::join(result.notices, " | "));
    }
  }
}

}  // namespace
}  // namespace vexa::xfa
