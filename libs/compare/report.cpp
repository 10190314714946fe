/*
 * Turns a list of changes into a plain-text report, counting the kinds in a first pass because the
 * summary line comes before the numbered entries, which keep the caller's order.
 */
#include <fmt/format.h>

#include "compare/compare.hpp"

namespace vexa::compare {

std::string report(std::span<const Change> changes, std::string_view old_name, std::string_view new_name) {
  std::string text = fmt::format("Compare Report\n\nOld file: {}\nNew file: {}\n\n", old_name, new_name);
  std::size_t replaced = 0, inserted = 0, deleted = 0;
  for (const Change& change : changes) {
    switch (change.kind) {
      case ChangeKind::Replaced: ++replaced; break;
      case ChangeKind::Inserted: ++inserted; break;
      case ChangeKind::Deleted: ++deleted; break;
    }
  }
  text += fmt::format("{} changes: {} replaced, {} inserted, {} deleted.\n", changes.size(), replaced, inserted,
                      deleted);
  if (changes.empty()) {
    text += "\nThe documents' text is identical.\n";
    return text;
  }
  for (std::size_t n = 0; n < changes.size(); ++n) {
    const Change& change = changes[n];
    // Pages count from 0 but print from 1: first_page 2 reads as page 3, and an empty document's 0
    // as page 1.
    text += fmt::format("\n{}. {} (old page {}, new page {})\n", n + 1, kind_label(change.kind),
                        change.old_side.first_page + 1, change.new_side.first_page + 1);
    // A side without text gets no line, so an insertion shows only New.
    if (!change.old_side.text.empty()) text += fmt::format("   Old: {}\n", change.old_side.text);
    if (!change.new_side.text.empty()) text += fmt::format("   New: {}\n", change.new_side.text);
  }
  return text;
}

}  // namespace vexa::compare
