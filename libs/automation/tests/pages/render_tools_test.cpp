/*
 * Checks page images from page_render and render_preview, the cached render sessions behind them,
 * the warnings added to a render, and the resource list and reader. Most cases compare a "WxH"
 * string or an error text, so one table can mix sizes and refusals. Documents are opened by hand
 * in each test, and their ids count up from 1, which the literal ids rely on.
 */
#include "automation/pages/render_tools.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "automation/dispatcher.hpp"
#include "automation/resources.hpp"
#include "tool_test_support.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
using test_support::pages_pdf;
using test_support::TempFolder;

// Members are destroyed in reverse order, so the session goes before the folder that holds its
// file.
class RenderToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder.write("three.pdf", pages_pdf(3));
    // doc_open is given a bare file name, which is found through this root.
    session.root = folder.path();
  }
  void open() {
    // A failed ASSERT leaves just this helper: the test that called it goes on running and then
    // fails at its own checks.
    ASSERT_TRUE(dispatch::call_tool(session, "doc_open", json{{"path", "three.pdf"}}).has_value());
  }
  // "WxH" of the rendered image, or the error's text.
  std::string size_of(std::string_view tool, json arguments) {
    auto output = dispatch::call_tool(session, tool, std::move(arguments));
    if (!output) return output.error().fmt();
    // A null pointer here means the first item holds something other than an image.
    const auto* image = std::get_if<PngImage>(&output->items.at(0));
    if (!image) return "no image";
    return fmt::format("{}x{}", image->width, image->height);
  }

  TempFolder folder;
  engine::Session session;
};

TEST_F(RenderToolsTest, PageRenderResolution) {
  open();
  // Sides are points × dpi / 72, rounded up: at 96 dpi 612 gives 816, and at 36.5 dpi 612 gives
  // 310.25, so 311. A null dpi counts as not given. Both ends of the range are tested from just
  // outside.
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"doc", 1}, {"page", 1}}, "816x1056"},  // 96 dpi
      {json{{"doc", 1}, {"page", 2}, {"dpi", nullptr}}, "816x1056"},
      {json{{"doc", 1}, {"page", 3}, {"dpi", 72}}, "612x792"},
      {json{{"doc", 1}, {"page", 1}, {"dpi", 36.5}}, "311x402"},
      {json{{"doc", 1}, {"page", 1}, {"dpi", 0.5}}, "dpi must be between 1 and 600"},
      {json{{"doc", 1}, {"page", 1}, {"dpi", 601}}, "dpi must be between 1 and 600"},
      {json{{"doc", 1}, {"page", 1}, {"dpi", "96"}}, "dpi must be a number"},
      {json{{"doc", 1}, {"page", 0}}, "page 0 is out of range: the document has 3 pages"},
      {json{{"doc", 2}, {"page", 1}}, "no open document with id 2 (see doc_list)"},
      {json{{"doc", 1}, {"page", 1}, {"hide_text_block", 0}},
       "hide_text_block must be a positive paragraph index from text_paragraphs"},
      {json{{"doc", 1}, {"page", 1}, {"hide_text_block", "a"}}, "hide_text_block must be an integer"},
      {json{{"doc", 1}, {"page", 1}, {"hide_added_text", 0}},
       "hide_added_text must be a positive added text index from object_list"},
      {json{{"doc", 1}, {"page", 1}, {"hide_added_text", 1}, {"hide_text_block", 1}},
       "choose only one of hide_text_block and hide_added_text"},
  };
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(size_of("page_render", arguments), expected) << arguments.dump();
  }
}

