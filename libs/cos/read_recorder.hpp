// Which objects a computation read: while a recorder lives, every object
// number that a document of this thread looks up (loaded, found in the
// cache or the overlay, or asked for and missing) is noted in it. A value
// derived under a recorder stays valid while none of those objects change.
//
// Recorders nest: an inner recorder passes what it noted to the outer one
// when it ends. The trailer is not an object and is not noted; derived
// values compare it as a whole (Document::changed_since).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "cos/document.hpp"

namespace vexa::cos {

class ReadRecorder {
 public:
  // Whether a recorder passes what it noted to the one outside it when it
  // ends: one that keeps it is for a computation whose reads the caller
  // records in its own way (a page's entry among a page list's).
  enum class Nesting { kPassOn, kKeep };
  explicit ReadRecorder(Nesting nesting = Nesting::kPassOn);
  ~ReadRecorder();
  ReadRecorder(const ReadRecorder&) = delete;
  ReadRecorder& operator=(const ReadRecorder&) = delete;

  // The numbers noted so far, ascending, each once. (The recorder keeps
  // them so, so that asking again, or passing them on, sorts no more.)
  std::vector<std::uint32_t> numbers() const;

  // Notes a number in this thread's innermost recorder, if any.
  static void note(std::uint32_t number) {
    if (active_ != nullptr) active_->read_.push_back(number);
  }
  // Notes every number of a list: what a kept value read, passed on to a
  // computation that uses the value. An ascending list (as kept values
  // record them) is merged, not sorted again, so that a value read over a
  // long page list costs numbers() no sort of that list.
  static void note_all(const std::vector<std::uint32_t>& numbers) {
    if (active_ != nullptr) active_->note_list(numbers);
  }

 private:
  void note_list(const std::vector<std::uint32_t>& numbers);
  void merge_sorted(const std::vector<std::uint32_t>& numbers);

  // Moves the numbers of read_ into sorted_.
  void settle() const;

  static thread_local ReadRecorder* active_;
  mutable std::vector<std::uint32_t> read_;
  // Numbers noted as ascending lists, merged into one ascending list.
  mutable std::vector<std::uint32_t> sorted_;
  ReadRecorder* outer_ = nullptr;
  bool pass_on_ = true;
};

// Whether a sorted list of numbers and another sorted list share one.
bool intersects(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b);
// The numbers of the sorted list `a` that the sorted list `b` holds too.
std::vector<std::uint32_t> common_numbers(const std::vector<std::uint32_t>& a,
                                          const std::vector<std::uint32_t>& b);

// A value derived from a document's objects, kept with the document and its
// clones under `key` (from Document::new_derived_key) and built again only
// when an object it read has changed. T has a member
// `std::vector<std::uint32_t> reads` that this function fills; `build()`
// returns a std::shared_ptr<T>. `keeps(value, changed)` may accept a kept
// value although some objects it read changed (`changed`, ascending): a page
// list whose pages changed but whose tree did not, say. What the value read
// is noted in the caller's recorder, whether it was kept or built.
// find_kept is the first half: the kept value, or null where it must be
// built.
template <class T, class Keeps>
std::shared_ptr<const T> find_kept(const Document& document, std::size_t key, Keeps&& keeps) {
  auto kept = document.derived(key);
  if (!kept) return nullptr;
  std::shared_ptr<const T> value = std::static_pointer_cast<const T>(kept->value);
  const std::vector<std::uint32_t> changed = common_numbers(kept->changed, value->reads);
  if (!changed.empty() && !keeps(*value, changed)) return nullptr;
  if (!kept->changed.empty()) document.keep_derived(key, value);
  ReadRecorder::note_all(value->reads);
  return value;
}

template <class T, class Build, class Keeps>
std::shared_ptr<const T> kept_value(const Document& document, std::size_t key, Build&& build, Keeps&& keeps) {
  if (auto value = find_kept<T>(document, key, keeps)) return value;
  std::shared_ptr<T> fresh;
  {
    ReadRecorder recorder;
    fresh = build();
    fresh->reads = recorder.numbers();
  }
  document.keep_derived(key, fresh);
  return fresh;
}

}  // namespace vexa::cos
