#include "engine/review/review.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <unordered_set>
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

constexpr std::string_view kTableTypes[] = {"Table", "TR", "TH", "TD", "THead", "TBody", "TFoot"};

// One value waiting to be walked: `value` lives inside `owner` (or inside
// the walk's own tree root).
struct PendingEntry {
  cos::ObjectPtr owner;
  const cos::Object* value = nullptr;
  std::optional<cos::ObjectId> page;
  bool excluded = false;
  std::size_t depth = 0;
};

class StructureWalk {
 public:
  StructureWalk(const cos::Document& document, const PageIndexMap& pages, ExclusionKinds kinds,
                const cos::Dictionary* role_map, ContentExclusions& result)
      : document_(document), pages_(pages), kinds_(kinds), role_map_(role_map), result_(result) {}

  void run(cos::ObjectPtr owner, const cos::Object& kids) {
    stack_.push_back(PendingEntry{std::move(owner), &kids, std::nullopt, false, 0});
    while (!stack_.empty()) {
      PendingEntry entry = std::move(stack_.back());
      stack_.pop_back();
      if (examined_ >= kMaxStructureEntries || entry.depth > kMaxStructureDepth) {
        result_.unclassified = true;
        return;
      }
      ++examined_;
      if (!step(entry)) return;
    }
  }

 private:
  // Whether the element whose type is `type` is of a kind left out,
  // following the role map.
  bool excluded_type(std::string_view type) const {
    std::string current(type);
    for (std::size_t step = 0; role_map_ && step < kMaxRoleMapSteps; ++step) {
      const cos::Object* mapped = role_map_->get(current);
      if (!mapped) break;
      const cos::ObjectPtr target = document_.resolve(*mapped);
      const std::optional<std::string_view> name = target ? target->as_name() : std::nullopt;
      if (!name || *name == current) break;
      current = std::string(*name);
    }
    if (kinds_.exclude_tables && std::ranges::find(kTableTypes, current) != std::end(kTableTypes)) return true;
    if (kinds_.exclude_code && current == "Code") return true;
    return kinds_.exclude_images && current == "Figure";
  }

  // Walks one entry; false ends the walk.
  bool step(const PendingEntry& entry) {
    if (auto id = entry.value->as_reference()) {
      // Cycles and shared elements are taken once.
      if (!seen_.insert(*id).second) {
        result_.unclassified = true;
        return true;
      }
    }
    // A direct value is walked where it lies, inside its owner, instead of
    // as a copy: copies of nested direct kids would grow with the depth.
    cos::ObjectPtr resolved = entry.owner;
    const cos::Object* value = entry.value;
    if (entry.value->as_reference()) {
      resolved = document_.resolve(*entry.value);
      value = resolved.get();
    }
    if (!value) return true;
    if (auto mcid = value->as_integer()) {
      note_excluded_mcid(result_, pages_, entry.page, entry.excluded, *mcid);
      return true;
    }
    if (const cos::Array* items = value->as_array()) {
      for (std::size_t i = items->size(); i-- > 0;) {
        stack_.push_back(PendingEntry{resolved, &(*items)[i], entry.page, entry.excluded, entry.depth + 1});
        if (stack_.size() > kMaxStructurePending) {
          result_.unclassified = true;
          return false;
        }
      }
      return true;
    }
    const cos::Dictionary* dict = value->as_dictionary();
    if (!dict) return true;
    std::optional<cos::ObjectId> page = entry.page;
    if (auto pg = dict->get_reference("Pg")) page = *pg;
    if (dict->contains("Stm")) {
      // Marked content of another stream has ids of its own, not the page's.
      result_.unclassified = true;
      return true;
    }
    if (auto mcid = dict->get_integer("MCID")) {
      note_excluded_mcid(result_, pages_, page, entry.excluded, *mcid);
      return true;
    }
    if (const cos::Object* kids = dict->get("K")) {
      bool excluded = entry.excluded;
      if (!excluded) {
        if (auto type = dict->get_name("S")) excluded = excluded_type(*type);
      }
      stack_.push_back(PendingEntry{resolved, kids, page, excluded, entry.depth + 1});
      if (stack_.size() > kMaxStructurePending) {
        result_.unclassified = true;
        return false;
      }
    }
    return true;
  }

