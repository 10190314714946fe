/*
 * Checks the order in which the tab key visits widgets, and the edits that change it. Small
 * documents are built from object texts, with the first page as object 3, and read into a form
 * whose widgets carry tab indexes; tab_names turns these into a list of names to compare. The
 * order within a page follows /Tabs, by rows, columns or the /Annots array, and the numbering runs
 * on from page to page. Moving a field rewrites /Annots and drops /Tabs, so the tests read the
 * form again afterwards to see the order that results.
 */
#include "forms/fill/tab_order.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "forms/tests/form_fixture.hpp"
#include "forms/writers.hpp"

namespace vexa::forms::tab_order {
namespace {

using testing::form_document;
using testing::Obj;
using vexa::testing::objects::written;

// A text field widget named `name` as object `number` with this rectangle.
Obj text_widget(std::uint32_t number, std::string_view name, std::string_view rect) {
  return {number, fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T ({}) /Rect [{}] >>", name, rect)};
}

// The names of the widgets in tab order (a field's later widgets as
// "name#2", ...); widgets without a tab index are left out.
std::vector<std::string> tab_names(const Form& form) {
  // The map sorts by index, and a failed emplace reveals an index given to two widgets. The loop
  // below then expects 0, 1, 2 and so on, so a gap is reported as well.
  std::map<std::uint64_t, std::string> by_index;
  for (const Field& f : form.fields) {
    for (std::size_t w = 0; w < f.widgets.size(); ++w) {
      if (f.widgets[w].tab_index == kNoTabIndex) continue;
      const std::string name = w == 0 ? f.name : fmt::format("{}#{}", f.name, w + 1);
      EXPECT_TRUE(by_index.emplace(f.widgets[w].tab_index, name).second) << "tab index given twice";
    }
  }
  std::vector<std::string> names;
  std::uint64_t expected = 0;
  for (auto& [index, name] : by_index) {
    EXPECT_EQ(index, expected++) << "tab indexes have a gap";
    names.push_back(std::move(name));
  }
  return names;
}

// One page holding the widgets 10, 11, ... in that /Annots order, with the
// page entries given (such as "/Tabs /R") spliced into the page.
cos::Document one_page(std::string_view tabs, const std::vector<Obj>& widgets,
                       std::string_view catalog = "") {
  std::string annots;
  for (const Obj& w : widgets) annots += fmt::format("{} 0 R ", w.number);
  std::vector<Obj> objects = widgets;
  cos::Document doc = form_document(catalog, {annots}, objects);
  // The page is changed as a clone and stored back under the same number. An entry given in tabs
  // replaces one of the same key that the page already has.
  cos::Object page = doc.get_object(3, 0)->clone();
  const cos::Dictionary extra = vexa::testing::objects::parse_dict(fmt::format("<< {} >>", tabs));
  for (const auto& entry : extra.entries()) page.as_dictionary()->set(entry.key, entry.value);
  doc.set_object(3, 0, std::move(page));
  return doc;
}

TEST(TabOrder, OrderWithinAPage) {
  struct Case {
    std::string_view name;
    std::string_view tabs;
    std::vector<Obj> widgets;
    std::vector<std::string> order;
    std::string_view catalog = "";
  };
  // Three row cases fix the tolerance. With boxes 10 high, a lies 3 above b and 6 above c: b joins
  // a's row, but c does not, although it is just 3 below b. With boxes 1 high, a difference of 1
  // still makes one row and a difference of 2 makes two. In the column case, left edges 100 and
  // 101 form one column, 200 and 201 the next. A direction counts when it is the name /R2L, not
  // the string (R2L).
  const Case cases[] = {
      {"rows: side by side, left first",
       "/Tabs /R",
       {text_widget(10, "right", "300 700 400 720"), text_widget(11, "left", "100 700 200 720")},
       {"left", "right"}},
      {"rows read right to left",
       "/Tabs /R",
       {text_widget(10, "left", "100 700 200 720"), text_widget(11, "right", "300 700 400 720")},
       {"right", "left"},
       "/ViewerPreferences << /Direction /R2L >>"},
      {"another direction value reads left to right",
       "/Tabs /R",
       {text_widget(10, "right", "300 700 400 720"), text_widget(11, "left", "100 700 200 720")},
       {"left", "right"},
       "/ViewerPreferences << /Direction (R2L) >>"},
      {"a row is measured against its first entry only",
       "/Tabs /R",
       {text_widget(10, "c", "0 84 10 94"), text_widget(11, "a", "50 90 60 100"),
        text_widget(12, "b", "10 87 20 97")},
       {"b", "a", "c"}},
      {"the tolerance never falls below 2",
       "/Tabs /R",
       {text_widget(10, "a", "50 99 60 100"), text_widget(11, "b", "10 98 20 99")},
       {"b", "a"}},
      {"a difference of exactly 2 opens a new row",
       "/Tabs /R",
       {text_widget(10, "a", "50 99 60 100"), text_widget(11, "b", "10 97 20 98")},
       {"a", "b"}},
      {"columns: left to right, top down",
       "/Tabs /C",
       {text_widget(10, "b2", "201 100 300 120"), text_widget(11, "a2", "100 100 200 120"),
        text_widget(12, "b1", "200 700 300 720"), text_widget(13, "a1", "101 700 200 720")},
       {"a1", "a2", "b1", "b2"}},
      {"columns from the right when reading right to left",
       "/Tabs /C",
       {text_widget(10, "a1", "100 700 200 720"), text_widget(11, "b1", "300 700 400 720"),
        text_widget(12, "b2", "300 100 400 120")},
       {"b1", "b2", "a1"},
       "/ViewerPreferences 20 0 R"},
      {"structure order is the /Annots order",
       "/Tabs /S",
       {text_widget(10, "low", "0 0 10 10"), text_widget(11, "high", "0 700 10 710")},
       {"low", "high"}},
      {"no /Tabs",
       "",
       {text_widget(10, "low", "0 0 10 10"), text_widget(11, "high", "0 700 10 710")},
       {"low", "high"}},
      {"an unknown /Tabs",
       "/Tabs /W",
       {text_widget(10, "low", "0 0 10 10"), text_widget(11, "high", "0 700 10 710")},
       {"low", "high"}},
      {"/Tabs by reference",
       "/Tabs 21 0 R",
       {text_widget(10, "low", "0 0 10 10"), text_widget(11, "high", "0 700 10 710")},
       {"high", "low"}},
  };
  for (const Case& c : cases) {
    cos::Document doc = one_page(c.tabs, c.widgets, c.catalog);
    // Objects 20 and 21 are the targets of the cases that give the viewer preferences or /Tabs by
    // reference; the other cases leave them unused.
    doc.set_object(20, 0, vexa::testing::objects::parse("<< /Direction /R2L >>"));
    doc.set_object(21, 0, cos::Object::name("R"));
    EXPECT_EQ(tab_names(read_form(doc)), c.order) << c.name;
  }
}

TEST(TabOrder, NumbersRunAcrossPages) {
  // Page 1 lists 10, 11, 12 (and 12 again); page 2 lists 13, 11 and 14; 15
  // is on no page. A field's widgets on two pages get their indexes there.
  const cos::Document doc =
      form_document("/AcroForm << /Fields [10 0 R 11 0 R 12 0 R 13 0 R 15 0 R 16 0 R] >>",
                    {"12 0 R 10 0 R 12 0 R 11 0 R", "13 0 R 11 0 R 17 0 R"},
                    {text_widget(10, "a", "0 0 1 1"),
                     text_widget(11, "b", "0 0 1 1"),
                     text_widget(12, "c", "0 0 1 1"),
                     text_widget(13, "d", "0 0 1 1"),
                     text_widget(15, "nowhere", "0 0 1 1"),
                     {16, "<< /T (e) /FT /Tx /Kids [14 0 R 17 0 R] >>"},
                     {14, "<< /Subtype /Widget /Parent 16 0 R /Rect [0 0 1 1] >>"},
                     {17, "<< /Subtype /Widget /Parent 16 0 R /Rect [0 0 1 1] >>"}});
  const Form form = read_form(doc);
  // Page 1 gives c = 0, a = 1, b = 2, and the second mention of 12 gives nothing. Page 2 goes on
  // with d = 3, passes over 11, which has its index from page 1, and ends with the second widget
  // of e = 4.
  EXPECT_EQ(tab_names(form), (std::vector<std::string>{"c", "a", "b", "d", "e#2"}));
  ASSERT_EQ(form.fields.size(), 6u);
  EXPECT_EQ(form.fields[4].widgets.at(0).tab_index, kNoTabIndex);
  EXPECT_EQ(form.fields[5].widgets.at(0).tab_index, kNoTabIndex);  // 14 is on no page
}

TEST(TabOrder, PageKinds) {
  // The four pages are the objects 3 to 6. The last one gets no /Tabs and, like the unknown /RR,
  // counts as annotation order.
  cos::Document doc = form_document("", {"", "", "", ""}, {{20, "/C"}});
  const std::pair<std::uint32_t, std::string_view> tabs[] = {{3, "/R"}, {4, "20 0 R"}, {5, "/RR"}};
  for (const auto& [number, value] : tabs) {
    cos::Object page = doc.get_object(number, 0)->clone();
    page.as_dictionary()->set("Tabs", vexa::testing::objects::parse(value));
    doc.set_object(number, 0, std::move(page));
  }
  EXPECT_EQ(page_tab_orders(doc), (std::vector<TabOrder>{TabOrder::Row, TabOrder::Column,
                                                         TabOrder::Annotations, TabOrder::Annotations}));
  // A page object that does not exist gives the same default and no error.
  EXPECT_EQ(page_tabs(doc, {99, 0}), TabOrder::Annotations);
  EXPECT_EQ(order_name(TabOrder::Structure), "structure");
}

TEST(TabOrder, SetPageTabs) {
  cos::Document doc = form_document("", {"", "", "", "", ""}, {});
  // Pages are counted from 0 in the argument but from 1 in the message, so index 7 is reported as
  // page 8. The pages before it keep their change; nothing is rolled back.
  const std::uint64_t pages[] = {0, 7};
  const auto result = set_page_tabs(doc, pages, TabOrder::Column);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), FormError::invalid("page 8 does not exist"));
  EXPECT_EQ(page_tab_orders(doc)[0], TabOrder::Column);  // changed before the failure

