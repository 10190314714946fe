// Which rewrite a paragraph edit takes, and the requests neither rewrite
// supports.
#include "edit/rewrite_path.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fonts/builtin_faces.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::text::rewrite {
namespace {

namespace objects = testing::objects;

// Every run gets the same base font and text, so two runs built with "F1" and "F2" differ in their
// resource name alone, and a test that mixes them shows what that name decides.
PageTextRun run_in(std::string font, double size = 12) {
  PageTextRun run;
  run.font_resource = std::move(font);
  run.base_font = "Helvetica";
  run.size = size;
  run.text = "Hello";
  return run;
}

// The matrix sends the text's x axis up the page: a point (x, y) lands at (100 - y, 100 + x). That
// quarter turn is what makes a case come out with horizontal = false or be refused.
PageTextRun turned(PageTextRun run) {
  run.text_matrix = {0, 1, -1, 0, 100, 100};
  return run;
}

PageTextRun indic(PageTextRun run) {
  run.indic = true;
  return run;
}

PageTextRun scaled(PageTextRun run, double scale) {
  run.state.horizontal_scale = scale;
  return run;
}

PageTextRun coloured(PageTextRun run, double red) {
  run.color = {red, 0, 0};
  return run;
}

// The range sets a size and nothing else, so a request counts as formatting part of the text even
// when neither font nor weight changes.
TextEditRequest with_ranges() {
  TextEditRequest request;
  request.ranges.push_back(StyleRange{.start = 0, .end = 1, .size = 14.0});
  return request;
}

// Names a font of the page rather than a family. ChoosesThePathOrRefuses passes an empty font
// dictionary, so "F2" can't be looked up there, and the request alone has to lead to the styled
// path or a refusal.
TextEditRequest with_resource() {
  TextEditRequest request;
  request.font_resource = "F2";
  return request;
}

// A family for the whole paragraph, unlike with_resource(). The cases below expect it to turn
// mixed fonts or a line feed, which are styled with an empty request, into the plain path.
TextEditRequest with_font() {
  TextEditRequest request;
  request.font = FontStyle{.bold = false, .family = FontFamily::Times};
  return request;
}

TextEditRequest with_bold() {
  TextEditRequest request;
  request.bold = true;
  return request;
}

const std::string kHebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";          // shalom
const std::string kArabic = "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7";  // marhaba
const std::string kThai = "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5";
// Compared with the error's full text, so a change of wording in the refusal has to be made here
// as well. The same goes for kTurnedRefused.
const std::string kHebrewRefused =
    "formatting part of right-to-left (Hebrew) text, or choosing a document font for it, isn't supported yet";
const std::string kTurnedRefused =
    "formatting part of turned text, or choosing a document font for it, isn't supported yet";

// One row of the table. The alternative held by `expected` decides how the result is checked, and
// `paragraph_text` stands last with a default so that only cases about the paragraph's own text
// need to give it.
struct Case {
  const char* label;
  std::vector<PageTextRun> runs;
  // All runs on one row, else one row each.
  bool one_row;
  // No value means the paragraph keeps its own text, so the choice has to look at `paragraph_text`
  // instead. That is how "own Hebrew text with ranges" is refused without any new text.
  std::optional<std::string> text;
  TextEditRequest request;
  // A path, or the refusal's text.
  std::variant<RewritePath, std::string> expected;
  std::string paragraph_text = "Hello";
};

// Builds the smallest paragraph that fits the case and asks for its path. `runs` must not be
// empty, because the first run supplies the block's font and is passed on as the paragraph's
// leading run.
std::expected<RewritePath, Error> choose(const Case& c, const cos::Dictionary& fonts) {
  const cos::Document doc = objects::document({});
  TextBlock block;
  block.text = c.paragraph_text;
  block.font = c.runs.front().base_font;
  // Pointers into the case's own vector, which outlives the call and isn't changed during it.
  std::vector<const PageTextRun*> runs;
  for (std::size_t i = 0; i < c.runs.size(); ++i) {
    block.lines.push_back(i);
    runs.push_back(&c.runs[i]);
    // The first run takes the other branch even when one_row is set, which creates the row that
    // front() needs. Two runs give rows {{0, 1}} with one_row and {{0}, {1}} without; `lines` is
    // {0, 1} both ways.
    if (c.one_row && i > 0) {
      block.rows.front().push_back(i);
    } else {
      block.rows.push_back({i});
    }
  }
  std::optional<std::string_view> text;
  // The view points into the case, so nothing is copied. An unset text stays unset rather than
  // becoming an empty string, which would be a different request.
  if (c.text) text = *c.text;
  return choose_rewrite_path(doc, fonts, block, runs, c.runs.front(), text, c.request);
}

// Neighbouring cases mostly change one thing at a time. Two fonts on one row are styled with an
// empty request, but plain once a family or bold is asked for; Arabic in one font is plain, but
// styled once it has ranges or a page font.
TEST(RewritePath, ChoosesThePathOrRefuses) {
  const RewritePath plain{.horizontal = true, .styled = false};
  const RewritePath styled{.horizontal = true, .styled = true};
  const RewritePath plain_turned{.horizontal = false, .styled = false};
  const Case cases[] = {
      {"one run, new words", {run_in("F1")}, false, "Goodbye", {}, plain},
      {"own text kept", {run_in("F1")}, false, std::nullopt, {}, plain},
      {"style ranges", {run_in("F1")}, false, "Goodbye", with_ranges(), styled},
      {"a page font chosen", {run_in("F1")}, false, "Goodbye", with_resource(), styled},
      {"Hebrew with new words only", {run_in("F1")}, false, kHebrew, {}, plain},
      {"Hebrew with ranges", {run_in("F1")}, false, kHebrew, with_ranges(), kHebrewRefused},
      {"Hebrew with a page font", {run_in("F1")}, false, kHebrew, with_resource(), kHebrewRefused},
      {"own Hebrew text with ranges",
       {run_in("F1")},
       false,
       std::nullopt,
       with_ranges(),
       kHebrewRefused,
       kHebrew},
      {"turned runs", {turned(run_in("F1")), turned(run_in("F1"))}, false, "Goodbye", {}, plain_turned},
      {"turned runs with ranges", {turned(run_in("F1"))}, false, "Goodbye", with_ranges(), kTurnedRefused},
      {"turned second run with a page font",
       {run_in("F1"), turned(run_in("F1"))},
       false,
       "Goodbye",
       with_resource(),
       kTurnedRefused},
      {"turned runs with a line feed", {turned(run_in("F1"))}, false, "Good\nbye", {}, plain_turned},
      {"two fonts on one row", {run_in("F1"), run_in("F2")}, true, "Goodbye", {}, styled},
      {"two fonts on one row, a family asked",
       {run_in("F1"), run_in("F2")},
       true,
       "Goodbye",
       with_font(),
       plain},
      {"two fonts on one row, bold asked", {run_in("F1"), run_in("F2")}, true, "Goodbye", with_bold(), plain},
      {"one font on two rows", {run_in("F1"), run_in("F1")}, false, "Goodbye", {}, plain},
      {"two fonts on two rows", {run_in("F1"), run_in("F2")}, false, "Goodbye", {}, styled},
      {"two sizes on two rows", {run_in("F1", 12), run_in("F1", 14)}, false, "Goodbye", {}, styled},
      // A row drawn narrower (Tz) keeps its own scale only in the styled rewrite.
      {"two horizontal scales on two rows",
       {run_in("F1"), scaled(run_in("F1"), 0.8)},
       false,
       "Goodbye",
       {},
       styled},
      {"two colours on two rows", {run_in("F1"), coloured(run_in("F1"), 1)}, false, "Goodbye", {}, styled},
      {"line feed in the text", {run_in("F1")}, false, "Good\nbye", {}, styled},
      {"carriage return in the text", {run_in("F1")}, false, "Good\rbye", {}, styled},
      {"combining accent", {run_in("F1")}, false, "Cafe\xCC\x81", {}, styled},
      {"line feed, a family asked", {run_in("F1")}, false, "Good\nbye", with_font(), plain},
      {"precomposed accent", {run_in("F1")}, false, "Caf\xC3\xA9", {}, plain},
      {"Indic run with a line feed", {indic(run_in("F1"))}, false, "Good\nbye", {}, plain},
      {"Indic run with ranges", {indic(run_in("F1"))}, false, "Goodbye", with_ranges(), plain},
      {"Indic run with a page font", {indic(run_in("F1"))}, false, "Goodbye", with_resource(), plain},
      // Without a complete face of the paragraph's font the styled rewrite
      // can't shape these; the plain one shapes them with the built-in faces.
      {"Arabic the font can't show", {run_in("F1")}, false, kArabic, {}, plain},
      {"Arabic between Latin words", {run_in("F1")}, false, "Hi " + kArabic + " you", {}, plain},
      {"Thai the font can't show", {run_in("F1")}, false, kThai, {}, plain},
      {"Arabic with a direction mark", {run_in("F1")}, false, kArabic + "\xE2\x80\x8F", {}, plain},
      {"Arabic with ranges", {run_in("F1")}, false, kArabic, with_ranges(), styled},
      {"Arabic with a page font", {run_in("F1")}, false, kArabic, with_resource(), styled},
      {"Arabic with a line feed", {run_in("F1")}, false, kArabic + "\n" + kArabic, {}, plain},
      {"Arabic with a combining accent", {run_in("F1")}, false, kArabic + " e\xCC\x81", {}, styled},
      {"Devanagari", {run_in("F1")}, false, "\xE0\xA4\xA8\xE0\xA4\xAE", {}, styled},
      // The styled rewrite could not draw it: one style for all instead.
      {"Arabic over two fonts", {run_in("F1"), run_in("F2")}, false, kArabic, {}, plain},
      {"Arabic over two fonts with ranges",
       {run_in("F1"), run_in("F2")},
       false,
       kArabic,
       with_ranges(),
       styled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // With no fonts in the dictionary, no full or embedded face can tip the choice, so the path
    // follows from the runs, the text and the request. The two tests further down cover the faces.
    const auto chosen = choose(c, cos::Dictionary());
    if (const auto* refusal = std::get_if<std::string>(&c.expected)) {
      // Has to stop the test here, because error() may not be called on a result that holds a
      // path.
      ASSERT_FALSE(chosen);
      EXPECT_EQ(chosen.error().fmt(), *refusal);
      continue;
    }
    ASSERT_TRUE(chosen) << chosen.error().fmt();
    const auto& path = std::get<RewritePath>(c.expected);
    EXPECT_EQ(chosen->horizontal, path.horizontal);
    EXPECT_EQ(chosen->styled, path.styled);
  }
}

// A full face loaded for editing sends every edit of a plain-able paragraph
// through the styled rewrite, with or without new text.
TEST(RewritePath, FullFaceOnThePageTakesTheStyledPath) {
  // Compared with the first test, the added key is /SVFull1. "Own text" is plain there and styled
  // here, while asking for a family still gives the plain path.
  const cos::Dictionary fonts = objects::parse_dict("<< /F1 1 0 R /SVFull1 2 0 R >>");
  const Case cases[] = {
      {"new words", {run_in("F1")}, false, "Goodbye", {}, RewritePath{.styled = true}},
      {"own text", {run_in("F1")}, false, std::nullopt, {}, RewritePath{.styled = true}},
      {"a family asked", {run_in("F1")}, false, "Goodbye", with_font(), RewritePath{.styled = false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto chosen = choose(c, fonts);
    ASSERT_TRUE(chosen) << chosen.error().fmt();
    // The expected values above set `styled` and leave `horizontal` at its default, so that field
    // isn't compared.
    EXPECT_EQ(chosen->styled, std::get<RewritePath>(c.expected).styled);
  }
}

// When the paragraph's font embeds its complete face and that face has the
// characters the font's codes can show, the styled rewrite takes over; a
// subset, whose face lacks what it was cut without, does not.
TEST(RewritePath, CompleteEmbeddedFaceTakesTheStyledPath) {
  // The built-in faces serve here as font programs to embed, which gives the test real, complete
  // faces without a font file of its own.
  const auto face = fonts::builtin_face("Inter", "Regular");
  ASSERT_TRUE(face);
  const auto arabic = fonts::builtin_face("Noto Sans Arabic", "Regular");
  ASSERT_TRUE(arabic);
  cos::Document doc = objects::document({});
  // Object numbers 5 and 6 are the ones the font dictionaries below refer to through /FontFile2.
  // The stream dictionary is empty, so the program is stored without a filter.
  doc.set_object(
      5, 0,
      cos::Object::stream(cos::Stream::create({}, cos::Bytes(face->program.begin(), face->program.end()))));
  doc.set_object(6, 0,
                 cos::Object::stream(
                     cos::Stream::create({}, cos::Bytes(arabic->program.begin(), arabic->program.end()))));
  // A simple TrueType font with its program embedded. The name and the program's object number
  // vary independently, so a case can change one without the other.
  const auto font = [](const std::string& base_font, int program = 5) {
    return "<< /Type /Font /Subtype /TrueType /BaseFont /" + base_font +
           " /Encoding /WinAnsiEncoding /FontDescriptor << /FontFile2 " + std::to_string(program) +
           " 0 R >> >>";
  };
  // /Full and /Cut share the program in object 5 and differ only in the subset tag "ABCDEF+"
  // before the name. That tag alone takes the same text from the styled path to the plain one.
  const cos::Dictionary fonts =
      objects::parse_dict("<< /Full " + font("Inter-Regular") + " /Cut " + font("ABCDEF+Inter-Regular") +
                          " /FullArabic " + font("NotoSansArabic-Regular", 6) + " >>");
  // "Missing" isn't a key of `fonts`, so it covers a run whose resource can't be found: the result
  // is the plain path, not an error.
  const struct {
    const char* resource;
    std::string text;
    bool styled;
  } cases[] = {
      {"Full", "New words", true},
      {"Cut", "New words", false},
      // Only blanks: nothing the font shows is collected.
      {"Full", "   ", false},
      {"Missing", "New words", false},
      // Arabic the complete face can shape goes to the styled rewrite; a
      // face without it leaves the text to the built-in faces.
      {"FullArabic", kArabic, true},
      {"Full", kArabic, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.resource) + " '" + c.text + "'");
    TextBlock block;
    block.text = "Old words";
    block.lines = {0};
    block.rows = {{0}};
    // The run's base_font stays "Helvetica" for all resources, so the differing results come from
    // the font dictionary and the text, not from the run's own name.
    PageTextRun run = run_in(c.resource);
    const PageTextRun* runs[] = {&run};
    // Called directly instead of through choose(), whose empty document has no streams 5 and 6 to
    // read the faces from.
    const auto chosen = choose_rewrite_path(doc, fonts, block, runs, run, c.text, {});
    ASSERT_TRUE(chosen) << chosen.error().fmt();
    EXPECT_EQ(chosen->styled, c.styled);
  }
}

}  // namespace
}  // namespace vexa::edit::text::rewrite
