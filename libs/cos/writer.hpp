// Writing values as PDF file syntax: single values, indirect objects, and
// cross-reference sections (a classic table, or a compressed cross-reference
// stream). Every writer appends to a caller-owned byte buffer, never fails,
// and gives the same bytes for the same input.
#pragma once

#include <cstdint>
#include <map>
#include <string_view>

#include "cos/object.hpp"
#include "cos/xref.hpp"

namespace vexa::cos::writer {

// One line of a classic cross-reference table.
struct TableEntry {
  std::uint64_t offset = 0;
  std::uint16_t generation = 0;
  bool in_use = true;
  friend bool operator==(const TableEntry&, const TableEntry&) = default;
};

// Appends the text of a value. Reals are written without exponent (NaN and
// infinities as 0); strings choose the literal or hexadecimal form; a stream
// is written with its true /Length and its "stream"/"endstream" framing.
void write_object(const Object& value, Bytes& out);

// The new numbers of references, for writing objects renumbered.
class ReferenceMap {
 public:
  // The number a reference is written with (generation 0), or 0 when it is
  // written as null.
  virtual std::uint32_t find(std::uint32_t number, std::uint16_t generation) const = 0;

 protected:
  ~ReferenceMap() = default;
};

// Appends the text of a value as write_object does, with every reference
// written as `map` renumbers it: the same bytes as writing a renumbered
// copy, without making the copy.
void write_object(const Object& value, const ReferenceMap& map, Bytes& out);

// Appends a name: a slash, then the bytes, with delimiters, '#', spaces,
// control bytes and bytes of 0x7F and above escaped as #XX.
void write_name(std::string_view name, Bytes& out);

// Appends "<<", each "/Key value" in the dictionary's order, then ">>".
void write_dictionary(const Dictionary& dict, Bytes& out);

// Appends "N G obj\n", the value, then "\nendobj\n".
void write_indirect_object(std::uint32_t number, std::uint16_t generation, const Object& value, Bytes& out);

// Appends "xref\n" and the subsections of a table, one per run of
// consecutive object numbers. With `free_head`, object 0 is written first as
// "0000000000 65535 f" (it takes the place of any entry 0 in `entries`). An
// empty table is the single subsection "0 0". The caller appends the
// trailer, startxref and %%EOF.
void write_xref_table(Bytes& out, const std::map<std::uint32_t, TableEntry>& entries, bool free_head);

// Appends a complete cross-reference stream object numbered `number`
// (generation 0) and the closing "startxref\n{}\n%%EOF\n" lines.
//
// `base_offset` is the position that byte 0 of `out` has in the final file.
// `entries` is taken by reference and updated: the stream's own entry (in the
// file at its position) is recorded under `number`, and when `trailer` has
// no /Prev and there is no entry 0, object 0 is added as free with
// generation 65535. The map afterwards describes exactly the rows written.
// Entries of an unknown kind are written as free.
//
// The stream dictionary holds the trailer's entries, then /Type /XRef,
// /Size (number + 1), /W, /Index, /Filter /FlateDecode, /DecodeParms (PNG Up
// predictor) and /Length. A `flate_level` above 0 compresses the rows with
// the strong encoder at that level (as SaveOptions::flate_level).
void write_xref_stream(Bytes& out, std::uint64_t base_offset, const Dictionary& trailer,
                       std::map<std::uint32_t, XrefEntry>& entries, std::uint32_t number,
                       int flate_level = 0);

// A Flate stream of `bytes` under `dict` (its /DecodeParms removed): the
// usual encoder for level 0, the strong encoder at 1..12.
Stream flate_stream(Dictionary dict, BytesView bytes, int flate_level);

}  // namespace vexa::cos::writer
