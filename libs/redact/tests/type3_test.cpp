/*
 * Checks Type 3 font handling from the bottom up: first the table that maps character codes to
 * glyph names, then the walk that records which glyphs a content stream shows, then the collecting
 * and unlinking of fonts, and last clean_resources over whole documents. Documents are written as
 * lists of object bodies in PDF syntax, where the first body becomes object 1, so a body's
 * position fixes the number other bodies refer to it by. Many tests are tables of cases run
 * through one loop, with the input printed on failure. Results are compared as serialized text,
 * which makes leftover or lost dictionary keys show up.
 */
#include "redact/content/type3.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "redact/error.hpp"
#include "redact/tests/redact_test_docs.hpp"
#include "redact/tests/redact_test_support.hpp"

namespace vexa::redact {
namespace {

using testdocs::build;
using testdocs::dict_at;
using testdocs::stream;
using testing::objects::written;

std::string error_text(const cos::Error& error) { return error.message; }

// The glyph name table of the font in object 1 of a document whose other
// objects follow it.
std::expected<GlyphNameTable, cos::Error> table_of(const std::vector<std::string>& bodies) {
  // The first body must be the font's own dictionary; bodies after it become objects 2, 3 and so
  // on, which lets a case put the encoding behind a reference such as 2 0 R.
  const cos::Document doc = build(bodies);
  return glyph_name_table(doc, dict_at(doc, 1));
}

TEST(RedactGlyphNames, EncodingsAndDifferences) {
  struct Case {
    std::vector<std::string> bodies;
    // An empty name means the code has no glyph name, which differs from a table that could not be
    // read: every case here expects a readable table.
    int code;
    std::optional<std::string> name;
  };
  // Codes are picked where the encodings disagree or a range ends. Code 39 is quotesingle in
  // WinAnsiEncoding but quoteright in StandardEncoding, so it tells which base was used. In [254
  // /x /y /z], x takes 254 and y 255, and z would fall on 256, past the last code. In [-1 /x 0
  // /y], x lands outside the table without shifting y. With [32 /a 32 /b] the later entry wins. In
  // [1 /a 2.5 /b], b belongs at 2 whether the fraction is cut off or the number is passed over.
  const std::vector<Case> cases = {
      {{"<< /Subtype /Type3 /Encoding /WinAnsiEncoding >>"}, 160, "space"},
      {{"<< /Subtype /Type3 /Encoding /WinAnsiEncoding >>"}, 173, "hyphen"},
      {{"<< /Subtype /Type3 /Encoding /WinAnsiEncoding >>"}, 127, std::nullopt},
      {{"<< /Subtype /Type3 /Encoding /WinAnsiEncoding >>"}, 129, std::nullopt},
      {{"<< /Subtype /Type3 /Encoding /WinAnsiEncoding >>"}, 39, "quotesingle"},
      {{"<< /Subtype /Type3 /Encoding /MacRomanEncoding >>"}, 202, "space"},
      {{"<< /Subtype /Type3 /Encoding /MacRomanEncoding >>"}, 219, "currency"},
      {{"<< /Subtype /Type3 /Encoding /MacExpertEncoding >>"}, 68, "Ethsmall"},
      {{"<< /Subtype /Type3 /Encoding /MacExpertEncoding >>"}, 251, "Ringsmall"},
      {{"<< /Subtype /Type3 /Encoding /StandardEncoding >>"}, 39, "quoteright"},
      {{"<< /Subtype /Type3 /Encoding /StandardEncoding >>"}, 31, std::nullopt},
      // Differences over StandardEncoding when BaseEncoding is absent.
      {{"<< /Subtype /Type3 /Encoding << /Differences [65 /a /b] >> >>"}, 65, "a"},
      {{"<< /Subtype /Type3 /Encoding << /Differences [65 /a /b] >> >>"}, 66, "b"},
      {{"<< /Subtype /Type3 /Encoding << /Differences [65 /a /b] >> >>"}, 67, "C"},
      {{"<< /Subtype /Type3 /Encoding << /Differences [254 /x /y /z] >> >>"}, 255, "y"},
      {{"<< /Subtype /Type3 /Encoding << /Differences [-1 /x 0 /y] >> >>"}, 0, "y"},
      {{"<< /Subtype /Type3 /Encoding << /Differences [1 /a 2.5 /b] >> >>"}, 2, "b"},
      {{"<< /Subtype /Type3 /Encoding << /Differences [32 /a 32 /b] >> >>"}, 32, "b"},
      // An encoding by reference; a BaseEncoding by reference counts as absent.
      {{"<< /Subtype /Type3 /Encoding 2 0 R >>", "<< /BaseEncoding 3 0 R >>", "/WinAnsiEncoding"},
       39,
       "quoteright"},
      {{"<< /Subtype /Type3 /Encoding 2 0 R >>", "<< /BaseEncoding /WinAnsiEncoding /Differences [39 /q] >>"},
       39,
       "q"},
  };
  for (const Case& c : cases) {
    auto table = table_of(c.bodies);
    ASSERT_TRUE(table) << c.bodies[0] << ": " << table.error().fmt();
    // Compares two optionals, so a case without a name passes only if the table has no entry for
    // that code.
    EXPECT_EQ((*table)[c.code], c.name) << c.bodies[0] << " code " << c.code;
  }
}

TEST(RedactGlyphNames, TablesHoldTheStandardNumberOfNames) {
  // The sampled codes of the test above would miss a gap or a stray entry elsewhere in a table;
  // the totals catch it.
  const std::vector<std::pair<std::string, std::size_t>> counts = {{"StandardEncoding", 149},
                                                                   {"MacRomanEncoding", 208},
                                                                   {"WinAnsiEncoding", 218},
                                                                   {"MacExpertEncoding", 165}};
  for (const auto& [name, count] : counts) {
    auto table = table_of({"<< /Subtype /Type3 /Encoding /" + name + " >>"});
    ASSERT_TRUE(table) << name;
    std::size_t named = 0;
    // Counts codes that have a name, not distinct names: a name held by two codes, as space is in
    // WinAnsiEncoding, adds two.
    for (const auto& entry : *table) named += entry.has_value();
    EXPECT_EQ(named, count) << name;
  }
}

TEST(RedactGlyphNames, RefusesEncodingsItCannotRead) {
  // Four ways to fail: no Encoding at all, one that is neither a name nor a dictionary, an unknown
  // name given directly, and an unknown BaseEncoding inside a dictionary. The last two share one
  // message, so it says BaseEncoding even for the direct name Identity-H.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<< /Subtype /Type3 >>", std::string(msg::kType3MissingEncoding)},
      {"<< /Subtype /Type3 /Encoding 5 >>", std::string(msg::kType3InvalidEncoding)},
      {"<< /Subtype /Type3 /Encoding /Identity-H >>",
       std::string(msg::kType3Prefix) + "unsupported BaseEncoding: Identity-H"},
      {"<< /Subtype /Type3 /Encoding << /BaseEncoding /Symbolic >> >>",
       std::string(msg::kType3Prefix) + "unsupported BaseEncoding: Symbolic"},
  };
  for (const auto& [font, message] : cases) {
    auto table = table_of({font});
    ASSERT_FALSE(table) << font;
    EXPECT_EQ(error_text(table.error()), message) << font;
  }
}

// Objects of the glyph-use tests: 2 and 3 are Type 3 fonts mapping 65 → a
// and 66 → b (font 3: 65 → x), 4 a Type 1 font, 5 a graphics state setting
// font 2, 6 a graphics state without a font.
std::vector<std::string> glyph_use_objects(const std::vector<std::string>& more = {}) {
  // Bodies passed in `more` start at object 7, after the six fixed ones. Adding a fixed body here
  // would shift them and break the references to 7 and 8 in kResources.
  std::vector<std::string> bodies = {
      "<< /Type /Catalog >>",
      "<< /Subtype /Type3 /Encoding << /Differences [65 /a /b] >> /CharProcs << >> >>",
      "<< /Subtype /Type3 /Encoding << /Differences [65 /x] >> /CharProcs << >> >>",
      "<< /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Font [2 0 R 12] >>",
      "<< /LW 2 >>",
  };
  bodies.insert(bodies.end(), more.begin(), more.end());
  return bodies;
}

// Fm and Im point at objects 7 and 8, which exist only if the test supplies them. A test that
// leaves them out must not draw them, or must expect what a dangling reference gives.
const cos::Dictionary kResources = testing::objects::dict_of(
    "<< /Font << /F1 2 0 R /F2 3 0 R /H 4 0 R >> /ExtGState << /G1 5 0 R /G2 6 0 R >> "
    "/XObject << /Fm 7 0 R /Im 8 0 R >> >>");

// What one scan leaves behind. The use map is filled while the walk runs, so it means something in
// full only when `result` holds no error.
struct GlyphScan {
  std::expected<void, cos::Error> result;
  GlyphUse use;
  std::size_t visits = 0;
};

// Scans `content` as if it were a page's only stream. The document must have readable Type 3 fonts
// as objects 2 and 3, since their name tables are built up front and handed to the walk. The owner
// id 99 lies above every object number in the documents scanned here, the highest being 71 in the
// longest chain of forms, so it can't be mistaken for a form's own id.
GlyphScan scan(const cos::Document& doc, const std::string& content,
               const cos::Dictionary& resources = kResources) {
  GlyphNameTables tables;
  for (std::uint32_t font : {2u, 3u})
    tables.emplace(cos::ObjectId{font, 0}, *glyph_name_table(doc, dict_at(doc, font)));
  GlyphScan out;
  PruneBudget budget;
  GlyphUseWalk walk{&doc, &tables, &out.use, {}, &budget};
  const cos::Bytes streams[] = {cos::Bytes(content.begin(), content.end())};
  out.result = scan_glyph_use(walk, streams, {99, 0}, resources, {}, 0);
  // Read after the scan because the walk fills its visit set as it goes. The set counts forms
  // walked, not the outer content: a page that draws one form gives 1.
  out.visits = walk.visits.size();
  return out;
}

// Turns the use map into text that doesn't depend on container order, by sorting the names within
// a font and then the fonts. Font 2 showing a and b and font 3 showing x give "2:a,b, 3:x, ", with
// the trailing comma and space kept in the expected strings. A font with an empty set of names
// would still print its number, so an expected empty string demands that no entry was made at all.
std::string use_text(const GlyphUse& use) {
  std::vector<std::string> parts;
  for (const auto& [id, names] : use) {
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    std::string part = std::to_string(id.number) + ":";
    for (const std::string& name : sorted) part += name + ",";
    parts.push_back(part);
  }
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (const std::string& part : parts) out += part + " ";
  return out;
}

TEST(RedactGlyphUse, FollowsTheCurrentType3Font) {
  const cos::Document doc =
      build(glyph_use_objects({stream("BT (A) Tj ET", "/Subtype /Form"),
                               stream("", "/Subtype /Image /Width 1 /Height 1 /BitsPerComponent 8")}));
  struct Case {
    std::string content;
    std::string use;
  };
  // Each case changes the font in one way before showing text. Q brings back the font saved by q,
  // and a Q without a matching q leaves the current font alone. The ' operator takes one string,
  // so (x) before (B) is a surplus operand and shows nothing. G2 sets no font, so B still counts
  // for font 2, while switching to the Type 1 font H stops the counting. The escapes \177 and \377
  // are codes 127 and 255, which have no glyph name here and so record nothing.
  const std::vector<Case> cases = {
      {"BT /F1 1 Tf (AB) Tj ET", "2:a,b, "},
      {"BT /F1 1 Tf q /F2 1 Tf Q (A) Tj ET", "2:a, "},
      {"BT /F1 1 Tf Q Q (A) Tj ET", "2:a, "},
      {"BT /F1 1 Tf [(A) -20 (B)] TJ ET", "2:a,b, "},
      {"BT /F1 1 Tf (x) (B) ' ET", "2:b, "},
      {"BT /G1 gs (A) Tj /G2 gs (B) Tj /H 1 Tf (A) Tj ET", "2:a,b, "},
      {"BT /H 1 Tf (A) Tj ET", ""},
      {"BT /F1 1 Tf (\\177\\377) Tj ET", ""},
      // A form without resources shows A with the font of each drawer.
      {"/F1 1 Tf /Fm Do /F2 1 Tf /Fm Do /Im Do", "2:a, 3:x, "},
      {"/Missing 1 Tf (A) Tj", ""},
  };
  for (const Case& c : cases) {
    const GlyphScan result = scan(doc, c.content);
    ASSERT_TRUE(result.result) << c.content << ": " << result.result.error().fmt();
    EXPECT_EQ(use_text(result.use), c.use) << c.content;
  }
}

TEST(RedactGlyphUse, WalksAFormOncePerKey) {
  const cos::Document doc = build(glyph_use_objects(
      {stream("BT /F1 1 Tf (A) Tj ET", "/Subtype /Form /Resources << /Font << /F1 2 0 R >> >>")}));
  // With own resources the owner is the form: drawn twice under one font
  // state it is walked once.
  const GlyphScan twice = scan(doc, "/Fm Do /Fm Do");
  ASSERT_TRUE(twice.result);
  EXPECT_EQ(twice.visits, 1u);
  EXPECT_EQ(use_text(twice.use), "2:a, ");
  // The first drawing happens with no font set and the second with font 2 current. The incoming
  // font is part of the key, so the form is walked again, even though it selects its own font
  // before showing text.
  const GlyphScan states = scan(doc, "/Fm Do /F1 1 Tf /Fm Do");
  EXPECT_EQ(states.visits, 2u);
}

TEST(RedactGlyphUse, RefusesWhatItCannotInspect) {
  // A chain of nested forms: 64 levels are walked, the 65th fails.
  const auto chain = [](int forms) {
    std::vector<std::string> bodies = glyph_use_objects();
    // Forms from object 7 on, each drawing the next.
    for (int i = 0; i < forms; ++i) {
      const int number = 7 + i;
      const bool last = i + 1 == forms;
      bodies.push_back(stream(last ? "BT /F1 1 Tf (A) Tj ET" : "/Fm Do",
                              last ? "/Subtype /Form"
                                   : fmt::format("/Subtype /Form /Resources << /XObject << /Fm {} 0 R >> "
                                                 "/Font << /F1 2 0 R >> >>",
                                                 number + 1)));
    }
    return build(bodies);
  };
  const cos::Document deep_ok = chain(64);
  const GlyphScan ok = scan(deep_ok, "/Fm Do");
  EXPECT_TRUE(ok.result);
  // Glyph a is shown only by the innermost form, so finding it proves that the walk got all the
  // way down instead of stopping early without an error.
  EXPECT_EQ(use_text(ok.use), "2:a, ");
  const cos::Document too_deep = chain(65);
  const GlyphScan failed = scan(too_deep, "/Fm Do");
  ASSERT_FALSE(failed.result);
  EXPECT_EQ(failed.result.error().message, msg::kType3TooDeep);

  const cos::Document doc = build(glyph_use_objects());
  // The number 12 at the end has no operator after it. Such content is refused as a whole,
  // although the operators before it are complete.
  const GlyphScan dangling = scan(doc, "0 0 1 1 re f 12");
  ASSERT_FALSE(dangling.result);
  EXPECT_EQ(dangling.result.error().message, msg::kContentSyntaxNotInspected);
}

TEST(RedactType3Fonts, CollectsFontsGivenByReference) {
  // Object 3 is a graphics state that sets font 2, object 4 one whose Font array is empty, and
  // object 6 a font whose Subtype is itself a reference, to the name in object 5.
  const cos::Document doc = build({
      "<< /Type /Catalog >>",
      "<< /Subtype /Type3 /Encoding /StandardEncoding /CharProcs << >> >>",
      "<< /Font [2 0 R 10] >>",
      "<< /Font [] >>",
      "/Type3",
      "<< /Subtype 5 0 R >>",
  });
  struct Case {
    std::string resources;
    std::size_t fonts;
    bool fails;
  };
  // Two keys for the same font make one entry, as the map goes by object and not by resource name.
  // A Type 3 font written directly into the resources is an error. A Subtype given by reference
  // isn't followed, so object 6 is passed over, and object 7 doesn't exist, which counts as having
  // no fonts.
  const std::vector<Case> cases = {
      {"<< /Font << /A 2 0 R /B 2 0 R >> >>", 1, false},
      {"<< /ExtGState << /G 3 0 R /E 4 0 R >> >>", 1, false},
      {"<< /Font << /D << /Subtype /Type3 >> >> >>", 0, true},
      {"<< /Font << /S 6 0 R >> >>", 0, false},
      {"<< /Font 7 0 R >>", 0, false},
  };
  for (const Case& c : cases) {
    Type3FontMap map;
    auto collected = collect_type3_fonts(doc, testing::objects::dict_of(c.resources), map);
    EXPECT_EQ(!collected, c.fails) << c.resources;
    if (!collected) {
      EXPECT_EQ(collected.error().message, msg::kType3NotIndirect);
    }
    // Checked after a failure too: the refused case must leave the map empty.
    EXPECT_EQ(map.size(), c.fonts) << c.resources;
  }
}

TEST(RedactType3Fonts, RemoveFontRefsTakesEveryKeyOfTheFont) {
  // Font 3 itself isn't in this document. Entries are matched by the reference they hold, without
  // loading the font.
  const cos::Document doc = build({"<< /Type /Catalog >>", "<< /A 3 0 R /B 3 0 R >>"});
  struct Case {
    std::string resources;
    bool removed;
    std::string after;
  };
  // When the last entry goes, the Font key goes with it, also when the font dictionary is reached
  // through object 2. An XObject dictionary that was empty from the start stays, so only Font is
  // tidied up. A font written inline has no object number to match and is kept.
  const std::vector<Case> cases = {
      {"<< /Font << /A 3 0 R /B 3 0 R /C 4 0 R >> >>", true, "<</Font<</C 4 0 R>>>>"},
      {"<< /Font << /A 3 0 R >> /XObject << >> >>", true, "<</XObject<<>>>>"},
      {"<< /Font 2 0 R >>", true, "<<>>"},
      {"<< /Font << /A 4 0 R >> >>", false, "<</Font<</A 4 0 R>>>>"},
      {"<< /Font << /A << /Subtype /Type3 >> >> >>", false, "<</Font<</A<</Subtype/Type3>>>>>>"},
  };
  for (const Case& c : cases) {
    cos::Dictionary resources = testing::objects::dict_of(c.resources);
    EXPECT_EQ(remove_font_refs(3, 0, doc, resources), c.removed) << c.resources;
    EXPECT_EQ(written(resources), norm(c.after)) << c.resources;
  }
}

TEST(RedactType3Fonts, PrunesUnusedType3FontsOnly) {
  // T2 and T3 are two names for font 3, form 5 selects it as T2, and graphics state 6 sets it
  // without using a name. The TrueType font TT is shown by no case and must survive in all of
  // them.
  const cos::Document doc = build({
      "<< /Type /Catalog >>",
      "<< /Subtype /Type3 /Encoding /StandardEncoding /CharProcs << >> >>",
      "<< /Subtype /Type3 /Encoding /StandardEncoding /CharProcs << >> >>",
      "<< /Subtype /TrueType /BaseFont /Arial >>",
      stream("BT /T2 1 Tf (A) Tj ET", "/Subtype /Form"),
      "<< /Font [3 0 R 1] >>",
  });
  struct Case {
    std::string content;
    std::string fonts;
  };
  // Pruning goes by resource key where content names one: with /Fm Do, T2 stays and T3 goes,
  // though both lead to font 3. A graphics state refers to the font object and not to a key, so /G
  // gs keeps both. Selecting the font that way is enough; no text needs to be shown.
  const std::vector<Case> cases = {
      {"BT /T1 1 Tf (A) Tj ET", "<</T1 2 0 R/TT 4 0 R>>"},
      // Used inside a form that inherits the resources.
      {"/Fm Do", "<</T2 3 0 R/TT 4 0 R>>"},
      // A used graphics state keeps every key naming its font.
      {"/G gs", "<</T2 3 0 R/TT 4 0 R/T3 3 0 R>>"},
      {"", "<</TT 4 0 R>>"},
  };
  for (const Case& c : cases) {
    // Rebuilt for each case because pruning edits the dictionary in place.
    cos::Dictionary resources = testing::objects::dict_of(
        "<< /Font << /T1 2 0 R /T2 3 0 R /TT 4 0 R /T3 3 0 R >> /XObject << /Fm 5 0 R >> "
        "/ExtGState << /G 6 0 R >> >>");
    PruneBudget budget;
    const cos::Bytes streams[] = {cos::Bytes(c.content.begin(), c.content.end())};
    ASSERT_TRUE(prune_unused_type3_fonts(doc, resources, streams, budget)) << c.content;
    EXPECT_EQ(written(*resources.get("Font")), norm(c.fonts)) << c.content;
  }
  // No Font dictionary: the content is not even read.
  cos::Dictionary empty;
  PruneBudget budget;
  const std::string broken = "0 0 m 5";
  const cos::Bytes streams[] = {cos::Bytes(broken.begin(), broken.end())};
  EXPECT_TRUE(prune_unused_type3_fonts(doc, empty, streams, budget));
}

// A one-page document: the page draws `page` with Type 3 font 5 (codes
// 65..67 → glyphs a, b, c through the shared encoding 6; glyph b draws
// the font's image 13) and Type 1 font 10, and carries annotation 12
// whose appearance 14 draws `appearance` with font 5.
std::vector<std::string> pass_objects(const std::string& page, const std::string& appearance) {
  // Object n sits at index n - 1, and later tests replace bodies by index, for instance [4] for
  // font 5 and [8] for glyph c in object 9. Keep the order when changing this list. Object 11 is
  // referred to by nothing here and is free for a test to fill.
  return {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /T3 5 0 R /F1 10 0 R >> "
      ">> "
      "/Contents 4 0 R /Annots [12 0 R] >>",
      stream(page),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /Encoding 6 0 R "
      "/CharProcs << /a 7 0 R /b 8 0 R /c 9 0 R >> /Resources << /XObject << /Im 13 0 R >> >> "
      "/FirstChar 65 /LastChar 67 /Widths [1 1 1] >>",
      "<< /Type /Encoding /Differences [65 /a /b /c] >>",
      stream("1 0 0 0 1 1 d1 0 0 1 1 re f"),
      stream("1 0 0 0 1 1 d1 /Im Do"),
      stream("1 0 0 0 1 1 d1 0 0 1 1 re f"),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Catalog >>",
      "<< /Type /Annot /Subtype /FreeText /Rect [0 0 10 10] /AP << /N 14 0 R >> >>",
      stream("", "/Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8"),
      stream(appearance, "/Subtype /Form /BBox [0 0 10 10] /Resources << /Font << /T3 5 0 R >> >>"),
  };
}

TEST(RedactType3Pass, KeepsGlyphsAnnotationAppearancesShow) {
  cos::Document doc = build(pass_objects("BT /T3 1 Tf (A) Tj ET", "BT /T3 1 Tf (B) Tj ET"));
  PruneBudget budget;
  auto cleaned = clean_resources(doc, budget);
  ASSERT_TRUE(cleaned) << cleaned.error().fmt();
  const cos::Dictionary font = dict_at(doc, 5);
  // a is shown on the page, b in the appearance; c by nothing.
  EXPECT_EQ(written(*font.get("CharProcs")), norm("<</a 7 0 R/b 8 0 R>>"));
  // b draws the image, so the font keeps it.
  EXPECT_EQ(written(*font.get("Resources")), norm("<</XObject<</Im 13 0 R>>>>"));
  // The name of c goes from the font's own copy of the encoding; the shared
  // encoding object is left as it was.
  EXPECT_EQ(written(*font.get("Encoding")), norm("<</Type/Encoding/Differences[65/a/b/.notdef]>>"));
  EXPECT_EQ(testdocs::text_of(doc, 6), norm("<</Type/Encoding/Differences[65/a/b/c]>>"));
}

TEST(RedactType3Pass, PrunesGlyphResourcesAndUnlinksUnusedFonts) {
  {
    cos::Document doc = build(pass_objects("BT /T3 1 Tf (A) Tj ET", ""));
    PruneBudget budget;
    ASSERT_TRUE(clean_resources(doc, budget));
    const cos::Dictionary font = dict_at(doc, 5);
    EXPECT_EQ(written(*font.get("CharProcs")), norm("<</a 7 0 R>>"));
    // Glyph a uses no resources: the image goes, and with it /Resources.
    EXPECT_EQ(font.get("Resources"), nullptr);
  }
  {
    // The page shows text in the Type 1 font only. The appearance's resources still lead to font
    // 5, so unlinking it from the page alone would leave its glyph programs reachable; the font
    // object has to be emptied as well.
    cos::Document doc = build(pass_objects("BT /F1 1 Tf (A) Tj ET", ""));
    PruneBudget budget;
    ASSERT_TRUE(clean_resources(doc, budget));
    const cos::Dictionary font = dict_at(doc, 5);
    EXPECT_EQ(font.get("CharProcs"), nullptr);
    EXPECT_EQ(font.get("Resources"), nullptr);
    EXPECT_EQ(written(*font.get("Encoding")),
              norm("<</Type/Encoding/Differences[65/.notdef/.notdef/.notdef]>>"));
    // The page keeps its Type 1 font and loses the Type 3 one; the
    // appearance, which the pass does not own, keeps its entry.
    EXPECT_EQ(written(*dict_at(doc, 3).get("Resources")), norm("<</Font<</F1 10 0 R>>>>"));
  }
}

TEST(RedactType3Pass, RefusesFontsItCannotPruneSafely) {
  struct Case {
    std::string page;
    std::string font;
    std::string message;
  };
  // The first four fonts each break one rule: no Encoding, no CharProcs, CharProcs that isn't a
  // dictionary, and a shown glyph that isn't a stream. The fifth is well formed but maps a to
  // object 8, whose content ends in an operand without an operator.
  const std::vector<Case> cases = {
      {"BT /T3 1 Tf (A) Tj ET", "<< /Subtype /Type3 /CharProcs << /a 7 0 R >> >>",
       std::string(msg::kType3MissingEncoding)},
      {"BT /T3 1 Tf (A) Tj ET", "<< /Subtype /Type3 /Encoding << /Differences [65 /a] >> >>",
       std::string(msg::kType3MissingCharProcs)},
      {"BT /T3 1 Tf (A) Tj ET", "<< /Subtype /Type3 /Encoding << /Differences [65 /a] >> /CharProcs 9 >>",
       std::string(msg::kType3CharProcsNotDict)},
      {"BT /T3 1 Tf (A) Tj ET",
       "<< /Subtype /Type3 /Encoding << /Differences [65 /a] >> /CharProcs << /a << >> >> >>",
       std::string(msg::kType3CharProcNotStream)},
      {"BT /T3 1 Tf (A) Tj ET",
       "<< /Subtype /Type3 /Encoding << /Differences [65 /a] >> /CharProcs << /a 8 0 R >> >>",
       std::string(msg::kGlyphSyntaxNotInspected)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> bodies = pass_objects(c.page, "");
    bodies[4] = c.font;
    // Replaced in every case, but only the last font refers to object 8, so the other messages
    // come from the font itself.
    bodies[7] = stream("0 0 m 5");
    cos::Document doc = build(bodies);
    PruneBudget budget;
    auto cleaned = clean_resources(doc, budget);
    ASSERT_FALSE(cleaned) << c.font;
    // The kind has to be settled first, since cos_error() has a message to compare only for errors
    // of that kind.
    ASSERT_EQ(cleaned.error().kind(), RedactError::Kind::Cos) << c.font;
    EXPECT_EQ(cleaned.error().cos_error().message, c.message) << c.font;
  }
  // A broken glyph nothing shows is simply removed.
  std::vector<std::string> bodies = pass_objects("BT /T3 1 Tf (A) Tj ET", "");
  // Object 9 is glyph c. Given as a dictionary it would be refused like the fourth case if a shown
  // code used it, but only A is shown.
  bodies[8] = "<< >>";
  cos::Document doc = build(bodies);
  PruneBudget budget;
  EXPECT_TRUE(clean_resources(doc, budget));
}

TEST(RedactType3Pass, LeavesDocumentsWithoutType3FontsAlone) {
  // The page content is one the pass refuses when it has to read it. Success therefore shows that
  // a page without Type 3 fonts is never parsed. The replaced page also drops its Annots, or the
  // appearance would still bring in font 5.
  std::vector<std::string> bodies = pass_objects("0 0 m 5", "");
  bodies[2] = "<< /Type /Page /Parent 2 0 R /Resources << /Font << /F1 10 0 R >> >> /Contents 4 0 R >>";
  cos::Document doc = build(bodies);
  PruneBudget budget;
  EXPECT_TRUE(clean_resources(doc, budget));
  // The page must not have been written back, even with equal content.
  EXPECT_FALSE(doc.is_in_overlay(3));
}

TEST(RedactType3Pass, PassesOverOddPageTrees) {
  // A Pages node without Kids, a Kids cycle and a kid that is no reference.
  std::vector<std::string> bodies = pass_objects("BT /T3 1 Tf (A) Tj ET", "");
  // The kids are the real page 3, the node itself, the Pages node without Kids in object 11, and a
  // plain integer. Page 3 must still be handled fully, which the pruned CharProcs prove.
  bodies[1] = "<< /Type /Pages /Kids [3 0 R 2 0 R 11 0 R 7] /Count 1 >>";
  bodies[10] = "<< /Type /Pages >>";
  cos::Document doc = build(bodies);
  PruneBudget budget;
  auto cleaned = clean_resources(doc, budget);
  ASSERT_TRUE(cleaned) << cleaned.error().fmt();
  EXPECT_EQ(written(*dict_at(doc, 5).get("CharProcs")), norm("<</a 7 0 R>>"));
}

TEST(RedactType3Pass, RefusesAPageTreeLargerThanItCanWalk) {
  // More page-tree nodes than the pass examines: the pages past the cap
  // could keep glyphs that show what was redacted, so the pass refuses.
  cos::Document doc = testing::objects::document({{1, "<< /Type /Catalog /Pages 2 0 R >>"}});
  // With the Pages node the tree has 1'000'002 nodes. The pages carry no resources or contents, so
  // the size of the tree is the one thing that can make the pass fail.
  constexpr std::uint32_t kPages = 1'000'001;
  cos::Array kids;
  kids.reserve(kPages);
  cos::Dictionary page;
  page.set("Type", cos::Object::name("Page"));
  page.set("Parent", cos::Object::reference(2, 0));
  for (std::uint32_t n = 0; n < kPages; ++n) {
    doc.set_object(3 + n, 0, cos::Object::dictionary(page));
    kids.push_back(cos::Object::reference(3 + n, 0));
  }
  cos::Dictionary pages;
  pages.set("Type", cos::Object::name("Pages"));
  pages.set("Kids", cos::Object::array(std::move(kids)));
  // Object 2 is stored after the pages that name it as Parent. That is fine because references
  // hold numbers and are looked up when used.
  doc.set_object(2, 0, cos::Object::dictionary(std::move(pages)));
  PruneBudget budget;
  auto cleaned = clean_resources(doc, budget);
  ASSERT_FALSE(cleaned);
  EXPECT_EQ(cleaned.error().cos_error().message, msg::kPageTreeTooLarge);
}

}  // namespace
}  // namespace vexa::redact
