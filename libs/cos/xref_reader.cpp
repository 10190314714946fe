// Reading one cross-reference section: a classic "xref" table with its
// trailer, or a cross-reference stream. A section is either indexed (only
// where its runs of entries lie is kept, for lookups that re-read one entry)
// or decoded entry by entry into a map.
#include "cos/xref_reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "cos/parser.hpp"
#include "cos/saturating.hpp"
#include "cos/utf8.hpp"
#include "cos/xref.hpp"

namespace vexa::cos::document::reader {

namespace {

// The width of an entry's fields as tables normally write them: ten digits
// of offset, a space, five digits of generation, a space and the type.
constexpr std::size_t kOffsetDigits = 10;
constexpr std::size_t kGenerationDigits = 5;
constexpr std::size_t kEntryFields = kOffsetDigits + 1 + kGenerationDigits + 1 + 1;

// Eight bytes as one word, the first in the lowest byte.
std::uint64_t little_word(const std::uint8_t* p) {
  std::uint64_t v = 0;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Whether every byte of a word (little_word's order) is a digit: each is
// 0x30..0x39 exactly when its high half is 3 and adding 6 leaves the high
// half 3 (a byte that carries into the next one fails on its own).
bool all_digits(std::uint64_t v) {
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0;
  constexpr std::uint64_t kThrees = 0x3030303030303030;
  return (((v & kHigh) ^ kThrees) | (((v + 0x0606060606060606) & kHigh) ^ kThrees)) == 0;
}

// The eight digits of a word as four two-digit numbers, one in the low byte
// of each 16-bit lane, the first pair lowest.
std::uint64_t digit_pairs(std::uint64_t v) {
  v -= 0x3030303030303030;
  return (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FF;
}

// The number that the eight digits of a word write, from its digit pairs.
std::uint64_t eight_digit_value(std::uint64_t pairs) {
  pairs = (pairs * 100 + (pairs >> 16)) & 0x0000FFFF0000FFFF;
  return (pairs * 10000 + (pairs >> 32)) & 0xFFFFFFFF;
}

// The offset and generation of an entry in the fixed layout at d, or
// nothing when one of their bytes is not a digit. Two words are read: the
// offset's first eight digits, then its last two, the space and the five
// digits of generation, the space read as a zero digit. All sixteen bytes
// are checked at once; the second word's pairs give the offset's last two
// digits and the generation directly.
std::optional<std::pair<std::uint64_t, std::uint32_t>> entry_numbers(const std::uint8_t* d) {
  static_assert(kOffsetDigits == 10 && kGenerationDigits == 5);
  constexpr std::uint64_t kThirdByte = 0xFF0000;
  const std::uint64_t head = little_word(d);
  const std::uint64_t tail = (little_word(d + 8) & ~kThirdByte) | 0x300000;
  if (!all_digits(head) || !all_digits(tail)) return std::nullopt;
  const std::uint64_t pairs = digit_pairs(tail);
  const std::uint64_t last_two = pairs & 0xFF;
  const std::uint64_t generation =
      ((pairs >> 16) & 0xFF) * 10000 + ((pairs >> 32) & 0xFF) * 100 + (pairs >> 48);
  return std::pair{eight_digit_value(digit_pairs(head)) * 100 + last_two,
                   static_cast<std::uint32_t>(generation)};
}

// An entry in the usual fixed layout, read without tokenising: the same
// tokens the general reading gives for it.
std::optional<EntryTokens> fixed_entry(parser::Lexer& lx) {
  const std::size_t at = lx.position;
  const auto fixed = fixed_layout_entry(BytesView(lx.data, lx.length).subspan(at));
  if (!fixed) return std::nullopt;
  EntryTokens tokens;
  tokens.offset = fixed->offset;
  tokens.generation = fixed->generation;
  tokens.type = std::string_view(reinterpret_cast<const char*>(lx.data + at + kEntryFields - 1), 1);
  lx.position = at + kEntryFields;
  return tokens;
}

}  // namespace

std::optional<FixedEntry> fixed_layout_entry(BytesView text) {
  if (text.size() < kEntryFields) return std::nullopt;
  const std::uint8_t* d = text.data();
  const std::uint8_t type = d[kEntryFields - 1];
  if (d[kOffsetDigits] != ' ' || d[kOffsetDigits + 1 + kGenerationDigits] != ' ' ||
      (type != 'n' && type != 'f')) {
    return std::nullopt;
  }
  // The type is one byte only when what follows it ends the token.
  if (text.size() > kEntryFields && parser::is_regular(d[kEntryFields])) return std::nullopt;
  const auto numbers = entry_numbers(d);
  if (!numbers) return std::nullopt;
  return FixedEntry{numbers->first, numbers->second, type == 'f'};
}

EntryTokens read_entry_tokens(parser::Lexer& lx) {
  parser::skip_space(lx);
  if (auto fixed = fixed_entry(lx)) return *fixed;
  EntryTokens tokens;
  tokens.offset = parse_unsigned(parser::read_token(lx));
  parser::skip_space(lx);
  const std::string_view generation = parser::read_token(lx);
  tokens.generation_utf8 = is_valid_utf8(generation);
  if (auto value = parse_unsigned(generation); value && *value <= std::numeric_limits<std::uint32_t>::max()) {
    tokens.generation = static_cast<std::uint32_t>(*value);
  }
  parser::skip_space(lx);
  tokens.type = parser::read_token(lx);
  return tokens;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty() || token.front() < '0' || token.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || ptr != token.data() + token.size()) return std::nullopt;
  return value;
}

bool is_object_one_at(BytesView file, std::uint64_t offset) {
  if (offset >= file.size()) return false;
  parser::Lexer lx(file, static_cast<std::size_t>(offset));
  auto number = parser::parse_object(lx);
  if (!number || number->kind() != Kind::Integer || *number->as_integer() != 1) return false;
  auto generation = parser::parse_object(lx);
  if (!generation || generation->kind() != Kind::Integer) return false;
  return parser::accept_keyword(lx, "obj");
}

std::uint32_t fix_subsection_start(BytesView file, std::uint64_t header_offset, std::uint64_t entry_start,
                                   std::uint32_t first, std::uint64_t count) {
  if (first != 1 || count < 2) return first;
  parser::Lexer lx(file, static_cast<std::size_t>(std::min<std::uint64_t>(entry_start, file.size())));
  const EntryTokens head = read_entry_tokens(lx);
  if (head.offset != 0 || head.generation != 65535 || !head.is_free()) return first;
  const EntryTokens second = read_entry_tokens(lx);
  if (!second.offset || second.is_free()) return first;
  const std::uint64_t x = *second.offset;
  if (is_object_one_at(file, x)) return 0;
  if (header_offset != 0) {
    std::uint64_t shifted = 0;
    if (__builtin_add_overflow(x, header_offset, &shifted))
      shifted = std::numeric_limits<std::uint64_t>::max();
    if (is_object_one_at(file, shifted)) return 0;
  }
  return first;
}

std::uint64_t read_field(BytesView row, std::uint64_t start, std::uint64_t width, std::uint64_t fallback) {
  if (width == 0) return fallback;
  std::uint64_t value = 0;
  for (std::uint64_t i = 0; i < width && start + i < row.size(); ++i) value = value << 8 | row[start + i];
  return value;
}

std::array<std::uint64_t, 3> row_fields_of_any_width(BytesView row, const std::array<std::uint64_t, 3>& widths) {
  return {read_field(row, 0, widths[0], 1), read_field(row, widths[0], widths[1], 0),
          read_field(row, widths[0] + widths[1], widths[2], 0)};
}

std::vector<std::int64_t> index_numbers(const Array& items) {
  std::vector<std::int64_t> numbers;
  for (const Object& item : items) {
    if (auto n = item.as_integral()) numbers.push_back(*n);
  }
  return numbers;
}

std::vector<std::uint64_t> field_widths(const Array& items) {
  std::vector<std::uint64_t> widths;
  widths.reserve(items.size());
  for (const Object& item : items) {
    const std::int64_t n = item.as_integral().value_or(0);
    widths.push_back(n < 0 ? 0 : std::min<std::uint64_t>(static_cast<std::uint64_t>(n), kMaxFieldWidth));
  }
  return widths;
}

std::optional<std::int64_t> no_length(ObjectId) { return std::nullopt; }

namespace {

// Entries one table subsection may declare.
constexpr std::uint64_t kMaxSubsectionEntries = 10'000'000;
// Object numbers are below this; a run of numbers ends at most here.
constexpr std::uint64_t kNumberSpace = std::uint64_t{1} << 32;
// Entries one indexed part may declare.
constexpr std::uint64_t kMaxIndexedEntries = 2'000'000;
// Bytes an indexed cross-reference stream may declare or decode.
constexpr std::uint64_t kMaxIndexedStreamBytes = 64 * 1024 * 1024;
// Rows one cross-reference stream may decode.
constexpr std::uint64_t kMaxStreamRows = 8'388'607;
// Largest generation an entry stores.
constexpr std::uint64_t kMaxGeneration = 65535;

std::unexpected<Error> fail(std::string_view message, std::uint64_t offset) {
  return std::unexpected(Error::syntax(std::string(message), offset));
}

std::string renumbering_warning(std::uint64_t offset) {
  return fmt::format("xref subsection at {} is numbered from 1 but begins with object 0's entry; read from 0",
                     offset);
}

// Whether the section at the offset starts with the keyword "xref".
bool is_table_at(BytesView file, std::uint64_t offset, parser::Lexer& lx) {
  lx = parser::Lexer(file, static_cast<std::size_t>(std::min<std::uint64_t>(offset, file.size())));
  return parser::accept_keyword(lx, "xref");
}

// One subsection header as declared, with the first number to use.
struct SubsectionStart {
  std::uint32_t first = 0;
  std::uint64_t count = 0;
  std::uint64_t entry_start = 0;
  bool renumbered = false;
};

// What a table visitor tells the walker.
enum class Visit : std::uint8_t { Continue, Stop };

// A table entry as the walk checked it: free, or in use with an offset.
struct TableRow {
  std::uint64_t offset = 0;  // in-use entries
  // The generation token's value, 0 where it is no number (not capped).
  std::uint32_t generation = 0;
  bool free = false;
  // Whether the generation token is valid UTF-8.
  bool generation_utf8 = true;
};

// The row of the entry at the lexer, which it leaves after the entry's
// type; nothing for an entry that is neither free nor in use at an offset.
// An entry in the fixed layout is read as read_entry_tokens reads it.
std::optional<TableRow> read_table_row(parser::Lexer& lx) {
  const std::size_t at = lx.position;
  if (const auto fixed = fixed_layout_entry(BytesView(lx.data, lx.length).subspan(at))) {
    lx.position = at + kEntryFields;
    return TableRow{fixed->offset, fixed->generation, fixed->free, true};
  }
  const EntryTokens tokens = read_entry_tokens(lx);
  if (!(tokens.is_free() || tokens.is_in_use()) || (tokens.is_in_use() && !tokens.offset))
    return std::nullopt;
  return TableRow{tokens.offset.value_or(0), tokens.generation.value_or(0), tokens.is_free(),
                  tokens.generation_utf8};
}

// Reads a table after its "xref" keyword: every subsection header and entry
// is checked, handed to the visitor, and the trailer read. Nothing in place
// of the trailer means a visitor stopped the walk.
template <class OnSubsection, class OnEntry>
std::expected<std::optional<Dictionary>, Error> walk_table(parser::Lexer& lx, BytesView file,
                                                           std::uint64_t header_offset,
                                                           OnSubsection&& on_subsection, OnEntry&& on_entry) {
  for (;;) {
    if (parser::accept_keyword(lx, "trailer")) {
      lx.values = 0;
      auto value = parser::parse_object(lx);
      if (!value) return std::unexpected(std::move(value.error()));
      Dictionary* trailer = value->as_dictionary();
      if (!trailer) return fail("trailer is not a dictionary", lx.position);
      return std::optional<Dictionary>(std::move(*trailer));
    }

    lx.values = 0;
    auto first = parser::parse_object(lx);
    std::optional<std::int64_t> f;
    std::optional<std::int64_t> c;
    if (first && first->kind() == Kind::Integer) {
      f = first->as_integer();
      auto count = parser::parse_object(lx);
      if (count && count->kind() == Kind::Integer) c = count->as_integer();
    }
    if (!f || !c) return fail("bad xref subsection header", lx.position);
    if (*f < 0 || static_cast<std::uint64_t>(*f) >= kNumberSpace || *c < 0 ||
        static_cast<std::uint64_t>(*c) > kNumberSpace - static_cast<std::uint64_t>(*f) ||
        static_cast<std::uint64_t>(*c) > kMaxSubsectionEntries) {
      return fail("invalid xref object range", lx.position);
    }

    SubsectionStart start;
    start.count = static_cast<std::uint64_t>(*c);
    parser::skip_space(lx);
    start.entry_start = lx.position;
    const auto declared = static_cast<std::uint32_t>(*f);
    start.first = fix_subsection_start(file, header_offset, start.entry_start, declared, start.count);
    start.renumbered = start.first != declared;
    if (on_subsection(start) == Visit::Stop) return std::optional<Dictionary>();

    for (std::uint64_t i = 0; i < start.count; ++i) {
      parser::skip_space(lx);
      const std::uint64_t position = lx.position;
      const std::optional<TableRow> row = read_table_row(lx);
      if (!row) return fail("bad xref entry", lx.position);
      const auto number = static_cast<std::uint32_t>(start.first + i);
      if (on_entry(number, position, *row) == Visit::Stop) return std::optional<Dictionary>();
    }
  }
}

// A cross-reference stream's dictionary read and checked, before decoding.
struct StreamHeader {
  Stream stream;
  std::array<std::uint64_t, 3> widths{};
  std::uint64_t row_width = 0;
  // (first number, count) pairs, as declared.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pairs;
};

std::expected<StreamHeader, Error> read_stream_header(BytesView file, std::uint64_t offset) {
  auto object = parser::read_indirect_object(file, nullptr, offset, no_length, nullptr);
  if (!object) return std::unexpected(std::move(object.error()));
  Stream* stream = object->value.as_stream();
  if (!stream) return fail("expected xref table or stream", offset);
  const Dictionary& dict = stream->dict;
  const Object* type = dict.get("Type");
  if (!type || !type->is_name("XRef")) return fail("stream at startxref is not /Type /XRef", offset);

  StreamHeader header;
  const Object* w = dict.get("W");
  const Array* w_items = w ? w->as_array() : nullptr;
  const std::vector<std::uint64_t> widths = w_items ? field_widths(*w_items) : std::vector<std::uint64_t>{};
  if (widths.size() < 3) return fail("xref stream /W invalid", offset);
  header.widths = {widths[0], widths[1], widths[2]};
  header.row_width = widths[0] + widths[1] + widths[2];
  if (header.row_width == 0) return fail("xref stream row width 0", offset);

  const std::int64_t size = std::max<std::int64_t>(dict.get_integer("Size").value_or(0), 0);
  const Object* index = dict.get("Index");
  if (const Array* items = index ? index->as_array() : nullptr) {
    const std::vector<std::int64_t> numbers = index_numbers(*items);
    for (std::size_t i = 0; i + 1 < numbers.size(); i += 2) {
      const std::int64_t first = numbers[i];
      const std::int64_t count = numbers[i + 1];
      if (first < 0 || static_cast<std::uint64_t>(first) >= kNumberSpace || count < 0 ||
          static_cast<std::uint64_t>(count) > kNumberSpace - static_cast<std::uint64_t>(first)) {
        return fail("invalid xref object range", offset);
      }
      header.pairs.emplace_back(first, count);
    }
  } else {
    if (static_cast<std::uint64_t>(size) > kNumberSpace) return fail("invalid xref object range", offset);
    header.pairs.emplace_back(0, size);
  }
  header.stream = std::move(*stream);
  return header;
}

// The decoding limit of a stream's rows.
std::uint64_t row_limit(std::uint64_t row_width, std::uint64_t decode_limit) {
  return std::min(saturating_mul(row_width, kMaxStreamRows), decode_limit);
}

// Adds an entry to a section's map; the first entry of a number stays, and
// a different later one is rejected.
void add_entry(XrefMap& entries, std::vector<std::uint32_t>& rejected, std::uint32_t number,
               const XrefEntry& entry) {
  auto [it, inserted] = entries.try_emplace(number, entry);
  if (!inserted && it->second != entry) rejected.push_back(number);
}

// The kept word of a row: the entry table_row_entry reads from it, which
// is nothing for one whose generation is no valid UTF-8 and for one in use
// at offset 0; nothing for an offset no word holds.
std::optional<std::uint64_t> row_word(const TableRow& row) {
  if (!row.generation_utf8) return 0;
  const auto generation = static_cast<std::uint16_t>(std::min<std::uint64_t>(row.generation, kMaxGeneration));
  if (row.free) return kept_word(XrefEntry::free(generation));
  if (row.offset == 0) return 0;
  return kept_word(XrefEntry::in_file(row.offset, generation));
}

}  // namespace

std::expected<std::optional<IndexedSection>, Error> index_section(BytesView file, std::uint64_t header_offset,
                                                                  std::uint64_t decode_limit,
                                                                  std::uint64_t offset) {
  using Result = std::optional<IndexedSection>;
  parser::Lexer lx;
  if (is_table_at(file, offset, lx)) {
    XrefPart part;
    bool even = true;
    bool ascending = true;
    bool offset_zero = false;
    std::uint64_t next_number = 0;  // end of the previous non-empty subsection
    XrefSubsection* current = nullptr;
    std::uint64_t previous_position = 0;
    std::uint64_t index_in_run = 0;
    // The entries as lookups would read them, while every one fits a word.
    auto kept = std::make_shared<std::vector<std::uint64_t>>();
    bool keeping = true;

    auto on_subsection = [&](const SubsectionStart& start) {
      if (part.entry_total + start.count > kMaxIndexedEntries) return Visit::Stop;
      part.entry_total += start.count;
      part.renumbered = part.renumbered || start.renumbered;
      current = nullptr;
      if (start.count == 0) return Visit::Continue;
      if (start.first < next_number) ascending = false;
      next_number = start.first + start.count;
      part.subsections.push_back(
          {start.entry_start, 1, start.first, static_cast<std::uint32_t>(start.count), kept->size()});
      current = &part.subsections.back();
      index_in_run = 0;
      // Room for the rows the bytes left can hold (an entry takes six at least).
      if (keeping) {
        const std::uint64_t left = file.size() - std::min<std::uint64_t>(start.entry_start, file.size());
        kept->reserve(kept->size() + std::min<std::uint64_t>(start.count, left / 6 + 1));
      }
      return Visit::Continue;
    };
    auto on_entry = [&](std::uint32_t number, std::uint64_t position, const TableRow& row) {
      if (index_in_run == 1) {
        current->row_width = position - current->first_row;
      } else if (index_in_run > 1 && position - previous_position != current->row_width) {
        even = false;
      }
      previous_position = position;
      ++index_in_run;
      if (keeping) {
        if (const auto word = row_word(row)) {
          kept->push_back(*word);
        } else {
          keeping = false;
        }
      }
      if (!row.free && row.offset == 0) {
        if (number != 0) {
          offset_zero = true;
          return Visit::Stop;
        }
        return Visit::Continue;
      }
      part.highest_number = std::max(part.highest_number, number);
      part.usable = true;
      return Visit::Continue;
    };
    auto trailer = walk_table(lx, file, header_offset, on_subsection, on_entry);
    if (!trailer) return std::unexpected(std::move(trailer.error()));
    if (!*trailer || offset_zero || !even || !ascending) return Result();
    if (keeping) part.kept_rows = std::move(kept);
    return Result(IndexedSection{std::move(part), std::move(**trailer), false});
  }

  auto header = read_stream_header(file, offset);
  if (!header) return std::unexpected(std::move(header.error()));
  const std::uint64_t width = header->row_width;
  std::uint64_t declared = 0;
  std::uint64_t next_number = 0;
  for (const auto& [first, count] : header->pairs) {
    declared = saturating_add(declared, count);
    if (count == 0) continue;
    if (first < next_number) return Result();
    next_number = first + count;
  }
  if (declared > kMaxIndexedEntries || saturating_mul(declared, width) > kMaxIndexedStreamBytes) {
    return Result();
  }

  auto data = header->stream.decode(std::min(row_limit(width, decode_limit), kMaxIndexedStreamBytes));
  if (!data) return std::unexpected(std::move(data.error()));
  if (data->size() > kMaxIndexedStreamBytes) return Result();

  XrefPart part;
  part.widths = header->widths;
  std::uint64_t rows_left = data->size() / width;
  std::uint64_t row = 0;
  for (const auto& [first, count] : header->pairs) {
    const std::uint64_t taken = std::min(count, rows_left);
    if (taken == 0) continue;
    part.subsections.push_back(
        {row * width, width, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(taken)});
    part.entry_total += taken;
    part.highest_number = std::max(part.highest_number, static_cast<std::uint32_t>(first + taken - 1));
    row += taken;
    rows_left -= taken;
  }
  for (const XrefSubsection& sub : part.subsections) {
    for (std::uint64_t i = 0; i < sub.count; ++i) {
      const BytesView bytes(data->data() + sub.first_row + i * width, width);
      // A one-byte type is read first: the offset matters only in the file.
      if (part.widths[0] == 1 && bytes[0] != XrefEntry::kInFile) {
        if (bytes[0] > XrefEntry::kInStream) return Result();
        continue;
      }
      const auto fields = row_fields(bytes, part.widths);
      if (fields[0] > XrefEntry::kInStream) return Result();
      if (fields[0] == XrefEntry::kInFile && fields[1] == 0 && sub.first_number + i != 0) return Result();
    }
  }
  part.data = std::make_shared<const Bytes>(std::move(*data));
  part.usable = part.has_usable_entries();
  return Result(IndexedSection{std::move(part), std::move(header->stream.dict), true});
}

std::expected<SectionTrailer, Error> read_section(BytesView file, std::uint64_t header_offset,
                                                  std::uint64_t decode_limit, std::uint64_t offset,
                                                  XrefMap& entries, std::vector<std::uint32_t>& rejected,
                                                  std::uint64_t& entry_counter,
                                                  std::vector<std::string>& warnings) {
  // Past the chain's entry limit the chain fails after this section: the
  // entries are still read and counted but no longer stored.
  auto add = [&](std::uint32_t number, const XrefEntry& entry) {
    if (entry_counter <= kMaxChainEntries) add_entry(entries, rejected, number, entry);
  };
  auto count_entry = [&] { entry_counter = saturating_add(entry_counter, 1); };

  parser::Lexer lx;
  if (is_table_at(file, offset, lx)) {
    auto on_subsection = [&](const SubsectionStart& start) {
      if (start.renumbered) warnings.push_back(renumbering_warning(offset));
      return Visit::Continue;
    };
    auto on_entry = [&](std::uint32_t number, std::uint64_t, const TableRow& row) {
      count_entry();
      const auto generation =
          static_cast<std::uint16_t>(std::min<std::uint64_t>(row.generation, kMaxGeneration));
      if (row.free) {
        add(number, XrefEntry::free(generation));
      } else if (row.offset != 0) {
        add(number, XrefEntry::in_file(row.offset, generation));
      } else if (number != 0 && entry_counter <= kMaxChainEntries) {
        rejected.push_back(number);
      }
      return Visit::Continue;
    };
    auto trailer = walk_table(lx, file, header_offset, on_subsection, on_entry);
    if (!trailer) return std::unexpected(std::move(trailer.error()));
    return SectionTrailer{std::move(**trailer), false};
  }

  auto header = read_stream_header(file, offset);
  if (!header) return std::unexpected(std::move(header.error()));
  const std::uint64_t width = header->row_width;
  auto data = header->stream.decode(row_limit(width, decode_limit));
  if (!data) return std::unexpected(std::move(data.error()));

  std::uint64_t rows_left = data->size() / width;
  const std::uint8_t* row = data->data();
  for (const auto& [first, count] : header->pairs) {
    const std::uint64_t taken = std::min(count, rows_left);
    for (std::uint64_t i = 0; i < taken; ++i, row += width) {
      count_entry();
      const auto number = static_cast<std::uint32_t>(first + i);
      const auto fields = row_fields(BytesView(row, width), header->widths);
      if (auto entry = row_entry(fields)) {
        add(number, *entry);
      } else if (!(fields[0] == XrefEntry::kInFile && number == 0) && entry_counter <= kMaxChainEntries) {
        rejected.push_back(number);
      }
    }
    rows_left -= taken;
  }
  return SectionTrailer{std::move(header->stream.dict), true};
}

}  // namespace vexa::cos::document::reader
