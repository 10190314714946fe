// Where styled replacement text goes in a page's content, and how it is
// patched in: the removed operations, the insertion point, the fresh text
// object, the "P" wrap around kept lines and the line-break marks.
#include "edit/paragraphs/styled_write.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cos/object.hpp"
#include "edit/page_content.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/paragraphs/styled_plan.hpp"
#include "testing/object_fixture.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::edit::text_regions::styled {
namespace {

const std::string kWriteFonts =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";

// A one-page document with its runs, paragraphs and parsed content.
struct StyledPage {
  cos::Document doc;
  std::vector<PageTextRun> runs;
  std::vector<TextBlock> blocks;
  JoinedContent joined;
  content::Content parsed;

  explicit StyledPage(const std::string& content)
      : doc(testing::objects::open(testing::one_page(content, "/MediaBox [0 0 612 792]", kWriteFonts))) {
    auto r = page_text_runs(doc, 0);
    EXPECT_TRUE(r) << r.error().fmt();
    if (r) runs = *r;
    auto b = page_paragraphs(doc, 0);
    EXPECT_TRUE(b) << b.error().fmt();
    if (b) blocks = *b;
    auto entry = page_entry(doc, 0);
    EXPECT_TRUE(entry);
    auto pieces = read_page_content_default(doc, *entry);
    EXPECT_TRUE(pieces);
    joined = join_pieces(*pieces);
    parsed = content::parse(joined.bytes, joined.ends);
  }

  // The index of the operation `op` whose operands' first string is `text`
  // (or of its n-th occurrence when no text is given).
  std::size_t op_index(std::string_view op, std::string_view text = {}, int nth = 0) const {
    for (std::size_t i = 0; i < parsed.operations.size(); ++i) {
      const auto& o = parsed.operations[i];
      if (o.op != op) continue;
      if (!text.empty()) {
        if (o.operands.empty() || !o.operands.back().as_string()) continue;
        if (o.operands.back().as_string()->bytes != text) continue;
      }
      if (nth-- == 0) return i;
    }
    ADD_FAILURE() << "no operation " << op << " " << text;
    return 0;
  }

