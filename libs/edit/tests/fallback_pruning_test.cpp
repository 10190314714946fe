// Tidying a page after a text edit: the program's own fallback fonts that no
// content drawing with the page's resources names are removed; anything that
// keeps the content from being read in full leaves the page as it was.
#include "edit/fonts/fallback_pruning.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "edit/page_content.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit {
namespace {

namespace objects = testing::objects;
using cos::Object;

// The second argument adds dictionary entries to the stream, which is how the cases below turn
// plain content into forms, images or filtered data.
std::string stream(const std::string& data, const std::string& entries = "") {
  return testing::stream(data, entries);
}

// The three Type 3 fonts carry the Name values that the font builder is expected to write.
// Helvetica stands for a font of the page's own, which has to survive even when no content names
// it.
const std::string kLatin = "<< /Type /Font /Subtype /Type3 /Name /SVLatin >>";
const std::string kHebrew = "<< /Type /Font /Subtype /Type3 /Name /SVHebrew >>";
const std::string kJapaneseType3 = "<< /Type /Font /Subtype /Type3 /Name /SVJapanese >>";
const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A one-page document: the page (3 0 R) has the given resources and draws
// object 4 (`content`); further objects are numbered from 5.
cos::Document page(const std::string& resources, const std::string& content,
                   const std::vector<std::string>& extra = {}) {
  std::vector<objects::Obj> objs = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Resources {} /Contents 4 0 R >>",
                      resources)},
      {4, content},
  };
  // The first extra body becomes object 5, the next object 6 and so on; references written into
  // the cases count on this.
  for (std::size_t i = 0; i < extra.size(); ++i)
    objs.push_back({static_cast<std::uint32_t>(5 + i), extra[i]});
  return objects::open(testing::assemble_pdf(
      [&] {
        std::vector<std::string> bodies(objs.size());
        // Places each body by its number, object 5 at index 4. The numbers must therefore run from
        // 1 without gaps, or the index would leave the vector.
        for (const auto& o : objs) bodies[o.number - 1] = o.text;
        return bodies;
      }(),
      "/Root 1 0 R "));
}

// The font names left on page 0, in order.
std::vector<std::string> pruned_page_fonts(const cos::Document& doc, std::size_t index = 0) {
  // Goes through the page tree in object 2 instead of assuming the page's number, so it serves
  // documents with several pages too. A missing Font entry or one that doesn't resolve gives an
  // empty list, which no case in these tests expects.
  const auto kids = doc.resolve(*doc.get_object(2, 0)->as_dictionary()->get("Kids"));
  const auto page = doc.resolve_dictionary(kids->as_array()->at(index));
  std::vector<std::string> names;
  if (!page) return names;
  const auto resources = doc.resolve_dictionary(*page->get("Resources"));
  if (!resources || !resources->get("Font")) return names;
  const auto fonts = doc.resolve_dictionary(*resources->get("Font"));
  if (!fonts) return names;
  for (const auto& e : fonts->entries()) names.push_back(e.key);
  return names;
}

using Names = std::vector<std::string>;

