/*
 * Checks how a field's widgets are drawn anew for given values, and how far a list box has to
 * scroll to show its selection. The tests build a form, read its first field and refresh it, then
 * look at the text operators in the widget's normal appearance and at the keys left in the widget
 * and the /AcroForm dictionary. TableHost plays the format scripts and records each run, so the
 * tests can also tell when a script was not asked. The list box test needs no document and works
 * on widget figures alone.
 */
#include "forms/fill/refresh.hpp"

#include <gtest/gtest.h>

#include "forms/fields/read.hpp"
#include "forms/tests/fill_fixture.hpp"

namespace vexa::forms {
namespace {

using testing::dict_at;
using testing::fill_form;
using testing::key_at;
using testing::normal_content;
using testing::script_aa;
using testing::TableHost;
using testing::widget;

bool shows(const cos::Document& doc, std::uint32_t widget_object, std::string_view text) {
  // Finds a text drawn by one Tj as a plain literal string. Text whose parentheses or backslashes
  // are escaped in the content would not match as given.
  return normal_content(doc, widget_object).find(fmt::format("({}) Tj", text)) != std::string::npos;
}

// Reads the form anew at each call, so the field reflects the document as the last refresh left
// it.
Field first_field(const cos::Document& doc) { return read_form(doc).fields.at(0); }

TEST(RefreshFieldAppearance, FormatScriptGivesTheShownText) {
  struct Case {
    std::string_view label;
    std::string entries;
    std::vector<std::string> values;
    bool accepted;
    std::vector<std::string> runs;
    std::string_view shown;
  };
  const std::string format = script_aa("F", "fmt();");
  // The host puts angle brackets around the value, so the drawing tells whether the script's text
  // was used. A refusal does not hold the text back. With two list values the script is not run
  // and the options appear as they are.
  const Case cases[] = {
      {"text field", "/FT /Tx /T (t) " + format, {"5"}, true, {"Format:fmt();:5"}, "<5>"},
      {"refused, still shown", "/FT /Tx /T (t) " + format, {"5"}, false, {"Format:fmt();:5"}, "<5>"},
      {"no format script", "/FT /Tx /T (t)", {"5"}, true, {}, "5"},
      {"list of two values",
       "/FT /Ch /T (l) /Ff 2097152 /Opt [(a) (b)] " + format,
       {"a", "b"},
       true,
       {},
       "a"},
  };
  for (const Case& c : cases) {
    cos::Document doc = fill_form({widget(c.entries)});
    TableHost host(
        [&](ScriptEventKind, std::string_view, std::string_view value) -> std::optional<ScriptOutcome> {
          return ScriptOutcome{fmt::format("<{}>", value), {}, std::nullopt, c.accepted};
        });
    ASSERT_TRUE(refresh_field_appearance(doc, first_field(doc), c.values, host)) << c.label;
    EXPECT_EQ(host.runs, c.runs) << c.label;
    EXPECT_TRUE(shows(doc, 10, c.shown)) << c.label << "\n" << normal_content(doc, 10);
  }
}

TEST(RefreshFieldAppearance, UndrawnCharacters) {
  // U+03A9 has no WinAnsiEncoding code; the field has two widgets.
  const std::string omega = "\xCE\xA9";
  struct Case {
    std::string_view label;
    bool script;
    std::optional<std::string> fallback;
    bool pdfa;
    std::string_view undrawn;  // /SVUndrawn of both widgets
    std::string_view need;     // /NeedAppearances afterwards
    std::vector<std::string> runs;
  };
  // An undrawn text is kept in /SVUndrawn as UTF-16 with a byte order mark: FEFF, then 03A9.
  // /NeedAppearances is set along with it, except in a document that declares PDF/A. If the script
  // gives a text the font can draw, neither key is left.
  const Case cases[] = {
      {"no script", false, std::nullopt, false, "<FEFF03A9>", "true", {}},
      {"declared PDF/A", false, std::nullopt, true, "<FEFF03A9>", "<none>", {}},
      {"fallback draws",
       true,
       "O",
       false,
       "<none>",
       "<none>",
       {"Format:fmt();:" + omega, "try Format:fmt();:" + omega}},
      {"no fallback",
       true,
       std::nullopt,
       false,
       "<FEFF03A9>",
       "true",
       {"Format:fmt();:" + omega, "try Format:fmt();:" + omega}},
  };
  for (const Case& c : cases) {
    // The field is an object of its own with two widgets as kids, so the marks must reach both of
    // them.
    cos::Document doc = fill_form({fmt::format("<< /FT /Tx /T (t) {} /Kids [11 0 R 12 0 R] >>",
                                               c.script ? script_aa("F", "fmt();") : ""),
                                   widget("/Parent 10 0 R"), widget("/Parent 10 0 R", "[0 0 50 20]")},
                                  {10}, {11, 12});
    if (c.pdfa) {
      // The declaration is a metadata stream that the catalog points to, so it needs the stream
      // object and the changed catalog.
      constexpr std::string_view kMetadata = "<x:xmpmeta><pdfaid:part>2</pdfaid:part></x:xmpmeta>";
      doc.set_object(40, 0,
                     cos::Object::stream(cos::Stream::create(
                         cos::Dictionary(), cos::Bytes(kMetadata.begin(), kMetadata.end()))));
      cos::Object catalog = doc.get_object(1, 0)->clone();
      catalog.as_dictionary()->set("Metadata", cos::Object::reference(40, 0));
      doc.set_object(1, 0, std::move(catalog));
    }
    // The first callback, left empty, serves the ordinary runs; the second serves the attempts
    // recorded with "try". An attempt that returns nothing means there is no fallback text.
    TableHost host({},
                   [&](ScriptEventKind, std::string_view, std::string_view) -> std::optional<ScriptOutcome> {
                     if (!c.fallback) return std::nullopt;
                     return ScriptOutcome::unchanged(*c.fallback);
                   });
    const std::vector<std::string> values = {omega};
    ASSERT_TRUE(refresh_field_appearance(doc, first_field(doc), values, host)) << c.label;
    for (std::uint32_t n : {11u, 12u}) EXPECT_EQ(key_at(doc, n, "SVUndrawn"), c.undrawn) << c.label;
    const cos::ObjectPtr catalog = doc.get_object(1, 0);
    EXPECT_EQ(vexa::testing::objects::written(
                  catalog->as_dictionary()->get("AcroForm")->as_dictionary()->get("NeedAppearances")),
              c.need)
        << c.label;
    EXPECT_EQ(host.runs, c.runs) << c.label;
  }
}

TEST(RefreshFieldAppearance, MergesIntoTheWidgetAppearance) {
  // The widget starts with all three appearance kinds pointing at object 20 and an unrelated key
  // /X. Refreshing replaces /N by a new stream, drops /D, /R and the state in /AS, and keeps /X.
  cos::Document doc = fill_form(
      {widget("/FT /Tx /T (t) /AS /On /AP << /N 20 0 R /D << /On 20 0 R >> /R 20 0 R /X (kept) >>")}, {}, {},
      "", {{20, "<< /Subtype /Form >>"}});
  NoScripts none;
  const std::vector<std::string> values = {"v"};
  ASSERT_TRUE(refresh_field_appearance(doc, first_field(doc), values, none));
  const cos::Dictionary ap = *dict_at(doc, 10).get("AP")->as_dictionary();
  EXPECT_FALSE(ap.contains("D"));
  EXPECT_FALSE(ap.contains("R"));
  EXPECT_EQ(vexa::testing::objects::written(ap.get("X")), "(kept)");
  EXPECT_NE(ap.get("N")->as_reference(), std::optional<cos::ObjectId>(cos::ObjectId{20, 0}));
  EXPECT_EQ(key_at(doc, 10, "AS"), "<none>");
  EXPECT_TRUE(shows(doc, 10, "v"));
}

TEST(RefreshFieldAppearance, PasswordDrawingsAreOverwritten) {
  cos::Document doc = fill_form({widget("/FT /Tx /T (pin) /Ff 8192")});
  NoScripts none;
  const std::vector<std::string> first = {"1234"};
  ASSERT_TRUE(refresh_field_appearance(doc, first_field(doc), first, none));
  const std::optional<cos::ObjectId> stream =
      dict_at(doc, 10).get("AP")->as_dictionary()->get("N")->as_reference();
  ASSERT_TRUE(stream);
  const std::vector<std::string> second = {"98"};
  ASSERT_TRUE(refresh_field_appearance(doc, first_field(doc), second, none));
  // A password field (/Ff 8192) is redrawn in the same stream object, so the earlier drawing is
  // not left behind in an object no widget uses. The drawing holds one asterisk for each
  // character, two for "98".
  EXPECT_EQ(dict_at(doc, 10).get("AP")->as_dictionary()->get("N")->as_reference(), stream);
  EXPECT_TRUE(shows(doc, 10, "**"));
  EXPECT_EQ(normal_content(doc, 10).find("98"), std::string::npos);

  // An ordinary field gets a new stream each time.
  cos::Document plain = fill_form({widget("/FT /Tx /T (t)")});
  ASSERT_TRUE(refresh_field_appearance(plain, first_field(plain), first, none));
  const auto before = dict_at(plain, 10).get("AP")->as_dictionary()->get("N")->as_reference();
  ASSERT_TRUE(refresh_field_appearance(plain, first_field(plain), second, none));
  EXPECT_NE(dict_at(plain, 10).get("AP")->as_dictionary()->get("N")->as_reference(), before);
}

TEST(ListTopIndex, KeepsTheSelectionInView) {
  struct Case {
    std::array<double, 4> rect;
    int rotation;
    std::uint64_t top;
    std::vector<std::uint64_t> selected;
    std::size_t options;
    appearance::TopIndex expected;
  };
  // Rows of 11.5 points after an inset of 3: 60 points give 5 rows, 100
  // points 8.
  const Case cases[] = {
      {{0, 0, 100, 60.5}, 0, 0, {7}, 10, {0, 3}},    {{0, 0, 100, 60.5}, 0, 0, {2, 9}, 10, {0, 2}},
      {{0, 0, 100, 60.5}, 0, 0, {1, 3}, 10, {0, 0}}, {{0, 0, 100, 60.5}, 0, 4, {}, 6, {4, 1}},
      {{0, 0, 100, 60.5}, 0, 4, {}, 3, {4, 0}},      {{0, 0, 100, 60.5}, 0, 5, {2}, 10, {5, 2}},
      {{0, 0, 60.5, 100}, 90, 0, {7}, 10, {0, 3}},   {{0, 0, 100, 100}, 0, 0, {9}, 20, {0, 2}},
      {{0, 0, 100, 5}, 0, 0, {9}, 20, {0, 9}},  // too low for a row: one row
  };
  for (const Case& c : cases) {
    Widget w;
    w.rect = c.rect;
    // At 90 degrees the rows run along the rectangle's width, so 60.5 by 100 holds 5 rows like the
    // upright 100 by 60.5.
    w.rotation = c.rotation;
    w.list_box = ListMetrics{c.top, 3, 11.5, 10};
    EXPECT_EQ(appearance::list_top_index(w, c.selected, c.options), c.expected)
        << c.rect[3] << " " << c.top << " " << c.options;
  }
  // A widget without list box figures has no top index, even if a selection is given.
  EXPECT_EQ(appearance::list_top_index(Widget{}, std::vector<std::uint64_t>{1}, 3), std::nullopt);
}

}  // namespace
}  // namespace vexa::forms
