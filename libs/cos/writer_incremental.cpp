// The incremental save: the bytes the document was opened from, unchanged,
// then an update holding every overlay slot (changed and new objects, and
// deleted numbers as free entries) and a cross-reference section of the
// newest section's kind whose /Prev points back to it. A document an update
// cannot describe is saved in full.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <vector>

#include "cos/save_writer.hpp"
#include "cos/writer.hpp"

namespace vexa::cos::writer {

namespace {

constexpr std::uint32_t kMaxNumber = std::numeric_limits<std::uint32_t>::max();

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// Whether every overlay slot can be recorded in an update: one generation
// per object, and numbers a cross-reference section can hold (object 0 is
// the head of the free list; 4294967295 is no usable number).
bool update_can_record(const Document& document) {
  if (needs_full_save(document)) return false;
  const Overlay& overlay = document.overlay();
  return overlay.empty() || (!overlay.contains(0) && !overlay.contains(kMaxNumber));
}

// The new objects (no entry in the file's index, or only a free one) that
// neither the trailer nor any changed existing object leads to.
std::set<std::uint32_t> unreachable_new_objects(const Document& document) {
  std::map<std::uint32_t, const Object*> candidates;
  std::vector<const Object*> changed;
  for (const auto& [number, slot] : document.overlay()) {
    if (slot.kind == Slot::Kind::Free) continue;
    const auto entry = document.xref().lookup(number, document.source());
    if (!entry || entry->kind == XrefEntry::kFree) {
      candidates.emplace(number, slot.value.get());
    } else if (entry->kind == XrefEntry::kInFile || entry->kind == XrefEntry::kInStream) {
      changed.push_back(slot.value.get());
    }
  }
  if (candidates.empty()) return {};

  std::vector<ObjectId> stack;
  for (const auto& entry : document.trailer.entries()) collect_references(entry.value, stack);
  for (const Object* value : changed) {
    if (value) collect_references(*value, stack);
  }
  std::vector<ObjectId> found;
  while (!stack.empty()) {
    const ObjectId id = stack.back();
    stack.pop_back();
    auto it = candidates.find(id.number);
    if (it == candidates.end()) continue;
    const Object* value = it->second;
    candidates.erase(it);
    if (!value) continue;
    collect_references(*value, found);
    stack.insert(stack.end(), found.begin(), found.end());
    found.clear();
  }
  std::set<std::uint32_t> skip;
  for (const auto& [number, value] : candidates) skip.insert(number);
  return skip;
}

// The /Size of the update: past every number the document knows of, and at
// least the old /Size when that is a whole number.
std::uint64_t update_size(const Document& document, const Dictionary& trailer) {
  std::uint64_t size = document.next_number;
  if (const Object* value = trailer.get("Size")) {
    std::optional<double> old;
    if (auto i = value->as_integer()) {
      old = static_cast<double>(std::clamp<std::int64_t>(*i, 0, kMaxNumber));
    } else if (auto r = value->as_real(); r && std::isfinite(*r) && std::trunc(*r) == *r) {
      old = std::clamp(*r, 0.0, static_cast<double>(kMaxNumber));
    }
    if (old) size = std::max(size, static_cast<std::uint64_t>(*old));
  }
  // A stored number at or above next_number (a caller may lower the field)
  // must still be covered, and must not be taken by a cross-reference stream.
  if (!document.overlay().empty())
    size = std::max(size, std::uint64_t{*document.overlay().last_number()} + 1);
  return std::min<std::uint64_t>(size, kMaxNumber);
}

// Readers look a number up subsection by subsection, so an update with one
// subsection per changed object (every other number, as a rewritten page
// tree gives) makes opening it slow in some of them. Gaps of at most this
// many numbers between changed objects are filled with the unchanged
// objects' current entries, which name the same objects.
constexpr std::uint32_t kMaxFilledGap = 8;

// The current entries of the numbers between changed ones, where the update
// can state them: a table cannot name an object inside an object stream.
std::map<std::uint32_t, XrefEntry> gap_entries(const Document& document,
                                               const std::set<std::uint32_t>& changed, bool stream_section) {
  std::map<std::uint32_t, XrefEntry> filled;
  if (document.header_offset != 0) return filled;
  const BytesView file = document.source().view();
  std::optional<std::uint32_t> previous;
  for (std::uint32_t number : changed) {
    if (previous && number - *previous > 1 && number - *previous - 1 <= kMaxFilledGap) {
      std::map<std::uint32_t, XrefEntry> gap;
      bool expressible = true;
      for (std::uint32_t n = *previous + 1; n < number && expressible; ++n) {
        const std::optional<XrefEntry> entry = document.xref().lookup(n, file);
        if (!entry || (entry->kind == XrefEntry::kInStream && !stream_section)) {
          expressible = false;
        } else {
          gap[n] = *entry;
        }
      }
      if (expressible) filled.merge(gap);
    }
    previous = number;
  }
  return filled;
}

}  // namespace

bool needs_full_save(const Document& document) {
  if (document.needs_full_save) return true;
  return std::any_of(document.overlay().begin(), document.overlay().end(),
                     [](const auto& slot) { return slot.second.kind == Slot::Kind::ObjectWithAlternate; });
}

std::expected<Bytes, Error> save_incremental(const Document& document, const SaveOptions& options) {
  auto pieces = save_incremental_pieces(document, options);
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  if (!pieces->head) return std::move(pieces->tail);
  Bytes out;
  out.reserve(pieces->head->size() + pieces->tail.size());
  out.insert(out.end(), pieces->head->begin(), pieces->head->end());
  out.insert(out.end(), pieces->tail.begin(), pieces->tail.end());
  return out;
}

std::expected<SavedPieces, Error> save_incremental_pieces(const Document& document, const SaveOptions& options) {
  auto whole = [&]() -> std::expected<SavedPieces, Error> {
    auto full = save_full(document, options);
    if (!full) return std::unexpected(std::move(full.error()));
    return SavedPieces{nullptr, std::move(*full)};
  };
  if (document.decode_limit < kMinSaveDecodeLimit) return std::unexpected(Error::read_only());
  if (document.revisions().empty() || needs_full_save(document)) return whole();

  Document copy = document;
  set_mod_date(copy, options);
  // Storing the date may have given /Info two generations.
  if (!update_can_record(copy)) return whole();

  const ByteBuffer& source = document.source();
  const bool line_break = source.empty() || (source.back() != '\n' && source.back() != '\r');
  const XrefRevision& newest = document.revisions().back();
  std::uint64_t base = source.size() + (line_break ? 1 : 0);
  if (newest.relative_to_header) base = base > document.header_offset ? base - document.header_offset : 0;

  const std::set<std::uint32_t> skip =
      options.prune_unreachable ? unreachable_new_objects(copy) : std::set<std::uint32_t>{};

  Bytes update;
  std::map<std::uint32_t, TableEntry> table;
  for (const auto& [number, slot] : copy.overlay()) {
    if (slot.kind == Slot::Kind::Free || skip.contains(number)) {
      table[number] = TableEntry{0, slot.generation, false};
      continue;
    }
    table[number] = TableEntry{base + update.size(), slot.generation, true};
    write_indirect_object(number, slot.generation, slot.value ? *slot.value : Object::null(), update);
  }

  std::set<std::uint32_t> changed;
  for (const auto& [number, entry] : table) changed.insert(number);
  const bool relative = newest.relative_to_header;
  const std::map<std::uint32_t, XrefEntry> filled =
      relative ? std::map<std::uint32_t, XrefEntry>{} : gap_entries(document, changed, newest.is_stream);

  Dictionary trailer = copy.trailer;
  // A hybrid file's cross-reference stream belongs to its own section: named
  // from the update it would bring back entries the update frees.
  trailer.remove("XRefStm");
  set_file_id(trailer, options.id_seed, source);
  trailer.set("Prev", Object::integer(static_cast<std::int64_t>(
                          std::min<std::uint64_t>(newest.offset, std::numeric_limits<std::int64_t>::max()))));
  const std::uint64_t size = update_size(copy, copy.trailer);

  if (newest.is_stream) {
    // The stream takes the number `size`; 4294967295 is no usable number.
    if (size >= kMaxNumber) return whole();
    std::map<std::uint32_t, XrefEntry> entries;
    for (const auto& [number, entry] : table) {
      entries[number] = entry.in_use ? XrefEntry::in_file(entry.offset, entry.generation)
                                     : XrefEntry::free(entry.generation);
    }
    entries.insert(filled.begin(), filled.end());
    write_xref_stream(update, base, trailer, entries, static_cast<std::uint32_t>(size));
  } else {
    for (const auto& [number, entry] : filled) {
      table.emplace(number, TableEntry{entry.position, entry.generation, entry.kind == XrefEntry::kInFile});
    }
    trailer.set("Size", Object::integer(static_cast<std::int64_t>(size)));
    const std::uint64_t xref_at = base + update.size();
    write_xref_table(update, table, false);
    append(update, "trailer\n");
    write_dictionary(trailer, update);
    append(update, fmt::format("\nstartxref\n{}\n%%EOF\n", xref_at));
  }

  SavedPieces pieces{document.shared_source(), {}};
  pieces.tail.reserve(1 + update.size());
  if (line_break) pieces.tail.push_back('\n');
  pieces.tail.insert(pieces.tail.end(), update.begin(), update.end());
  return pieces;
}

}  // namespace vexa::cos::writer
