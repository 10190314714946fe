/*
 * Covers drawing appearances for form widgets that lack one or are to be drawn anew. Forms are
 * built from object text and passed through draw_missing with an AppearanceCache, and the returned
 * copy is read back through shown_content. An empty optional means that nothing needed drawing,
 * and the cache's misses and hits tell how many widgets were drawn or reused. Later tests look at
 * how new appearance entries are merged with old ones, what makes a cached entry out of date, how
 * the cache is bounded, and the queries about NeedAppearances, PDF/A metadata and undrawn
 * characters.
 */
#include "forms/appearance/missing.hpp"

#include <gtest/gtest.h>

#include "forms/fields/read.hpp"
#include "forms/tests/form_fixture.hpp"
#include "forms/tests/forms_test_support.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::forms::appearance {
namespace {

using testing::Obj;
using vexa::testing::objects::written;

// Helvetica is one of the standard PDF fonts, so the test objects need neither widths nor a font
// program.
constexpr std::string_view kHelv =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// A one-page form with the given field objects (numbered from 10) listed by
// /Fields and the page, Helv in /DR (object 30) and `form_extra` in the
// AcroForm dictionary.
cos::Document form_of(const std::vector<std::string>& fields, std::string_view form_extra = "",
                      std::vector<Obj> extra = {}) {
  // One list of references serves both /Fields and the page. Field i becomes object 10 + i, so the
  // second string is 11 0 R; extra objects must avoid those numbers and 30.
  std::string refs;
  std::vector<Obj> objects = std::move(extra);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    refs += fmt::format("{} 0 R ", 10 + i);
    objects.push_back({static_cast<std::uint32_t>(10 + i), fields[i]});
  }
  objects.push_back({30, std::string(kHelv)});
  return testing::form_document(
      fmt::format("/AcroForm << /Fields [{}] /DR << /Font << /Helv 30 0 R >> >> /DA (/Helv 0 Tf 0 g) {} >>",
                  refs, form_extra),
      {refs}, std::move(objects));
}

std::string widget(std::string_view entries, std::string_view rect = "[50 700 250 720]") {
  // The default rectangle is 200 wide and 20 high, enough for one line of text; the tests with
  // several lines pass a taller one.
  return fmt::format("<< /Type /Annot /Subtype /Widget /P 3 0 R /Rect {} {} >>", rect, entries);
}

// Object 40 as an empty form XObject stream, the appearance a widget already has.
cos::Document with_appearance(cos::Document doc) {
  cos::Dictionary dict =
      vexa::testing::objects::parse_dict("<< /Type /XObject /Subtype /Form /BBox [0 0 14 14] >>");
  // The stream has no content, so shown_content returns an empty string for it, which tells a kept
  // appearance from a drawn one.
  doc.set_object(40, 0, cos::Object::stream(cos::Stream::create(std::move(dict), {})));
  return doc;
}

// The content of the normal appearance a widget shows (for a state
// dictionary, the one its AS names).
std::string shown_content(const cos::Document& doc, std::uint32_t number) {
  const cos::Dictionary dict = dictionary_at(doc, number);
  // Resolving covers an /AP given directly or by reference. A missing one is passed on as a
  // default object, which yields no dictionary and ends in "<no N>".
  const auto ap = doc.resolve_dictionary(dict.get("AP") ? *dict.get("AP") : cos::Object());
  if (!ap || !ap->get("N")) return "<no N>";
  cos::ObjectPtr n = doc.resolve(*ap->get("N"));
  // /N is either the stream itself or a dictionary of states; in the second case /AS picks the
  // state, and one more lookup leads to the stream.
  if (const cos::Dictionary* states = n->as_dictionary()) {
    const auto as = dict.get_name("AS");
    if (!as || !states->get(*as)) return "<no state>";
    n = doc.resolve(*states->get(*as));
  }
  if (!n->as_stream()) return "<not a stream>";
  auto bytes = n->as_stream()->decode(1 << 20);
  // The markers in angle brackets keep failures apart from real content, which may be empty.
  return bytes ? std::string(cos::as_chars(*bytes)) : "<undecodable>";
}

