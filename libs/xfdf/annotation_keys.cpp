// The entries an imported comment may carry.
#include "xfdf/annotation_keys.hpp"

#include <algorithm>
#include <vector>

#include "xfdf/comment_vocabulary.hpp"
#include "xfdf/fdf_records.hpp"
#include "xfdf/xfdf.hpp"

namespace vexa::xfdf {

bool is_importable_annotation_key(std::string_view key) {
  // The FDF reader's list of the entries that describe a comment, less the
  // FDF page number; plus the page link, which each importer sets itself.
  if (key == "P") return true;
  return key != "Page" && !key.starts_with(PRIVATE_KEY_PREFIX) && is_imported_annotation_key(key);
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
