// The cross-reference index: lookups in one part (re-reading a table entry
// from the file, or a row of a stream's decoded data) and over the whole
// index in either of its forms.
#include "cos/xref.hpp"

#include <algorithm>
#include <limits>

#include "cos/parser.hpp"
#include "cos/xref_reader.hpp"

namespace vexa::cos {

namespace reader = document::reader;

namespace {

// The largest generation a cross-reference entry stores.
constexpr std::uint32_t kMaxGeneration = 65535;

// Where the row of `number` lies: its subsection, its index there and its
// position; nothing when the number is outside every subsection or the
// position overflows.
struct RowPlace {
  // Points into the vector given to row_place, so it holds only while that vector lives unchanged.
  const XrefSubsection* sub = nullptr;
  std::uint64_t index = 0;
  std::uint64_t position = 0;
};

// The binary search needs subsections in ascending order of first_number, and tries just the last
// one starting at or before the number. With runs 0-2 and 10-14, number 12 gives index 2 of the
// second run, while 5 picks the first run and fails the count test.
std::optional<RowPlace> row_place(const std::vector<XrefSubsection>& subsections, std::uint32_t number) {
  auto after = std::upper_bound(subsections.begin(), subsections.end(), number,
                                [](std::uint32_t n, const XrefSubsection& s) { return n < s.first_number; });
  if (after == subsections.begin()) return std::nullopt;
  const XrefSubsection& sub = *(after - 1);
  const std::uint64_t delta = number - sub.first_number;
  if (delta >= sub.count) return std::nullopt;
  std::uint64_t step = 0;
  std::uint64_t position = 0;
  // Both factors are 64-bit values, and a wrapped sum would pass later bounds checks as a low
  // position and name some other row.
  if (__builtin_mul_overflow(delta, sub.row_width, &step) ||
      __builtin_add_overflow(sub.first_row, step, &position)) {
    return std::nullopt;
  }
  return RowPlace{&sub, delta, position};
}

}  // namespace

std::optional<XrefEntry> reader::table_row_entry(BytesView file, std::uint64_t position) {
  // An entry in the usual layout starts with a digit, so no white space
  // or comment is skipped before it and its fields are read directly.
  if (position < file.size()) {
    if (const auto fixed = reader::fixed_layout_entry(file.subspan(static_cast<std::size_t>(position)))) {
      // Clamped before narrowing: 70000 becomes 65535, where a bare cast would give 4464.
      const auto generation = static_cast<std::uint16_t>(std::min(fixed->generation, kMaxGeneration));
      if (fixed->free) return XrefEntry::free(generation);
      if (fixed->offset != 0) return XrefEntry::in_file(fixed->offset, generation);
      // An in-use entry at offset 0 names no object. The answer is final here, with no second
      // attempt through the lexer.
      return std::nullopt;
    }
  }
  // A position past the end is cut to the file size, so the lexer starts with no input left
  // instead of out of bounds.
  parser::Lexer lx(file, static_cast<std::size_t>(std::min<std::uint64_t>(position, file.size())));
  const reader::EntryTokens tokens = reader::read_entry_tokens(lx);
  if (!tokens.generation_utf8) return std::nullopt;
  const auto generation =
      static_cast<std::uint16_t>(std::min<std::uint32_t>(tokens.generation.value_or(0), kMaxGeneration));
  if (tokens.is_free()) return XrefEntry::free(generation);
  if (tokens.is_in_use() && tokens.offset && *tokens.offset != 0) {
    return XrefEntry::in_file(*tokens.offset, generation);
  }
  return std::nullopt;
}

namespace {

bool is_located(const std::optional<XrefEntry>& entry) {
  return entry && (entry->kind == XrefEntry::kInFile || entry->kind == XrefEntry::kInStream);
}

std::uint64_t row_width_of(const XrefPart& part) { return part.widths[0] + part.widths[1] + part.widths[2]; }

// The rows of a subsection that the decoded data holds.
std::uint64_t rows_present(const XrefPart& part, const XrefSubsection& sub) {
  const std::uint64_t width = row_width_of(part);
  // Keeps the division below from dividing by zero and the subtraction from wrapping.
  if (width == 0 || sub.first_row >= part.data->size()) return 0;
  // A row cut off by the end of the data is not counted: 30 bytes, first_row 10 and width 6 leave
  // 20 bytes, so 3 rows even if the subsection declares 5.
  return std::min<std::uint64_t>(sub.count, (part.data->size() - sub.first_row) / width);
}

}  // namespace

std::optional<XrefEntry> XrefPart::lookup(std::uint32_t number, BytesView file) const {
  const auto place = row_place(subsections, number);
  if (!place) return std::nullopt;
  const std::uint64_t position = place->position;
  if (!is_stream()) {
    // A kept word spares re-reading the file; a null result falls through to parsing the row's
    // text.
    if (const std::uint64_t* word = reader::kept_row(*this, *place->sub, place->index))
      return reader::kept_entry(*word);
    return reader::table_row_entry(file, position);
  }

  const std::uint64_t width = row_width_of(*this);
  const std::uint64_t size = data->size();
  // Written as a subtraction because position + width could overflow; the first test must come
  // before it so that size - position cannot wrap.
  if (position > size || width > size - position) return std::nullopt;
  const BytesView row(data->data() + position, width);
  return reader::row_entry(reader::row_fields(row, widths));
}

std::optional<bool> reader::each_row_in_turn(
    const XrefPart& part, const std::function<bool(std::uint32_t, const std::optional<XrefEntry>&)>& visit) {
  // Nullopt tells the caller that this walk does not apply and no row was visited, which differs
  // from a walk that visit ended.
  if (!part.is_stream() || !reader::subsections_ascend(part)) return std::nullopt;
  const std::uint64_t width = row_width_of(part);
  const std::uint64_t size = part.data->size();
  // As lookup bounds the row.
  auto entry_at = [&](const XrefSubsection&, std::uint64_t,
                      std::uint64_t position) -> std::optional<XrefEntry> {
    if (position > size || width > size - position) return std::nullopt;
    const BytesView row(part.data->data() + position, static_cast<std::size_t>(width));
    return reader::row_entry(reader::row_fields(row, part.widths));
  };
  return reader::each_placed_row(
      part, [&](const XrefSubsection& sub) { return rows_present(part, sub); }, entry_at, visit);
}

// Gives true after a full walk, false as soon as visit returns false, and nullopt, with nothing
// visited, for a table or subsections out of order. Rows that row_entry turns down are passed over
// without a call to visit.
std::optional<bool> reader::each_in_file_row_in_turn(
    const XrefPart& part, const std::function<bool(std::uint32_t, const std::optional<XrefEntry>&)>& visit) {
  if (!part.is_stream() || !reader::subsections_ascend(part)) return std::nullopt;
  constexpr std::uint64_t kLastNumber = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t width = row_width_of(part);
  const std::uint64_t size = part.data->size();
  for (const XrefSubsection& sub : part.subsections) {
    const std::uint64_t rows = rows_present(part, sub);
    // A one-byte type field sits at the start of its row, and equal widths mean the rows are
    // contiguous: with widths 1, 2, 1 the types lie at first_row, +4, +8. Other layouts take the
    // slower loop below.
    if (part.widths[0] == 1 && sub.row_width == width && rows != 0) {
      // Rows placed one after another, all within the data: only the type
      // byte of a row not in the file is read.
      const std::uint8_t* row = part.data->data() + sub.first_row;
      for (std::uint64_t i = 0; i < rows; ++i, row += width) {
        if (*row != XrefEntry::kInFile) continue;
        const std::uint64_t number = std::uint64_t{sub.first_number} + i;
        // The sum is 64-bit so that it can pass the limit instead of wrapping to low numbers: from
        // 4294967290, i = 5 is the last number visited. Later subsections are still walked.
        if (number > kLastNumber) break;
        const std::optional<XrefEntry> entry =
            reader::row_entry(reader::row_fields(BytesView(row, width), part.widths));
        if (entry && !visit(static_cast<std::uint32_t>(number), entry)) return false;
      }
      continue;
    }
    for (std::uint64_t i = 0; i < rows; ++i) {
      const std::uint64_t number = std::uint64_t{sub.first_number} + i;
      if (number > kLastNumber) break;
      // The row each_row_in_turn reads, bounded as it bounds it.
      std::uint64_t step = 0;
      std::uint64_t position = 0;
      // rows counts rows of `width` bytes, but this loop steps by row_width, so a row may lie
      // outside the data even when i < rows: with 16 bytes, width 4 and row_width 8, row 2 would
      // start at 16.
      if (__builtin_mul_overflow(i, sub.row_width, &step) ||
          __builtin_add_overflow(sub.first_row, step, &position) || position > size || width > size - position) {
        continue;
      }
      const auto fields = reader::row_fields(BytesView(part.data->data() + position, width), part.widths);
      if (fields[0] != XrefEntry::kInFile) continue;
      const std::optional<XrefEntry> entry = reader::row_entry(fields);
      if (entry && !visit(static_cast<std::uint32_t>(number), entry)) return false;
    }
  }
  return true;
}

bool XrefPart::has_usable_entries() const {
  // A table's answer was settled when it was indexed; a stream's rows are scanned up to the first
  // usable one.
  if (!is_stream()) return usable;
  const std::uint64_t width = row_width_of(*this);
  for (const XrefSubsection& sub : subsections) {
    const std::uint64_t rows = rows_present(*this, sub);
    for (std::uint64_t i = 0; i < rows; ++i) {
      // No bounds check is needed, since rows_present counted just the whole rows that fit at this
      // same spacing.
      const BytesView row(data->data() + sub.first_row + i * width, width);
      const auto fields = reader::row_fields(row, widths);
      if (fields[0] == XrefEntry::kFree || fields[0] == XrefEntry::kInStream) return true;
      if (fields[0] == XrefEntry::kInFile && fields[1] != 0) return true;
    }
  }
  return false;
}

// Adds to `out` without clearing it, and includes free entries and numbers another part also
// declares; in_use_numbers sorts and filters afterwards.
void XrefPart::object_numbers(std::vector<std::uint32_t>& out) const {
  constexpr std::uint64_t kLastNumber = std::numeric_limits<std::uint32_t>::max();
  for (const XrefSubsection& sub : subsections) {
    std::uint64_t count = sub.count;
    if (is_stream()) count = rows_present(*this, sub);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t number = std::uint64_t{sub.first_number} + i;
      if (number > kLastNumber) break;
      out.push_back(static_cast<std::uint32_t>(number));
    }
  }
}

