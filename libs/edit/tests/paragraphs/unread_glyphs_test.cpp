// Glyphs whose font gives no character for them: the listing reads each as
// U+FFFD, and a rewrite draws the ones the new text keeps with their own
// codes again, drops the ones it leaves out, and refuses more than the
// paragraph draws.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "edit/paragraphs/paragraph_rewrite.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "edit/text/line_edit.hpp"
#include "edit/text/page_text_runs.hpp"
#include "edit_pages.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::edit::text::rewrite {
namespace {

using namespace edit_pages;  // NOLINT(google-build-using-namespace)
namespace objects = vexa::testing::objects;
using cos::Object;

#define U_FFFD "\xEF\xBF\xBD"

// A Type 3 font whose codes 1 and 2 draw glyphs named by no character
// (nor mapped by a ToUnicode map), beside a, b and the blank, in a
// paragraph "ab ?ab ba? ab" with the first of them before "ab" and the
// second after "ba".
cos::Document unread_page() {
  cos::Document doc = one_page("");
  cos::Dictionary procs;
  for (const char* name : {"a", "b", "zq7", "zq8"}) {
    procs.set(name,
              stream_ref(doc, "<< >>", cos::as_bytes(std::string("500 0 0 0 400 600 d1 0 0 400 600 re f"))));
  }
  procs.set("space", stream_ref(doc, "<< >>", cos::as_bytes(std::string("300 0 d0"))));
  std::string widths;
  for (int code = 1; code <= 98; ++code) widths += code == 32 ? " 300" : " 500";
  cos::Dictionary font = objects::parse_dict(fmt::format(
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 500 600] /FontMatrix [0.001 0 0 0.001 0 0] "
      "/Encoding << /Type /Encoding /Differences [1 /zq7 /zq8 32 /space 97 /a /b] >> /FirstChar 1 "
      "/LastChar 98 /Widths [{}] /Resources << >> >>",
      widths));
  font.set("CharProcs", Object::dictionary(std::move(procs)));
  cos::Dictionary fonts;
  fonts.set("F1", Object::dictionary(std::move(font)));
  set_page_fonts(doc, std::move(fonts));
  cos::Object page = doc.get_object(3, 0)->clone();
  const std::string content = "BT /F1 20 Tf 20 150 Td (ab \001ab ba\002 ab) Tj ET\n";
  page.as_dictionary()->set("Contents", stream_ref(doc, "<< >>", cos::as_bytes(content)));
  doc.set_object(3, 0, std::move(page));
  return doc;
}

std::string first_paragraph_text(const cos::Document& doc) {
  auto blocks = page_paragraphs(doc, 0);
  EXPECT_TRUE(blocks.has_value());
  return blocks && !blocks->empty() ? blocks->front().text : std::string();
}

// The codes of the glyphs the page's text reads as U+FFFD, in order.
std::vector<std::uint32_t> unread_codes(const cos::Document& doc) {
  std::vector<std::uint32_t> out;
  auto runs = page_text_runs(doc, 0);
  EXPECT_TRUE(runs.has_value());
  if (!runs) return out;
  for (const auto& run : *runs) {
    for (const auto& [resource, code] : run.unread_glyphs) out.push_back(code);
  }
  return out;
}

std::expected<std::optional<std::string>, Error> rewrite(cos::Document& doc, std::string_view text) {
  auto runs = page_text_runs(doc, 0);
  EXPECT_TRUE(runs.has_value());
  if (!runs) return std::unexpected(runs.error());
  return rewrite_paragraphs(doc, 0, std::move(*runs), 0, text, {});
}

TEST(UnreadGlyphs, TheListingReadsThemAsReplacementCharacters) {
  const cos::Document doc = unread_page();
  EXPECT_EQ(first_paragraph_text(doc), "ab " U_FFFD "ab ba" U_FFFD " ab");
  EXPECT_EQ(unread_codes(doc), (std::vector<std::uint32_t>{1, 2}));
}

TEST(UnreadGlyphs, ARewriteDrawsTheKeptOnesWithTheirOwnCodes) {
  const struct {
    const char* label;
    const char* text;
    std::vector<std::uint32_t> codes;
  } cases[] = {
      {"both kept, words added between", "ab " U_FFFD "ab ab ab ba" U_FFFD " ab", {1, 2}},
      {"both kept, the paragraph set again", "ab " U_FFFD "ab ba" U_FFFD " ab", {1, 2}},
      // The one before "ab" goes with its word; the one after "ba" stays.
      {"the first deleted", "ab ba" U_FFFD " ab", {2}},
      {"the second deleted", "ab " U_FFFD "ab ba ab", {1}},
      {"both deleted", "ab ab ba", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    cos::Document doc = unread_page();
    const auto result = rewrite(doc, c.text);
    ASSERT_TRUE(result.has_value()) << result.error().fmt();
    EXPECT_EQ(first_paragraph_text(doc), c.text);
    EXPECT_EQ(unread_codes(doc), c.codes);
  }
}

// A line edit keeps them the same way.
TEST(UnreadGlyphs, ALineEditDrawsTheKeptOnesWithTheirOwnCodes) {
  cos::Document doc = unread_page();
  const auto edited = edit_line(doc, 0, 0, "ab " U_FFFD "abab ba" U_FFFD " ab");
  ASSERT_TRUE(edited.has_value()) << edited.error().fmt();
  EXPECT_EQ(first_paragraph_text(doc), "ab " U_FFFD "abab ba" U_FFFD " ab");
  EXPECT_EQ(unread_codes(doc), (std::vector<std::uint32_t>{1, 2}));
  cos::Document again = unread_page();
  const auto refused = edit_line(again, 0, 0, U_FFFD U_FFFD U_FFFD);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().fmt(),
            "the new text holds more unreadable characters (U+FFFD) than the line draws");
}

TEST(UnreadGlyphs, MoreReplacementCharactersThanGlyphsAreRefused) {
  cos::Document doc = unread_page();
  const auto before = cos::writer::save_full(doc, cos::SaveOptions{});
  const auto result = rewrite(doc, U_FFFD "ab " U_FFFD "ab ba" U_FFFD);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().fmt(),
            "the new text holds more unreadable characters (U+FFFD) than the paragraph draws");
  EXPECT_EQ(cos::writer::save_full(doc, cos::SaveOptions{}), before);
}

}  // namespace
}  // namespace vexa::edit::text::rewrite
