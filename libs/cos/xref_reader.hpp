// Helpers of the cross-reference readers: the tokens of a table entry, the
// fields of a stream row, the /W and /Index arrays, and the rule that reads a
// table subsection declared from 1 as starting at object 0.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "cos/object.hpp"
#include "cos/parser.hpp"
#include "cos/xref.hpp"

namespace vexa::cos::document::reader {

// Most bytes one field of a cross-reference stream row may span.
inline constexpr std::uint64_t kMaxFieldWidth = 8;
// Entries (table lines and stream rows) the Map-form reading of one chain
// may read.
inline constexpr std::uint64_t kMaxChainEntries = 8'388'607;

// The three tokens of a table entry, each read after white space and comments.
struct EntryTokens {
  // The offset token as an unsigned decimal number.
  std::optional<std::uint64_t> offset;
  // The generation token as an unsigned decimal number (not capped).
  std::optional<std::uint32_t> generation;
  // The type token, as read (possibly empty).
  std::string_view type;
  // Whether the generation token is valid UTF-8.
  bool generation_utf8 = true;

  bool is_free() const { return type == "f"; }
  bool is_in_use() const { return type == "n"; }
};

// Reads the three tokens of one table entry, leaving the lexer after the type.
EntryTokens read_entry_tokens(parser::Lexer& lx);

// A table entry in the layout tables normally use: ten digits of offset, a
// space, five digits of generation, a space and "n" or "f" ending the token.
struct FixedEntry {
  std::uint64_t offset = 0;
  std::uint32_t generation = 0;
  bool free = false;
};

// The entry whose text begins the bytes, when it is in the fixed layout
// (read_entry_tokens then reads the same offset, generation and type).
std::optional<FixedEntry> fixed_layout_entry(BytesView text);

// An unsigned decimal number: digits with an optional leading plus sign.
std::optional<std::uint64_t> parse_unsigned(std::string_view token);

// Whether an object header with the number 1 ("1 G obj") begins at offset.
bool is_object_one_at(BytesView file, std::uint64_t offset);

// The first number to use for a table subsection declared from `first`
// whose first entry's text begins at `entry_start`: 0 instead of a declared 1
// when the first entry is object 0's free-list head and the second locates
// object 1, else `first`.
std::uint32_t fix_subsection_start(BytesView file, std::uint64_t header_offset, std::uint64_t entry_start,
                                   std::uint32_t first, std::uint64_t count);

// A big-endian field of `width` bytes starting at `start` of a row; `fallback`
// when the width is 0.
std::uint64_t read_field(BytesView row, std::uint64_t start, std::uint64_t width, std::uint64_t fallback);

// The numbers of an /Index array: Integers and finite integral Reals
// (saturated); other elements are skipped.
std::vector<std::int64_t> index_numbers(const Array& items);

// The widths of a /W array: numbers clamped to 0..8, anything else 0.
std::vector<std::uint64_t> field_widths(const Array& items);

// The three fields of one stream row (the type defaulting to 1, the others
// to 0), reading each byte on its own.
std::array<std::uint64_t, 3> row_fields_of_any_width(BytesView row,
                                                     const std::array<std::uint64_t, 3>& widths);

namespace detail {

template <typename T>
std::uint64_t load_big_endian(const std::uint8_t* b) {
  T v;
  std::memcpy(&v, b, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = std::byteswap(v);
  return v;
}

// The big-endian number of `width` bytes (1 to 8) at `b`, read in at most
// three loads.
inline std::uint64_t big_endian(const std::uint8_t* b, std::uint64_t width) {
  switch (width) {
    case 1:
      return b[0];
    case 2:
      return load_big_endian<std::uint16_t>(b);
    case 3:
      return load_big_endian<std::uint16_t>(b) << 8 | b[2];
    case 4:
      return load_big_endian<std::uint32_t>(b);
    case 5:
      return load_big_endian<std::uint32_t>(b) << 8 | b[4];
    case 6:
      return load_big_endian<std::uint32_t>(b) << 16 | load_big_endian<std::uint16_t>(b + 4);
    case 7:
      return load_big_endian<std::uint32_t>(b) << 24 | load_big_endian<std::uint16_t>(b + 4) << 8 | b[6];
    default:
      return load_big_endian<std::uint64_t>(b);
  }
}

}  // namespace detail

// The three fields of one stream row (the type defaulting to 1, the others
// to 0). Made part of its callers, which read every row of a stream: the
// usual row, with every field present, within the row and at most eight
// bytes wide, is read in whole loads.
inline std::array<std::uint64_t, 3> row_fields(BytesView row, const std::array<std::uint64_t, 3>& widths) {
  const std::uint64_t w0 = widths[0];
  const std::uint64_t w1 = widths[1];
  const std::uint64_t w2 = widths[2];
  if (w0 - 1 < 8 && w1 - 1 < 8 && w2 - 1 < 8 && w0 + w1 + w2 <= row.size()) [[likely]] {
    const std::uint8_t* b = row.data();
    return {detail::big_endian(b, w0), detail::big_endian(b + w0, w1), detail::big_endian(b + w0 + w1, w2)};
  }
  return row_fields_of_any_width(row, widths);
}

// The entry the fields of a row give; nothing for an unknown type or an
// in-file row at offset 0.
inline std::optional<XrefEntry> row_entry(const std::array<std::uint64_t, 3>& fields) {
  constexpr std::uint64_t kMaxGeneration = 65535;
  constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
  switch (fields[0]) {
    case XrefEntry::kFree:
      return XrefEntry::free(static_cast<std::uint16_t>(std::min(fields[2], kMaxGeneration)));
    case XrefEntry::kInFile:
      if (fields[1] == 0) return std::nullopt;
      return XrefEntry::in_file(fields[1], static_cast<std::uint16_t>(std::min(fields[2], kMaxGeneration)));
    case XrefEntry::kInStream:
      return XrefEntry::in_stream(static_cast<std::uint32_t>(std::min(fields[1], kMaxU32)),
                                  std::min(fields[2], kMaxU32));
    default:
      return std::nullopt;
  }
}

// Whether the part's subsections ascend without overlapping, so that the
// lookup of each number finds the row of the subsection that declares it.
inline bool subsections_ascend(const XrefPart& part) {
  std::uint64_t next = 0;
  for (const XrefSubsection& sub : part.subsections) {
    if (sub.first_number < next) return false;
    next = std::uint64_t{sub.first_number} + sub.count;
  }
  return true;
}

// Calls visit(number, entry) for the first rows_of(sub) numbers of every
// subsection in turn, with entry_at(sub, row, position) for the row's
// index in its subsection and its position as the lookup places it
// (nothing where that overflows); false as soon as a call answers false.
template <class RowsOf, class EntryAt, class Visit>
bool each_placed_row(const XrefPart& part, RowsOf&& rows_of, EntryAt&& entry_at, Visit&& visit) {
  constexpr std::uint64_t kLastNumber = std::numeric_limits<std::uint32_t>::max();
  for (const XrefSubsection& sub : part.subsections) {
    const std::uint64_t rows = rows_of(sub);
    for (std::uint64_t i = 0; i < rows; ++i) {
      const std::uint64_t number = std::uint64_t{sub.first_number} + i;
      if (number > kLastNumber) break;
      std::optional<XrefEntry> entry;
      std::uint64_t step = 0;
      std::uint64_t position = 0;
      if (!__builtin_mul_overflow(i, sub.row_width, &step) &&
          !__builtin_add_overflow(sub.first_row, step, &position)) {
        entry = entry_at(sub, i, position);
      }
      if (!visit(static_cast<std::uint32_t>(number), entry)) return false;
    }
  }
  return true;
}

// For a stream part whose subsections ascend without overlapping: calls
// visit(number, entry) for every number object_numbers gives, in its
// order, with the entry XrefPart::lookup gives (nothing where it gives
// nothing), reading the rows in turn instead of looking each up. Answers
// false as soon as a call answers false, and nothing, without a call, for
// any other part.
std::optional<bool> each_row_in_turn(
    const XrefPart& part, const std::function<bool(std::uint32_t, const std::optional<XrefEntry>&)>& visit);

// each_row_in_turn, with visit called only for the rows whose entry is in
// the file: a stream of many objects lists mostly objects of object streams,
// and a check of the in-file entries need not be called for each of them.
std::optional<bool> each_in_file_row_in_turn(
    const XrefPart& part, const std::function<bool(std::uint32_t, const std::optional<XrefEntry>&)>& visit);

// The entry of the table row at `position` of `file`, as XrefPart::lookup
// reads the row of a number.
std::optional<XrefEntry> table_row_entry(BytesView file, std::uint64_t position);

// A table entry kept as one word: 0 for none, else a tag (1 free, 2 in the
// file) in the low two bits, the generation in the next sixteen and the
// offset above them. Offsets from kKeptOffsetLimit on are not kept.
inline constexpr int kKeptGenerationShift = 2;
inline constexpr int kKeptOffsetShift = 18;
inline constexpr std::uint64_t kKeptOffsetLimit = std::uint64_t{1} << (64 - kKeptOffsetShift);

// The word of an entry; nothing for one it cannot hold.
inline std::optional<std::uint64_t> kept_word(const std::optional<XrefEntry>& entry) {
  if (!entry) return 0;
  const std::uint64_t generation = std::uint64_t{entry->generation} << kKeptGenerationShift;
  if (entry->kind == XrefEntry::kFree) return 1 | generation;
  if (entry->kind != XrefEntry::kInFile || entry->position >= kKeptOffsetLimit) return std::nullopt;
  return 2 | generation | entry->position << kKeptOffsetShift;
}

inline std::optional<XrefEntry> kept_entry(std::uint64_t word) {
  const auto generation = static_cast<std::uint16_t>(word >> kKeptGenerationShift);
  switch (word & 3) {
    case 1:
      return XrefEntry::free(generation);
    case 2:
      return XrefEntry::in_file(word >> kKeptOffsetShift, generation);
    default:
      return std::nullopt;
  }
}

// The kept word of the row `index` of subsection `sub`, when the part keeps
// its rows.
inline const std::uint64_t* kept_row(const XrefPart& part, const XrefSubsection& sub, std::uint64_t index) {
  if (!part.kept_rows || index >= sub.count) return nullptr;
  const std::uint64_t at = sub.first_kept + index;
  return at < part.kept_rows->size() ? part.kept_rows->data() + at : nullptr;
}

// The kept words of every row of subsection `sub` (which has rows), each
// row placed within reach as the lookup places it (none overflowing); null
// where the part does not keep them all.
inline const std::uint64_t* kept_rows_of(const XrefPart& part, const XrefSubsection& sub) {
  if (!part.kept_rows || sub.count == 0) return nullptr;
  std::uint64_t span = 0;
  if (sub.first_kept > part.kept_rows->size() || sub.count > part.kept_rows->size() - sub.first_kept ||
      __builtin_mul_overflow(sub.count - 1, sub.row_width, &span) ||
      __builtin_add_overflow(sub.first_row, span, &span)) {
    return nullptr;
  }
  return part.kept_rows->data() + sub.first_kept;
}

// For a table part that keeps its rows, in ascending subsections: calls
// visit(number, entry) for each in-file entry each_table_row_in_turn gives,
// in its order, and answers false as soon as a call answers false; nothing,
// without a call, for any other part.
template <class Visit>
std::optional<bool> each_kept_in_file_row(const XrefPart& part, Visit&& visit) {
  if (part.is_stream() || !part.kept_rows || !subsections_ascend(part)) return std::nullopt;
  // Every row is kept and placed (as it is for a table the indexing read).
  for (const XrefSubsection& sub : part.subsections) {
    if (sub.count != 0 && kept_rows_of(part, sub) == nullptr) return std::nullopt;
  }
  constexpr std::uint64_t kLastNumber = std::numeric_limits<std::uint32_t>::max();
  for (const XrefSubsection& sub : part.subsections) {
    const std::uint64_t* words = part.kept_rows->data() + sub.first_kept;
    for (std::uint64_t i = 0; i < sub.count; ++i) {
      const std::uint64_t number = std::uint64_t{sub.first_number} + i;
      if (number > kLastNumber) break;
      if ((words[i] & 3) != 2) continue;
      if (!visit(static_cast<std::uint32_t>(number), kept_entry(words[i]))) return false;
    }
  }
  return true;
}

// each_row_in_turn for a table part, whose rows are read from `file` (or
// from the rows kept); nothing, without a call, for any other part (a
// stream's among them).
template <class Visit>
std::optional<bool> each_table_row_in_turn(const XrefPart& part, BytesView file, Visit&& visit) {
  if (part.is_stream() || !subsections_ascend(part)) return std::nullopt;
  return each_placed_row(
      part, [](const XrefSubsection& sub) { return std::uint64_t{sub.count}; },
      [&part, file](const XrefSubsection& sub, std::uint64_t row, std::uint64_t position) {
        if (const std::uint64_t* word = kept_row(part, sub, row)) return kept_entry(*word);
        return table_row_entry(file, position);
      },
      visit);
}

}  // namespace vexa::cos::document::reader
