#include "cos/generation_check.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <set>
#include <utility>

#include "cos/file_bytes.hpp"
#include "cos/parser.hpp"
#include "cos/saturating.hpp"
#include "cos/xref.hpp"

namespace vexa::cos {

namespace {

// Entries whose headers are read together, in the order of the file.
constexpr std::size_t kBatchEntries = 4096;
// The pages of a mapped file that the reads brought in are let go after
// this many reads, from this far before the first to this far past the
// last (the system maps up to 64 KiB around each page it is asked for). Each
// letting go interrupts the threads reading the file, so it is not done
// too often.
constexpr std::size_t kReadsPerRelease = 256;
constexpr std::uint64_t kReleaseMargin = 64 * 1024;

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

GenerationBatch::GenerationBatch(SharedBuffer source, std::uint64_t header_offset,
                                 std::set<std::uint32_t>& reported, std::vector<std::string>& messages)
    : source_(std::move(source)),
      file_(source_ ? BytesView(*source_) : BytesView()),
      header_offset_(header_offset),
      reported_(reported),
      messages_(messages) {}

bool GenerationBatch::add(std::uint32_t number, const XrefEntry& entry) {
  if (stopped_) return false;
  // Nothing but an in-file entry has a header to compare.
  if (entry.kind != XrefEntry::kInFile) return true;
  pending_.push_back({number, entry, std::nullopt});
  return pending_.size() < kBatchEntries || finish();
}

template <typename At>
void GenerationBatch::read_headers(std::span<Pending* const> items, At&& at) {
  // A header read through a mapping brings the pages around it into
  // memory: read in the file's order, each piece is let go once read past.
  std::uint64_t first = 0;
  std::size_t reads = 0;
  auto release = [&](std::uint64_t last) {
    const std::uint64_t from = first > kReleaseMargin ? first - kReleaseMargin : 0;
    const std::uint64_t to = saturating_add(saturating_add(last, parser::kHeaderWindow), kReleaseMargin);
    release_file_pages(source_, static_cast<std::size_t>(std::min<std::uint64_t>(from, SIZE_MAX)),
                       static_cast<std::size_t>(std::min<std::uint64_t>(to, SIZE_MAX)));
    reads = 0;
  };
  std::uint64_t position = 0;
  for (Pending* item : items) {
    position = at(*item);
    if (reads == 0) first = position;
    item->generation = parser::read_object_header(file_, position, item->number);
    if (++reads == kReadsPerRelease) release(position);
  }
  if (reads > 0) release(position);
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