TEST(DrawMissing, EveryKindOfFieldGetsItsAppearance) {
  // The strings become objects 10 to 19 in the order listed. Object 17 is a radio field without a
  // rectangle of its own; its two widgets are 20 and 21.
  const cos::Document doc = form_of(
      {
          widget("/FT /Tx /T (name) /V (Alice) /DA (/Helv 12 Tf 0 g)"),
          widget("/FT /Tx /T (notes) /Ff 4096 /V (line one\\nline two) /DA (/Helv 10 Tf 0 g)",
                 "[50 600 250 660]"),
          widget("/FT /Tx /T (code) /Ff 16777216 /MaxLen 5 /V (12345) /MK << /BC [0] >>"),
          widget("/FT /Tx /T (pin) /Ff 8192 /V (secret)"),
          widget("/FT /Ch /T (fruit) /Ff 131072 /Opt [[(a) (Apple)] [(b) (Banana)]] /V (b)"),
          widget("/FT /Ch /T (letters) /Ff 2097152 /Opt [(x) (y) (z)] /V [(x) (z)] /DA (/Helv 10 Tf 0 g)",
                 "[50 500 150 560]"),
          widget("/FT /Btn /T (agree) /V /Yes /AS /Yes /MK << /CA (8) >>", "[50 400 64 414]"),
          "<< /FT /Btn /Ff 49152 /T (size) /V /L /Kids [20 0 R 21 0 R] >>",
          widget("/FT /Btn /Ff 65536 /T (go) /MK << /CA (Press) /BG [0.8] >>"),
          widget("/FT /Sig /T (sign)"),
      },
      "",
      {
          {20, widget("/Parent 17 0 R /AS /Off /MK << /BC [0] >>", "[50 300 64 314]")},
          {21, widget("/Parent 17 0 R /AS /L", "[70 300 84 314]")},
      });
  // The radio widgets are listed by the page too.
  AppearanceCache cache;
  const std::optional<cos::Document> out = draw_missing(doc, cache);
  ASSERT_TRUE(out);
  // Ten widgets are drawn: 10 to 16, 18, 20 and 21. The signature 19 and the field dictionary 17
  // are not counted, and a new cache can have no hits.
  EXPECT_EQ(cache.misses, 10u);
  EXPECT_EQ(cache.hits, 0u);
  EXPECT_EQ(cache.entries.size(), 10u);

  struct Expect {
    std::uint32_t widget;
    std::vector<std::string_view> pieces;
  };
  // Pieces are looked up as substrings, so the drawing around them may change. The digits of the
  // code field come out one by one, the value secret becomes six asterisks, and the choice b is
  // shown by its label Banana. Colours follow /MK: /BG [0.8] gives "0.8 g" and /BC [0] gives "0
  // G".
  const Expect expects[] = {
      {10, {"/Tx BMC\nq\n", "(Alice) Tj", "EMC\n"}},
      {11, {"(line one) Tj", "(line two) Tj"}},
      {12, {"(1) Tj", "(5) Tj", "S\n"}},
      {13, {"(******) Tj"}},
      {14, {"(Banana) Tj"}},
      {15, {"0.6 0.75 0.86 rg", "(x) Tj", "(y) Tj", "(z) Tj"}},
      {16, {"/ZaDb", "(8) Tj"}},
      {20, {"0 G\n1 w\n"}},
      {21, {"(l) Tj"}},
      {18, {"0.8 g\n", "(Press) Tj"}},
  };
  for (const Expect& e : expects) {
    const std::string content = shown_content(*out, e.widget);
    for (std::string_view piece : e.pieces)
      EXPECT_NE(content.find(piece), std::string::npos) << e.widget << "\n" << content;
  }
  // The Off radio widget shows its border only; the signature gets nothing.
  EXPECT_EQ(shown_content(*out, 20).find("Tj"), std::string::npos);
  EXPECT_FALSE(dictionary_at(*out, 19).contains("AP"));
  // Check boxes and radio buttons get the state they show as AS and N.
  EXPECT_EQ(written(dictionary_at(*out, 20).get("AS")), "/Off");
  // Both radio states were set in the input and must come through the drawing unchanged.
  EXPECT_EQ(written(dictionary_at(*out, 21).get("AS")), "/L");
  // The document itself is not changed.
  EXPECT_FALSE(dictionary_at(doc, 10).contains("AP"));
  EXPECT_EQ(shown_content(doc, 10), "<no N>");
  // What was drawn reads back as the same form.
  const Form before = read_form(doc);
  // Values are compared field by field and in order, so drawing must not add, drop or reorder
  // fields.
  const Form after = read_form(*out);
  ASSERT_EQ(before.fields.size(), after.fields.size());
  for (std::size_t i = 0; i < before.fields.size(); ++i)
    EXPECT_EQ(after.fields[i].values, before.fields[i].values);
}