Xref Xref::empty() { return from_map({}, {}); }

// Both pointers are set even for empty input, because lookups dereference `entries` untested.
// Copies of the index share the one constant map.
Xref Xref::from_map(XrefMap entries, std::vector<std::string> messages) {
  Xref xref;
  xref.form_ = Map{std::make_shared<const XrefMap>(std::move(entries)),
                   std::make_shared<const std::vector<std::string>>(std::move(messages))};
  return xref;
}

Xref Xref::from_sections(Sections sections) {
  Xref xref;
  xref.form_ = std::move(sections);
  return xref;
}

std::optional<XrefEntry> Xref::lookup(std::uint32_t number, BytesView file) const {
  if (const Map* m = map()) {
    auto it = m->entries->find(number);
    if (it == m->entries->end()) return std::nullopt;
    return it->second;
  }
  // form_ holds one of two alternatives, so sections() is not null once map() is.
  return document::reader::lookup_sections(sections()->sections, number, file);
}

namespace document::reader {

std::optional<XrefEntry> lookup_sections(const std::vector<XrefSection>& sections, std::uint32_t number,
                                         BytesView file) {
  for (const XrefSection& section : sections) {
    const auto primary = section.primary.lookup(number, file);
    // A free primary entry is held back until the hybrid part has been asked, as the hybrid may
    // locate the object.
    if (primary && primary->kind != XrefEntry::kFree) return primary;
    if (section.hybrid) {
      if (auto hybrid = section.hybrid->lookup(number, file)) return hybrid;
    }
    // A free entry ends the search too: if the newest section frees 7 and an older one places it
    // in the file, the result is free, so a deleted object does not come back.
    if (primary) return primary;
  }
  return std::nullopt;
}

}  // namespace document::reader

std::vector<std::uint32_t> Xref::in_use_numbers(BytesView file) const {
  std::vector<std::uint32_t> numbers;
  if (const Map* m = map()) {
    for (const auto& [number, entry] : *m->entries) {
      if (entry.kind == XrefEntry::kInFile || entry.kind == XrefEntry::kInStream) numbers.push_back(number);
    }
    return numbers;
  }
  for (const XrefSection& section : sections()->sections) {
    section.primary.object_numbers(numbers);
    if (section.hybrid) section.hybrid->object_numbers(numbers);
  }
  // Sections often repeat numbers, and unique drops adjacent duplicates alone, so the sort has to
  // come first.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  // Being declared somewhere is not enough, as a newer section may have freed the number.
  // Collected 3, 1, 3 becomes 1, 3, and then 1 if the winning entry of 3 is free.
  std::erase_if(numbers, [&](std::uint32_t n) { return !is_located(lookup(n, file)); });
  return numbers;
}

}  // namespace vexa::cos
