/*
 * Checks the tool search from the query text to the result summaries. A query is split into
 * lower-case words and a category is reduced to an optional filter; match_tools takes both with a
 * list of rows and returns a JSON summary for each row that passes. The steps are tested on their
 * own first, then together on four fixed rows, and last on the real catalogue, where the checks
 * rest on rules that hold whatever tools it lists.
 */
#include "automation/tool_search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/catalogue.hpp"

namespace vexa::automation::mcp {
namespace {

using Json = nlohmann::json;

ToolEntry row(std::string name, std::string title, std::string description, bool read_only = false) {
  return ToolEntry{.name = std::move(name),
                   .title = std::move(title),
                   .description = std::move(description),
                   .read_only = read_only,
                   .input_schema = Json::object()};
}

// Keeps the order of the results, so comparing with an expected list also checks that matches come
// in row order.
std::vector<std::string> names(const std::vector<Json>& found) {
  std::vector<std::string> out;
  for (const auto& summary : found) out.push_back(summary["name"]);
  return out;
}

TEST(ToolSearch, QueryWordsAndCategoryFilter) {
  struct WordCase {
    std::string query;
    std::vector<std::string> words;
  };
  // Runs of separators give no empty words, so a query of blanks yields the same empty list as no
  // query at all.
  const std::vector<WordCase> words = {
      {"", {}},
      {"   \t\n ", {}},
      {"Add  MARK", {"add", "mark"}},
      {"\u00C9T\u00C9\u2003Stra\u00DFe", {"\u00E9t\u00E9", "stra\u00DFe"}},  // em space splits
      {"\u00A0x\u3000y\u0085", {"x", "y"}},                                  // no-break, ideographic, NEL
      {"\u0130", {"i\u0307"}},                                               // full lower-casing
      {"\u039F\u0394\u039F\u03A3", {"\u03BF\u03B4\u03BF\u03C2"}},            // final sigma
  };
  for (const auto& c : words) EXPECT_EQ(search_words(c.query), c.words) << c.query;

  struct CategoryCase {
    std::string category;
    std::optional<std::string> filter;
  };
  // Trailing underscores are dropped and case is folded, so "Doc__" gives "doc", while a leading
  // underscore stays. When nothing remains the result is nullopt, which means no filter and not a
  // category with an empty name.
  const std::vector<CategoryCase> categories = {
      {"doc", "doc"},        {"doc_", "doc"},    {"DOC", "doc"},   {"Doc__", "doc"},
      {"___", std::nullopt}, {"", std::nullopt}, {"_doc", "_doc"},
  };
  for (const auto& c : categories) EXPECT_EQ(category_filter(c.category), c.filter) << c.category;
}

TEST(ToolSearch, FirstSentence) {
  struct Case {
    std::string description;
    std::string summary;
  };
  // A sentence ends at a full stop followed by a space, so neither "1.5" nor "kept.Still" ends
  // one. The stops in e.g., E.G. and i.e. are passed over, and text without such an end comes back
  // whole.
  const std::vector<Case> cases = {
      {"Opens a file. Then more.", "Opens a file."},
      {"Uses marks, e.g. boxes. Then more.", "Uses marks, e.g. boxes."},
      {"Uses marks, i.e. boxes. Then more.", "Uses marks, i.e. boxes."},
      {"Uses marks, E.G. boxes. Then more.", "Uses marks, E.G. boxes."},
      {"Uses marks (e.g. x, i.e. y). Then more.", "Uses marks (e.g. x, i.e. y)."},
      {"No sentence end here", "No sentence end here"},
      {"Ends at the end.", "Ends at the end."},
      {"Version 1.5 is kept.Still one. Two.", "Version 1.5 is kept.Still one."},
      {"Ab. Cd.", "Ab."},
      {". x", "."},
      {"", ""},
      {"A e.g. b", "A e.g. b"},
  };
  for (const auto& c : cases) EXPECT_EQ(first_sentence(c.description), c.summary) << c.description;
}

TEST(ToolSearch, MatchingOnAFixedTable) {
  // The category is the part of the name before the underscore. The name docx has none, so it is
  // its own category and the filter "doc" must not find it.
  const std::vector<ToolEntry> rows = {
      row("doc_open", "Open document", "Opens a PDF file. Returns its id.", true),
      row("bookmark_add", "Add bookmark", "Adds a bookmark, e.g. for a chapter. Returns the path."),
      row("comment_mark", "Mark text", "Highlights text."),
      row("docx", "Word export", "Writes a Word document"),
  };
  struct Case {
    const char* query;
    const char* category;
    std::vector<std::string> found;
  };
  // Every word must occur in the row, in any order and also inside longer words: "mark" finds
  // bookmark_add, but "open word" finds nothing, as no row has both. "returns" stands only in
  // second sentences, so the whole description is searched and not just the summary. A category
  // narrows the matches further.
  const std::vector<Case> cases = {
      {"", "", {"doc_open", "bookmark_add", "comment_mark", "docx"}},
      {"mark", "", {"bookmark_add", "comment_mark"}},
      {"MARK", "", {"bookmark_add", "comment_mark"}},
      {"returns add", "", {"bookmark_add"}},
      {"add returns", "", {"bookmark_add"}},
      {"open word", "", {}},
      {"pdf", "", {"doc_open"}},
      {"_open", "", {"doc_open"}},  // the name is part of the searched text
      {"", "doc", {"doc_open"}},
      {"", "doc_", {"doc_open"}},
      {"", "DOC", {"doc_open"}},
      {"", "docx", {"docx"}},
      {"", "___", {"doc_open", "bookmark_add", "comment_mark", "docx"}},
      {"", "nothing", {}},
      {"document", "doc", {"doc_open"}},
      {"text", "comment", {"comment_mark"}},
      {"text", "bookmark", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.query << " / " << c.category);
    EXPECT_EQ(names(match_tools(rows, search_words(c.query), category_filter(c.category))), c.found);
  }

  const auto found = match_tools(rows, {}, std::nullopt);
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].dump(),
            R"({"category":"doc","description":"Opens a PDF file.","name":"doc_open","read_only":true})");
  EXPECT_EQ(found[1]["description"], "Adds a bookmark, e.g. for a chapter.");
  EXPECT_EQ(found[1]["read_only"], false);
  EXPECT_EQ(found[3]["category"], "docx");
  EXPECT_EQ(found[3]["description"], "Writes a Word document");
}

TEST(ToolSearch, WholeCatalogue) {
  const auto& rows = tools::CATALOGUE.rows();
  const auto all = match_tools(rows, {}, std::nullopt);
  // Stops on a mismatch, because the loop below uses the row count to index both lists.
  ASSERT_EQ(all.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(all[i]["name"], rows[i].name);

  const auto marks = names(match_tools(rows, search_words("mark"), std::nullopt));
  for (const auto& row : rows) {
    // The prefix itself contains "mark", so these tools must match by name whatever their title or
    // description says. Other tools may match too, so only presence is checked.
    if (row.name.starts_with("bookmark_")) {
      EXPECT_NE(std::find(marks.begin(), marks.end(), row.name), marks.end()) << row.name;
    }
  }
  for (const auto& summary : match_tools(rows, {}, category_filter("DOC_"))) {
    EXPECT_EQ(summary["category"], "doc");
  }
}

}  // namespace
}  // namespace vexa::automation::mcp
