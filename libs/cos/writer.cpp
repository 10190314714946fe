/*
 * Turns in-memory values into PDF text by appending to the caller's buffer. write_value picks a
 * writer by kind and recurses through arrays, dictionaries and stream dictionaries, carrying a
 * small function object that decides how references are spelled; the write_object overloads differ
 * only in that object. The cross-reference writers build on this: one lays out text rows grouped
 * in runs, the other packs binary rows, predicts and compresses them, and emits them as an
 * indirect object. That second writer derives its own position from the buffer's size on entry, so
 * nothing may be appended before its object is written.
 */
#include "cos/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "filters/flate.hpp"

namespace vexa::cos::writer {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void append(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

void append(Bytes& out, BytesView bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

template <class Int>
void append_decimal(Bytes& out, Int value) {
  // The longest 64-bit integers take 20 characters, sign included, so the conversion cannot run
  // out of room and its error code is not looked at.
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.insert(out.end(), buf, result.ptr);
}

// The value in at least `width` decimal digits, with leading zeros.
void append_padded(Bytes& out, std::uint64_t value, std::size_t width) {
  // Zeros go in only when the text is shorter than the width: 1234 at width 10 gives 0000001234,
  // while a value with more digits than the width is written whole.
  char buf[24];
  auto result = std::to_chars(buf, buf + sizeof buf, value);
  auto digits = static_cast<std::size_t>(result.ptr - buf);
  if (digits < width) out.insert(out.end(), width - digits, '0');
  out.insert(out.end(), buf, result.ptr);
}

void append_hex_byte(Bytes& out, std::uint8_t byte) {
  out.push_back(static_cast<std::uint8_t>(kHexDigits[byte >> 4]));
  out.push_back(static_cast<std::uint8_t>(kHexDigits[byte & 0x0F]));
}

// 3.0 is written as 3 and 0.1 as 0.1. 2147483648.0 is whole but past the limit, so it takes the
// fixed form, which has no point of its own, and ends as "2147483648." with the dot added last.
// The limit also keeps the cast to a 64-bit integer in range.
void write_real(double value, Bytes& out) {
  if (!std::isfinite(value)) {
    out.push_back('0');
    return;
  }
  // Whole numbers in the 32-bit range are written as integers; -0.0 gives 0.
  if (std::trunc(value) == value && std::fabs(value) <= 2147483647.0) {
    append_decimal(out, static_cast<std::int64_t>(value));
    return;
  }
  // Shortest text that reads back as the same double, without exponent. The
  // longest such text (the smallest subnormal) has 327 characters.
  char buf[512];
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
  append(out, text);
  // A real must not read back as an integer.
  if (text.find('.') == std::string_view::npos) out.push_back('.');
}

// Counts towards choosing the hexadecimal form. Tab, line feed and carriage return are left out,
// although write_string escapes them, so ordinary text of several lines stays literal.
bool is_awkward(std::uint8_t byte) {
  if (byte == 0x09 || byte == 0x0A || byte == 0x0D) return false;
  return byte < 0x20 || byte > 0x7E;
}

void write_string(const StringValue& value, Bytes& out) {
  BytesView bytes = as_bytes(value.bytes);
  std::size_t awkward = 0;
  for (auto byte : bytes) awkward += is_awkward(byte) ? 1 : 0;
  // An empty string gets length 1, but its awkward count is 0, so it is written as () unless it is
  // marked as hexadecimal.
  std::size_t length = bytes.empty() ? 1 : bytes.size();

  // The hexadecimal form wins once more than a quarter of the bytes are awkward. With 8 bytes, 2
  // awkward ones give 8 > 8 and stay literal; 3 give 12 > 8 and switch.
  if (value.hex || awkward * 4 > length) {
    out.push_back('<');
    for (auto byte : bytes) append_hex_byte(out, byte);
    out.push_back('>');
    return;
  }

  out.push_back('(');
  for (auto byte : bytes) {
    switch (byte) {
      case 0x08:
        append(out, "\\b");
        break;
      case 0x09:
        append(out, "\\t");
        break;
      case 0x0A:
        append(out, "\\n");
        break;
      case 0x0C:
        append(out, "\\f");
        break;
      case 0x0D:
        append(out, "\\r");
        break;
      // Escaping every parenthesis, balanced or not, means the text needs no look-ahead for its
      // partner.
      case '(':
      case ')':
      case '\\':
        out.push_back('\\');
        out.push_back(byte);
        break;
      default:
        if (byte < 0x20 || byte > 0x7E) {
          // Octal escapes have all three digits, so a digit that follows in the string cannot be
          // read as part of the escape: 0xE9 becomes \351, from 3, 5 and 1.
          out.push_back('\\');
          out.push_back(static_cast<std::uint8_t>('0' + (byte >> 6)));
          out.push_back(static_cast<std::uint8_t>('0' + ((byte >> 3) & 7)));
          out.push_back(static_cast<std::uint8_t>('0' + (byte & 7)));
        } else {
          out.push_back(byte);
        }
    }
  }
  out.push_back(')');
}

// True for whatever would end a name or be misread inside it: "A B" becomes /A#20B. '#' must be in
// the list because it starts an escape itself.
bool needs_name_escape(std::uint8_t byte) {
  if (byte < 0x21 || byte >= 0x7F) return true;
  switch (byte) {
    case '#':
    case '%':
    case '(':
    case ')':
    case '/':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// Writes references as they are.
struct SameReferences {
  void operator()(ObjectId id, Bytes& out) const {
    append_decimal(out, id.number);
    out.push_back(' ');
    append_decimal(out, id.generation);
    append(out, " R");
  }
};

// Writes each reference as the map gives it: "n 0 R", or null for 0.
struct MappedReferences {
  // Held by reference, so the map must outlive this object; write_object builds it as a temporary
  // that lasts for one call.
  const ReferenceMap& map;
  void operator()(ObjectId id, Bytes& out) const {
    const std::uint32_t n = map.find(id.number, id.generation);
    if (n == 0) {
      append(out, "null");
      return;
    }
    append_decimal(out, n);
    append(out, " 0 R");
  }
};

// Declared ahead because arrays, dictionaries and streams call back into write_value for their
// items. Call depth therefore grows with the nesting of the value.
template <class References>
void write_value(const Object& value, Bytes& out, const References& references);

template <class References>
void write_array(const Array& items, Bytes& out, const References& references) {
  out.push_back('[');
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(' ');
    write_value(items[i], out, references);
  }
  out.push_back(']');
}

template <class References>
void write_entries(const Dictionary& dict, Bytes& out, const References& references) {
  out.insert(out.end(), {'<', '<'});
  for (const auto& entry : dict.entries()) {
    write_name(entry.key, out);
    out.push_back(' ');
    write_value(entry.value, out, references);
  }
  out.insert(out.end(), {'>', '>'});
}

// The stream dictionary with /Length set to the data's size: an existing
// /Length is replaced in place, a missing one goes last. Written straight from
// the entries so that the dictionary is not copied.
template <class References>
void write_stream(const Stream& stream, Bytes& out, const References& references) {
  BytesView data = stream.data.bytes();
  out.insert(out.end(), {'<', '<'});
  bool length_written = false;
  for (const auto& entry : stream.dict.entries()) {
    write_name(entry.key, out);
    out.push_back(' ');
    // Whatever the entry held, even a reference to a length object, is passed over for the size of
    // the bytes about to be written, so the two cannot disagree.
    if (entry.key == "Length") {
      append_decimal(out, data.size());
      length_written = true;
    } else {
      write_value(entry.value, out, references);
    }
  }
  if (!length_written) {
    append(out, "/Length ");
    append_decimal(out, data.size());
  }
  append(out, ">>\nstream\n");
  append(out, data);
  // The line feed before endstream is not part of the data and is not counted in /Length.
  append(out, "\nendstream");
}

// Bytes needed to hold a value big-endian, at least one.
int byte_width(std::uint64_t value) {
  // 255 needs 1 byte and 256 needs 2. The loop stops at 8 before a shift by 64 could happen, which
  // would be undefined.
  int width = 1;
  while (width < 8 && (value >> (8 * width)) != 0) ++width;
  return width;
}

// Fills from the last byte backwards: 0x1234 in width 3 gives 00 12 34. Bytes above the width are
// dropped, so the width must come from byte_width of a value at least as large.
void put_big_endian(std::uint8_t* dest, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    dest[i] = static_cast<std::uint8_t>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace

void write_name(std::string_view name, Bytes& out) {
  out.push_back('/');
  for (char c : name) {
    auto byte = static_cast<std::uint8_t>(c);
    if (needs_name_escape(byte)) {
      out.push_back('#');
      append_hex_byte(out, byte);
    } else {
      out.push_back(byte);
    }
  }
}

namespace {

template <class References>
void write_value(const Object& value, Bytes& out, const References& references) {
  switch (value.kind()) {
    case Kind::Null:
      append(out, "null");
      break;
    case Kind::Boolean:
      append(out, *value.as_bool() ? "true" : "false");
      break;
    case Kind::Integer:
      append_decimal(out, *value.as_integer());
      break;
    case Kind::Real:
      write_real(*value.as_real(), out);
      break;
    case Kind::String:
      write_string(*value.as_string(), out);
      break;
    case Kind::Name:
      write_name(*value.as_name(), out);
      break;
    case Kind::Array:
      write_array(*value.as_array(), out, references);
      break;
    case Kind::Dictionary:
      write_entries(*value.as_dictionary(), out, references);
      break;
    case Kind::Stream:
      write_stream(*value.as_stream(), out, references);
      break;
    case Kind::Reference:
      references(*value.as_reference(), out);
      break;
  }
}

}  // namespace

void write_dictionary(const Dictionary& dict, Bytes& out) { write_entries(dict, out, SameReferences{}); }

void write_object(const Object& value, Bytes& out) { write_value(value, out, SameReferences{}); }

void write_object(const Object& value, const ReferenceMap& map, Bytes& out) {
  write_value(value, out, MappedReferences{map});
}

void write_indirect_object(std::uint32_t number, std::uint16_t generation, const Object& value, Bytes& out) {
  append_decimal(out, number);
  out.push_back(' ');
  append_decimal(out, generation);
  append(out, " obj\n");
  write_object(value, out);
  append(out, "\nendobj\n");
}

void write_xref_table(Bytes& out, const std::map<std::uint32_t, TableEntry>& entries, bool free_head) {
  append(out, "xref\n");

  std::vector<std::pair<std::uint32_t, TableEntry>> rows;
  rows.reserve(entries.size() + 1);
  // The head goes in first and the map is ordered by number, so the rows are already sorted for
  // the run search below.
  if (free_head) rows.emplace_back(0, TableEntry{0, 65535, false});
  for (const auto& [number, entry] : entries) {
    if (free_head && number == 0) continue;
    rows.emplace_back(number, entry);
  }
  if (rows.empty()) {
    append(out, "0 0\n");
    return;
  }

  // A row is 20 bytes: 10 digits, a space, 5 digits and the four characters of " n \n". Readers
  // seek by that fixed size, which is why the space before the line feed matters.
  out.reserve(out.size() + rows.size() * 20 + 32);
  std::size_t start = 0;
  // Each pass takes one run of consecutive numbers. Rows 0, 1, 2 and 5 give a subsection "0 3"
  // followed by a subsection "5 1".
  while (start < rows.size()) {
    std::size_t end = start + 1;
    while (end < rows.size() && rows[end].first == rows[end - 1].first + 1) ++end;
    append_decimal(out, rows[start].first);
    out.push_back(' ');
    append_decimal(out, end - start);
    out.push_back('\n');
    for (std::size_t i = start; i < end; ++i) {
      const TableEntry& entry = rows[i].second;
      // Ten digits for any offset below 10^10; a larger one keeps all its
      // digits rather than being cut.
      append_padded(out, entry.offset, 10);
      out.push_back(' ');
      append_padded(out, entry.generation, 5);
      append(out, entry.in_use ? " n \n" : " f \n");
    }
    start = end;
  }
}

Stream flate_stream(Dictionary dict, BytesView bytes, int flate_level) {
  if (flate_level <= 0) return Stream::flate(std::move(dict), bytes);
  dict.set("Filter", Object::name("FlateDecode"));
  // Old parameters would describe how the former data was encoded, and a reader would apply them
  // to the new bytes.
  dict.remove("DecodeParms");
  return Stream{std::move(dict), SharedBytes::adopt(filters::flate::encode_at(bytes, flate_level))};
}

void write_xref_stream(Bytes& out, std::uint64_t base_offset, const Dictionary& trailer,
                       std::map<std::uint32_t, XrefEntry>& entries, std::uint32_t number, int flate_level) {
  // Taken before anything is written: it is both this stream's row in its own table and the number
  // after startxref.
  const std::uint64_t position = base_offset + out.size();
  entries[number] = XrefEntry::in_file(position, 0);
  if (!trailer.contains("Prev") && !entries.contains(0)) entries[0] = XrefEntry::free(65535);

  // The three fields of each row: type, then offset / object stream number,
  // then generation / index.
  struct Fields {
    std::uint8_t type;
    std::uint64_t second;
    std::uint64_t third;
  };
  std::vector<Fields> fields;
  fields.reserve(entries.size());
  std::uint64_t max_second = 0;
  std::uint64_t max_third = 0;
  for (const auto& [num, entry] : entries) {
    // The starting value is a free row, so a kind matched by neither branch stays type 0 with its
    // generation.
    Fields f{0, 0, entry.generation};
    if (entry.kind == XrefEntry::kInFile) {
      f = {1, entry.position, entry.generation};
    } else if (entry.kind == XrefEntry::kInStream) {
      f = {2, entry.stream, entry.position};
    }
    max_second = std::max(max_second, f.second);
    max_third = std::max(max_third, f.third);
    fields.push_back(f);
  }
  // Both widths come from the largest value in their column, so no field is cut. A highest offset
  // of 70000 needs 3 bytes; with generations up to 255 the row is 1 + 3 + 1 = 5 bytes.
  const int w2 = byte_width(max_second);
  const int w3 = byte_width(max_third);
  const std::size_t row_size = 1 + static_cast<std::size_t>(w2 + w3);

  // Rows under the PNG Up predictor: each byte minus the one above it.
  Bytes data(fields.size() * (row_size + 1));
  // The row above the first one counts as zeros, so the first row is stored unchanged.
  std::vector<std::uint8_t> previous(row_size, 0);
  std::vector<std::uint8_t> row(row_size);
  std::uint8_t* dest = data.data();
  for (const auto& f : fields) {
    row[0] = f.type;
    put_big_endian(row.data() + 1, f.second, w2);
    put_big_endian(row.data() + 1 + w2, f.third, w3);
    *dest++ = 2;
    // Differences wrap modulo 256: 0x05 under 0x10 is stored as 0xF5, and adding 0x10 gives 0x05
    // back. Columns that hardly change turn into runs of small values, which compress well.
    for (std::size_t i = 0; i < row_size; ++i) {
      *dest++ = static_cast<std::uint8_t>(row[i] - previous[i]);
    }
    // Makes this row the one above the next. The other buffer holds stale bytes, but the type byte
    // and the two fields overwrite all of it.
    std::swap(row, previous);
  }

  // /Index lists pairs of first number and count, one per run: entries 0, 1, 2 and 7 give [0 3 7
  // 1]. Its order must match the row order, and both follow the map.
  Array index;
  for (auto it = entries.begin(); it != entries.end();) {
    std::uint32_t first = it->first;
    std::int64_t count = 0;
    std::uint32_t expected = first;
    while (it != entries.end() && it->first == expected) {
      ++count;
      ++expected;
      ++it;
    }
    index.push_back(Object::integer(first));
    index.push_back(Object::integer(count));
  }

  Dictionary dict = trailer.clone();
  dict.set("Type", Object::name("XRef"));
  // Derived from `number` alone, so `number` has to be the highest key in the entries for the size
  // to cover every row.
  dict.set("Size", Object::integer(static_cast<std::int64_t>(number) + 1));
  dict.set("W", Object::array({Object::integer(1), Object::integer(w2), Object::integer(w3)}));
  dict.set("Index", Object::array(std::move(index)));
  Stream stream = flate_stream(std::move(dict), data, flate_level);
  Dictionary parms;
  parms.set("Predictor", Object::integer(12));
  parms.set("Columns", Object::integer(static_cast<std::int64_t>(row_size)));
  // Set after flate_stream, which removes any /DecodeParms at the levels above 0. /Columns is the
  // row size without the predictor tag byte that starts each stored row.
  stream.dict.set("DecodeParms", Object::dictionary(std::move(parms)));

  write_indirect_object(number, 0, Object::stream(std::move(stream)), out);
  append(out, "startxref\n");
  append_decimal(out, position);
  append(out, "\n%%EOF\n");
}

}  // namespace vexa::cos::writer