  std::string rewritten(const std::optional<WrapRange>& wrap, std::size_t insertion,
                        std::vector<content::Operation> ops, const OperationSet& removed) const {
    const auto streams =
        write_replacement(joined, parsed.operations, wrap, insertion, std::move(ops), removed);
    std::string out;
    for (const auto& s : streams) out.append(reinterpret_cast<const char*>(s.data()), s.size());
    return out;
  }
};

const std::string kTwoLinesAndOther =
    "BT /F1 12 Tf 72 700 Td (First line here) Tj 0 -14 Td (Second line here) Tj ET\n"
    "BT /F1 12 Tf 72 400 Td (Other paragraph) Tj ET";

TEST(StyledPlan, WithoutKeptLinesEveryRunGoes) {
  StyledPage page(kTwoLinesAndOther);
  ASSERT_EQ(page.blocks.size(), 2u);
  const TextBlock& block = page.blocks[0];
  std::vector<bool> kept = {false, false};
  const auto plan = plan_replacement(block.lines, page.runs, page.parsed.operations, {}, kept);
  EXPECT_EQ(plan.governing_run, block.lines.back());
  EXPECT_EQ(plan.insertion_point, page.op_index("Tj", "Second line here"));
  EXPECT_TRUE(plan.removed_ops.contains(page.op_index("Tj", "First line here")));
  EXPECT_TRUE(plan.removed_ops.contains(page.op_index("Tj", "Second line here")));
  EXPECT_FALSE(plan.removed_ops.contains(page.op_index("Tj", "Other paragraph")));
  // The first line's text is removed too, so the new text may replace the
  // whole text object.
  EXPECT_FALSE(plan.fresh_text_object);
}

TEST(StyledPlan, KeptLinesStayUnlessALineMovingShowIsReplaced) {
  struct Case {
    const char* name;
    std::string content;
    bool keeps;
  };
  const std::vector<Case> cases = {
      {"Td between lines", kTwoLinesAndOther, true},
      {"quote shows the second line",
       "BT /F1 12 Tf 14 TL 72 700 Td (First line here) Tj (Second line here) ' ET\n"
       "BT /F1 12 Tf 72 400 Td (Other paragraph) Tj ET",
       false},
  };
  for (const auto& c : cases) {
    StyledPage page(c.content);
    ASSERT_EQ(page.blocks.size(), 2u) << c.name;
    const TextBlock& block = page.blocks[0];
    ASSERT_EQ(block.rows.size(), 2u) << c.name;
    std::vector<bool> kept = {true, false};
    const auto kept_runs = std::unordered_set<std::uint64_t>(block.rows[0].begin(), block.rows[0].end());
    const auto plan = plan_replacement(block.lines, page.runs, page.parsed.operations, kept_runs, kept);
    EXPECT_EQ(kept[0], c.keeps) << c.name;
    EXPECT_EQ(plan.removed_ops.contains(page.op_index("Tj", "First line here")), !c.keeps) << c.name;
    // With the first line kept, the second line's text object still shows
    // it first, so the text after the new text needs its own text object.
    EXPECT_EQ(plan.fresh_text_object, c.keeps) << c.name;
  }
}

TEST(StyledPlan, ShadowCopyGoesWithItsRun) {
  StyledPage page(
      "BT /F1 12 Tf 72 700 Td (Shadowed words) Tj ET\n"
      "BT /F1 12 Tf 72.2 699.8 Td (Shadowed words) Tj ET\n"
      "BT /F1 12 Tf 72 400 Td (Other paragraph) Tj ET");
  ASSERT_FALSE(page.blocks.empty());
  // Whichever paragraph holds the first copy, replacing it takes both.
  const TextBlock& block = page.blocks[0];
  std::vector<bool> kept;
  const auto plan = plan_replacement(block.lines, page.runs, page.parsed.operations, {}, kept);
  EXPECT_TRUE(plan.removed_ops.contains(page.op_index("Tj", "Shadowed words", 0)));
  EXPECT_TRUE(plan.removed_ops.contains(page.op_index("Tj", "Shadowed words", 1)));
  EXPECT_FALSE(plan.removed_ops.contains(page.op_index("Tj", "Other paragraph")));
}

TEST(StyledWrite, WrapRange) {
  struct Case {
    const char* name;
    std::string content;
    // Expected (BMC before, EMC before) as operations found by operator and text.
    std::function<std::optional<WrapRange>(const StyledPage&)> expected;
  };
  const std::vector<Case> cases = {
      {"last text object of the page",
       "BT /F1 12 Tf 72 400 Td (Other paragraph) Tj ET\n"
       "BT /F1 12 Tf 72 700 Td (First line here) Tj 0 -14 Td (Second line here) Tj ET",
       [](const StyledPage& p) {
         return std::optional<WrapRange>(WrapRange{p.op_index("BT", {}, 1), p.parsed.operations.size()});
       }},
      {"another paragraph later in the same text object",
       "BT /F1 12 Tf 72 700 Td (First line here) Tj 0 -14 Td (Second line here) Tj "
       "0 -300 Td (Other paragraph) Tj ET",
       [](const StyledPage& p) {
         return std::optional<WrapRange>(
             WrapRange{p.op_index("Tj", "First line here"), p.op_index("Tj", "Other paragraph")});
       }},
  };
  for (const auto& c : cases) {
    StyledPage page(c.content);
    const auto it = std::ranges::find_if(
        page.blocks, [](const TextBlock& b) { return b.text.starts_with("First line here"); });
    ASSERT_NE(it, page.blocks.end()) << c.name;
    EXPECT_EQ(paragraph_wrap_range(it->lines, page.runs, page.parsed.operations), c.expected(page)) << c.name;
  }
}

TEST(StyledWrite, PatchKeepsUntouchedBytesAndWritesTheWrapOnce) {
  const std::string content =
      "% keep me\nBT /F1 12 Tf 72 400 Td   (Other paragraph)   Tj ET\n"
      "BT /F1 12 Tf 72 700 Td (First line here) Tj 0 -14 Td (Second line here) Tj ET";
  StyledPage page(content);
  const std::size_t second = page.op_index("Tj", "Second line here");
  const OperationSet removed = {second};
  std::vector<content::Operation> ops = {content::Operation::create("Tj", {cos::Object::string("New")})};
  const auto wrap = WrapRange{page.op_index("BT", {}, 1), page.parsed.operations.size()};
  const std::string out = page.rewritten(wrap, second, std::move(ops), removed);
  EXPECT_NE(out.find("% keep me\nBT /F1 12 Tf 72 400 Td   (Other paragraph)   Tj ET"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("Second line here"), std::string::npos) << out;
  EXPECT_NE(out.find("(New) Tj"), std::string::npos) << out;
  const auto bmc = out.find("/P BMC");
  ASSERT_NE(bmc, std::string::npos) << out;
  EXPECT_LT(bmc, out.find("BT /F1 12 Tf 72 700")) << out;
  const auto emc = out.find("EMC");
  ASSERT_NE(emc, std::string::npos) << out;
  EXPECT_EQ(out.find("EMC", emc + 1), std::string::npos) << out;  // written once
  EXPECT_GT(emc, out.rfind("ET")) << out;
}

TEST(StyledWrite, RowSeparators) {
  std::vector<content::Operation> out;
  const std::vector<bool> soft = {false, true, false};
  const std::vector<std::size_t> spaces = {0, 2};
  row_separator(out, soft, spaces, 1);
  row_separator(out, soft, spaces, 2);
  row_separator(out, {false, false, false, true}, spaces, 3);  // no count known: 1
  cos::Bytes written;
  for (const auto& op : out) op.write(written);
  EXPECT_EQ(std::string(written.begin(), written.end()),
            "/SVSoft <</N 2>> BDC\nEMC\n/SVHard BMC\nEMC\n/SVSoft <</N 1>> BDC\nEMC\n");
}

TEST(StyledWrite, SoftBreakMarksReadBackAsBreaks) {
  StyledPage page(
      "BT /F1 12 Tf 72 700 Td (one) Tj ET /SVSoft << /N 2 >> BDC EMC "
      "BT /F1 12 Tf 72 686 Td (two) Tj ET /SVHard BMC EMC BT /F1 12 Tf 72 672 Td (three) Tj ET");
  ASSERT_EQ(page.runs.size(), 3u);
  EXPECT_TRUE(page.runs[1].soft_break);
  EXPECT_EQ(page.runs[1].soft_break_count, 2u);
  EXPECT_TRUE(page.runs[2].hard_break);
}

}  // namespace
}  // namespace vexa::edit::text_regions::styled