TEST_F(RenderToolsTest, PageRenderCanLeaveOutOneAddedTextBox) {
  open();
  // Gives nullopt when the tool refuses, so callers must check the result before comparing: two
  // refusals would count as equal images.
  auto image = [&](json arguments) -> std::optional<PngImage> {
    auto output = dispatch::call_tool(session, "page_render", std::move(arguments));
    if (!output) return std::nullopt;
    return std::get<PngImage>(output->items.at(0));
  };
  const auto bare = image(json{{"doc", 1}, {"page", 1}, {"dpi", 36}});
  ASSERT_TRUE(bare.has_value());
  // Both words sit at the same point and become added texts 1 and 2 in that order.
  for (const char* word : {"FIRST", "SECOND"}) {
    ASSERT_TRUE(
        dispatch::call_tool(session, "page_add_text",
                            json{{"doc", 1}, {"page", 1}, {"at", {72, 72}}, {"text", word}, {"size", 30}})
            .has_value());
  }
  const auto both = image(json{{"doc", 1}, {"page", 1}, {"dpi", 36}});
  const auto without_first = image(json{{"doc", 1}, {"page", 1}, {"dpi", 36}, {"hide_added_text", 1}});
  ASSERT_TRUE(both && without_first);
  EXPECT_NE(*both, *bare);
  EXPECT_NE(*without_first, *both);
  // Hiding the second box too gives the page as it was before either.
  ASSERT_TRUE(dispatch::call_tool(session, "content_delete", json{{"doc", 1}, {"page", 1}, {"index", 1}})
                  .has_value());
  EXPECT_EQ(image(json{{"doc", 1}, {"page", 1}, {"dpi", 36}, {"hide_added_text", 1}}), bare);
  // Index 2 existed before the deletion and is now past the end.
  EXPECT_EQ(size_of("page_render", json{{"doc", 1}, {"page", 1}, {"hide_added_text", 2}}),
            "the selected added item is not text");
}

TEST_F(RenderToolsTest, PreviewBoundsTheLongestSide) {
  // No document is open yet, so there is none to select automatically.
  EXPECT_EQ(size_of("render_preview", json::object()),
            "give doc from doc_list (a single open document is selected automatically)");
  open();
  // The scale is max_side over the longest side, at most 1: 396 / 792 halves the page to 306 ×
  // 396. With max_side 1 the short side would be 0.77 and rounds up to 1.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), "612x792"},  // never above one pixel per point
      {json{{"doc", nullptr}, {"max_side", 396}}, "306x396"},
      {json{{"page", 3}, {"max_side", 1}}, "1x1"},
      {json{{"page", 0}}, "page must be at least 1"},
      {json{{"page", 4}}, "page is out of range"},
      {json{{"page", "2"}}, "page must be an integer"},
      {json{{"max_side", 4097}}, "max_side must be between 1 and 4096"},
      {json{{"max_side", 0}}, "max_side must be between 1 and 4096"},
      {json{{"doc", "1"}}, "doc must be an integer"},
      {json{{"doc", 5}}, "no open document with id 5 (see doc_list)"},
  };
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(size_of("render_preview", arguments), expected) << arguments.dump();
  }
  // Opening the same file again makes a second document, id 2, so leaving out doc is now
  // ambiguous.
  open();
  EXPECT_EQ(size_of("render_preview", json::object()),
            "give doc from doc_list (a single open document is selected automatically)");
  // 612 × 100 / 792 is 77.3, rounded up to 78.
  EXPECT_EQ(size_of("render_preview", json{{"doc", 2}, {"max_side", 100}}), "78x100");

  // A side that is not a number yields the other; neither is unusable.
  engine::OpenDocument* document = session.find(2);
  // The scale now comes from the height alone, 396 / 792. The image is still 306 wide, so its
  // width is not taken from this value.
  document->pages_mut()[0].width = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(size_of("render_preview", json{{"doc", 2}, {"max_side", 396}}), "306x396");
  document->pages_mut()[0].height = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(size_of("render_preview", json{{"doc", 2}}), "page has invalid dimensions");
}

TEST_F(RenderToolsTest, RenderSessionIsKeptUntilTheDocumentChanges) {
  open();
  auto first = pages::cached_render_session(session, 1);
  ASSERT_TRUE(first.has_value());
  // The first star unwraps the result, so this compares the session handles themselves: the second
  // call must return the same session, not an equal new one.
  EXPECT_EQ(*pages::cached_render_session(session, 1), *first);
  // A changed document has new render bytes: the next render makes a new
  // session from them.
  engine::OpenDocument* document = session.find(1);
  document->set_render_bytes(testing::shared(pages_pdf(2)));
  auto second = pages::cached_render_session(session, 1);
  ASSERT_TRUE(second.has_value());
  // The old session had three pages, so two shows that the new bytes were read.
  EXPECT_EQ((*second)->page_count(), 2u);
  EXPECT_EQ(test_support::outcome_text(pages::cached_render_session(session, 9)), "no such document");
  ASSERT_TRUE(dispatch::call_tool(session, "doc_close", json{{"doc", 1}}).has_value());
  // Closing the document must also drop its cached session, or the entry would outlive the
  // document.
  EXPECT_FALSE(session.render_sessions.contains(1));
}

