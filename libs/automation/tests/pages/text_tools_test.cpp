/*
 * Exercises text extraction, word counts and search over small PDFs built in memory, together with
 * the page text cache beneath them. Typically a test opens a document in the fixture's session and
 * calls a tool or text_workers, which answers from session.page_text_cache or extracts and stores.
 * The cache tests compare pointers to tell a reused text from a new one, and set the budget and
 * tick by hand to reach eviction and wrap-around. The tool tests compare JSON answers and error
 * texts. Page indexes given to text_workers count from 0, page numbers in tool arguments from 1.
 */
#include "automation/pages/text_tools.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "automation/dispatcher.hpp"
#include "automation/pages/page_text.hpp"
#include "cos/parser.hpp"
#include "render/text/queries.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation::pages {
namespace {

using nlohmann::json;

// A PDF with one 612 × 792 page per content stream; F1 is Helvetica.
std::string text_pdf(const std::vector<std::string>& contents, const std::string& catalog_extra = "",
                     const std::vector<std::string>& extra = {}) {
  const int count = static_cast<int>(contents.size());
  // Objects are numbered by their place in the list: 1 is the catalog, 2 the page tree, then come
  // a page and its content stream for each entry, then the font, then the extras. For one page
  // that gives page 3, content 4, font 5 and extras from 6, which a caller must know to write
  // references into catalog_extra.
  const int font = 3 + 2 * count;
  // The page tree's slot stays empty until the loop has gathered the page references, so that the
  // later objects keep their numbers.
  std::vector<std::string> objects = {fmt::format("<< /Type /Catalog /Pages 2 0 R {}>>", catalog_extra), ""};
  std::string kids;
  for (int n = 0; n < count; ++n) {
    const int page = 3 + 2 * n;
    kids += fmt::format("{} 0 R ", page);
    objects.push_back(fmt::format(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 {} 0 R >> >> "
        "/Contents {} 0 R >>",
        font, page + 1));
    objects.push_back(testing::stream(contents[n]));
  }
  objects[1] = fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, count);
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  objects.insert(objects.end(), extra.begin(), extra.end());
  return testing::make_pdf(objects);
}

// One line of text at (x, y) in PDF user space.
std::string line(const std::string& text, int x = 72, int y = 700) {
  // The text goes between the parentheses unescaped, so a parenthesis or backslash in it would
  // change the PDF string.
  return fmt::format("BT /F1 24 Tf {} {} Td ({}) Tj ET ", x, y, text);
}

std::vector<std::string> numbered_pages(int count) {
  std::vector<std::string> contents;
  for (int n = 1; n <= count; ++n) contents.push_back(line(fmt::format("Page {}", n)));
  return contents;
}

std::string text_of(const PageTextResult& result) {
  if (!result) return "error: " + result.error();
  return render::text::text_of_range(**result, 0, (*result)->glyphs.size());
}

class TextToolsTest : public ::testing::Test {
 protected:
  std::uint64_t open(const std::string& pdf) {
    auto id = session.open_document("t.pdf", std::nullopt, testing::shared(pdf));
    // ASSERT cannot be used in a function that returns a value, so a failed open is recorded and 0
    // is returned.
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }
  // The answer, or the error's text as a JSON string.
  static json outcome(const JsonAnswer& answer) { return answer ? *answer : json(answer.error().fmt()); }

  // GoogleTest builds a new fixture for each test, so ids start over and the first document opened
  // is 1.
  engine::Session session;
};

// ---- Page texts and their cache ----

TEST_F(TextToolsTest, WorkersAnswerInRequestOrderAndShareRepeats) {
  const std::uint64_t id = open(text_pdf(numbered_pages(3)));
  const std::vector<std::uint64_t> request = {2, 0, 2, 7};
  auto results = text_workers(session, id, request);
  ASSERT_TRUE(results.has_value());
  ASSERT_EQ(results->size(), 4u);
  EXPECT_EQ(text_of((*results)[0]), "Page 3");
  EXPECT_EQ(text_of((*results)[1]), "Page 1");
  EXPECT_EQ((*results)[0]->get(), (*results)[2]->get());
  EXPECT_EQ(text_of((*results)[3]), "error: page is out of range");
  // Indexes 2 and 0 are stored once each; the failed page leaves no entry.
  EXPECT_EQ(session.page_text_cache.entries.size(), 2u);

  // A second call answers the cached texts themselves.
  auto again = text_workers(session, id, std::vector<std::uint64_t>{0, 2});
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)[0]->get(), (*results)[1]->get());
  EXPECT_EQ((*again)[1]->get(), (*results)[0]->get());

  // An unknown document fails the whole call, whereas the bad page above failed only its own slot.
  auto gone = text_workers(session, id + 1, request);
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().fmt(), "no such document");

  auto texts = page_texts(session, id, request);
  // page_texts gives up the whole answer when one page fails, and names it by its number from 1:
  // index 7 is page 8.
  ASSERT_FALSE(texts.has_value());
  EXPECT_EQ(texts.error().fmt(), "page 8: page is out of range");
}

