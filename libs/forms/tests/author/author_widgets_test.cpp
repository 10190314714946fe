/*
 * Covers three steps of giving a form field widgets of its own: dividing an /AA dictionary between
 * field and widget, moving the widget entries of a merged field into a kid object, and copying a
 * widget to further pages. A small document with fixed object numbers is built, the step runs on
 * it, and raw objects are compared as written text. Several tests then read the form again to see
 * the result as a reader does. Pages are passed as indexes from 0, while the first page is object
 * 3 0 R.
 */
#include "forms/author/widgets.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "forms/fields/read.hpp"
#include "forms/tests/fill_fixture.hpp"
#include "forms/tests/form_fixture.hpp"

namespace vexa::forms::author {
namespace {

using testing::form_document;
using testing::key_at;
using vexa::testing::objects::parse;
using vexa::testing::objects::parse_dict;
using vexa::testing::objects::written;

std::string written_or_none(const std::optional<cos::Dictionary>& dict) {
  return dict ? written(*dict) : "<none>";
}

// A trigger lands in just one of the two halves, and a half without triggers must be absent. In
// the first case /K and /F stay with the field while /Fo goes to the widget; an empty /AA gives
// neither half.
TEST(WidgetTriggers, AnnotationTriggersGoToTheWidget) {
  struct Case {
    std::string_view aa;
    std::string_view widget;
    std::string_view field;
  };
  const Case cases[] = {
      {"<< /K 1 /F 2 /Fo 3 >>", "<< /Fo 3 >>", "<< /K 1 /F 2 >>"},
      {"<< /Fo 3 >>", "<< /Fo 3 >>", ""},
      {"<< /V 1 /C 2 >>", "", "<< /V 1 /C 2 >>"},
      {"<< /E 1 /X 2 /D 3 /U 4 /Fo 5 /Bl 6 /PO 7 /PC 8 /PV 9 /PI 10 >>",
       "<< /E 1 /X 2 /D 3 /U 4 /Fo 5 /Bl 6 /PO 7 /PC 8 /PV 9 /PI 10 >>", ""},
      // Only the exact keys count: longer or other keys are the field's.
      {"<< /Foo 1 /UU 2 /P 3 /u 4 >>", "", "<< /Foo 1 /UU 2 /P 3 /u 4 >>"},
      {"<< >>", "", ""},
  };
  for (const Case& c : cases) {
    const SplitTriggers split = split_triggers(parse_dict(c.aa));
    EXPECT_EQ(written_or_none(split.widget), c.widget.empty() ? "<none>" : written(parse(c.widget))) << c.aa;
    EXPECT_EQ(written_or_none(split.field), c.field.empty() ? "<none>" : written(parse(c.field))) << c.aa;
  }
}

// A text field merged with its widget (object 10) on the first page, whose
// /Annots is `annots` (13 0 R: an array object listing the field).
cos::Document merged_field(std::string_view extra, std::string_view annots = "[10 0 R 11 0 R]") {
  // The numbers are fixed so that tests can name objects: 12 serves as an indirect /AA with one
  // field trigger and one widget trigger, and 11 is a plain annotation that has to survive beside
  // the field.
  cos::Document doc = form_document(
      "/AcroForm << /Fields [10 0 R] >>", {""},
      {{10, std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (v) /DA (/Helv 0 Tf 0 g) "
                        "/Rect [10 10 100 30] /P 3 0 R /F 4 /MK << /BG [1 1 1] >> /StructParent 7 ") +
                std::string(extra) + " >>"},
       {11, "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>"},
       {12, "<< /K << /S /JavaScript /JS (k) >> /Bl << /S /JavaScript /JS (b) >> >>"},
       {13, "[10 0 R 11 0 R]"}});
  // Replaces the page that form_document made, so it has to run after it; /Annots can then be a
  // direct array or the reference 13 0 R.
  doc.set_object(3, 0, parse(std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots ") +
                             std::string(annots) + " >>"));
  return doc;
}

TEST(NewWidget, TheWidgetEntriesMoveToAKidThatThePageLists) {
  cos::Document doc = merged_field("/AA << /K 1 /F 2 /Fo 3 >>");
  const std::vector<Field> fields = read_form(doc).fields;
  ASSERT_EQ(fields.size(), 1u);
  auto made = new_widget(doc, fields[0], 0);
  ASSERT_TRUE(made.has_value()) << made.error().fmt();
  const std::uint32_t w = made->num;
  EXPECT_EQ(made->generation, 0);

  // The field keeps object number 10, so the form's /Fields stays valid; what it loses is the
  // annotation part.
  EXPECT_EQ(written(*doc.get_object(10, 0)),
            written(parse(fmt::format("<< /FT /Tx /T (name) /V (v) /DA (/Helv 0 Tf 0 g) /AA << /K 1 /F 2 >> "
                                      "/Kids [{} 0 R] >>",
                                      w))));
  // /AA is split on the way: of /K, /F and /Fo the widget gets /Fo alone. /Parent is new and leads
  // back to the field for what the kid does not hold.
  EXPECT_EQ(written(*doc.get_object(w, 0)),
            written(parse("<< /Type /Annot /Subtype /Widget /Rect [10 10 100 30] /P 3 0 R /MK << /BG [1 1 1] >> "
                          "/F 4 /StructParent 7 /AA << /Fo 3 >> /Parent 10 0 R >>")));
  // The new widget takes the slot that 10 0 R had, ahead of 11 0 R, so the order of the
  // annotations is kept.
  EXPECT_EQ(key_at(doc, 3, "Annots"), fmt::format("[{} 0 R 11 0 R]", w));

  // Read again, the field has the one widget, on the first page.
  const std::vector<Field> after = read_form(doc).fields;
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].name, "name");
  ASSERT_EQ(after[0].widgets.size(), 1u);
  EXPECT_EQ(after[0].widgets[0].object, *made);
  EXPECT_EQ(after[0].widgets[0].page, std::optional<std::uint64_t>(0));
  EXPECT_EQ(after[0].values, std::vector<std::string>{"v"});
}

