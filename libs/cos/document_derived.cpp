// Values derived from a document's objects, kept beside the document and its
// clones, and the records of which objects a computation read.
#include <algorithm>
#include <atomic>
#include <bit>
#include <iterator>
#include <limits>
#include <mutex>
#include <string_view>

#include "cos/derived_store.hpp"
#include "cos/document.hpp"
#include "cos/read_recorder.hpp"

namespace vexa::cos {

namespace {
// Lists this many times longer than the other are searched, not walked.
constexpr std::size_t kLookupFactor = 32;
// The trailer entries an update must leave as they were for the values
// derived before it to be carried over; the others (/Size, /Prev, /ID,
// /XRefStm) an update always writes anew.
constexpr std::string_view kCarriedTrailerKeys[] = {"Root", "Info", "Encrypt"};
}  // namespace

thread_local ReadRecorder* ReadRecorder::active_ = nullptr;

namespace {

// Room for the numbers of a recorder, left by one that ended on this
// thread: recorders come and go by the thousand (one per page of a long
// page list), each noting a few numbers, and would otherwise each allocate
// room for them. Only small room is kept.
constexpr std::size_t kMostSpareNumbers = 256;
thread_local std::vector<std::uint32_t> spare_numbers;

void keep_spare(std::vector<std::uint32_t>& room) {
  if (room.capacity() == 0 || room.capacity() > kMostSpareNumbers) return;
  if (room.capacity() <= spare_numbers.capacity()) return;
  room.clear();
  spare_numbers.swap(room);
}

}  // namespace

ReadRecorder::ReadRecorder(Nesting nesting) : outer_(active_), pass_on_(nesting == Nesting::kPassOn) {
  active_ = this;
  read_.swap(spare_numbers);
}

ReadRecorder::~ReadRecorder() {
  active_ = outer_;
  if (outer_ != nullptr && pass_on_) {
    outer_->read_.insert(outer_->read_.end(), read_.begin(), read_.end());
    // A few numbers join the outer recorder's loose ones: merging each
    // short list into a long one would cost the long one every time.
    if (sorted_.size() * 8 < outer_->sorted_.size()) {
      outer_->read_.insert(outer_->read_.end(), sorted_.begin(), sorted_.end());
    } else {
      outer_->merge_sorted(sorted_);
    }
  }
  keep_spare(read_);
  keep_spare(sorted_);
}

void ReadRecorder::note_list(const std::vector<std::uint32_t>& numbers) {
  if (std::is_sorted(numbers.begin(), numbers.end())) {
    merge_sorted(numbers);
  } else {
    read_.insert(read_.end(), numbers.begin(), numbers.end());
  }
}

void ReadRecorder::merge_sorted(const std::vector<std::uint32_t>& numbers) {
  if (numbers.empty()) return;
  if (sorted_.empty()) {
    sorted_ = numbers;
    return;
  }
  std::vector<std::uint32_t> merged;
  merged.reserve(sorted_.size() + numbers.size());
  std::set_union(sorted_.begin(), sorted_.end(), numbers.begin(), numbers.end(), std::back_inserter(merged));
  sorted_ = std::move(merged);
}

namespace {

// A list of at least kBitSetLeast numbers whose numbers span at most
// kWordsPerNumber 64-bit words per number is put in order through a bit set
// of that span (at most four times the list's own room, for a moment).
constexpr std::size_t kBitSetLeast = 64;
constexpr std::size_t kWordsPerNumber = 2;

// Puts the numbers in ascending order, each once.
void sort_unique(std::vector<std::uint32_t>& numbers) {
  // A number is mostly noted several times in a row (looked up, then read).
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  if (std::is_sorted(numbers.begin(), numbers.end())) return;
  const auto [low, high] = std::minmax_element(numbers.begin(), numbers.end());
  const std::uint32_t first = *low;
  const std::size_t words = (static_cast<std::size_t>(*high - first) >> 6) + 1;
  if (numbers.size() < kBitSetLeast || words > numbers.size() * kWordsPerNumber) {
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return;
  }
  // The numbers of a walk lie close together (a long page list and the
  // objects of its pages): marked in a bit set and read back in order, in
  // place of a sort.
  std::vector<std::uint64_t> bits(words);
  for (const std::uint32_t n : numbers) bits[(n - first) >> 6] |= std::uint64_t{1} << ((n - first) & 63);
  numbers.clear();
  for (std::size_t w = 0; w < words; ++w) {
    for (std::uint64_t word = bits[w]; word != 0; word &= word - 1) {
      numbers.push_back(
          first + static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(word))));
    }
  }
}

}  // namespace

