// The page order of the annotation layer and the reading of a page's
// /Annots: every page-addressed annotation operation finds its page here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "annot/error.hpp"
#include "cos/document.hpp"
#include "cos/object.hpp"

namespace vexa::annot {

// A depth-first walk of a page tree in /Kids order that yields the page
// objects one by one. Each node is used once (cycles and shared subtrees
// repeat nothing), direct values inside /Kids are skipped, and a node is a
// page when it has no /Kids or its /Type is /Page. A damaged or hostile tree
// ends the walk quietly at the step or node limit.
class PageWalk {
 public:
  static constexpr std::uint64_t kMaxSteps = 4'000'000;
  static constexpr std::size_t kMaxVisited = 999'999;

  // A walk from the page tree node `pages`.
  PageWalk(const cos::Document& document, cos::ObjectId pages);

  // The next page's object id, or nothing when the walk is over.
  std::optional<cos::ObjectId> next();

 private:
  struct Level {
    cos::ObjectPtr holder;  // keeps `array` alive
    const cos::Array* array = nullptr;
    std::size_t index = 0;
  };
  struct IdHash {
    std::size_t operator()(const cos::ObjectId& id) const noexcept {
      return std::hash<std::uint64_t>{}((std::uint64_t{id.number} << 16) | id.generation);
    }
  };

  void push(cos::ObjectPtr holder, const cos::Object* value);

  const cos::Document& document_;
  std::vector<Level> stack_;
  std::unordered_set<cos::ObjectId, IdHash> visited_;
  std::uint64_t steps_ = 0;
};

// The object ids of all pages in document order, walked from the catalog's
// /Pages. NoPageTree when the trailer's /Root is not a reference to a
// dictionary (or stream) or the catalog's /Pages is not a reference.
std::expected<std::vector<cos::ObjectId>, Error> page_ids(const cos::Document& document);

// The page ids of one state of a document as page_ids gives them, walked
// once per page tree and kept with the document and its clones while no
// node of the tree changes and every changed page is still a page.
struct PageIdList {
  std::vector<cos::ObjectId> ids;
  // The ids by number, ascending.
  std::vector<cos::ObjectId> sorted;
  // Whether the document has a page tree (page_ids fails without one).
  bool has_tree = false;
  // Every number the walk read, ascending.
  std::vector<std::uint32_t> reads;
};
std::shared_ptr<const PageIdList> kept_page_ids(const cos::Document& document);

// The page ids the walk from the page tree node `pages` yields, in order.
std::vector<cos::ObjectId> collect_page_ids(const cos::Document& document, cos::ObjectId pages);

// The elements of the page's /Annots array (a reference to the array is
// followed), copied in order; empty when there is no such array.
std::vector<cos::Object> page_annots(const cos::Document& document, cos::ObjectId page);

// Stores `annots` as the page's /Annots. When /Annots is a reference to an
// array, that array object is rewritten (an empty list leaves an empty
// array) and the page is left alone; otherwise the page gets a direct array,
// or loses /Annots when the list is empty. A page object that is neither a
// dictionary nor a stream is refused with the object layer's
// not-a-dictionary error, and nothing is changed.
std::expected<void, Error> set_page_annots(cos::Document& document, cos::ObjectId page,
                                           std::vector<cos::Object> annots);

// The dictionary of a dictionary or of a stream; null for any other kind of
// value and for no value.
const cos::Dictionary* dictionary_of(const cos::Object& object);
const cos::Dictionary* dictionary_of(const cos::Object* object);

// The value under `key`, a reference followed; null when absent.
cos::ObjectPtr resolved(const cos::Document& document, const cos::Dictionary& dict, std::string_view key);

// A copy of the object's dictionary (a stream's dictionary for a stream);
// empty when the object is missing or of another kind.
cos::Dictionary load_dict(const cos::Document& document, cos::ObjectId id);

}  // namespace vexa::annot