TEST(DrawMissing, WhatIsDrawnWithAndWithoutNeedAppearances) {
  // Each widget already has an appearance: object 40, directly or for its states. The strings
  // become objects 10 to 14.
  const std::vector<std::string> fields = {
      widget("/FT /Tx /T (t) /V (x) /AP << /N 40 0 R >>"),
      widget("/FT /Btn /Ff 65536 /T (p) /AP << /N 40 0 R >> /MK << /CA (P) >>"),
      widget("/FT /Btn /T (c1) /V /Yes /AS /Yes /AP << /N << /Yes 40 0 R /Off 40 0 R >> >> /MK << >>"),
      widget("/FT /Btn /T (c2) /V /Yes /AS /Yes /AP << /N << /Yes 40 0 R /Off 40 0 R >> >>"),
      widget("/FT /Ch /T (l) /Opt [(a)] /AP << /N 40 0 R >>"),
  };
  struct Case {
    std::string_view form_extra;
    std::vector<std::uint32_t> drawn;
  };
  // The boolean true asks for a redraw; false and the number 1 do not. Even then the button 11
  // keeps its appearance, and so does check box 13, which differs from 12 in having no /MK. An
  // empty /MK is enough to have 12 redrawn.
  const Case cases[] = {
      {"", {}},
      {"/NeedAppearances false", {}},
      {"/NeedAppearances 1", {}},
      {"/NeedAppearances true", {10, 12, 14}},
  };
  for (const Case& c : cases) {
    const cos::Document doc = with_appearance(form_of(fields, c.form_extra));
    AppearanceCache cache;
    const std::optional<cos::Document> out = draw_missing(doc, cache);
    // With nothing to draw, the result is empty rather than an unchanged copy.
    EXPECT_EQ(out.has_value(), !c.drawn.empty()) << c.form_extra;
    EXPECT_EQ(cache.misses, c.drawn.size()) << c.form_extra;
    EXPECT_EQ(cache.hits, 0u);
    if (!out) continue;
    for (std::uint32_t w = 10; w < 15; ++w) {
      const bool redrawn = std::find(c.drawn.begin(), c.drawn.end(), w) != c.drawn.end();
      // /AP must differ from the source for 10, 12 and 14 and be the same for 11 and 13, so a
      // redraw may not touch the widgets it skips.
      EXPECT_EQ(written(dictionary_at(*out, w).get("AP")) != written(dictionary_at(doc, w).get("AP")), redrawn)
          << c.form_extra << " widget " << w;
      // Object 40 has no content, so an empty string means the old appearance is still the one
      // shown.
      EXPECT_EQ(shown_content(*out, w).empty(), !redrawn) << c.form_extra << " widget " << w;
    }
    // NeedAppearances keeps its value in the copy.
    EXPECT_TRUE(need_appearances(*out));
  }
}