// The call succeeds in all of these cases. Without a usable page the split still happens, and
// /Annots goes on naming object 10. An /AA that is no dictionary, here 5, stays on the field
// unchanged, and one given as 12 0 R ends up as two direct dictionaries, one on each object.
TEST(NewWidget, TriggersAnnotationsAndPagesAsFound) {
  struct Case {
    std::string_view name;
    std::string_view extra;   // more entries of the field
    std::string_view annots;  // the page's /Annots
    std::optional<std::uint64_t> page;
    std::string_view field_aa;   // /AA of the field afterwards
    std::string_view widget_aa;  // /AA of the new widget
    bool page_switched;
  };
  const Case cases[] = {
      {"only widget triggers", "/AA << /Fo 3 >>", "[10 0 R 11 0 R]", 0, "<none>", "<</Fo 3>>", true},
      {"only field triggers", "/AA << /K 1 >>", "[10 0 R 11 0 R]", 0, "<</K 1>>", "<none>", true},
      {"no triggers", "", "[10 0 R 11 0 R]", 0, "<none>", "<none>", true},
      {"indirect triggers", "/AA 12 0 R", "[10 0 R 11 0 R]", 0,
       "<</K <</S /JavaScript /JS (k)>>>>", "<</Bl <</S /JavaScript /JS (b)>>>>", true},
      {"triggers that are no dictionary", "/AA 5", "[10 0 R 11 0 R]", 0, "5", "<none>", true},
      {"no page", "", "[10 0 R 11 0 R]", std::nullopt, "<none>", "<none>", false},
      {"page past the end", "", "[10 0 R 11 0 R]", 1, "<none>", "<none>", false},
      {"indirect annotations", "", "13 0 R", 0, "<none>", "<none>", true},
  };
  for (const Case& c : cases) {
    cos::Document doc = merged_field(c.extra, c.annots);
    const cos::ObjectPtr page_before = doc.get_object(3, 0);
    auto made = new_widget(doc, read_form(doc).fields.at(0), c.page);
    ASSERT_TRUE(made.has_value()) << c.name;
    const auto as_written = [](std::string_view text) { return text == "<none>" ? "<none>" : written(parse(text)); };
    EXPECT_EQ(key_at(doc, 10, "AA"), as_written(c.field_aa)) << c.name;
    EXPECT_EQ(key_at(doc, made->num, "AA"), as_written(c.widget_aa)) << c.name;
    const std::string listed =
        c.annots == "13 0 R" ? written(*doc.get_object(13, 0)) : key_at(doc, 3, "Annots");
    const std::uint32_t first = c.page_switched ? made->num : 10;
    EXPECT_EQ(listed, fmt::format("[{} 0 R 11 0 R]", first)) << c.name;
    if (c.annots == "13 0 R") {
      // The change went into array object 13, so the page itself must still be the same object as
      // before the call.
      EXPECT_EQ(doc.get_object(3, 0), page_before) << c.name;
    }
  }
}

