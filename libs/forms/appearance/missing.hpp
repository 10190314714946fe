// Drawing the field appearances a document lacks before it is displayed:
// every widget without a normal appearance, every text and choice widget
// when the form asks viewers to redraw its fields, and check boxes and
// radio buttons whose appearance lacks the state they show. The drawing
// goes into a copy that shares every unchanged object with the document;
// the document itself is never changed. A cache kept by the caller per open
// document holds what was drawn, so that a widget is drawn again only when
// something its appearance depends on has changed.
//
// Also the small queries about the same subject: whether the form asks for
// its fields to be redrawn, whether the document declares PDF/A
// conformance, and which fields hold a character the standard fonts could
// not draw.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::appearance {

// The appearances drawn for one open document. An entry is used only for
// the same widget AND the same fingerprint of everything its appearance was
// drawn from: the widget and its ancestors with the objects they refer to,
// the form dictionary with its default resources and fonts, and the field's
// kind, flags, values, options, DA and format as read, and the state drawn.
struct AppearanceCache {
  // Most compressed bytes kept; an appearance that would pass this empties
  // the cache first.
  static constexpr std::uint64_t kMaxBytes = 67'108'864;

  struct Entry {
    // Two independent 64-bit hashes of what the appearance depends on.
    std::array<std::uint64_t, 2> dependencies{};
    // The appearance stream: its dictionary and compressed bytes.
    cos::Stream appearance;
  };

  std::unordered_map<ObjRef, Entry, ObjRefHash> entries;
  // The compressed lengths of the cached appearances, summed.
  std::uint64_t total_bytes = 0;
  // Appearances taken from the cache, and drawn.
  std::uint64_t hits = 0;
  std::uint64_t misses = 0;
  // The bound on total_bytes (kMaxBytes unless a caller lowers it).
  std::uint64_t max_bytes = kMaxBytes;
};

// A copy of the document with the missing field appearances drawn and
// wired into the widgets' /AP (and /AS for check boxes and radio buttons),
// or none when no widget needed one. The document is not changed; the
// cache is updated.
std::optional<cos::Document> draw_missing(const cos::Document& document, AppearanceCache& cache);
// The same with the document's form as read_form reads it, for a caller
// that holds it already.
std::optional<cos::Document> draw_missing(const cos::Document& document, const Form& form,
                                          AppearanceCache& cache);

// draw_missing with a new, empty cache.
std::optional<cos::Document> draw_missing_if_needed(const cos::Document& document);

// The AP dictionary to store on a widget that gets `new_ap`: its existing
// AP (resolved; empty when none) whose D and R keep only the states the new
// N names (and go when the new N is a single stream or no state remains),
// then every entry of `new_ap` set over it. The document is not changed.
cos::Dictionary merge_ap(const cos::Document& document, ObjRef widget, const cos::Dictionary& new_ap);

}  // namespace vexa::forms::appearance

namespace vexa::forms {

// Whether the form's NeedAppearances is the boolean true.
bool need_appearances(const cos::Document& document);

// Most decoded bytes of the catalog's metadata looked at for a PDF/A mark.
inline constexpr std::uint64_t kMaxMetadataBytes = 8'388'608;

// Whether the catalog's metadata stream, decoded within kMaxMetadataBytes,
// names "pdfaid:part" anywhere.
bool declares_pdfa(const cos::Document& document);

// A field holding a character the standard fonts could not draw, as form
// filling marked it on a widget.
struct UndrawnField {
  std::string name;
  char32_t character = 0;
  friend bool operator==(const UndrawnField&, const UndrawnField&) = default;
};

// The marked fields in form order, each once: the first widget whose
// SVUndrawn is a direct, non-empty text string gives its first character.
std::vector<UndrawnField> undrawn_report(const cos::Document& document);
// The same over a form read earlier, for a caller that holds it: the form's
// fields and their widgets must be those the document has (a redraw, which
// changes only appearances and marks, leaves them so); the marks are read
// from the document.
std::vector<UndrawnField> undrawn_report(const cos::Document& document, const Form& form);

}  // namespace vexa::forms