TEST(DrawMissing, CheckBoxStates) {
  struct Case {
    std::string_view name;
    std::string entries;
    bool drawn;
    std::string_view as;      // AS afterwards
    std::string_view n_keys;  // the keys of N afterwards
    std::string_view glyph;
  };
  // The last three columns are checked for drawn rows only. When /AS /Maybe is missing from /N,
  // the new /N holds Maybe alone. /A#20B is the name "A B": the key is compared unescaped, the
  // written /AS escaped. Without /AS or an /AP, the check box takes its state from /V, while the
  // radio button becomes Off in spite of its value.
  const Case cases[] = {
      {"state present", "/FT /Btn /T (c) /V /Yes /AS /Yes /AP << /N << /Yes 40 0 R /Off 40 0 R >> >>", false,
       "", "", ""},
      {"state missing from N",
       "/FT /Btn /T (c) /V /Yes /AS /Maybe /AP << /N << /Yes 40 0 R /Off 40 0 R >> /D << "
       "/Maybe 40 0 R /Yes 40 0 R >> >>",
       true, "/Maybe", "Maybe", "(4) Tj"},
      {"escaped state", "/FT /Btn /T (c) /AS /A#20B /AP << /N << /Yes 40 0 R >> >>", true, "/A#20B", "A B",
       "(4) Tj"},
      {"no AS, no on-state, value", "/FT /Btn /T (c) /V /Yes", true, "/Yes", "Yes", "(4) Tj"},
      {"no AS, value is another state", "/FT /Btn /T (c) /V /Yes /AP << /N << /On 40 0 R >> >>", false, "",
       "", ""},
      {"Off with N", "/FT /Btn /T (c) /AS /Off /AP << /N << /Yes 40 0 R >> >>", false, "", "", ""},
      {"N not a dictionary", "/FT /Btn /T (c) /AS /Yes /AP << /N 40 0 R >>", false, "", "", ""},
      {"N missing", "/FT /Btn /T (c) /AS /Off /AP << /D 40 0 R >>", true, "/Off", "Off", ""},
      {"radio without AS or on-state", "/FT /Btn /Ff 32768 /T (r) /V /A", true, "/Off", "Off", ""},
  };
  for (const Case& c : cases) {
    // The form has one widget, object 10, in a 14 by 14 square.
    const cos::Document doc = with_appearance(form_of({widget(c.entries, "[0 0 14 14]")}));
    AppearanceCache cache;
    const std::optional<cos::Document> out = draw_missing(doc, cache);
    ASSERT_EQ(out.has_value(), c.drawn) << c.name;
    if (!out) continue;
    const cos::Dictionary dict = dictionary_at(*out, 10);
    EXPECT_EQ(written(dict.get("AS")), c.as) << c.name;
    const auto ap = out->resolve_dictionary(*dict.get("AP"));
    ASSERT_TRUE(ap);
    const cos::Dictionary* n = ap->get("N")->as_dictionary();
    ASSERT_TRUE(n) << c.name;
    // Keys are joined without a separator. One state is expected, so a leftover key would show, as
    // in "YesOff".
    std::string keys;
    for (const auto& entry : n->entries()) keys += entry.key;
    EXPECT_EQ(keys, c.n_keys) << c.name;
    const std::string content = shown_content(*out, 10);
    if (c.glyph.empty()) {
      // The Off state has no mark, so its content must hold no text operator.
      EXPECT_EQ(content.find("Tj"), std::string::npos) << c.name;
    } else {
      EXPECT_NE(content.find(c.glyph), std::string::npos) << c.name;
    }
    // D keeps only the states the new N names.
    if (const cos::Object* d = ap->get("D")) {
      // In the row with Maybe, the state Yes is dropped from /D. In the row without /N, the old /D
      // was a single stream; it must be gone, or this comparison would fail.
      EXPECT_EQ(written(*d), "<</Maybe 40 0 R>>") << c.name;
    }
  }
}