TEST_F(TextToolsTest, NewDocumentBytesDropTheOldTexts) {
  const std::string pdf = text_pdf(numbered_pages(3));
  const std::uint64_t id = open(pdf);
  // Both documents hold equal bytes, so the separate entries show that the cache tells documents
  // apart by id: two for the first and one for the second make three.
  const std::uint64_t other = open(pdf);
  auto before = text_workers(session, id, std::vector<std::uint64_t>{0, 1});
  ASSERT_TRUE(before.has_value());
  ASSERT_TRUE(text_workers(session, other, std::vector<std::uint64_t>{0}).has_value());
  ASSERT_EQ(session.page_text_cache.entries.size(), 3u);

  // An edit replaces the shared bytes: equal content, another buffer.
  session.find(id)->set_render_bytes(testing::shared(pdf));
  auto after = text_workers(session, id, std::vector<std::uint64_t>{0});
  ASSERT_TRUE(after.has_value());
  // The earlier result still holds its text, so the old address cannot be reused and unequal
  // pointers prove a new extraction.
  EXPECT_NE((*after)[0]->get(), (*before)[0]->get());
  EXPECT_EQ(text_of((*after)[0]), "Page 1");
  // Page 2 of the old version is gone too; the other document keeps its text.
  EXPECT_FALSE(session.page_text_cache.entries.contains({id, 1}));
  EXPECT_TRUE(session.page_text_cache.entries.contains({other, 0}));
  EXPECT_EQ(session.page_text_cache.entries.size(), 2u);
}

// Where a page's glyphs are, as text: what an exact copy must match.
std::string glyph_places(const PageTextResult& result) {
  if (!result) return "error: " + result.error();
  std::string out;
  for (const render::text::Glyph& glyph : (*result)->glyphs) {
    out += fmt::format("{}@{:.2f},{:.2f},{:.2f},{:.2f} ", glyph.text, glyph.x0, glyph.y0, glyph.x1, glyph.y1);
  }
  return out;
}

TEST_F(TextToolsTest, AnEditKeepsTheTextsOfThePagesItLeavesAlone) {
  // Pages 1 to 3 share the font (object 9); page 4 takes its resources
  // from the page tree (object 2), which names object 10.
  const std::vector<std::string> contents = numbered_pages(3);
  std::string pdf;
  {
    const std::string page4 = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 12 0 R >>";
    // The numbering is 1 catalog, 2 page tree, 3 to 8 the first three pages each followed by its
    // content, 9 and 10 the two fonts, 11 the fourth page and 12 its content. References are
    // written as plain numbers, so the order of the push_back calls must not change.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 5 0 R 7 0 R 11 0 R] /Count 4 "
                                        "/Resources << /Font << /F1 10 0 R >> >> >>"};
    for (int n = 0; n < 3; ++n) {
      objects.push_back(fmt::format(
          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 9 0 R >> >> "
          "/Contents {} 0 R >>",
          4 + 2 * n));
      objects.push_back(testing::stream(contents[n]));
    }
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    objects.push_back(page4);
    objects.push_back(testing::stream(line("Page 4")));
    pdf = testing::make_pdf(objects);
  }
  const std::uint64_t id = open(pdf);
  const std::vector<std::uint64_t> all = {0, 1, 2, 3};
  const auto call = [&](const char* tool, json args) {
    args["doc"] = id;
    ASSERT_TRUE(dispatch::call_tool(session, tool, std::move(args)).has_value()) << tool;
  };
  const auto font = [&](int number, const char* name) {
    // The lexer reads the text in place: it must outlive the parse.
    const std::string text = fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} >>", name);
    cos::parser::Lexer lexer(cos::as_bytes(text));
    // Replaces the object in the model itself, without a tool call, so whether a text is kept
    // depends on which pages reach this font.
    session.find(id)->object_model->set_object(number, 0, *cos::parser::parse_object(lexer, 0));
  };

  // The cases share one document and build on each other: the undo takes back the move before it,
  // and page 3 stays turned to the end. They cannot be reordered or run alone. The kept flags go
  // by position, and changing the page order drops all four texts, even that of page 4, whose
  // place does not change.
  const struct {
    const char* label;
    std::function<void()> edit;
    // Whether each page's text from before the edit is still answered.
    std::array<bool, 4> kept;
    std::array<const char*, 4> texts;
  } cases[] = {
      {"page 3 turned", [&] { call("page_rotate", {{"degrees", 90}, {"pages", {3}}}); },
       {true, true, false, true}, {"Page 1", "Page 2", "Page 3", "Page 4"}},
      {"page 3 moved first", [&] { call("page_move", {{"pages", {3}}, {"to", 1}}); },
       {false, false, false, false}, {"Page 3", "Page 1", "Page 2", "Page 4"}},
      {"undone", [&] { call("edit_undo", json::object()); },
       {false, false, false, false}, {"Page 1", "Page 2", "Page 3", "Page 4"}},
      {"the shared font", [&] { font(9, "Courier"); },
       {false, false, false, true}, {"Page 1", "Page 2", "Page 3", "Page 4"}},
      {"the inherited font", [&] { font(10, "Courier"); },
       {true, true, true, false}, {"Page 1", "Page 2", "Page 3", "Page 4"}},
      // Notes are drawn for the renderer only; the second one takes the
      // number the first one's drawing had.
      {"a note on page 2", [&] { call("comment_add", {{"page", 2}, {"type", "note"}, {"at", {72, 72}}}); },
       {true, false, true, true}, {"Page 1", "Page 2", "Page 3", "Page 4"}},
      {"another note on page 2",
       [&] { call("comment_add", {{"page", 2}, {"type", "note"}, {"at", {144, 72}}}); },
       {true, false, true, true}, {"Page 1", "Page 2", "Page 3", "Page 4"}},
      {"a text box on page 1",
       [&] {
         call("comment_add",
              {{"page", 1}, {"type", "textbox"}, {"rect", {72, 300, 300, 340}}, {"contents", "Boxed"}});
       },
       {false, true, true, true}, {"Page 1\nBoxed", "Page 2", "Page 3", "Page 4"}},
  };
  for (const auto& c : cases) {
    // Read just before the edit, which fills the cache for the present state and keeps the old
    // texts alive for the pointer comparison.
    auto before = text_workers(session, id, all);
    ASSERT_TRUE(before.has_value());
    c.edit();
    auto after = text_workers(session, id, all);
    ASSERT_TRUE(after.has_value()) << c.label;

    // The texts an extraction from the present bytes gives.
    auto bytes = session.find(id)->render_bytes();
    ASSERT_TRUE(bytes.has_value());
    // A separate render session extracts without the cache, so a text wrongly kept after an edit
    // would differ from it in words or places.
    render::RenderSession fresh(*bytes, {});
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_EQ((*after)[i]->get() == (*before)[i]->get(), c.kept[i]) << c.label << ", page " << i + 1;
      EXPECT_EQ(text_of((*after)[i]), c.texts[i]) << c.label << ", page " << i + 1;
      EXPECT_EQ(glyph_places((*after)[i]), glyph_places(extract_page_text(fresh, i)))
          << c.label << ", page " << i + 1;
    }
  }
}

