/*
 * Builds one-page PDFs in memory and checks what accessibility_review makes of them: a role for
 * each text block, counts of what stays unclassified, or an error. page_pdf turns a list of blocks
 * into document bytes, a SessionFixture opens them, and the review of page index 0 is compared
 * with the expected roles, text and flags. The inputs sit at the edges of the rules: sizes around
 * the heading ratio, text at and past the length kept, one block past the maximum.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/review/autotag_preview.hpp"
#include "session_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::engine::review {
namespace {

namespace fx = testing::objects;

// One text block: a font size and its lines, drawn from `y` downwards.
struct Block {
  double size = 10;
  std::vector<std::string> lines;
};

// A one-page document drawing the blocks 100 points apart, and the image
// XObject /Im0 once when `image`; `catalog` adds catalog entries.
std::string page_pdf(const std::vector<Block>& blocks, bool image = false, const std::string& catalog = "") {
  std::string content;
  double y = 750;
  for (const Block& block : blocks) {
    // BT resets the text position, so each Td counts from the page origin and not from the block
    // before. TL, 1.2 times the font size, is the step that T* takes between the lines of one
    // block.
    content += fmt::format("BT /F1 {} Tf {} TL 72 {} Td", block.size, block.size * 1.2, y);
    // The line goes into a PDF literal string unescaped, so it must hold no backslash and no
    // unbalanced parenthesis.
    for (const std::string& line : block.lines) content += " (" + line + ") Tj T*";
    content += " ET\n";
    y -= 100;
  }
  // The page's resources name /Im0 either way and only this Do draws it, so the cases without
  // `image` also show that an undrawn image is not counted.
  if (image) content += "q 10 0 0 10 300 300 cm /Im0 Do Q\n";
  const std::vector<fx::Obj> objects{
      {1, "<< /Type /Catalog /Pages 2 0 R" + catalog + " >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
          "/Resources << /Font << /F1 5 0 R >> /XObject << /Im0 6 0 R >> >> >>"},
      {4, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content)},
      {5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      {6, "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
          "/Length 1 >>\nstream\n\x80\nendstream"},
  };
  const cos::SharedBuffer bytes = fx::file(objects, "/Root 1 0 R");
  return std::string(bytes->begin(), bytes->end());
}

TEST(AutotagPreview, ProposesHeadingsBySizeAgainstTheLowerMedian) {
  struct Case {
    std::string name;
    std::vector<Block> blocks;
    std::vector<std::string> roles;
  };
  // The pair 13.5 and 13.6 over 10 puts the limit just above 1.35 times the body size. Sizes 20,
  // 14, 10 and 30 have 14 and 20 in the middle: with 14 as the body, 20 is a heading (a ratio of
  // about 1.43), while 20 or the mean of 17 would leave it a paragraph.
  const std::vector<Case> cases = {
      {"one size: every block is a paragraph", {{12, {"Alpha"}}, {12, {"Beta"}}, {12, {"Gamma"}}}, {"P", "P", "P"}},
      {"a single block is the body size", {{30, {"Alone"}}}, {"P"}},
      {"13.5 over a body of 10 is not a heading", {{13.5, {"Title"}}, {10, {"a"}}, {10, {"b"}}, {10, {"c"}}},
       {"P", "P", "P", "P"}},
      {"13.6 over a body of 10 is", {{13.6, {"Title"}}, {10, {"a"}}, {10, {"b"}}, {10, {"c"}}},
       {"H1", "P", "P", "P"}},
      {"the lower of two middle sizes is the body", {{20, {"Big"}}, {14, {"x"}}, {10, {"y"}}, {30, {"z"}}},
       {"H1", "P", "P", "H1"}},
      {"a large block of two lines is a paragraph", {{24, {"First", "Second"}}, {10, {"a"}}, {10, {"b"}}},
       {"P", "P", "P"}},
      {"a large line of 121 characters is a paragraph", {{24, {std::string(121, 'w')}}, {10, {"a"}}, {10, {"b"}}},
       {"P", "P", "P"}},
  };
  for (const Case& c : cases) {
    test::SessionFixture fixture(page_pdf(c.blocks));
    auto preview = accessibility_review(fixture.doc(), 0);
    ASSERT_TRUE(preview) << c.name << ": " << preview.error();
    std::vector<std::string> roles;
    for (const TagCandidate& candidate : preview->candidates) {
      roles.push_back(candidate.role);
      EXPECT_EQ(candidate.reason, candidate.role == "H1" ? "short, single-line text larger than the page body"
                                                         : "visible text block; semantic role needs review");
      EXPECT_LT(candidate.x0, candidate.x1) << c.name;
      EXPECT_GT(candidate.font_size, 0) << c.name;
    }
    // Compares order as well as roles: candidates come in the order in which the blocks were
    // drawn.
    EXPECT_EQ(roles, c.roles) << c.name;
    EXPECT_EQ(preview->unclassified_text_blocks, 0u) << c.name;
    EXPECT_EQ(preview->unclassified_images, 0u) << c.name;
    EXPECT_FALSE(preview->existing_structure) << c.name;
  }
}

TEST(AutotagPreview, TruncatesTextCountsImagesAndSeesAStructureTree) {
  const std::string long_line(600, 'x');
  // An empty dictionary under /StructTreeRoot is enough to count as existing structure.
  test::SessionFixture fixture(page_pdf({{10, {long_line}}}, true, " /StructTreeRoot << >>"));
  auto preview = accessibility_review(fixture.doc(), 0);
  ASSERT_TRUE(preview) << preview.error();
  ASSERT_EQ(preview->candidates.size(), 1u);
  EXPECT_EQ(preview->candidates[0].text, std::string(512, 'x'));
  EXPECT_TRUE(preview->candidates[0].text_truncated);
  EXPECT_EQ(preview->unclassified_images, 1u);
  EXPECT_TRUE(preview->existing_structure);

  // Text of exactly 512 characters is kept whole and not flagged, so the flag means that something
  // was cut.
  test::SessionFixture exact(page_pdf({{10, {std::string(512, 'y')}}}));
  auto whole = accessibility_review(exact.doc(), 0);
  ASSERT_TRUE(whole);
  EXPECT_FALSE(whole->candidates.at(0).text_truncated);
}

TEST(AutotagPreview, RefusesPagesOutsideTheDocumentAndTooManyBlocks) {
  test::SessionFixture fixture(page_pdf({{10, {"a"}}}));
  // The page argument counts from zero and the message from one: index 1 is reported as page 2.
  auto outside = accessibility_review(fixture.doc(), 1);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error(), "page 2 is outside the document");

  std::vector<Block> many;
  // The `<=` adds one block more than the maximum, 2049 for a limit of 2048.
  for (std::size_t i = 0; i <= kMaxPreviewBlocks; ++i) many.push_back({10, {"b"}});
  // 100 points apart, the blocks run off the page: still blocks of the page.
  test::SessionFixture crowded(page_pdf(many));
  auto refused = accessibility_review(crowded.doc(), 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "page 1 has too many text blocks to preview (maximum 2048)");
}

}  // namespace
}  // namespace vexa::engine::review