TEST(DrawMissing, MergingAnAppearanceKeepsOnlyTheStatesDrawn) {
  // Object 10 has its /AP in object 11, whose /R is yet another reference. Object 20 has no /AP,
  // and there is no object 99.
  const cos::Document doc = vexa::testing::objects::document({
      {10, "<< /AP 11 0 R >>"},
      {11, "<< /N << /Yes 40 0 R /Off 41 0 R >> /D << /Yes 42 0 R /Off 43 0 R >> /R 12 0 R /X 1 >>"},
      {12, "<< /Off 44 0 R >>"},
      {20, "<< >>"},
  });
  const cos::Dictionary states = vexa::testing::objects::parse_dict("<< /N << /Yes 50 0 R >> >>");
  // The new /N names Yes alone. So /D is cut down to Yes, /R held just Off and disappears, and the
  // unrelated key /X is kept.
  EXPECT_EQ(vexa::testing::objects::written(merge_ap(doc, {10, 0}, states)),
            "<</N <</Yes 50 0 R>>/D <</Yes 42 0 R>>/X 1>>");
  const cos::Dictionary single = vexa::testing::objects::parse_dict("<< /N 50 0 R >>");
  // A single stream as /N names no states, so /D and /R have nothing to match and go; /X stays.
  EXPECT_EQ(vexa::testing::objects::written(merge_ap(doc, {10, 0}, single)), "<</N 50 0 R/X 1>>");
  // Without an old /AP to merge, whether the object lacks one or does not exist, the result is the
  // new dictionary.
  EXPECT_EQ(vexa::testing::objects::written(merge_ap(doc, {20, 0}, single)), "<</N 50 0 R>>");
  EXPECT_EQ(vexa::testing::objects::written(merge_ap(doc, {99, 0}, single)), "<</N 50 0 R>>");
}

// Replaces object `number` of a document with the value text.
cos::Document with_object(cos::Document doc, std::uint32_t number, std::string_view text) {
  // The document is taken by value, so a test can derive several variants from one base.
  doc.set_object(number, 0, vexa::testing::objects::parse(text));
  return doc;
}