TEST(NewWidget, AFieldThatIsNoDictionaryIsRefused) {
  cos::Document doc = merged_field("");
  Field field = read_form(doc).fields.at(0);
  // No object 40 is set in this document, so there is no dictionary to split and the call has to
  // return an error.
  field.object = {40, 0};
  EXPECT_EQ(new_widget(doc, field, 0).error().fmt(), "object 40 0 R is not a dictionary");
}

// Three pages (3, 4 and 5 0 R); the first lists `first_annots`.
cos::Document three_pages(std::string_view fields, std::vector<testing::Obj> objects,
                          std::string_view first_annots) {
  // first_annots comes without brackets, as in "11 0 R 10 0 R". The other two pages start without
  // annotations, so a copy placed there makes up the whole /Annots.
  return form_document(fmt::format("/AcroForm << /Fields [{}] /DA (/Helv 0 Tf 0 g) >>", fields),
                       {std::string(first_annots), "", ""}, std::move(objects));
}

constexpr std::string_view kMergedText =
    "<< /Type /Annot /Subtype /Widget /FT /Tx /T (t) /V (v) /DA (/Helv 9 Tf 0 g) /Rect [10 10 100 30] "
    "/P 3 0 R /F 4 /MK << /BG [1 1 0] >> /StructParent 7 >>";

// Two requested pages give three kids: the merged widget first moves to its own object w0, then
// the copies c1 and c2 follow in the order of the request.
TEST(WidgetCopies, AFieldMergedWithItsWidgetIsSplitAndCopiedToThePages) {
  cos::Document doc = three_pages(
      "10 0 R", {{10, std::string(kMergedText)}, {11, "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>"}},
      "11 0 R 10 0 R");
  const std::vector<std::uint64_t> pages{1, 2};
  auto placed = place_widget_copies(doc, "t", pages);
  ASSERT_TRUE(placed) << placed.error().fmt();
  // The count is that of the copies; the widget split off from the field is not included.
  EXPECT_EQ(*placed, 2u);

  const Form form = read_form(doc);
  ASSERT_EQ(form.fields.size(), 1u);
  const Field& field = form.fields[0];
  ASSERT_EQ(field.widgets.size(), 3u);
  const std::uint32_t w0 = field.widgets[0].object.num;
  const std::uint32_t c1 = field.widgets[1].object.num;
  const std::uint32_t c2 = field.widgets[2].object.num;
  EXPECT_EQ(key_at(doc, 10, "Kids"), fmt::format("[{} 0 R {} 0 R {} 0 R]", w0, c1, c2));
  for (const std::string_view key : widget_keys) EXPECT_EQ(key_at(doc, 10, key), "<none>") << key;
  EXPECT_EQ(key_at(doc, 3, "Annots"), fmt::format("[11 0 R {} 0 R]", w0));
  EXPECT_EQ(key_at(doc, 4, "Annots"), fmt::format("[{} 0 R]", c1));
  EXPECT_EQ(key_at(doc, 5, "Annots"), fmt::format("[{} 0 R]", c2));
  EXPECT_EQ(key_at(doc, w0, "StructParent"), "7");
  // /StructParent is an annotation's own key into the structure parent tree. A copy with the same
  // 7 would claim the entry of w0, so copies go without it.
  for (const std::uint32_t copy : {c1, c2}) {
    EXPECT_EQ(key_at(doc, copy, "StructParent"), "<none>");
    EXPECT_EQ(key_at(doc, copy, "Parent"), "10 0 R");
    EXPECT_EQ(key_at(doc, copy, "Rect"), "[10 10 100 30]");
    EXPECT_EQ(key_at(doc, copy, "MK"), key_at(doc, w0, "MK"));
    EXPECT_NE(key_at(doc, copy, "AP"), key_at(doc, w0, "AP")) << "each copy is drawn";
  }
  EXPECT_EQ(key_at(doc, c1, "P"), "4 0 R");
  EXPECT_EQ(key_at(doc, c2, "P"), "5 0 R");
  EXPECT_EQ(field.values, std::vector<std::string>{"v"});
}

