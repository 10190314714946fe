// The entries an imported comment may carry.
#include "xfdf/annotation_keys.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "xfdf/comment_vocabulary.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {

namespace {

// The entries of the comment kinds that travel as XFDF and FDF: the common
// annotation entries, those of markup annotations and those of each kind,
// sorted by their bytes. No action, no script, and nothing that refers to
// other objects of the source file by number.
constexpr std::array<std::string_view, 53> IMPORTABLE_KEYS = {
    "AP",      "AS",         "BE",       "BM",         "BS",          "Border",   "C",
    "CA",      "CL",         "CO",       "CP",         "Cap",         "Contents", "CreationDate",
    "DA",      "DS",         "F",        "FS",         "IC",          "IT",       "InkList",
    "L",       "LE",         "LL",       "LLE",        "LLO",         "Lang",     "M",
    "Measure", "NM",         "Name",     "Open",       "OverlayText", "P",        "Path",
    "Q",       "QuadPoints", "RC",       "RD",         "RO",          "RT",       "Rect",
    "Repeat",  "Sound",      "State",    "StateModel", "Subj",        "Subtype",  "Sy",
    "T",       "Type",       "Vertices", "ca",
};
static_assert(std::ranges::is_sorted(IMPORTABLE_KEYS));

}  // namespace

bool is_importable_annotation_key(std::string_view key) {
  return std::ranges::binary_search(IMPORTABLE_KEYS, key);
}

bool is_private_annotation_key(std::string_view key) {
  // "SV" alone names nothing of the program's own.
  return key.size() > PRIVATE_KEY_PREFIX.size() && key.starts_with(PRIVATE_KEY_PREFIX);
}

void keep_importable_entries(cos::Dictionary& annotation) {
  const auto wanted = [](const cos::Dictionary::Entry& entry) {
    return is_importable_annotation_key(entry.key) ||
           (is_private_annotation_key(entry.key) && is_plain_value(entry.value, 0));
  };
  if (std::ranges::all_of(annotation.entries(), wanted)) return;
  // Rebuilt rather than removed from one by one, so that a dictionary of
  // many unwanted entries costs one pass.
  std::vector<cos::Dictionary::Entry> kept;
  kept.reserve(annotation.size());
  for (const cos::Dictionary::Entry& entry : annotation.entries()) {
    if (wanted(entry)) kept.push_back(entry);
  }
  annotation = cos::Dictionary::from_entries(std::move(kept));
}

}  // namespace vexa::xfdf