  const std::uint64_t first[] = {0};
  // Annotation order is what a page without /Tabs has, so setting it removes the key instead of
  // writing a value.
  ASSERT_TRUE(set_page_tabs(doc, first, TabOrder::Annotations).has_value());
  EXPECT_FALSE(doc.get_object(3, 0)->as_dictionary()->contains("Tabs"));
  EXPECT_EQ(page_tabs(doc, {3, 0}), TabOrder::Annotations);
}

// Objects of a page whose /Annots holds the widgets of a (two widgets), a
// link, and b, c; with /Tabs /R so that the effective order is by position
// on the page: c, a, a#2, b.
std::vector<Obj> move_objects() {
  // Object 10 is the field and holds no rectangle; 11 and 12 are its widgets. The link has no
  // field and serves to show what a move does with other annotations.
  return {{10, "<< /T (a) /FT /Tx /Kids [11 0 R 12 0 R] >>"},
          {11, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 600 10 610] >>"},
          {12, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 500 10 510] >>"},
          {13, "<< /Subtype /Link /Rect [0 0 5 5] >>"},
          text_widget(14, "b", "0 400 10 410"),
          text_widget(15, "c", "0 700 10 710")};
}

TEST(TabOrder, MoveField) {
  struct Case {
    std::string_view name;
    std::string_view field;
    bool earlier;
    std::string_view annots;  // the page's /Annots after the move
    std::vector<std::string> order;
  };
  // By fields the order starts as c, a, b, and a move swaps the field with its neighbour, taking
  // both widgets of a along. The widgets are written back into the places widgets held before, so
  // the link, object 13, stays third. Moving a earlier and moving c later are the same swap and
  // give the same array.
  const Case cases[] = {
      {"a earlier: before c", "a", true, "[11 0 R 12 0 R 13 0 R 15 0 R 14 0 R]", {"a", "a#2", "c", "b"}},
      {"c later: after a", "c", false, "[11 0 R 12 0 R 13 0 R 15 0 R 14 0 R]", {"a", "a#2", "c", "b"}},
      {"a later: after b", "a", false, "[15 0 R 14 0 R 13 0 R 11 0 R 12 0 R]", {"c", "b", "a", "a#2"}},
  };
  for (const Case& c : cases) {
    // The page starts empty and gets its objects, its /Annots and a catalog with the fields one
    // after the other. /Fields lists a, b, c, which differs from the tab order, so the two cannot
    // be confused.
    cos::Document doc = one_page("/Tabs /R", {});
    for (const Obj& o : move_objects()) doc.set_object(o.number, 0, vexa::testing::objects::parse(o.text));
    ASSERT_TRUE(
        forms::store_annots(doc, {3, 0}, vexa::testing::objects::array_of("[11 0 R 12 0 R 13 0 R 14 0 R 15 0 R]"))
            .has_value());
    doc.set_object(1, 0,
                   vexa::testing::objects::parse(
                       "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 14 0 R 15 0 R] >> >>"));
    // Makes sure that the start is the order by position, or the moves below would prove nothing.
    ASSERT_EQ(tab_names(read_form(doc)), (std::vector<std::string>{"c", "a", "a#2", "b"}));

    ASSERT_TRUE(move_field(doc, c.field, c.earlier).has_value()) << c.name;
    const cos::Dictionary& page = *doc.get_object(3, 0)->as_dictionary();
    EXPECT_EQ(written(page.get("Annots")), c.annots) << c.name;
    // /Tabs /R would sort by position again and hide the new /Annots order, so a move has to
    // remove it.
    EXPECT_FALSE(page.contains("Tabs")) << c.name;
    EXPECT_EQ(tab_names(read_form(doc)), c.order) << c.name;
  }
}

TEST(TabOrder, MoveFieldAtTheEndsChangesNothing) {
  cos::Document doc =
      form_document("/AcroForm << /Fields [10 0 R 11 0 R] >>", {"10 0 R 11 0 R"},
                    {text_widget(10, "first", "0 0 1 1"), text_widget(11, "last", "0 0 1 1")});
  cos::Object page = doc.get_object(3, 0)->clone();
  page.as_dictionary()->set("Tabs", cos::Object::name("S"));
  doc.set_object(3, 0, std::move(page));
  // The whole page is compared as text: a field already first or last makes the move a success
  // that touches neither /Annots nor the /Tabs /S set here.
  const std::string before = written(*doc.get_object(3, 0));
  ASSERT_TRUE(move_field(doc, "first", true).has_value());
  ASSERT_TRUE(move_field(doc, "last", false).has_value());
  EXPECT_EQ(written(*doc.get_object(3, 0)), before);
}

TEST(TabOrder, MoveFieldOnItsFirstPage) {
  // x has widgets on pages 2 and 3; it moves among the fields of page 2,
  // whose /Annots is an indirect array: that array is replaced.
  cos::Document doc = form_document("/AcroForm << /Fields [10 0 R 13 0 R 14 0 R] >>", {"", "", "12 0 R"},
                                    {{10, "<< /T (x) /FT /Tx /Kids [11 0 R 12 0 R] >>"},
                                     {11, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 1 1] >>"},
                                     {12, "<< /Subtype /Widget /Parent 10 0 R /Rect [0 0 1 1] >>"},
                                     text_widget(13, "y", "0 0 1 1"),
                                     text_widget(14, "z", "0 0 1 1"),
                                     {20, "[13 0 R 11 0 R]"}});
  // The pages are the objects 3, 4 and 5, so this is page 2. Its /Annots names y before x, and
  // moving x earlier swaps them.
  cos::Object page = doc.get_object(4, 0)->clone();
  page.as_dictionary()->set("Annots", cos::Object::reference(20, 0));
  doc.set_object(4, 0, std::move(page));
  ASSERT_TRUE(move_field(doc, "x", true).has_value());
  EXPECT_EQ(written(*doc.get_object(20, 0)), "[11 0 R 13 0 R]");
  // The page must go on pointing at object 20, whose content was exchanged in place. The array on
  // page 3 stays as it was, although it holds a widget of x too.
  EXPECT_EQ(written(doc.get_object(4, 0)->as_dictionary()->get("Annots")), "20 0 R");
  EXPECT_EQ(written(doc.get_object(5, 0)->as_dictionary()->get("Annots")), "[12 0 R]");
}

TEST(TabOrder, MoveFieldFailures) {
  cos::Document doc =
      form_document("/AcroForm << /Fields [10 0 R 11 0 R] >>", {"10 0 R"},
                    {text_widget(10, "placed", "0 0 1 1"), text_widget(11, "loose", "0 0 1 1")});
  EXPECT_EQ(move_field(doc, "nobody", true).error(), FormError::no_such_field("nobody"));
  EXPECT_EQ(move_field(doc, "loose", true).error().fmt(), "loose is not on a page");
  cos::Document empty = form_document("", {""}, {});
  // A document without fields gives the message for an unknown name, not an error of its own.
  EXPECT_EQ(move_field(empty, "x", false).error().fmt(), "there is no field named x");
}

}  // namespace
}  // namespace vexa::forms::tab_order