void ReadRecorder::settle() const {
  // Lists passed on whole may repeat a number.
  const auto settled = [&] { sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end()); };
  if (read_.empty()) return settled();
  sort_unique(read_);
  if (sorted_.empty()) {
    sorted_.swap(read_);
  } else {
    std::vector<std::uint32_t> merged;
    merged.reserve(read_.size() + sorted_.size());
    std::set_union(sorted_.begin(), sorted_.end(), read_.begin(), read_.end(), std::back_inserter(merged));
    sorted_ = std::move(merged);
  }
  read_.clear();
  settled();
}

std::vector<std::uint32_t> ReadRecorder::numbers() const {
  settle();
  return sorted_;
}

bool intersects(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  // The shorter list is looked up in the longer one.
  const auto& small = a.size() <= b.size() ? a : b;
  const auto& large = a.size() <= b.size() ? b : a;
  for (const std::uint32_t number : small) {
    if (std::binary_search(large.begin(), large.end(), number)) return true;
  }
  return false;
}

std::vector<std::uint32_t> common_numbers(const std::vector<std::uint32_t>& a,
                                          const std::vector<std::uint32_t>& b) {
  std::vector<std::uint32_t> out;
  // A few changed numbers against what a value over a long page list read:
  // each is looked up, and the long list is not walked.
  const auto& small = a.size() <= b.size() ? a : b;
  const auto& large = a.size() <= b.size() ? b : a;
  if (small.size() * kLookupFactor < large.size()) {
    for (std::size_t i = 0; i < small.size(); ++i) {
      if (i > 0 && small[i] == small[i - 1]) continue;
      if (std::binary_search(large.begin(), large.end(), small[i])) out.push_back(small[i]);
    }
    return out;
  }
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

namespace {

bool same_trailer(const Dictionary& a, const Dictionary& b) {
  const auto& x = a.entries();
  const auto& y = b.entries();
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i].key != y[i].key || !Object::equals(x[i].value, y[i].value)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::uint32_t>> Document::changed_since(const Snapshot& snapshot,
                                                                  std::size_t limit) const {
  if (snapshot.identity.lock() != identity_) return std::nullopt;
  if (!same_trailer(trailer, snapshot.trailer)) return std::nullopt;
  std::vector<std::uint32_t> changed;
  if (!overlay_.differences(snapshot.overlay, changed, limit)) return std::nullopt;
  return changed;
}

std::size_t Document::new_derived_key() {
  static std::atomic<std::size_t> next{0};
  return next++;
}

std::optional<Document::Derived> Document::derived(std::size_t key) const {
  if (!derived_) return std::nullopt;
  // The kept states are compared where they are, under the lock: a
  // comparison costs what changed, and copying the states would cost more.
  std::lock_guard lock(derived_->mutex);
  if (key >= derived_->by_key.size()) return std::nullopt;
  std::optional<Derived> best;
  for (const DerivedStore::Entry& entry : derived_->by_key[key]) {
    // Only a state nearer than the best so far can replace it, so the
    // comparison with an older state stops once it is no nearer: the work
    // stays with the changes since the newest kept state, however many were
    // made since the oldest.
    const std::size_t limit = best ? best->changed.size() - 1 : static_cast<std::size_t>(-1);
    auto changed = changed_since(entry.at, limit);
    if (!changed) continue;
    best = Derived{entry.value, std::move(*changed)};
    if (best->changed.empty()) break;
  }
  return best;
}

void Document::keep_derived(std::size_t key, std::shared_ptr<const void> value) const {
  if (!derived_) return;
  DerivedStore::Entry entry{snapshot(), std::move(value)};
  std::lock_guard lock(derived_->mutex);
  if (key >= derived_->by_key.size()) derived_->by_key.resize(key + 1);
  auto& entries = derived_->by_key[key];
  // A state kept again replaces its older record.
  std::erase_if(entries, [&](const DerivedStore::Entry& kept) {
    const auto changed = changed_since(kept.at, 0);
    return changed && changed->empty();
  });
  entries.insert(entries.begin(), std::move(entry));
  if (entries.size() > kMaxDerivedStates) entries.resize(kMaxDerivedStates);
}

std::optional<Snapshot> Document::carried_snapshot(const Snapshot& at, const Document& earlier,
                                                   bool reads_info) const {
  if (at.identity.lock() != earlier.identity_ || !earlier.identity_) return std::nullopt;
  for (const std::string_view key : kCarriedTrailerKeys) {
    if (key == "Info" && !reads_info) continue;
    const Object* before = at.trailer.get(key);
    const Object* now = trailer.get(key);
    if ((before == nullptr) != (now == nullptr)) return std::nullopt;
    if (before != nullptr && !Object::equals(*before, *now)) return std::nullopt;
  }
  const Xref::Sections* sections = xref_->sections();
  if (sections == nullptr || sections->sections.empty() || revisions_->size() < 2) return std::nullopt;
  std::vector<std::uint32_t> listed;
  const XrefSection& update = sections->sections.front();
  update.primary.object_numbers(listed);
  if (update.hybrid) update.hybrid->object_numbers(listed);
  // An update may restate the entries of objects it leaves as they were
  // (to keep its subsections few): an entry that places the object where
  // the earlier file had it, in the bytes both files share, names the same
  // object.
  const BytesView file = source_->view();
  const BytesView earlier_file = earlier.source_->view();
  const auto restated = [&](std::uint32_t number) {
    const std::optional<XrefEntry> now = xref_->lookup(number, file);
    if (!now || now->kind != XrefEntry::kInFile || now->position >= earlier_file.size()) return false;
    return earlier.xref_->lookup(number, earlier_file) == now;
  };
  std::vector<std::uint32_t> touched;
  for (const std::uint32_t number : listed) {
    if (!restated(number)) touched.push_back(number);
  }
  for (const auto& [number, slot] : at.overlay) touched.push_back(number);
  for (const auto& [number, slot] : overlay_) touched.push_back(number);
  // Each touched number holds a value of its own in the carried state, so
  // that every comparison with this document finds it changed.
  Snapshot carried{trailer, identity_, Overlay{}};
  for (const std::uint32_t number : touched) {
    carried.overlay.set(number, Slot::object(0, std::make_shared<const Object>(Object::null())));
  }
  return carried;
}

void Document::adopt_derived(const Document& earlier) const {
  if (!derived_ || !earlier.derived_ || derived_ == earlier.derived_) return;
  std::vector<std::vector<DerivedStore::Entry>> carried;
  {
    std::lock_guard lock(earlier.derived_->mutex);
    carried.resize(earlier.derived_->by_key.size());
    for (std::size_t key = 0; key < carried.size(); ++key) {
      for (const DerivedStore::Entry& entry : earlier.derived_->by_key[key]) {
        if (auto at = carried_snapshot(entry.at, earlier, false))
          carried[key].push_back({std::move(*at), entry.value});
      }
    }
  }
  std::lock_guard lock(derived_->mutex);
  if (derived_->by_key.size() < carried.size()) derived_->by_key.resize(carried.size());
  for (std::size_t key = 0; key < carried.size(); ++key) {
    auto& entries = derived_->by_key[key];
    for (DerivedStore::Entry& entry : carried[key]) {
      if (entries.size() >= kMaxDerivedStates) break;
      entries.push_back(std::move(entry));
    }
  }
}

}  // namespace vexa::cos