TEST_F(TextToolsTest, ClosingADocumentDropsItsTextsAndItsSession) {
  const std::uint64_t id = open(text_pdf(numbered_pages(2)));
  const std::uint64_t other = open(text_pdf(numbered_pages(2)));
  ASSERT_TRUE(text_workers(session, id, std::vector<std::uint64_t>{0}).has_value());
  ASSERT_TRUE(text_workers(session, other, std::vector<std::uint64_t>{1}).has_value());
  ASSERT_TRUE(session.page_text_cache.sessions.contains(id));
  ASSERT_TRUE(dispatch::call_tool(session, "doc_close", json{{"doc", id}}).has_value());
  EXPECT_FALSE(session.page_text_cache.sessions.contains(id));
  EXPECT_FALSE(session.page_text_cache.entries.contains({id, 0}));
  EXPECT_TRUE(session.page_text_cache.sessions.contains(other));
  EXPECT_TRUE(session.page_text_cache.entries.contains({other, 1}));
}

TEST_F(TextToolsTest, CacheEvictsTheLeastRecentlyUsedAndSkipsOversizeTexts) {
  const std::uint64_t id = open(text_pdf(numbered_pages(3)));
  engine::PageTextCache& cache = session.page_text_cache;
  auto first = text_workers(session, id, std::vector<std::uint64_t>{0});
  ASSERT_TRUE(first.has_value());
  const std::uint64_t size = util::page_text_size(**(*first)[0]);
  EXPECT_EQ(cache.total, size);

  // Room for two texts of this size: storing pages 1 and 2 evicts page 0.
  cache.budget = 2 * size + size / 2;
  // The budget has half a text to spare, which keeps the outcome away from the exact limit: with a
  // size of 1000 it is 2500, and a third text would bring the total to 3000.
  ASSERT_TRUE(text_workers(session, id, std::vector<std::uint64_t>{1, 2}).has_value());
  EXPECT_FALSE(cache.entries.contains({id, 0}));
  EXPECT_EQ(cache.entries.size(), 2u);
  // A hit makes page 1 the most recent, so page 0 coming back evicts page 2.
  ASSERT_TRUE(text_workers(session, id, std::vector<std::uint64_t>{1}).has_value());
  ASSERT_TRUE(text_workers(session, id, std::vector<std::uint64_t>{0}).has_value());
  EXPECT_TRUE(cache.entries.contains({id, 0}));
  EXPECT_TRUE(cache.entries.contains({id, 1}));
  EXPECT_FALSE(cache.entries.contains({id, 2}));
  EXPECT_EQ(cache.total, 2 * size);
  // The order index has to hold one key for each entry, with no leftovers from evictions or from
  // the hit that gave page 1 a new tick.
  EXPECT_EQ(cache.order.size(), 2u);

  // A text larger than the whole budget is answered but not stored, and
  // evicts nothing.
  cache.budget = size - 1;
  auto big = text_workers(session, id, std::vector<std::uint64_t>{2});
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(text_of((*big)[0]), "Page 3");
  // The two stored texts together exceed the lowered budget and still stay: an oversize text is
  // turned away before room is made for it.
  EXPECT_EQ(cache.entries.size(), 2u);
  EXPECT_FALSE(cache.entries.contains({id, 2}));
}

TEST_F(TextToolsTest, EstimatedSizeFollowsCapacitiesAndSaturates) {
  render::text::PageText text;
  text.glyphs.reserve(3);
  text.glyphs.push_back(render::text::Glyph{std::string(40, 'x')});
  text.line_ids.reserve(5);
  text.space_before.reserve(7);
  // The estimate counts capacity, not size: with room for three glyphs and one stored, the glyph
  // part is 80 * 3 = 240. The text capacity is added for the single glyph that exists. Capacities
  // are read back, since reserve may give more than was asked for.
  const std::uint64_t expected = 88 + 80 * text.glyphs.capacity() + 4 * text.line_ids.capacity() +
                                 text.space_before.capacity() + text.glyphs[0].text.capacity();
  EXPECT_EQ(util::page_text_size(text), expected);
}