// A page that already shows the field is skipped, and a page named twice counts once: {2, 2, 1}
// gives two copies, for 2 and then 1, so the widgets lie on pages 0, 2, 1.
TEST(WidgetCopies, OnlyPagesWithoutTheFieldGetACopy) {
  struct Case {
    std::vector<std::uint64_t> pages;
    std::uint64_t copies;
    std::vector<std::uint64_t> widget_pages;  // afterwards
  };
  const Case cases[] = {
      {{0, 1}, 1, {0, 1}},
      {{0}, 0, {0}},
      {{2, 2, 1}, 2, {0, 2, 1}},
      {{}, 0, {0}},
  };
  for (const Case& c : cases) {
    cos::Document doc = three_pages("10 0 R", {{10, std::string(kMergedText)}}, "10 0 R");
    const cos::Snapshot before = doc.snapshot();
    auto placed = place_widget_copies(doc, "t", c.pages);
    ASSERT_TRUE(placed) << placed.error().fmt();
    EXPECT_EQ(*placed, c.copies) << fmt::format("{}", fmt::join(c.pages, " "));
    const Form form = read_form(doc);
    std::vector<std::uint64_t> widget_pages;
    // 9 is no page of this document, so a widget whose page was not found shows up as a mismatch.
    for (const Widget& widget : form.fields.at(0).widgets) widget_pages.push_back(widget.page.value_or(9));
    EXPECT_EQ(widget_pages, c.widget_pages);
    // With nothing to place, even the split of the merged field must not happen.
    if (c.copies == 0) {
      EXPECT_TRUE(doc.matches_snapshot(before)) << "nothing changes";
    }
  }
}

// In the first case index 1 is valid and 3 is not, and no copy may be left on page 1. Messages
// count pages from 1, so index 3 is reported as page 4. Names are compared with their case: "T"
// does not find "t".
TEST(WidgetCopies, NameWidgetAndEveryPageAreCheckedFirst) {
  struct Case {
    std::string name;
    std::vector<std::uint64_t> pages;
    std::string message;
  };
  const Case cases[] = {
      {"t", {1, 3}, "page 4 does not exist"},
      {"T", {1}, "there is no field named \"T\""},
      {"bare", {1}, "bare has no widget"},
  };
  for (const Case& c : cases) {
    cos::Document doc = three_pages(
        "10 0 R 11 0 R", {{10, std::string(kMergedText)}, {11, "<< /FT /Tx /T (bare) >>"}}, "10 0 R");
    const cos::Snapshot before = doc.snapshot();
    auto placed = place_widget_copies(doc, c.name, c.pages);
    ASSERT_FALSE(placed) << c.message;
    EXPECT_EQ(placed.error().fmt(), c.message);
    EXPECT_TRUE(doc.matches_snapshot(before)) << c.message;
  }
}

TEST(WidgetCopies, AFieldWithWidgetObjectsKeepsThemAndGetsDirectKids) {
  // The field's /Kids is an array object; its first widget is copied as
  // it is, /DA and /MK included.
  cos::Document doc = three_pages(
      "10 0 R",
      {{10, "<< /FT /Tx /T (t) /Kids 13 0 R >>"},
       {11,
        "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [10 10 100 30] /P 3 0 R /DA (/Cour 8 Tf 1 g) "
        "/MK << /BC [0 0 1] >> /StructParent 3 >>"},
       {12, "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [10 50 100 70] /P 3 0 R >>"},
       {13, "[11 0 R 12 0 R]"}},
      "11 0 R 12 0 R");
  const std::vector<std::uint64_t> pages{2};
  auto placed = place_widget_copies(doc, "t", pages);
  ASSERT_TRUE(placed) << placed.error().fmt();
  EXPECT_EQ(*placed, 1u);
  const Field field = read_form(doc).fields.at(0);
  ASSERT_EQ(field.widgets.size(), 3u);
  const std::uint32_t copy = field.widgets[2].object.num;
  // The longer list is written into the field itself; array object 13 is not edited in place and
  // keeps its two entries.
  EXPECT_EQ(key_at(doc, 10, "Kids"), fmt::format("[11 0 R 12 0 R {} 0 R]", copy));
  EXPECT_EQ(written(*doc.get_object(13, 0)), "[11 0 R 12 0 R]");
  EXPECT_EQ(key_at(doc, copy, "DA"), "(/Cour 8 Tf 1 g)");
  EXPECT_EQ(key_at(doc, copy, "MK"), key_at(doc, 11, "MK"));
  // This is the rectangle of object 11; 12 has [10 50 100 70], so the first widget was the source.
  EXPECT_EQ(key_at(doc, copy, "Rect"), "[10 10 100 30]");
  EXPECT_EQ(key_at(doc, copy, "StructParent"), "<none>");
  EXPECT_EQ(key_at(doc, 5, "Annots"), fmt::format("[{} 0 R]", copy));
}

}  // namespace
}  // namespace vexa::forms::author