TEST(DrawMissing, TheCacheRedrawsOnlyWhatChanged) {
  // This widget depends on object 31 through /MK, while object 32 is referenced by nothing. The
  // second widget has neither link, which lets the counts below tell the two apart.
  const std::string text = widget("/FT /Tx /T (t) /V (one) /DA (/Helv 12 Tf 0 g) /MK 31 0 R");
  const std::string other = widget("/FT /Tx /T (u) /V (two)", "[50 600 250 620]");
  const cos::Document doc = form_of({text, other}, "", {{31, "<< /BG [1] >>"}, {32, "<< >>"}});

  AppearanceCache cache;
  const std::optional<cos::Document> first = draw_missing(doc, cache);
  ASSERT_TRUE(first);
  EXPECT_EQ(cache.misses, 2u);
  const std::uint64_t bytes = cache.total_bytes;
  EXPECT_GT(bytes, 0u);

  // The same document again: nothing drawn, the appearances still wired in.
  const std::optional<cos::Document> again = draw_missing(doc, cache);
  // A copy is still returned, since the input itself has no /AP. Both widgets come from the cache,
  // so the misses and the byte total stay as they were.
  ASSERT_TRUE(again);
  EXPECT_EQ(cache.misses, 2u);
  EXPECT_EQ(cache.hits, 2u);
  EXPECT_EQ(cache.total_bytes, bytes);
  EXPECT_EQ(shown_content(*again, 10), shown_content(*first, 10));

  struct Change {
    std::string_view name;
    std::uint32_t number;
    std::string text;
    std::uint64_t redrawn;  // of the two widgets
  };
  // Changes to object 10 or to its /MK object touch one widget. The font in object 30 is shared
  // through /DR and touches both. The last two rows redraw nothing: 32 is no dependency, and 31 is
  // replaced by equal content, so what counts is the content and not the act of replacing it.
  const Change changes[] = {
      {"value", 10, widget("/FT /Tx /T (t) /V (uno) /DA (/Helv 12 Tf 0 g) /MK 31 0 R"), 1},
      {"DA", 10, widget("/FT /Tx /T (t) /V (one) /DA (/Helv 11 Tf 0 g) /MK 31 0 R"), 1},
      {"Rect", 10, widget("/FT /Tx /T (t) /V (one) /DA (/Helv 12 Tf 0 g) /MK 31 0 R", "[50 700 260 720]"), 1},
      {"flags", 10, widget("/FT /Tx /T (t) /Ff 8192 /V (one) /DA (/Helv 12 Tf 0 g) /MK 31 0 R"), 1},
      {"MK object", 31, "<< /BG [0.5] >>", 1},
      {"DR font", 30,
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>", 2},
      {"unrelated object", 32, "<< /Other true >>", 0},
      {"same content, new object", 31, "<< /BG [1] >>", 0},
  };
  for (const Change& c : changes) {
    // A copy of the filled cache for each row, so one change does not influence the next. The
    // counters are copied along, hence the subtraction below.
    AppearanceCache warm = cache;
    const std::uint64_t misses = warm.misses;
    const std::optional<cos::Document> out = draw_missing(with_object(doc, c.number, c.text), warm);
    ASSERT_TRUE(out) << c.name;
    EXPECT_EQ(warm.misses - misses, c.redrawn) << c.name;
    // A redrawn widget replaces its old entry instead of adding another.
    EXPECT_EQ(warm.entries.size(), 2u) << c.name;
  }

  // A change to the form dictionary redraws every widget.
  {
    AppearanceCache warm = cache;
    const std::uint64_t misses = warm.misses;
    (void)draw_missing(form_of({text, other}, "/Q 1", {{31, "<< /BG [1] >>"}, {32, "<< >>"}}), warm);
    // /Q is set in the form dictionary and in neither widget, yet both entries are out of date.
    EXPECT_EQ(warm.misses - misses, 2u);
  }

  // A widget number that is reused for another widget is drawn again.
  AppearanceCache warm = cache;
  const std::uint64_t misses = warm.misses;
  (void)draw_missing(with_object(doc, 10,
                                 widget("/FT /Tx /T (t) /V (one) /DA (/Helv 12 Tf 0 g) /MK 31 0 R "
                                        "/Q 1")),
                     warm);
  // The new widget differs from the old one by /Q alone. Widget 11 is untouched and needs no
  // redraw.
  EXPECT_EQ(warm.misses - misses, 1u);
}

TEST(DrawMissing, TheCacheStaysWithinItsBound) {
  const cos::Document doc = form_of({
      widget("/FT /Tx /T (a) /V (one)"),
      widget("/FT /Tx /T (b) /V (two)", "[50 600 250 620]"),
      widget("/FT /Tx /T (c) /V (three)", "[50 500 250 520]"),
  });
  AppearanceCache cache;
  (void)draw_missing(doc, cache);
  ASSERT_EQ(cache.entries.size(), 3u);
  std::uint64_t largest = 0;
  // The sizes are measured on a cache with its default bound, which holds the three entries
  // together.
  for (const auto& [ref, entry] : cache.entries)
    largest = std::max<std::uint64_t>(largest, entry.appearance.data.size());

  AppearanceCache small;
  // Leaves room for the largest entry but not for two of them, so storing one pushes out the one
  // before.
  small.max_bytes = largest + 1;
  (void)draw_missing(doc, small);
  // The bound limits what is kept, not what is drawn: three misses, but one entry left, that of
  // the last widget, 12 0 R.
  EXPECT_EQ(small.misses, 3u);
  ASSERT_EQ(small.entries.size(), 1u);
  EXPECT_TRUE(small.entries.contains(ObjRef{12, 0}));
  // The byte total has to go down as entries leave, so it ends at the size of the one that
  // remains.
  EXPECT_EQ(small.total_bytes, small.entries.begin()->second.appearance.data.size());
}

TEST(DrawMissing, AnAncestorLoopEndsTheDependencyWalk) {
  // Going up from widget 20 leads to 10, then 21, then 10 again. Without a stop at parents already
  // seen, collecting what the widget depends on would not end.
  const cos::Document doc =
      form_of({"<< /FT /Tx /T (p) /Kids [20 0 R] /Parent 21 0 R >>"}, "",
              {{20, widget("/T (k) /Parent 10 0 R /V (x)")}, {21, "<< /Parent 10 0 R >>"}});
  AppearanceCache cache;
  ASSERT_TRUE(draw_missing(doc, cache));
  EXPECT_EQ(cache.misses, 1u);
  ASSERT_TRUE(draw_missing(doc, cache));
  // The entry is still valid on the second call, so the loop does not make the widget look changed
  // each time.
  EXPECT_EQ(cache.hits, 1u);
}

TEST(DrawMissing, NothingToDrawGivesNoCopy) {
  // A catalog without a form and a form with just a signature give no copy, while a text field
  // without a value is still drawn.
  EXPECT_FALSE(draw_missing_if_needed(vexa::testing::objects::document({{1, "<< /Type /Catalog >>"}})));
  EXPECT_FALSE(draw_missing_if_needed(form_of({widget("/FT /Sig /T (s)")})));
  EXPECT_TRUE(draw_missing_if_needed(form_of({widget("/FT /Tx /T (s)")})));
}

TEST(FormQueries, NeedAppearancesAndPdfa) {
  // The value counts when it is the boolean true, given directly or through a reference; the
  // string (true) and a missing key do not.
  EXPECT_TRUE(need_appearances(form_of({}, "/NeedAppearances true")));
  EXPECT_TRUE(need_appearances(form_of({}, "/NeedAppearances 40 0 R", {{40, "true"}})));
  EXPECT_FALSE(need_appearances(form_of({}, "/NeedAppearances (true)")));
  EXPECT_FALSE(need_appearances(form_of({})));

  const auto with_metadata = [](std::string_view metadata) {
    return vexa::testing::objects::document(
        {{1, "<< /Type /Catalog /Metadata 2 0 R >>"}, {2, std::string(metadata)}});
  };
  const auto stream_of = [](const std::string& data, bool compress) {
    cos::Dictionary dict;
    dict.set("Type", cos::Object::name("Metadata"));
    return cos::Object::stream(compress ? cos::Stream::flate(dict, cos::as_bytes(data))
                                        : cos::Stream::create(dict, cos::Bytes(data.begin(), data.end())));
  };
  const auto pdfa = [&](const std::string& data, bool compress) {
    // Object 2 starts as null and is then replaced, because the stream is built from bytes and not
    // from object text.
    cos::Document doc = with_metadata("null");
    doc.set_object(2, 0, stream_of(data, compress));
    return declares_pdfa(doc);
  };
  // The marker is found even within an XML comment, so the text is searched rather than parsed as
  // XML. In the third call, pdfuaid:part does not contain pdfaid:part and so does not match.
  EXPECT_TRUE(pdfa("<x:xmpmeta><!-- pdfaid:part --></x:xmpmeta>", false));
  EXPECT_TRUE(pdfa("<rdf:Description pdfaid:part=\"2\"/>", true));
  EXPECT_FALSE(pdfa("<rdf:Description pdfuaid:part=\"1\"/>", true));
  // Metadata that decodes beyond the limit is not looked at.
  EXPECT_FALSE(pdfa(std::string(kMaxMetadataBytes, ' ') + "pdfaid:part", true));
  // Metadata that is a dictionary and not a stream declares nothing, and neither does a catalog
  // without /Metadata.
  EXPECT_FALSE(declares_pdfa(with_metadata("<< /Type /Metadata >>")));
  EXPECT_FALSE(declares_pdfa(vexa::testing::objects::document({{1, "<< /Type /Catalog >>"}})));
}

TEST(FormQueries, UndrawnReportListsEachFieldOnce) {
  const cos::Document doc = form_of(
      {
          "<< /FT /Tx /T (a) /Kids [20 0 R 21 0 R] >>",
          widget("/FT /Tx /T (b) /SVUndrawn ()"),
          widget("/FT /Tx /T (c) /SVUndrawn 40 0 R"),
          widget("/FT /Tx /T (d) /SVUndrawn <FEFF03A9>"),
      },
      "",
      {
          {20, widget("/Parent 10 0 R /SVUndrawn (\\052)")},
          {21, widget("/Parent 10 0 R /SVUndrawn (x)")},
          {40, "(y)"},
      });
  // Octal 052 is 42, the asterisk. The first widget's character stands for field a, so the x of
  // the second is not listed. In field d, FEFF is the byte order mark and 03A9 the character.
  // Field c has its string behind a reference and is not reported.
  EXPECT_EQ(forms::undrawn_report(doc), (std::vector<UndrawnField>{{"a", U'*'}, {"d", U'\u03a9'}}));
}

}  // namespace
}  // namespace vexa::forms::appearance