TEST_F(TextToolsTest, TickWrapEmptiesTheCache) {
  const std::uint64_t id = open(text_pdf(numbered_pages(2)));
  engine::PageTextCache& cache = session.page_text_cache;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

  // Storing takes the last tick; the next store wraps and starts over.
  cache.tick = kMax - 1;
  ASSERT_TRUE(text_workers(session, id, std::vector<std::uint64_t>{0}).has_value());
  EXPECT_EQ(cache.entries.at({id, 0}).tick, kMax);
  ASSERT_TRUE(text_workers(session, id, std::vector<std::uint64_t>{1}).has_value());
  EXPECT_FALSE(cache.entries.contains({id, 0}));
  // Ticks restart at 1 on an emptied cache. The old entry had to go, since its tick of kMax would
  // outrank the small ones that follow and make it look the most recent.
  EXPECT_EQ(cache.entries.at({id, 1}).tick, 1u);
  EXPECT_EQ(cache.total, cache.entries.at({id, 1}).size);

  // A hit that wraps still answers its text.
  cache.order.erase(cache.entries.at({id, 1}).tick);
  // A tick is held in places that must agree: the entry, the key in cache.order and, for the
  // latest use, the cache's counter. The old order key had to be erased before this line, while
  // the entry still knew it.
  cache.entries.at({id, 1}).tick = kMax;
  cache.order[kMax] = {id, 1};
  cache.tick = kMax;
  // The hit needs a new tick, the counter wraps and the cache is emptied, but the result shares
  // the text and can still answer it. The text is not stored again.
  auto hit = text_workers(session, id, std::vector<std::uint64_t>{1});
  ASSERT_TRUE(hit.has_value());
  EXPECT_EQ(text_of((*hit)[0]), "Page 2");
  EXPECT_TRUE(cache.entries.empty());
  EXPECT_TRUE(cache.order.empty());
  EXPECT_EQ(cache.total, 0u);
}

TEST_F(TextToolsTest, WorkerThreadsOnlyForEightUncachedPages) {
  struct Case {
    std::size_t pages;
    unsigned parallelism;
    std::size_t workers;
  };
  // Fewer than eight pages, or a parallelism of 1 or 0, gives no workers. Otherwise the count is
  // the smaller of the two numbers: 8 pages with 16 gives 8, with 4 gives 4, and 200 pages with 2
  // gives 2.
  const std::vector<Case> cases = {
      {7, 16, 0}, {8, 16, 8}, {8, 4, 4}, {200, 2, 2}, {8, 1, 0}, {8, 0, 0}, {0, 16, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(worker_count(c.pages, c.parallelism), c.workers) << c.pages << " " << c.parallelism;
  }

  // Enough pages for workers (where this machine has more than one
  // processor): every page comes back with its own text, in order.
  const std::uint64_t id = open(text_pdf(numbered_pages(11)));
  // Descending indexes show that answers follow the request and not the order of the pages. Index
  // 5 comes twice, so twelve requests leave eleven entries.
  std::vector<std::uint64_t> request = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 5};
  auto results = text_workers(session, id, request);
  ASSERT_TRUE(results.has_value());
  for (std::size_t i = 0; i < request.size(); ++i) {
    EXPECT_EQ(text_of((*results)[i]), fmt::format("Page {}", request[i] + 1));
  }
  EXPECT_EQ(session.page_text_cache.entries.size(), 11u);
}

// ---- text_extract ----