// Shows which content counts as drawing with the page's resources. Forms and glyph procedures
// without Resources fall back on the page's, so their font names count; with Resources of their
// own, even empty ones, they don't. In such a form a Tf is enough to keep the font, with no text
// shown.
TEST(FallbackPruning, RemovesOnlyUnnamedFallbackFonts) {
  const std::string fonts = fmt::format("/Font << /SVLat {} /SVLat1 {} /SVHe {} /SVJp {} /F1 {} /F2 {} >>",
                                        kLatin, kLatin, kHebrew, kJapaneseType3, kHelvetica, kHelvetica);
  // Use goes by resource name, not by font object: in the second case SVLat and SVHe both point to
  // object 8, yet SVLat goes and SVHe stays. That case also splits a text object over two streams.
  // In the nested case X2 and X3 share object 6, so one form is reached by two names. A string
  // operand such as (SVLat) names nothing.
  const struct {
    const char* label;
    std::string resources;
    std::string content;
    std::vector<std::string> extra;
    Names left;
  } cases[] = {
      {"page content names one",
       "<< " + fonts + " >>",
       stream("BT /SVLat1 12 Tf (a) Tj /F1 12 Tf (b) Tj ET"),
       {},
       {"SVLat1", "F1", "F2"}},
      {"fonts by reference, contents in an array",
       "<< /Font 6 0 R >>",
       "[5 0 R 7 0 R]",
       {stream("BT /SVHe 12 Tf"), "<< /SVLat 8 0 R /SVHe 8 0 R /F1 9 0 R >>", stream("(x) Tj ET"), kLatin,
        kHelvetica},
       {"SVHe", "F1"}},
      {"a form without resources draws with the page's",
       "<< " + fonts + " /XObject << /X1 5 0 R >> >>",
       stream("/X1 Do"),
       {stream("BT /SVJp 9 Tf ET", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]")},
       {"SVJp", "F1", "F2"}},
      {"a form with its own resources names its own fonts",
       "<< " + fonts + " /XObject << /X1 5 0 R >> >>",
       stream("/X1 Do"),
       {stream("BT /SVJp 9 Tf ET", "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >>")},
       {"F1", "F2"}},
      {"a nested form reached through a form's resources",
       "<< " + fonts + " /XObject << /X1 5 0 R >> >>",
       stream("/X1 Do"),
       {stream("/X2 Do",
               "/Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /X2 6 0 R /X3 6 0 R >> >>"),
        stream("BT /SVHe 9 Tf ET", "/Subtype /Form /BBox [0 0 1 1]")},
       {"SVHe", "F1", "F2"}},
      {"a Type 3 font's glyph procedure",
       fmt::format("<< /Font << /SVLat {} /T3 << /Subtype /Type3 /CharProcs << /g 5 0 R >> >> >> >>", kLatin),
       stream("BT /T3 9 Tf (g) Tj ET"),
       {stream("0 0 d0 BT /SVLat 1 Tf (a) Tj ET")},
       {"SVLat", "T3"}},
      {"a Type 3 font with its own resources",
       fmt::format(
           "<< /Font << /SVLat {} /T3 << /Subtype /Type3 /Resources << >> /CharProcs << /g 5 0 R >> >> >> >>",
           kLatin),
       stream("BT /T3 9 Tf (g) Tj ET"),
       {stream("0 0 d0 BT /SVLat 1 Tf (a) Tj ET")},
       {"T3"}},
      {"a Tf whose operand is no name",
       "<< " + fonts + " >>",
       stream("BT (SVLat) 12 Tf 12 Tf ET"),
       {},
       {"F1", "F2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto doc = page(c.resources, c.content, c.extra);
    // Pruning changes the document, so each case opens its own. Success alone says little, as
    // pages left untouched also succeed; the comparison of names that follows is the real check.
    ASSERT_TRUE(prune_fallback_fonts(doc, 0));
    EXPECT_EQ(pruned_page_fonts(doc), c.left);
  }
}

// The page's content after pruning, decoded.
std::string pruned_content(const cos::Document& doc) {
  const auto entry = page_entry(doc, 0);
  if (!entry) return {};
  cos::StreamBudget budget = content_budget();
  const auto pieces = read_page_content(doc, entry->dictionary, budget);
  if (!pieces) return {};
  std::string out;
  for (const auto& piece : *pieces) out.append(piece.data.begin(), piece.data.end());
  return out;
}

// On the page itself a Tf keeps its font when something drawn later reads it. The font belongs to
// the graphics state: it outlives ET and is handed into a nested q, while a matching Q or another
// Tf ends it. In "BT /SVLat 12 Tf ET BT (b) Tj ET" the second text object still draws with SVLat,
// so both font and content stay.
TEST(FallbackPruning, ASwitchThatNothingDrawnReadsIsNoUse) {
  const std::string resources = fmt::format("<< /Font << /SVLat {} /F1 {} >> /XObject << /X1 5 0 R >> >>",
                                            kLatin, kHelvetica);
  // The form shows no text and has empty resources, yet drawing it while SVLat is selected counts
  // as a use, because a form starts with the graphics state of the content that draws it.
  const std::string form = stream("0 0 m", "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << >>");
  const struct {
    const char* label;
    std::string content;
    Names left;
    // The content afterwards; empty: unchanged.
    std::string after;
  } cases[] = {
      {"an empty text object left by an edit", "BT /F1 12 Tf (a) Tj ET\nBT /SVLat 12 Tf ET\nBT /F1 12 Tf (b) Tj ET",
       {"F1"}, "BT /F1 12 Tf (a) Tj ET\n  \nBT /F1 12 Tf (b) Tj ET"},
      {"replaced before any text", "BT /SVLat 12 Tf 0 Tc /F1 12 Tf (b) Tj ET", {"F1"},
       "BT  0 Tc /F1 12 Tf (b) Tj ET"},
      {"restored by Q", "q BT /SVLat 12 Tf ET Q BT (b) Tj ET", {"F1"}, "q    Q BT (b) Tj ET"},
      {"read after the text object", "BT /SVLat 12 Tf ET BT (b) Tj ET", {"SVLat", "F1"}, ""},
      {"read in a nested q", "BT /SVLat 12 Tf ET q BT (b) Tj ET Q", {"SVLat", "F1"}, ""},
      {"read after a nested switch ends", "BT /SVLat 12 Tf q /F1 9 Tf (a) Tj Q (b) Tj ET", {"SVLat", "F1"}, ""},
      {"an unmatched Q restores nothing", "BT /SVLat 12 Tf ET Q BT (b) Tj ET", {"SVLat", "F1"}, ""},
      {"a form drawn in it", "BT /SVLat 12 Tf ET /X1 Do", {"SVLat", "F1"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto doc = page(resources, stream(c.content), {form});
    ASSERT_TRUE(prune_fallback_fonts(doc, 0));
    EXPECT_EQ(pruned_page_fonts(doc), c.left);
    // A removed operator goes with its operands while the spaces around it stay. In "q BT /SVLat
    // 12 Tf ET Q" three operators vanish and their four separating spaces remain between q and Q.
    // The text object goes too when the switch was all it held; with 0 Tc inside, BT and ET are
    // kept.
    EXPECT_EQ(pruned_content(doc), c.after.empty() ? c.content : c.after);
  }
}

// Content that can't be read in full could still name any font, so nothing may be removed on
// partial knowledge. Such a page isn't an error either: each call succeeds and the fonts stay.
// Resources held by reference are left as they were too.
TEST(FallbackPruning, LeavesThePageAloneWhenContentCannotBeRead) {
  const std::string fonts = fmt::format("/Font << /SVLat {} /F1 {} >>", kLatin, kHelvetica);
  std::vector<std::string> many;
  std::string xobjects;
  // Builds one XObject more than pruning will go through. The two XObject cases share fonts and
  // content, so the count alone decides: with 4,096 the unused SVLat is removed, with 4,097 it
  // stays.
  for (int i = 0; i < 4097; ++i) {
    many.push_back(stream("", "/Subtype /Image /Width 1 /Height 1"));
    xobjects += fmt::format("/I{} {} 0 R ", i, 5 + i);
  }
  std::vector<std::string> just_under(many.begin(), many.end() - 1);
  std::string xobjects_under;
  // Rebuilt one entry shorter so that each name still has its object: I0 to I4095 refer to objects
  // 5 to 4100, the same number as just_under holds.
  for (int i = 0; i < 4096; ++i) xobjects_under += fmt::format("/I{} {} 0 R ", i, 5 + i);
  const struct {
    const char* label;
    std::string resources;
    std::string content;
    std::vector<std::string> extra;
    Names left;
  } cases[] = {
      {"resources by reference", "5 0 R", stream("q Q"), {"<< " + fonts + " >>"}, {"SVLat", "F1"}},
      {"content that does not decode",
       "<< " + fonts + " >>",
       stream("garbage", "/Filter /FlateDecode"),
       {},
       {"SVLat", "F1"}},
      {"content that is no stream", "<< " + fonts + " >>", "<< >>", {}, {"SVLat", "F1"}},
      {"no fallback font", fmt::format("<< /Font << /F1 {} >> >>", kHelvetica), stream("q Q"), {}, {"F1"}},
      {"4,097 XObjects",
       "<< " + fonts + " /XObject << " + xobjects + ">> >>",
       stream("q Q"),
       many,
       {"SVLat", "F1"}},
      {"4,096 XObjects",
       "<< " + fonts + " /XObject << " + xobjects_under + ">> >>",
       stream("q Q"),
       just_under,
       {"F1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto doc = page(c.resources, c.content, c.extra);
    ASSERT_TRUE(prune_fallback_fonts(doc, 0));
    EXPECT_EQ(pruned_page_fonts(doc), c.left);
  }
  auto doc = page("<< " + fonts + " >>", stream("q Q"));
  // An index past the last page is accepted and does nothing. Nothing on page 0 names SVLat, so it
  // would have been removed had the call fallen back to that page.
  EXPECT_TRUE(prune_fallback_fonts(doc, 7));  // no such page
  EXPECT_EQ(pruned_page_fonts(doc), (Names{"SVLat", "F1"}));
}

// Pruning page 0 has to give that page a font dictionary of its own instead of editing object 5,
// which page 1 still reads. Otherwise the text on page 1 would lose its font.
TEST(FallbackPruning, NeverTouchesAnotherPagesFonts) {
  // Two pages share one font dictionary; page 0 no longer names SVLat,
  // page 1 still does.
  auto doc = objects::open(testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Font 5 0 R >> /Contents 6 0 R >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /Font 5 0 R >> /Contents 7 0 R >>",
      fmt::format("<< /SVLat {} /F1 {} >>", kLatin, kHelvetica),
      stream("BT /F1 9 Tf (a) Tj ET"),
      stream("BT /SVLat 9 Tf (a) Tj ET"),
  }));
  ASSERT_TRUE(prune_fallback_fonts(doc, 0));
  EXPECT_EQ(pruned_page_fonts(doc, 0), (Names{"F1"}));
  EXPECT_EQ(pruned_page_fonts(doc, 1), (Names{"SVLat", "F1"}));
  // The shared dictionary itself is unchanged.
  EXPECT_TRUE(doc.get_object(5, 0)->as_dictionary()->contains("SVLat"));
  // Page 1 is pruned after page 0 has been changed, and from its own content: it still draws with
  // SVLat, so nothing goes.
  ASSERT_TRUE(prune_fallback_fonts(doc, 1));
  EXPECT_EQ(pruned_page_fonts(doc, 1), (Names{"SVLat", "F1"}));
}

// The whole state of a document as a full save writes it.
std::string saved(const cos::Document& doc) {
  // Comparing complete saves catches any change to the document, including stray objects that a
  // look at the page alone would miss.
  auto bytes = cos::writer::save_full(doc, cos::SaveOptions{});
  EXPECT_TRUE(bytes.has_value());
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Uses the overload that takes a page entry read beforehand, which lets the page object change
// between reading and writing. SVLat is unused here, so there really are new resources to write
// back.
TEST(FallbackPruning, APageObjectThatCannotTakeTheResourcesFailsAndWritesNothing) {
  // The page is read, then its object changes before the tidied resources
  // are written back: the write is refused, never dropped.
  const std::string resources = fmt::format("<< /Font << /SVLat {} /F1 {} >> >>", kLatin, kHelvetica);
  const struct {
    const char* label;
    std::function<void(cos::Document&)> change;
    std::string message;
  } cases[] = {
      {"page object no dictionary", [](cos::Document& d) { d.set_object(3, 0, Object::integer(7)); },
       "object 3 0 R is not a dictionary"},
      {"page object gone", [](cos::Document& d) { d.delete_object(3, 0); }, "object 3 is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto doc = page(resources, stream("BT /F1 9 Tf (a) Tj ET"));
    // The entry must be taken before the change; afterwards object 3 is no longer a page
    // dictionary that could be read.
    const auto entry = page_entry(doc, 0);
    ASSERT_TRUE(entry);
    c.change(doc);
    // Saved after the change and before pruning, so the final comparison covers what pruning did
    // and not the change made by the test.
    const std::string before = saved(doc);
    const auto pruned = prune_fallback_fonts(doc, *entry);
    ASSERT_FALSE(pruned.has_value());
    EXPECT_EQ(pruned.error().fmt(), c.message);
    EXPECT_EQ(saved(doc), before);
  }
}

// Writes by object number and generation, so the small document needs no page tree. An object of
// another kind and a missing one fail with messages of the same form as those pruning passes on
// above.
TEST(FallbackPruning, SetPageResources) {
  auto doc = objects::document({
      {1, "<< /Type /Page >>"},
      {2, "(not a page)"},
  });
  cos::Dictionary resources;
  resources.set("Font", Object::dictionary({}));
  ASSERT_TRUE(set_page_resources(doc, {1, 0}, resources));
  EXPECT_EQ(*doc.get_object(1, 0)->as_dictionary()->get("Resources"), Object::dictionary(resources));
  EXPECT_EQ(set_page_resources(doc, {2, 0}, resources).error().fmt(), "object 2 0 R is not a dictionary");
  EXPECT_EQ(set_page_resources(doc, {9, 0}, resources).error().fmt(), "object 9 is missing");
}

}  // namespace
}  // namespace vexa::edit
