#include "engine/review/review.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "pages/page_tree.hpp"

namespace vexa::engine {

JobSnapshot job_snapshot(const OpenDocument& document) {
  auto bytes = document.render_bytes();
  JobSnapshot snapshot{document.render_source, bytes ? *bytes : SharedFile{}, document.page_count(), {}};
  snapshot.source.hide_images = false;
  snapshot.source.hide_text = false;
  snapshot.page_sizes.reserve(document.pages().size());
  for (const render::PageInfo& page : document.pages()) {
    snapshot.page_sizes.push_back(PageSize{page.width, page.height});
  }
  return snapshot;
}

namespace review {

namespace {

// ---- Word count ----

// The next code point of the text at `at` (advanced past it); a malformed
// sequence is one negative value.
UChar32 next_code_point(std::string_view text, std::size_t& at) {
  UChar32 c = 0;
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(text.size() - at, 4));
  U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data() + at), i, length, c);
  at += static_cast<std::size_t>(i);
  return c;
}

bool is_white_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// Where the piece that starts at `start` ends: just after the last
// white-space character within kWordCountChunkBytes, else at the last
// character boundary within that size, else at the end of the text.
std::size_t chunk_end(std::string_view text, std::size_t start) {
  if (text.size() - start <= kWordCountChunkBytes) return text.size();
  const std::size_t limit = start + kWordCountChunkBytes;
  std::size_t at = start;
  std::size_t last_space_end = 0;
  std::size_t last_boundary = start;
  while (at < limit) {
    const std::size_t before = at;
    const UChar32 c = next_code_point(text, at);
    if (at > limit) {
      at = before;
      break;
    }
    last_boundary = at;
    if (is_white_space(c)) last_space_end = at;
  }
  if (last_space_end > start) return last_space_end;
  return last_boundary > start ? last_boundary : std::min(text.size(), limit);
}

// Counts the words of one piece: the segments between word boundaries that
// hold a letter or a digit.
std::uint64_t words_of(std::string_view piece) {
  UErrorCode status = U_ZERO_ERROR;
  UText* text = utext_openUTF8(nullptr, piece.data(), static_cast<std::int64_t>(piece.size()), &status);
  if (U_FAILURE(status)) return 0;
  std::unique_ptr<UText, decltype(&utext_close)> text_guard(text, &utext_close);
  UBreakIterator* breaks = ubrk_open(UBRK_WORD, "", nullptr, 0, &status);
  if (U_FAILURE(status)) return 0;
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks_guard(breaks, &ubrk_close);
  ubrk_setUText(breaks, text, &status);
  if (U_FAILURE(status)) return 0;

  std::uint64_t words = 0;
  std::int32_t start = ubrk_first(breaks);
  for (std::int32_t end = ubrk_next(breaks); end != UBRK_DONE; start = end, end = ubrk_next(breaks)) {
    std::size_t at = static_cast<std::size_t>(start);
    const std::string_view segment = piece.substr(0, static_cast<std::size_t>(end));
    while (at < segment.size()) {
      const UChar32 c = next_code_point(segment, at);
      if (c >= 0 && (u_isalpha(c) || u_isdigit(c))) {
        ++words;
        break;
      }
    }
  }
  return words;
}

// ---- Structure tree ----

// The structure types the standard defines (PDF 1.7 and 2.0).
constexpr std::string_view kStandardTypes[] = {
    "Document",   "DocumentFragment",
    "Part",       "Art",
    "Sect",       "Div",
    "BlockQuote", "Caption",
    "TOC",        "TOCI",
    "Index",      "NonStruct",
    "Private",    "Aside",
    "Title",      "FENote",
    "Sub",        "P",
    "H",          "H1",
    "H2",         "H3",
    "H4",         "H5",
    "H6",         "L",
    "LI",         "Lbl",
    "LBody",      "Table",
    "TR",         "TH",
    "TD",         "THead",
    "TBody",      "TFoot",
    "Span",       "Quote",
    "Note",       "Reference",
    "BibEntry",   "Code",
    "Link",       "Annot",
    "Ruby",       "RB",
    "RT",         "RP",
    "Warichu",    "WT",
    "WP",         "Figure",
    "Formula",    "Form",
    "Em",         "Strong",
    "Artifact",   "Hn",
    "Strikeout",  "Underline",
    "Chart",      "Diagram",
    "Textbox",
};

constexpr std::string_view kTableTypes[] = {"Table", "TR", "TH", "TD", "THead", "TBody", "TFoot"};

bool is_standard_type(std::string_view type) {
  return std::ranges::find(kStandardTypes, type) != std::end(kStandardTypes);
}

enum class Category : std::uint8_t { Table, Code, Figure, Other, Unknown };

class StructureWalk {
 public:
  StructureWalk(const cos::Document& document, const std::map<cos::ObjectId, std::uint64_t>& pages,
                bool tables, bool code, bool images)
      : document_(document), pages_(pages), tables_(tables), code_(code), images_(images) {}

  void run(const cos::Dictionary& tree_root) {
    if (const cos::Object* map = tree_root.get("RoleMap")) {
      if (auto dict = document_.resolve_dictionary(*map)) role_map_ = std::move(*dict);
    }
    if (const cos::Object* kids = tree_root.get("K")) visit(*kids, std::nullopt, false, 0);
  }

  StructureExclusions take() { return std::move(result_); }