TEST_F(TextToolsTest, TextExtract) {
  // Rectangles in the arguments count y down from the top of the page, while the line helper takes
  // y from the bottom: 700 becomes 792 - 700 = 92, and 400 becomes 392.
  open(
      text_pdf({line("Page one") + line("Second", 300, 700) + line("Lower", 72, 400), line("Page two"), ""}));
  // "Page one" lies within x 72..170 and y 70..100 of the displayed page,
  // "Second" from x 300 on the same line, "Lower" near y 392.
  struct Case {
    json arguments;
    json expected;
  };
  // Builds the complete answer of an uncut extraction. The comparison is on the whole JSON value,
  // so an unexpected next key would fail.
  auto pages = [](std::vector<std::pair<int, std::string>> items) {
    json list = json::array();
    for (auto& [page, text] : items) list.push_back(json{{"page", page}, {"text", text}});
    return json{{"pages", list}, {"truncated", false}};
  };
  // Pieces on one line are joined by a tab when a rectangle is given and by a newline otherwise.
  // The corners may come in either order, so 600, 110, 60, 60 selects the same text as 60, 60,
  // 600, 110. A repeated page is answered twice. Page 0 is refused before page 4 is measured
  // against the document, although 4 is listed first. Rows that expect a plain string expect an
  // error.
  const std::vector<Case> cases = {
      {json{{"doc", 1}}, pages({{1, "Page one\nSecond\nLower"}, {2, "Page two"}, {3, ""}})},
      {json{{"doc", 1}, {"pages", {2, 2}}}, pages({{2, "Page two"}, {2, "Page two"}})},
      {json{{"doc", 1}, {"pages", nullptr}, {"rect", {60, 60, 600, 110}}},
       pages({{1, "Page one\tSecond"}, {2, "Page two"}, {3, ""}})},
      {json{{"doc", 1}, {"pages", {1}}, {"rect", {600, 110, 60, 60}}}, pages({{1, "Page one\tSecond"}})},
      {json{{"doc", 1}, {"pages", {1}}, {"rect", {60, 60, 200, 500}}}, pages({{1, "Page one\nLower"}})},
      {json{{"doc", 1}, {"pages", {1}}, {"rect", {0, 700, 50, 790}}}, pages({{1, ""}})},
      {json{{"doc", 1}, {"rect", {1, 2, 3}}}, "rect must be an array of 4 numbers"},
      {json{{"doc", 1}, {"pages", "1"}}, "pages must be an array of integers"},
      {json{{"doc", 1}, {"pages", json::array()}}, "pages must list at least one page"},
      {json{{"doc", 1}, {"pages", {4, 0}}}, "page numbers start at 1 (got 0)"},
      {json{{"doc", 1}, {"pages", {4}}}, "page 4 is out of range: the document has 3 pages"},
      {json{{"doc", 2}}, "no open document with id 2 (see doc_list)"},
      {json{{"doc", -1}}, "doc must be positive"},
      {json::object(), "missing argument doc"},
      {json{{"doc", 1}, {"pages", {1}}, {"start_page", 1}}, std::string(kStartPageWithPages)},
      {json{{"doc", 1}, {"start_page", 4}}, "start_page 4 is out of range: the document has 3 pages"},
      {json{{"doc", 1}, {"start_page", 0}}, "start_page must be 1 or more"},
      {json{{"doc", 1}, {"max_bytes", 0}}, "max_bytes must be 1 or more"},
      {json{{"doc", 1}, {"offset", -1}}, "offset must be 0 or more"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(text_extract(session, c.arguments)), c.expected) << c.arguments;
}

// Every answer holds at most max_bytes of text; following `next` from the
// first answer to the last gives every page's text exactly once, whole,
// pages cut anywhere (inside a character too) joined again.
TEST_F(TextToolsTest, TextExtractContinues) {
  std::vector<std::string> contents = numbered_pages(40);
  // Index 3 supplies characters of several bytes and enough text to be cut repeatedly; index 7 is
  // empty and still has to be answered once.
  contents[3] = line("Long page \351\351\351 with accented letters and more words to cut");
  contents[7] = "";
  const std::uint64_t id = open(text_pdf(contents));
  std::vector<std::string> whole;
  {
    auto all = text_extract(session, json{{"doc", id}, {"max_bytes", 4'194'304}});
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->at("truncated"), false);
    for (const json& page : all->at("pages")) whole.push_back(page.at("text"));
    ASSERT_EQ(whole.size(), 40u);
    // Characters of more than one byte, so that some cuts fall inside one.
    ASSERT_TRUE(std::ranges::any_of(whole[3], [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << whole[3];
  }
  for (const bool listed : {false, true}) {
    for (const std::uint64_t budget : {1u, 5u, 16u, 100u}) {
      SCOPED_TRACE(::testing::Message() << "budget " << budget << (listed ? ", pages listed" : ""));
      json args{{"doc", id}, {"max_bytes", budget}};
      if (listed) {
        json pages = json::array();
        for (int n = 1; n <= 40; ++n) pages.push_back(n);
        args["pages"] = pages;
      }
      std::vector<std::string> joined(40);
      // Counts the final pieces of each page, those not marked truncated, so a page that is
      // repeated or left out shows even when its text is empty.
      std::vector<int> seen(40, 0);
      int calls = 0;
      for (;;) {
        // Ends the loop if next ever stops advancing; a budget of 1 byte already needs a few
        // hundred calls.
        ASSERT_LT(++calls, 2000);
        auto answer = text_extract(session, args);
        ASSERT_TRUE(answer.has_value()) << answer.error().fmt() << " " << args;
        std::uint64_t bytes = 0;
        for (const json& page : answer->at("pages")) {
          const int n = page.at("page").get<int>() - 1;
          const std::string text = page.at("text");
          bytes += text.size();
          // A missing offset stands for 0. The offset counts bytes of the page's text, so it must
          // equal the length of the pieces joined so far, with no gap or overlap.
          EXPECT_EQ(page.value("offset", std::uint64_t{0}), joined[n].size());
          joined[n] += text;
          if (!page.value("truncated", false)) ++seen[n];
        }
        // At least one character, even with a budget below one.
        EXPECT_LE(bytes, std::max<std::uint64_t>(budget, 2));
        if (!answer->at("truncated").get<bool>()) {
          EXPECT_FALSE(answer->contains("next"));
          break;
        }
        const json& next = answer->at("next");
        EXPECT_EQ(next.contains("pages"), listed);
        EXPECT_EQ(next.contains("start_page"), !listed);
        // The update below overwrites just the keys that next contains. An offset left from the
        // previous call would otherwise be applied to another page when next brings none.
        args.erase("offset");
        args.erase("start_page");
        args.update(next);
      }
      EXPECT_EQ(joined, whole);
      EXPECT_EQ(seen, std::vector<int>(40, 1));
    }
  }
}

// ---- text_word_count ----

TEST_F(TextToolsTest, WordCountPerPageAndTotal) {
  open(text_pdf({line("Hello, world 42"), "", line("one") + line("two", 72, 600)}));
  auto answer = text_word_count(session, json{{"doc", 1}});
  ASSERT_TRUE(answer.has_value()) << answer.error().fmt();
  auto counts = [](int words, int characters, int without_spaces) {
    return json{{"characters", characters}, {"characters_without_spaces", without_spaces}, {"words", words}};
  };
  // Page 1 has 6 + 1 + 5 + 1 + 2 = 15 characters, 13 without its two spaces. Page 3 has two words
  // of three letters and one character for the line break, which counts as 7 and 6. The totals are
  // 3 + 2 = 5, 15 + 7 = 22 and 13 + 6 = 19.
  const json expected = {
      {"pages",
       {{{"counts", counts(3, 15, 13)}, {"page", 1}},
        {{"counts", counts(0, 0, 0)}, {"page", 2}},
        {{"counts", counts(2, 7, 6)}, {"page", 3}}}},
      {"pages_without_text", 1},
      {"total", counts(5, 22, 19)},
      {"unclassified_structure", false},
  };
  EXPECT_EQ(*answer, expected);

  // A repeated page counts once, where it first comes.
  auto repeated = text_word_count(session, json{{"doc", 1}, {"pages", {3, 1, 3}}});
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->at("pages").size(), 2u);
  // Pages come back in the order of first mention, 3 and then 1. The total equals that of the
  // whole document because the page left out has no text.
  EXPECT_EQ(repeated->at("pages")[0].at("page"), 3);
  EXPECT_EQ(repeated->at("total"), counts(5, 22, 19));
}

TEST_F(TextToolsTest, WordCountLeavesOutTaggedContent) {
  // Page 1: a paragraph (MCID 0), a table cell (MCID 1, its type reached
  // through the role map) and code (MCID 2); /Odd is no standard type,
  // which leaves nothing unclassified: it is simply not left out.
  const std::string content = "/P << /MCID 0 >> BDC " + line("Plain words here") +
                              "EMC /Span << /MCID 1 >> BDC " + line("cell text", 72, 600) +
                              "EMC /Span << /MCID 2 >> BDC " + line("int x", 72, 500) + "EMC";
  // With one page the extras start at object 6, so the catalog can name 6 as the structure root
  // and that root can name 7. An added page would shift both.
  open(text_pdf({content}, "/StructTreeRoot 6 0 R /MarkInfo << /Marked true >>",
                {"<< /Type /StructTreeRoot /K [7 0 R] /RoleMap << /Cell /TD >> >>",
                 "<< /S /Document /Pg 3 0 R /K [<< /S /P /K 0 >> << /S /Table /K << /S /Cell /K 1 >> >> "
                 "<< /S /Code /K 2 >> << /S /Odd /K [] >>] >>"}));
  struct Case {
    json arguments;
    int words;
    bool unclassified;
  };
  // The page has 3 + 2 + 2 = 7 words in the paragraph, the cell and the code. Leaving out the
  // table or the code gives 5, leaving out both gives 3. Null counts as not given, and leaving out
  // images changes nothing, as no words here belong to one.
  const std::vector<Case> cases = {
      {json{{"doc", 1}}, 7, false},
      {json{{"doc", 1}, {"exclude_tables", true}}, 5, false},
      {json{{"doc", 1}, {"exclude_code", true}}, 5, false},
      {json{{"doc", 1}, {"exclude_tables", true}, {"exclude_code", true}, {"exclude_images", false}}, 3,
       false},
      {json{{"doc", 1}, {"exclude_tables", nullptr}, {"exclude_images", true}}, 7, false},
  };
  for (const Case& c : cases) {
    auto answer = text_word_count(session, c.arguments);
    ASSERT_TRUE(answer.has_value()) << answer.error().fmt();
    EXPECT_EQ(answer->at("total").at("words"), c.words) << c.arguments;
    EXPECT_EQ(answer->at("unclassified_structure"), c.unclassified) << c.arguments;
  }
}

TEST_F(TextToolsTest, WordCountErrors) {
  open(text_pdf(numbered_pages(1)));
  // A document whose page list claims a page the renderer does not have.
  session.find(1)->pages_mut().push_back(session.find(1)->pages().front());
  // The document's own list now has two pages and the rendered bytes have one, so page 3 fails the
  // range check while page 2 passes it and fails at extraction.
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"doc", 1}, {"exclude_tables", 1}}, "exclude_tables must be true or false"},
      {json{{"doc", 1}, {"exclude_code", "yes"}}, "exclude_code must be true or false"},
      {json{{"doc", 1}, {"exclude_images", 0}}, "exclude_images must be true or false"},
      {json{{"doc", 1}, {"pages", {3}}}, "page 3 is out of range: the document has 2 pages"},
      {json{{"doc", 1}, {"pages", {1, 2}}}, "page 2: page 2 does not exist"},
      {json{{"doc", 3}}, "no open document with id 3 (see doc_list)"},
  };
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(outcome(text_word_count(session, arguments)), json(expected)) << arguments;
  }
}