  const cos::Document& document_;
  const PageIndexMap& pages_;
  ExclusionKinds kinds_;
  const cos::Dictionary* role_map_;
  ContentExclusions& result_;
  std::vector<PendingEntry> stack_;
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> seen_;
  std::size_t examined_ = 0;
};

// Whether the page's resources name a form XObject, whose marked content
// has ids of its own.
bool draws_form_xobject(const cos::Document& document, const cos::Dictionary& page) {
  const cos::Object* resources = page.get("Resources");
  const cos::ObjectPtr resolved = resources ? document.resolve(*resources) : nullptr;
  const cos::Dictionary* dict = resolved ? resolved->as_dictionary() : nullptr;
  const cos::Object* xobjects = dict ? dict->get("XObject") : nullptr;
  const cos::ObjectPtr names = xobjects ? document.resolve(*xobjects) : nullptr;
  const cos::Dictionary* named = names ? names->as_dictionary() : nullptr;
  if (!named) return false;
  for (const cos::Dictionary::Entry& item : named->entries()) {
    const cos::ObjectPtr value = document.resolve(item.value);
    const cos::Stream* stream = value ? value->as_stream() : nullptr;
    if (stream && stream->dict.get_name("Subtype") == "Form") return true;
  }
  return false;
}

}  // namespace

WordCounts word_count(std::string_view text) {
  WordCounts count;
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

void note_excluded_mcid(ContentExclusions& result, const PageIndexMap& pages, std::optional<cos::ObjectId> page,
                        bool excluded, std::int64_t mcid) {
  if (!excluded) return;
  const auto found = page ? pages.find(*page) : pages.end();
  if (found == pages.end() || mcid < 0 || mcid > std::numeric_limits<std::int32_t>::max()) {
    result.unclassified = true;
    return;
  }
  result.pages[found->second].insert(static_cast<std::int32_t>(mcid));
}

std::expected<ContentExclusions, std::string> excluded_marked_content(const SharedFile& bytes,
                                                                      ExclusionKinds kinds) {
  if (!bytes) return std::unexpected(std::string("the document can't be read"));
  auto document = cos::Document::open(bytes, std::uint64_t{1} << 30);
  if (!document) return std::unexpected(document.error().fmt());

  ContentExclusions result;
  const cos::Object* root = document->trailer.get("Root");
  const cos::ObjectPtr catalog_object = root ? document->resolve(*root) : nullptr;
  const cos::Dictionary* catalog = catalog_object ? catalog_object->as_dictionary() : nullptr;
  const cos::Object* tree = catalog ? catalog->get("StructTreeRoot") : nullptr;
  const cos::ObjectPtr tree_object = tree ? document->resolve(*tree) : nullptr;
  const cos::Dictionary* tree_root = nullptr;
  if (tree_object) {
    tree_root = tree_object->as_dictionary();
    if (const cos::Stream* stream = tree_object->as_stream(); !tree_root && stream) tree_root = &stream->dict;
  }
  if (!tree_root) {
    // Without tags tables and code can't be told apart from other text;
    // leaving out images alone still works on the page's own marks.
    result.unclassified = kinds.exclude_tables || kinds.exclude_code;
    return result;
  }

  const cos::Object* role_map_value = tree_root->get("RoleMap");
  const cos::ObjectPtr role_map_object = role_map_value ? document->resolve(*role_map_value) : nullptr;
  const cos::Dictionary* role_map = role_map_object ? role_map_object->as_dictionary() : nullptr;

  const std::vector<vexa::pages::PageEntry> entries = vexa::pages::list(*document);
  PageIndexMap pages;
  pages.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A page written inside /Kids has no id that a /Pg could name.
    if (entries[i].id != cos::ObjectId{0, 0}) pages.emplace(entries[i].id, i);
  }

  const cos::Object* kids = tree_root->get("K");
  if (!kids) return result;
  StructureWalk walk(*document, pages, kinds, role_map, result);
  walk.run(tree_object, *kids);

  for (auto it = result.pages.begin(); it != result.pages.end();) {
    if (!it->second.empty() && it->first < entries.size() &&
        draws_form_xobject(*document, entries[it->first].dictionary)) {
      // The ids inside a form are the form's own: the page is counted whole.
      it = result.pages.erase(it);
      result.unclassified = true;
    } else {
      ++it;
    }
  }
  return result;
}

}  // namespace review
}  // namespace vexa::engine
