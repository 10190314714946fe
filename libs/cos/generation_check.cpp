#include "cos/generation_check.hpp"

#include <algorithm>
#include <set>

#include "cos/parser.hpp"
#include "cos/xref.hpp"

namespace vexa::cos {

namespace {

// Entries whose headers are read together.
constexpr std::size_t kBatchEntries = 4096;
// Headers less than this far apart are read in one piece (a read costs
// about as much as copying this many bytes), of at most kMaxPiece bytes.
constexpr std::uint64_t kJoinedGap = 4096;
constexpr std::size_t kMaxPiece = 128 * 1024;

}  // namespace

thread_local bool GenerationsOnRead::active_ = false;

std::vector<std::string> generation_warnings(const Document& document, std::span<const std::uint32_t> numbers) {
  std::vector<std::string> warnings;
  std::set<std::uint32_t> reported;
  const BytesView file = document.source();
  for (const std::uint32_t number : numbers) {
    // An object the overlay holds is not the file's.
    if (document.is_in_overlay(number)) continue;
    const auto entry = document.xref().lookup(number, file);
    if (!entry) continue;
    if (!document::reader::check_generation(file, document.header_offset, number, *entry, reported, warnings)) {
      break;
    }
  }
  return warnings;
}

GenerationBatch::GenerationBatch(BytesView file, std::uint64_t header_offset, const FileReader& reader,
                                 std::set<std::uint32_t>& reported, std::vector<std::string>& messages)
    : file_(file), header_offset_(header_offset), reader_(reader), reported_(reported), messages_(messages) {}

bool GenerationBatch::add(std::uint32_t number, const XrefEntry& entry) {
  if (stopped_) return false;
  // Nothing but an in-file entry has a header to compare.
  if (entry.kind != XrefEntry::kInFile) return true;
  pending_.push_back({number, entry, std::nullopt});
  return pending_.size() < kBatchEntries || finish();
}

template <typename At>
void GenerationBatch::read_headers(std::span<Pending* const> items, At&& at) {
  const std::uint64_t size = file_.size();
  // read_object_header reads no further than this past the position.
  auto window_end = [&](std::uint64_t position) { return std::min(size, position + parser::kHeaderWindow); };
  std::size_t i = 0;
  while (i < items.size()) {
    const std::uint64_t start = at(*items[i]);
    if (start >= size) {
      // No byte to read: the reading of the file itself answers.
      items[i]->generation = parser::read_object_header(file_, start, items[i]->number);
      ++i;
      continue;
    }
    std::uint64_t end = window_end(start);
    std::size_t last = i + 1;
    while (last < items.size() && at(*items[last]) < end + kJoinedGap &&
           window_end(at(*items[last])) - start <= kMaxPiece) {
      end = std::max(end, window_end(at(*items[last])));
      ++last;
    }
    // Sized once: a piece never needs more (its first window is shorter).
    if (!buffer_) buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kMaxPiece);
    const std::size_t got = reader_.read(start, std::span(buffer_.get(), static_cast<std::size_t>(end - start)));
    for (; i < last; ++i) {
      Pending& item = *items[i];
      const std::uint64_t position = at(item);
      const std::uint64_t to = window_end(position);
      if (to - start <= got) {
        const BytesView window(buffer_.get() + (position - start), static_cast<std::size_t>(to - position));
        item.generation = parser::read_object_header(window, 0, item.number);
      } else {
        // A file cut short since it was mapped reads as the mapping has it.
        item.generation = parser::read_object_header(file_, position, item.number);
      }
    }
  }
}

bool GenerationBatch::finish() {
  if (stopped_) return false;
  std::vector<Pending*> items;
  items.reserve(pending_.size());
  for (Pending& item : pending_) items.push_back(&item);
  std::sort(items.begin(), items.end(),
            [](const Pending* a, const Pending* b) { return a->entry.position < b->entry.position; });
  read_headers(items, [](const Pending& item) { return item.entry.position; });
  // A header not found where the entry says is sought as far past it as
  // the file's header lies past its start.
  if (header_offset_ != 0) {
    std::vector<Pending*> shifted;
    for (Pending* item : items) {
      std::uint64_t moved = 0;
      if (!item->generation && !__builtin_add_overflow(item->entry.position, header_offset_, &moved)) {
        shifted.push_back(item);
      }
    }
    const std::uint64_t by = header_offset_;
    read_headers(shifted, [by](const Pending& item) { return item.entry.position + by; });
  }
  for (const Pending& item : pending_) {
    if (reported_.contains(item.number)) continue;
    if (!document::reader::report_generation(item.number, item.entry, item.generation, reported_, messages_)) {
      stopped_ = true;
      break;
    }
  }
  pending_.clear();
  return !stopped_;
}

}  // namespace vexa::cos