namespace vexa::edit::text_regions::styled {
namespace {

// Shaping a right-to-left segment lays its Latin words out right to left
// too; they are put back in reading order cluster by cluster, so that a
// base letter and the mark drawn on it stay together in their own order.
TEST(StyledPlan, LeftToRightStretchesOfARightToLeftSegmentReadForwards) {
  // "שׁ ab" with b carrying a combining acute: clusters at bytes 0 (shin),
  // 2 (blank), 3 (a), 4 (b and its mark).
  const std::u32string chars = U"\u05E9 ab\u0301";
  std::vector<std::vector<CharFont>> rows(1);
  for (const char32_t c : chars) rows[0].push_back(CharFont{0, c, "F1"});
  ShapedSegment segment;
  // Drawn order, right to left as shaped: the mark, b, a, blank, shin.
  segment.shaped.glyphs = {{10, 0, 0, 0, 0, 4}, {11, 500, 0, 0, 0, 4}, {12, 500, 0, 0, 0, 3},
                           {13, 250, 0, 0, 0, 2}, {14, 600, 0, 0, 0, 0}};
  std::map<SegmentKey, ShapedSegment> shaped{{{0, 0}, segment}};
  order_left_to_right_stretches(shaped, rows);
  std::vector<std::uint32_t> order;
  for (const auto& glyph : shaped.at({0, 0}).shaped.glyphs) order.push_back(glyph.glyph);
  // a, then b's cluster with the mark still before b; the blank and shin stay.
  EXPECT_EQ(order, (std::vector<std::uint32_t>{12, 10, 11, 13, 14}));
}

}  // namespace
}  // namespace vexa::edit::text_regions::styled