 private:
  // The category of a structure type, following the role map.
  Category categorise(std::string_view type) const {
    std::string current(type);
    for (std::size_t step = 0;; ++step) {
      if (current == "Code") return Category::Code;
      if (current == "Figure") return Category::Figure;
      if (std::ranges::find(kTableTypes, current) != std::end(kTableTypes)) {
        return Category::Table;
      }
      if (step >= kMaxRoleMapSteps) return Category::Unknown;
      const cos::Object* mapped = role_map_.get(current);
      const cos::ObjectPtr target = mapped ? document_.resolve(*mapped) : nullptr;
      const std::optional<std::string_view> name = target ? target->as_name() : std::nullopt;
      if (!name || *name == current) {
        return is_standard_type(current) ? Category::Other : Category::Unknown;
      }
      current = std::string(*name);
    }
  }

  bool excluded_category(Category category) const {
    return (category == Category::Table && tables_) || (category == Category::Code && code_) ||
           (category == Category::Figure && images_);
  }

  std::optional<std::uint64_t> page_of(const cos::Dictionary& dict, std::optional<std::uint64_t> page) const {
    if (auto ref = dict.get_reference("Pg")) {
      auto it = pages_.find(*ref);
      return it == pages_.end() ? std::nullopt : std::optional<std::uint64_t>(it->second);
    }
    return page;
  }

  void exclude(std::optional<std::uint64_t> page, std::int64_t mcid) {
    if (!page || mcid < 0 || mcid > std::numeric_limits<std::int32_t>::max()) return;
    render::text::TextExclusions& entry = result_.pages[*page];
    entry.exclude_tables = tables_;
    entry.exclude_code = code_;
    entry.exclude_images = images_;
    entry.excluded_mcids.insert(static_cast<std::int32_t>(mcid));
  }

  // Whether the walk may take one more step at this depth; a refused step
  // leaves structure unread.
  bool admit(std::size_t depth) {
    if (depth > kMaxStructureDepth || visits_ >= kMaxStructureVisits) {
      result_.unclassified = true;
      return false;
    }
    ++visits_;
    return true;
  }

  // One kid of a structure element (or of the tree root): an element, a
  // marked-content reference, a marked-content id, or an array of those.
  void visit(const cos::Object& value, std::optional<std::uint64_t> page, bool excluded, std::size_t depth) {
    if (!admit(depth)) return;
    if (auto id = value.as_reference()) {
      // Each object is read once: a tree that refers back to itself ends.
      if (!seen_.insert(*id).second) return;
    }
    cos::ObjectPtr resolved = document_.resolve(value);
    if (auto mcid = resolved->as_integer()) {
      if (excluded) exclude(page, *mcid);
      return;
    }
    if (const cos::Array* items = resolved->as_array()) {
      for (const cos::Object& item : *items) visit(item, page, excluded, depth + 1);
      return;
    }
    const cos::Dictionary* dict = resolved->as_dictionary();
    if (!dict) return;
    const std::optional<std::string_view> kind = dict->get_name("Type");
    if (kind == "MCR") {
      // Content of another stream (/Stm) has ids of its own, not the page's.
      if (!excluded || dict->contains("Stm")) return;
      if (auto mcid = dict->get_integer("MCID")) exclude(page_of(*dict, page), *mcid);
      return;
    }
    if (kind == "OBJR") return;
    const std::optional<std::string_view> type = dict->get_name("S");
    if (!type) return;
    const Category category = categorise(*type);
    if (category == Category::Unknown) result_.unclassified = true;
    const bool inner_excluded = excluded || excluded_category(category);
    const std::optional<std::uint64_t> inner_page = page_of(*dict, page);
    if (const cos::Object* kids = dict->get("K")) visit(*kids, inner_page, inner_excluded, depth + 1);
  }

  const cos::Document& document_;
  const std::map<cos::ObjectId, std::uint64_t>& pages_;
  bool tables_;
  bool code_;
  bool images_;
  cos::Dictionary role_map_;
  std::set<cos::ObjectId> seen_;
  std::size_t visits_ = 0;
  StructureExclusions result_;
};

}  // namespace

WordCount word_count(std::string_view text) {
  WordCount count;
  for (std::size_t at = 0; at < text.size();) {
    const UChar32 c = next_code_point(text, at);
    ++count.characters;
    if (!is_white_space(c)) ++count.characters_without_spaces;
  }
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = chunk_end(text, start);
    count.words += words_of(text.substr(start, end - start));
    start = end;
  }
  return count;
}

std::expected<StructureExclusions, std::string> structure_exclusions(const JobSnapshot& snapshot,
                                                                     bool exclude_tables, bool exclude_code,
                                                                     bool exclude_images) {
  if (!snapshot.bytes) return std::unexpected(std::string("the document can't be read"));
  auto document = cos::Document::open(snapshot.bytes);
  if (!document) return std::unexpected(document.error().fmt());

  std::map<cos::ObjectId, std::uint64_t> pages;
  const std::vector<vexa::pages::PageEntry> entries = vexa::pages::list(*document);
  for (std::size_t i = 0; i < entries.size() && i < snapshot.page_count; ++i) pages.emplace(entries[i].id, i);

  StructureWalk walk(*document, pages, exclude_tables, exclude_code, exclude_images);
  const cos::Object* root = document->trailer.get("Root");
  const auto catalog = root ? document->resolve_dictionary(*root) : std::nullopt;
  const cos::Object* tree = catalog ? catalog->get("StructTreeRoot") : nullptr;
  const auto tree_root = tree ? document->resolve_dictionary(*tree) : std::nullopt;
  if (tree_root) walk.run(*tree_root);
  return walk.take();
}

}  // namespace review
}  // namespace vexa::engine