TEST(RenderWarningsTest, ImageThenWarnings) {
  render::PageResult result;
  // 2 wide and 3 high at four bytes a pixel, 24 bytes in all.
  result.raster = render::Raster{std::vector<std::uint8_t>(2 * 3 * 4, 255), 2, 3};
  auto plain = pages::render_warnings(result, 1);
  ASSERT_TRUE(plain.has_value());
  ASSERT_EQ(plain->items.size(), 1u);
  EXPECT_EQ(std::get<PngImage>(plain->items[0]).height, 3u);

  // Each code becomes one message, in order and with repeats kept. The page index 1 is reported as
  // page 2.
  result.warnings = {0, 0, 1};
  auto warned = pages::render_warnings(result, 1);
  ASSERT_TRUE(warned.has_value());
  ASSERT_EQ(warned->items.size(), 2u);
  EXPECT_EQ(
      std::get<json>(warned->items[1]),
      json({{"page", 2},
            {"warnings", {pages::BUDGET_WARNING, pages::BUDGET_WARNING, pages::FALLBACK_COLOUR_WARNING}}}));

  // The pixel count no longer fits the stated size, which must give an error and no image, even
  // with warnings present.
  result.raster->pixels.resize(5);
  EXPECT_EQ(test_support::outcome_text(pages::render_warnings(result, 0)),
            "a 2×3 raster is 24 bytes of RGBA, got 5");
}

TEST_F(RenderToolsTest, Resources) {
  open();
  auto listed = mcp::list_resources(session);
  ASSERT_TRUE(listed.has_value());
  std::vector<std::string> uris;
  for (const json& entry : listed->at("resources")) uris.push_back(entry.at("uri"));
  // The order matters: a document's info and text, then its pages, then the two entries that
  // belong to no single document.
  EXPECT_EQ(uris,
            (std::vector<std::string>{"vexa://doc/1/info", "vexa://doc/1/text", "vexa://doc/1/page/1/image",
                                      "vexa://doc/1/page/2/image", "vexa://doc/1/page/3/image",
                                      "vexa://document", "vexa://commands"}));
  EXPECT_EQ(listed->at("resources")[2].at("name"), "three.pdf, page 1");

  // A plus sign before the id, an unknown parameter and a repeated dpi are all accepted, and the
  // answer repeats the URI exactly as asked.
  auto image = mcp::read_resource(session, "vexa://doc/+1/page/2/image?x=1&dpi=72&dpi=300");
  ASSERT_TRUE(image.has_value()) << image.error().message;
  const json& content = image->at("contents").at(0);
  EXPECT_EQ(content.at("mimeType"), "image/png");
  EXPECT_EQ(content.at("uri"), "vexa://doc/+1/page/2/image?x=1&dpi=72&dpi=300");
  EXPECT_TRUE(content.at("blob").get<std::string>().starts_with("iVBORw0KGgo"));

  // A well-formed URI gets the specific error for its dpi, page or document. Any other shape is an
  // unknown resource, quoted in full: the scheme's case counts, empty and trailing segments are
  // refused, and the long id is too big for 64 bits.
  const std::vector<std::pair<std::string, std::string>> refusals = {
      {"vexa://doc/1/page/2/image?dpi=1000", "dpi must be between 1 and 600"},
      {"vexa://doc/1/page/2/image?dpi=+1000", "dpi must be between 1 and 600"},
      {"vexa://doc/1/page/9/image", "page 9 is out of range: the document has 3 pages"},
      {"vexa://doc/7/page/1/image", "no open document with id 7 (see doc_list)"},
      {"vexa://documents", "unknown resource \"vexa://documents\""},
      {"VEXA://document", "unknown resource \"VEXA://document\""},
      {"vexa://doc/-1/info", "unknown resource \"vexa://doc/-1/info\""},
      {"vexa://doc//info", "unknown resource \"vexa://doc//info\""},
      {"vexa://doc/1/info/", "unknown resource \"vexa://doc/1/info/\""},
      {"vexa://doc/1/page/1/picture", "unknown resource \"vexa://doc/1/page/1/picture\""},
      {"vexa://doc/99999999999999999999/info", "unknown resource \"vexa://doc/99999999999999999999/info\""},
  };
  for (const auto& [uri, message] : refusals) {
    auto read = mcp::read_resource(session, uri);
    // Has to stop the test here, because error() may not be called on a result that holds a value.
    ASSERT_FALSE(read.has_value()) << uri;
    EXPECT_EQ(read.error().code, mcp::INVALID_PARAMS);
    EXPECT_EQ(read.error().message, message) << uri;
  }
}

}  // namespace
}  // namespace vexa::automation