// ---- text_find ----

TEST_F(TextToolsTest, FindContinuesWhereTheLimitStopped) {
  open(text_pdf({line("cat dog cat") + line("Cat", 72, 600), line("no match"), line("the cat")}));
  struct Case {
    json arguments;
    std::vector<int> pages;  // of the matches
    std::optional<json> next;
    bool complete;
  };
  // Page 1 has three matches, letter case aside, and page 3 has one. In next, skip counts the
  // matches of start_page already answered: a limit of 2 stops inside page 1 with skip 2. A limit
  // of 3 uses up page 1, so next points at the following match, on page 3 with skip 0. A limit of
  // 4 leaves nothing over and gives no next. A skip larger than the start page's matches does not
  // carry over to later pages, so skip 9 still finds page 3.
  const std::vector<Case> cases = {
      {json{{"doc", 1}, {"query", "cat"}}, {1, 1, 1, 3}, std::nullopt, true},
      {json{{"doc", 1}, {"query", "cat"}, {"limit", 2}}, {1, 1}, json{{"skip", 2}, {"start_page", 1}}, false},
      {json{{"doc", 1}, {"query", "cat"}, {"limit", 2}, {"skip", 2}}, {1, 3}, std::nullopt, true},
      {json{{"doc", 1}, {"query", "cat"}, {"limit", 3}},
       {1, 1, 1},
       json{{"skip", 0}, {"start_page", 3}},
       false},
      {json{{"doc", 1}, {"query", "cat"}, {"limit", 4}}, {1, 1, 1, 3}, std::nullopt, true},
      {json{{"doc", 1}, {"query", "cat"}, {"limit", 1}}, {1}, json{{"skip", 1}, {"start_page", 1}}, false},
      {json{{"doc", 1}, {"query", "cat"}, {"skip", 9}}, {3}, std::nullopt, true},
      {json{{"doc", 1}, {"query", "cat"}, {"start_page", 2}, {"skip", 5}}, {3}, std::nullopt, true},
      {json{{"doc", 1}, {"query", "  CAT   dog "}}, {1}, std::nullopt, true},
      {json{{"doc", 1}, {"query", " \n "}}, {}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    auto answer = text_find(session, c.arguments);
    ASSERT_TRUE(answer.has_value()) << answer.error().fmt();
    std::vector<int> pages;
    for (const json& match : answer->at("matches")) pages.push_back(match.at("page").get<int>());
    EXPECT_EQ(pages, c.pages) << c.arguments;
    EXPECT_EQ(answer->at("count"), c.pages.size()) << c.arguments;
    EXPECT_EQ(answer->contains("next"), c.next.has_value()) << c.arguments;
    if (c.next && answer->contains("next")) {
      EXPECT_EQ(answer->at("next"), *c.next) << c.arguments;
    }
    EXPECT_EQ(answer->at("complete"), c.complete) << c.arguments;
    EXPECT_EQ(answer->at("query"), c.arguments.at("query"));
    EXPECT_EQ(answer->at("warning_count"), 0);
    EXPECT_EQ(answer->at("warnings"), json::array());
    EXPECT_EQ(answer->at("warnings_truncated"), false);
  }

  // A match answers its text and one rectangle per line piece.
  auto answer = text_find(session, json{{"doc", 1}, {"query", "the cat"}});
  ASSERT_TRUE(answer.has_value());
  const json& match = answer->at("matches").at(0);
  EXPECT_EQ(match.at("text"), "the cat");
  ASSERT_EQ(match.at("rects").size(), 1u);
  const json& rect = match.at("rects")[0];
  // The line starts at x 72 and its baseline lies at 792 - 700 = 92, counted from the top, so the
  // box has to start at a y smaller than that and reach past 90.
  EXPECT_NEAR(rect[0].get<double>(), 72, 1);
  EXPECT_LT(rect[1].get<double>(), 92);
  EXPECT_GT(rect[2].get<double>(), 140);
  EXPECT_GT(rect[3].get<double>(), 90);
}

TEST_F(TextToolsTest, FindAnswersAtMostTheCapPerCallAndContinues) {
  // Three pages of 100 lines of 40 one-letter words: 12,000 matches.
  std::vector<std::string> contents;
  for (int page = 0; page < 3; ++page) {
    // The quote operator moves down by the leading before it shows its string, so 100 rows of 7
    // points take the text from 770 to 70, still on the page.
    std::string content = "BT /F1 6 Tf 7 TL 20 770 Td ";
    for (int row = 0; row < 100; ++row) {
      content += "(";
      for (int word = 0; word < 40; ++word) content += "x ";
      content += ") ' ";
    }
    contents.push_back(content + "ET");
  }
  open(text_pdf(contents));
  // The numbers expected below are worked out from this cap, so changing it stops the build here
  // instead of failing them one by one.
  static_assert(kMaxFindMatches == 10'000);
  const auto find = [&](json arguments) {
    arguments["doc"] = 1;
    arguments["query"] = "x";
    auto answer = text_find(session, arguments);
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : answer.error().fmt());
    return answer.value_or(json(nullptr));
  };

  const json at_cap = find(json{{"limit", kMaxFindMatches}});
  EXPECT_EQ(at_cap.at("count"), kMaxFindMatches);
  EXPECT_EQ(at_cap.at("matches").size(), kMaxFindMatches);
  EXPECT_EQ(at_cap.at("matches").back().at("page"), 3);
  // Pages 1 and 2 use up 2 * 100 * 40 = 8,000 matches, which leaves 10,000 - 8,000 = 2,000 taken
  // from page 3.
  EXPECT_EQ(at_cap.at("next"), (json{{"skip", 2000}, {"start_page", 3}}));
  EXPECT_EQ(at_cap.at("complete"), false);
  // Any larger limit answers exactly what the cap answers.
  for (const std::int64_t limit :
       {std::int64_t{10'001}, std::int64_t{2'147'483'648}, std::numeric_limits<std::int64_t>::max()}) {
    // The limits lie just above the cap, just above the signed 32-bit range and at the 64-bit
    // maximum, so a narrowed or overflowing limit would show.
    EXPECT_EQ(find(json{{"limit", limit}}), at_cap) << limit;
  }
  // And `next` continues from there to the end.
  const json rest = find(json{{"limit", 2'147'483'648}, {"start_page", 3}, {"skip", 2000}});
  EXPECT_EQ(rest.at("count"), 2000);
  EXPECT_FALSE(rest.contains("next"));
  EXPECT_EQ(rest.at("complete"), true);

  // Limits below the cap stop where they always did.
  const json below = find(json{{"limit", 9'999}});
  EXPECT_EQ(below.at("count"), 9'999);
  EXPECT_EQ(below.at("next"), (json{{"skip", 1999}, {"start_page", 3}}));
}

TEST_F(TextToolsTest, FindListsFailedPagesAsWarnings) {
  open(text_pdf({line("cat")}));
  // 150 pages the renderer does not have, after the one it has.
  auto& pages = session.find(1)->pages_mut();
  for (int i = 0; i < 150; ++i) pages.push_back(pages.front());
  auto answer = text_find(session, json{{"doc", 1}, {"query", "cat"}});
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->at("count"), 1);
  // The count covers all 150 failing pages, while the list stops at 100: pages 2 to 101. The
  // search ran to the end, so there is no next, yet the answer is not complete, because pages were
  // left unread.
  EXPECT_EQ(answer->at("warning_count"), 150);
  EXPECT_EQ(answer->at("warnings").size(), 100u);
  EXPECT_EQ(answer->at("warnings")[0],
            (json{{"error", "page 2 does not exist"}, {"error_truncated", false}, {"page", 2}}));
  EXPECT_EQ(answer->at("warnings")[99].at("page"), 101);
  EXPECT_EQ(answer->at("warnings_truncated"), true);
  EXPECT_EQ(answer->at("complete"), false);
  EXPECT_FALSE(answer->contains("next"));
}

TEST_F(TextToolsTest, FindArgumentErrors) {
  open(text_pdf(numbered_pages(3)));
  // Whole numbers have to be JSON integers: 1.0 is refused as well as 2.5 and true. Unlike
  // text_extract, which asks for 1 or more, a start_page of 0 is reported here as out of range.
  const std::vector<std::pair<json, std::string>> cases = {
      {json{{"doc", 1}}, "missing argument query"},
      {json{{"doc", 1}, {"query", 5}}, "query must be a string"},
      {json{{"doc", 1}, {"query", "a"}, {"limit", 2.5}}, "limit must be an integer"},
      {json{{"doc", 1}, {"query", "a"}, {"limit", "10"}}, "limit must be an integer"},
      {json{{"doc", 1}, {"query", "a"}, {"limit", 0}}, "limit must be 1 or more"},
      {json{{"doc", 1}, {"query", "a"}, {"limit", -5}}, "limit must be 1 or more"},
      {json{{"doc", 1}, {"query", "a"}, {"skip", -3}}, "skip must be 0 or more"},
      {json{{"doc", 1}, {"query", "a"}, {"start_page", 0}},
       "start_page 0 is out of range: the document has 3 pages"},
      {json{{"doc", 1}, {"query", "a"}, {"start_page", 4}},
       "start_page 4 is out of range: the document has 3 pages"},
      {json{{"doc", 1}, {"query", "a"}, {"start_page", true}}, "start_page must be an integer"},
      {json{{"doc", 1}, {"query", "a"}, {"skip", 1.0}}, "skip must be an integer"},
      {json{{"doc", 4}, {"query", "a"}}, "no open document with id 4 (see doc_list)"},
  };
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(outcome(text_find(session, arguments)), json(expected)) << arguments;
  }

  // A query is a phrase of at most kMaxFindQueryLength characters, however
  // many bytes each takes.
  std::string euros;  // three bytes a character
  // Makes 1000 characters of 3 bytes, 3000 bytes in all; a limit counted in bytes would refuse it.
  for (std::size_t i = 0; i < kMaxFindQueryLength; ++i) euros += "\xE2\x82\xAC";
  struct Length {
    std::string query;
    bool accepted;
  };
  const std::vector<Length> lengths = {
      {std::string(kMaxFindQueryLength, 'a'), true},
      {euros, true},
      {std::string(kMaxFindQueryLength + 1, 'a'), false},
      {euros + "a", false},
      {std::string(10'000'000, 'a'), false},
  };
  for (const Length& c : lengths) {
    auto answer = text_find(session, json{{"doc", 1}, {"query", c.query}});
    if (c.accepted) {
      EXPECT_TRUE(answer.has_value()) << c.query.size();
    } else {
      EXPECT_EQ(outcome(answer), json("query must be at most 1000 characters")) << c.query.size();
    }
  }
}

TEST(TextFindWarnings, MessagesAreCutOnACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t size;
    bool cut;
  };
  std::string euros;  // three bytes a character
  for (int i = 0; i < 700; ++i) euros += "\xE2\x82\xAC";
  // 1024 = 341 * 3 + 1, so the cut falls one byte into a character and moves back to 341 * 3 =
  // 1023. A leading letter shifts the characters by one, which puts a boundary at exactly 1024.
  // Text of exactly the limit is returned whole and not marked as cut.
  const std::vector<Case> cases = {
      {"short", 5, false},       {std::string(1024, 'a'), 1024, false}, {std::string(2000, 'a'), 1024, true},
      {euros, 1023, true},        // byte 1024 is inside the 342nd character
      {"a" + euros, 1024, true},  // byte 1024 starts a character
  };
  for (const Case& c : cases) {
    auto [text, cut] = cut_at_char_boundary(c.text, kMaxWarningBytes);
    EXPECT_EQ(text.size(), c.size);
    EXPECT_EQ(cut, c.cut);
    EXPECT_EQ(text, c.text.substr(0, c.size));
  }
}

}  // namespace
}  // namespace vexa::automation::pages
