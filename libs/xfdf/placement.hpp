// Placing many imported comments in one pass. place_annotation and
// add_popup do one placement each: every call reads the page's /Annots,
// looks through all of it for a comment of the same name and writes it back,
// so importing n comments onto one page would cost n times the page's list.
// A CommentPlacer keeps, for each page it has placed on, the working list
// with the positions of its named comments and of its popups by parent, so
// each placement costs what it changes; finish() writes the lists back.
// Between the first placement and finish() the pages' /Annots are not yet
// written: nothing may read them in between (link replies after finish()).
#pragma once

#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cos/document.hpp"
#include "cos/error.hpp"
#include "cos/object.hpp"
#include "xfdf/taken_names.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {

class CommentPlacer {
 public:
  // With `match_derived`, a comment without an /NM text on the page also
  // answers to the name the export gives it (derived_comment_names), so an
  // imported export of the document replaces it; the names are those of the
  // document as it was before the first placement.
  explicit CommentPlacer(cos::Document& document, bool match_derived = false)
      : document_(document), match_derived_(match_derived) {}

  // The names the export gives the document's comments without an /NM text,
  // as they were before the first placement (none without match_derived).
  const std::vector<DerivedName>& derived_names();

  // As place_annotation.
  std::expected<cos::ObjectId, cos::Error> place(cos::ObjectId page, cos::Dictionary comment);
  // As add_popup; on a page this placer has placed on, the popup joins the
  // working list.
  std::expected<void, cos::Error> add_popup(cos::ObjectId page, cos::ObjectId parent, const Rect& rect,
                                            bool open);
  // Writes each page's /Annots (a direct array) in the order the pages were
  // first placed on. Call it once, also after a failed placement when the
  // document is kept.
  std::expected<void, cos::Error> finish();

 private:
  struct PageState {
    cos::ObjectId page;
    // The page's /Annots elements; dropped ones are unset in `alive`.
    cos::Array list;
    std::vector<bool> alive;
    // Positions of references to dictionaries by the name they answer to,
    // and of references to popups by the id in their /Parent, ascending.
    // Both are checked again against the objects before use.
    std::unordered_map<NameKey, std::vector<std::size_t>, NameKeyHash> named;
    std::unordered_map<cos::ObjectId, std::vector<std::size_t>, cos::ObjectIdHash> popups;
  };

  std::expected<PageState*, cos::Error> page_state(cos::ObjectId page);
  void append(PageState& state, cos::Object element);
  // The name the annotation at `position` of a page's list answers to: its
  // /NM text, else its derived name when those are matched (the positions
  // of the list as it was read are those of the page's /Annots).
  std::optional<NameKey> name_of(cos::ObjectId page, std::size_t position, const cos::Dictionary& dict);

  struct PlaceHash {
    std::size_t operator()(const std::pair<cos::ObjectId, std::size_t>& place) const noexcept {
      return cos::ObjectIdHash{}(place.first) * 0x9E3779B97F4A7C15ull ^
             std::hash<std::size_t>{}(place.second);
    }
  };

  cos::Document& document_;
  bool match_derived_ = false;
  std::optional<std::vector<DerivedName>> derived_;
  std::unordered_map<std::pair<cos::ObjectId, std::size_t>, NameKey, PlaceHash> derived_by_place_;
  std::deque<PageState> pages_;  // stable addresses
  std::unordered_map<cos::ObjectId, std::size_t, cos::ObjectIdHash> page_positions_;
};

}  // namespace vexa::xfdf
