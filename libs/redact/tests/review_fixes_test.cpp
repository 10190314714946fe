// Applying marks over Type 3 text and pattern paintings: what the marks
// covered leaves the file, and no content left in it names a font or a
// pattern that its resources no longer hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/content.hpp"
#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "pages/page_tree.hpp"
#include "redact/apply.hpp"
#include "redact/content/objects.hpp"
#include "redact_test_docs.hpp"
#include "redact/tests/redact_test_support.hpp"

namespace vexa::redact {
namespace {

using testdocs::build;
using testdocs::stream;

// The mark: x 70..200, y 95..115.
const std::string kMarkAnnot =
    "<< /Type /Annot /Subtype /Redact /Rect [70 95 200 115] /QuadPoints [70 115 200 115 70 95 200 95] >>";
const std::string kKeep = "BT /F1 12 Tf 72 600 Td (KEEPWORD) Tj ET\n";

// The names that `op` (its last name operand for scn/SCN, its first for
// Tf) gives in the content, which the `category` dictionary of the
// resources in force lacks; forms drawn with resources of their own are
// looked into with theirs.
void missing_names(const cos::Document& document, std::span<const cos::Bytes> streams,
                   const cos::Dictionary& resources, std::string_view category, std::string_view op,
                   std::vector<std::string>& missing, int depth = 0) {
  const Joined joined = join_streams(streams);
  const content::Content parsed = content::parse(joined.bytes, joined.ends);
  EXPECT_EQ(parsed.skipped, 0u);
  const cos::Dictionary names = dict_entry(document, resources, category);
  const cos::Dictionary xobjects = dict_entry(document, resources, "XObject");
  for (const content::Operation& operation : parsed.operations) {
    if (operation.op == op || (op == "scn" && operation.op == "SCN")) {
      if (operation.operands.empty()) continue;
      const auto name = (op == "Tf" ? operation.operands.front() : operation.operands.back()).as_name();
      if (name && !names.contains(*name)) missing.emplace_back(*name);
    } else if (operation.op == "Do" && depth < 8 && !operation.operands.empty()) {
      const auto name = operation.operands.back().as_name();
      const cos::Object* value = name ? xobjects.get(*name) : nullptr;
      const auto id = value ? value->as_reference() : std::nullopt;
      if (!id) continue;
      const cos::ObjectPtr form = document.get_object(id->number, id->generation);
      const cos::Stream* stream = form ? form->as_stream() : nullptr;
      if (!stream) continue;
      const cos::Object* own = stream->dict.get("Resources");
      const auto own_resources = own ? deref_dict(document, *own) : std::nullopt;
      auto bytes = stream->decode(1 << 24);
      if (!bytes) continue;
      const cos::Bytes inner[] = {std::move(*bytes)};
      missing_names(document, inner, own_resources ? *own_resources : resources, category, op, missing,
                    depth + 1);
    }
  }
}

// The missing names of every page's content.
std::vector<std::string> missing_in_pages(const cos::Document& document, std::string_view category,
                                          std::string_view op) {
  std::vector<std::string> missing;
  for (const pages::PageEntry& page : pages::list(document)) {
    std::vector<cos::Bytes> streams;
    const cos::Object* contents = page.dictionary.get("Contents");
    if (!contents) continue;
    const cos::ObjectPtr resolved = document.resolve(*contents);
    std::vector<cos::Object> elements;
    if (const cos::Array* items = resolved->as_array())
      elements = *items;
    else
      elements.push_back(*contents);
    for (const cos::Object& element : elements) {
      const cos::ObjectPtr value = document.resolve(element);
      const cos::Stream* stream = value ? value->as_stream() : nullptr;
      if (!stream) continue;
      auto bytes = stream->decode(1 << 24);
      EXPECT_TRUE(bytes.has_value());
      if (bytes) streams.push_back(std::move(*bytes));
    }
    const cos::Object* stored = page.dictionary.get("Resources");
    const auto resources = stored ? deref_dict(document, *stored) : std::nullopt;
    missing_names(document, streams, resources.value_or(cos::Dictionary{}), category, op, missing);
  }
  return missing;
}

// A one-page document whose page draws `content` with Helvetica F1 and the
// Type 3 font T3 (object 6), whose only glyph GLYPHTOKEN draws a square
// and carries the token in a comment; `more` objects follow from 9.
std::vector<std::string> type3_page(const std::string& content, const std::string& resources = "",
                                    const std::vector<std::string>& more = {}) {
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R /T3 6 0 R >> " +
          resources + " >> /Contents 4 0 R /Annots [8 0 R] >>",
      stream(content + kKeep),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/CharProcs << /GLYPHTOKEN 7 0 R >> /Encoding << /Type /Encoding /Differences [97 /GLYPHTOKEN] >> "
      "/FirstChar 97 /LastChar 97 /Widths [1000] /Resources << >> >>",
      stream("1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f % GLYPHTOKEN"),
      kMarkAnnot,
  };
  bodies.insert(bodies.end(), more.begin(), more.end());
  return bodies;
}

TEST(RedactType3Names, NoContentNamesAFontTheApplyTookAway) {
  struct Case {
    std::string name;
    std::vector<std::string> bodies;
  };
  const std::vector<Case> cases = {
      // The glyph goes; the Tf that selected the font stays in the page.
      {"page text", type3_page("BT /T3 20 Tf 72 100 Td (a) Tj ET\n")},
      // The font set by a graphics state, which keeps referring to it.
      {"graphics-state font",
       type3_page("BT /G1 gs 72 100 Td (a) Tj ET\n", "/ExtGState << /G1 << /Font [6 0 R 20] >> >>")},
      // The same inside a form drawn under the mark, with its own resources.
      {"form text", type3_page("q 1 0 0 1 72 100 cm /Fm Do Q\n", "/XObject << /Fm 9 0 R >>",
                               {stream("BT /T3 20 Tf 0 0 Td (a) Tj ET",
                                       "/Type /XObject /Subtype /Form /BBox [0 0 100 20] "
                                       "/Resources << /Font << /T3 6 0 R >> >>")})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = build(c.bodies);
    auto applied = apply_marks(document, std::nullopt);
    ASSERT_TRUE(applied) << applied.error().fmt();
    EXPECT_EQ(missing_in_pages(document, "Font", "Tf"), std::vector<std::string>{});
    const std::string text = saved_text(document);
    EXPECT_EQ(text.find("GLYPHTOKEN"), std::string::npos);
    EXPECT_NE(text.find("KEEPWORD"), std::string::npos);
    // The font the content still selects stays a Type 3 font a reader
    // takes: its glyph procedures are an empty dictionary.
    const cos::Dictionary font = testdocs::dict_at(document, 6);

    const cos::Object* procs = font.get("CharProcs");
    const auto procs_dict = procs ? document.resolve_dictionary(*procs) : std::nullopt;
    EXPECT_TRUE(procs_dict && procs_dict->empty()) << testing::objects::written(font);
  }
}

// A one-page document whose content pieces are `pieces`, drawn with F1 and
// the tiling patterns P1 (object 6, carrying PATTERNTOKEN in its cell, or
// `p1_cell`) and P2 (object 7, carrying KEPTCELL); objects from 10 on are
// `more`.
std::vector<std::string> pattern_page(const std::vector<std::string>& pieces,
                                      const std::string& p1_cell = "0 0 5 5 re f % PATTERNTOKEN",
                                      const std::vector<std::string>& more = {}) {
  std::string contents = "[";
  for (std::size_t i = 0; i < pieces.size(); ++i) contents += std::to_string(9 + i) + " 0 R ";
  contents += "]";
  const std::string tiling =
      "/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
      "/Resources << >>";
  std::vector<std::string> bodies = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
      "/Pattern << /P1 6 0 R /P2 7 0 R >> >> /Contents " +
          contents + " /Annots [8 0 R] >>",
      "null",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      stream(p1_cell, tiling),
      stream("0 0 5 5 re f % KEPTCELL", tiling),
      kMarkAnnot,
  };
  for (const std::string& piece : pieces) bodies.push_back(stream(piece));
  bodies.insert(bodies.end(), more.begin(), more.end());
  return bodies;
}

TEST(RedactPatternNames, APatternPaintedOnlyUnderTheMarksLeavesThePage) {
  const std::string under = "72 97 100 15 re f\n";
  const std::string outside = "72 500 100 20 re f\n";
  // The kept text, painted black.
  const std::string black = "0 g " + kKeep;
  struct Case {
    std::string name;
    std::vector<std::string> pieces;
    bool p1_kept;
  };
  const std::vector<Case> cases = {
      {"painted under the mark only", {"/Pattern cs /P1 scn " + under + black}, false},
      {"painted outside the mark too", {"/Pattern cs /P1 scn " + under + outside + black}, true},
      // The kept text is painted with the pattern.
      {"text painted with it outside the mark", {"/Pattern cs /P1 scn " + under + kKeep}, true},
      {"another pattern outside the mark",
       {"/Pattern cs /P1 scn " + under + "/P2 scn " + outside + black},
       false},
      {"selected in one piece, painted in the next", {"/Pattern cs /P1 scn", under + black}, false},
      {"restored before the painting outside",
       {"q /Pattern cs /P1 scn " + under + "Q " + outside + kKeep},
       false},
      {"stroked outside the mark",
       {"/Pattern CS /P1 SCN /Pattern cs /P1 scn " + under + "72 500 m 172 500 l S\n" + black},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cos::Document document = build(pattern_page(c.pieces));
    auto applied = apply_marks(document, std::nullopt);
    ASSERT_TRUE(applied) << applied.error().fmt();
    EXPECT_EQ(missing_in_pages(document, "Pattern", "scn"), std::vector<std::string>{});
    const std::string text = saved_text(document);
    EXPECT_EQ(text.find("PATTERNTOKEN") != std::string::npos, c.p1_kept);
    EXPECT_NE(text.find("KEEPWORD"), std::string::npos);
    const auto page = pages::entry_at(document, 0);
    ASSERT_TRUE(page.has_value());
    const cos::Dictionary patterns =
        dict_entry(document, *deref_dict(document, *page->dictionary.get("Resources")), "Pattern");
    EXPECT_EQ(patterns.contains("P1"), c.p1_kept);
  }
}

// A tiling pattern whose cell shows text cannot be redacted inside: the
// apply is refused where a painting with it meets a mark, and only there.
TEST(RedactPatternNames, ATilingPatternWithTextIsRefusedOnlyUnderTheMarks) {
  const std::string under = "72 97 100 15 re f\n";
  const std::string outside = "72 500 100 20 re f\n";
  const std::string black = "0 g " + kKeep;
  const std::string text_cell = "BT /F1 4 Tf 0 0 Td (CELLTEXT) Tj ET";
  // Form 10 draws with the page's resources, form 11 with its own.
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] ";
  const std::vector<std::string> forms = {
      stream("/Pattern cs /P1 scn " + outside, form),
      stream("/Pattern cs /P1 scn " + under + outside, form + "/Resources << /Pattern << /P1 6 0 R >> >>"),
  };
  struct Case {
    std::string name;
    std::string content;
    bool refused;
    std::string xobjects = "";
  };
  const std::vector<Case> cases = {
      {"painted away from the mark", "/Pattern cs /P1 scn " + outside + black + under, false},
      {"restored before the painting under the mark",
       "q /Pattern cs /P1 scn " + outside + "Q " + under + kKeep, false},
      // Painted only under the mark, it leaves the file with the painting.
      {"painted under the mark only", "/Pattern cs /P1 scn " + under + black, false},
      {"painted under the mark", "/Pattern cs /P1 scn " + under + outside + black, true},
      {"painted under the mark by text",
       "/Pattern cs /P1 scn BT /F1 12 Tf 72 100 Td (UNDER) Tj ET " + outside + black, true},
      {"painted away by a form", "q /Fm1 Do Q " + black + under, false, "/Fm1 10 0 R"},
      {"painted under the mark by a form with resources", "q /Fm2 Do Q " + black, true, "/Fm2 11 0 R"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bodies = pattern_page({c.content}, text_cell, forms);
    bodies[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
        "/Pattern << /P1 6 0 R /P2 7 0 R >> /XObject << " +
        c.xobjects + " >> >> /Contents [9 0 R] /Annots [8 0 R] >>";
    cos::Document document = build(bodies);
    auto applied = apply_marks(document, std::nullopt);
    if (c.refused) {
      ASSERT_FALSE(applied);
      EXPECT_EQ(applied.error().fmt(),
                "page 1 cannot be redacted safely: a tiling pattern carries text or images that cannot be "
                "removed safely; nothing was changed");
    } else {
      EXPECT_TRUE(applied) << applied.error().fmt();
    }
  }
}

// A form the redaction rewrote carries a copy of the resources it was drawn
// with: a pattern that painted only under the marks leaves that copy too.
TEST(RedactPatternNames, APatternPaintedOnlyUnderTheMarksLeavesARewrittenForm) {
  const std::string under = "72 97 100 15 re f\n";
  const std::string outside = "72 500 100 20 re f\n";
  const std::string black = "0 g " + kKeep;
  const std::string form = "/Type /XObject /Subtype /Form /BBox [0 0 612 792] ";
  const std::string own = "/Resources << /Font << /F1 5 0 R >> /Pattern << /P1 6 0 R /P2 7 0 R >> >>";
  struct Case {
    std::string name;
    std::string form;
    bool p1_kept;
  };
  const std::vector<Case> cases = {
      {"drawn with the page's resources, under the mark only",
       stream("/Pattern cs /P1 scn " + under + black, form), false},
      {"drawn with its own resources, under the mark only",
       stream("/Pattern cs /P1 scn " + under + black, form + own), false},
      {"drawn with its own resources, outside too",
       stream("/Pattern cs /P1 scn " + under + outside + black, form + own), true},
      {"drawn with the page's resources, outside too",
       stream("/Pattern cs /P1 scn " + under + outside + black, form), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> bodies = pattern_page({"q /Fm1 Do Q"}, "0 0 5 5 re f % PATTERNTOKEN", {c.form});
    bodies[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> "
        "/Pattern << /P1 6 0 R /P2 7 0 R >> /XObject << /Fm1 10 0 R >> >> /Contents [9 0 R] /Annots [8 0 R] "
        ">>";
    cos::Document document = build(bodies);
    auto applied = apply_marks(document, std::nullopt);
    ASSERT_TRUE(applied) << applied.error().fmt();
    EXPECT_EQ(missing_in_pages(document, "Pattern", "scn"), std::vector<std::string>{});
    const std::string text = saved_text(document);
    EXPECT_EQ(text.find("PATTERNTOKEN") != std::string::npos, c.p1_kept);
    EXPECT_NE(text.find("KEEPWORD"), std::string::npos);
  }
}

}  // namespace
}  // namespace vexa::redact
