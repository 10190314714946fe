// Cross-reference data: entries, the parts and sections they are read from,
// the document's index over them, and the readers of sections and chains.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "cos/error.hpp"
#include "cos/object.hpp"

namespace vexa::cos {

struct XrefEntry {
  enum : std::uint16_t { kFree = 0, kInFile = 1, kInStream = 2 };

  // 0 free, 1 in the file at an offset, 2 inside an object stream.
  std::uint16_t kind = kFree;
  // Kinds 0 and 1; objects inside object streams have generation 0.
  std::uint16_t generation = 0;
  // Kind 2: the number of the object stream holding the object.
  std::uint32_t stream = 0;
  // Kind 1: byte offset of the object's header; kind 2: index in the stream.
  std::uint64_t position = 0;

  static XrefEntry free(std::uint16_t generation) { return {kFree, generation, 0, 0}; }
  static XrefEntry in_file(std::uint64_t offset, std::uint16_t generation) {
    return {kInFile, generation, 0, offset};
  }
  static XrefEntry in_stream(std::uint32_t stream, std::uint64_t index) {
    return {kInStream, 0, stream, index};
  }
  friend bool operator==(const XrefEntry&, const XrefEntry&) = default;
};

// A run of consecutive object numbers in one table or stream.
struct XrefSubsection {
  // Table: file offset of the first entry's text; stream: offset of the first
  // row in the decoded data.
  std::uint64_t first_row = 0;
  // Distance from one entry to the next.
  std::uint64_t row_width = 0;
  std::uint32_t first_number = 0;
  std::uint32_t count = 0;
  // Table rows kept decoded: where the first entry's word is in the kept rows.
  std::uint64_t first_kept = 0;
};

// One cross-reference table or stream, indexed without decoding its entries.
struct XrefPart {
  std::vector<XrefSubsection> subsections;
  // Decoded stream data; null for a table (its entries are re-read from the file).
  std::shared_ptr<const Bytes> data;
  // A table's entries as the indexing read them, one word a row (see
  // document::reader::kept_word), so that a lookup need not read the row
  // again; null where they are re-read from the file.
  std::shared_ptr<const std::vector<std::uint64_t>> kept_rows;
  // Field widths W0, W1, W2 (streams only).
  std::array<std::uint64_t, 3> widths{};
  std::uint64_t entry_total = 0;
  std::uint32_t highest_number = 0;
  // Tables: whether an entry is free or in use at a nonzero offset.
  bool usable = false;
  bool renumbered = false;

  bool is_stream() const { return data != nullptr; }
  // The part's entry for a number, re-read from the file (tables) or the
  // decoded rows (streams).
  std::optional<XrefEntry> lookup(std::uint32_t number, BytesView file) const;
  bool has_usable_entries() const;
  // Appends the numbers the part declares (streams: limited to the rows present).
  void object_numbers(std::vector<std::uint32_t>& out) const;
};

// One section of the chain: the table or stream that startxref or /Prev
// names, and a table's /XRefStm stream.
struct XrefSection {
  XrefPart primary;
  std::optional<XrefPart> hybrid;
};

// One revision of the file: where its section is, as named.
struct XrefRevision {
  std::uint64_t offset = 0;
  bool is_stream = false;
  bool relative_to_header = false;
  friend bool operator==(const XrefRevision&, const XrefRevision&) = default;
};

// An entry the cross-reference reader refused.
struct RejectedEntry {
  std::uint64_t section_offset = 0;
  std::uint32_t number = 0;
  friend bool operator==(const RejectedEntry&, const RejectedEntry&) = default;
};

using XrefMap = std::map<std::uint32_t, XrefEntry>;

// The document's cross-reference index. The Sections form keeps the sections
// (newest first) and reads entries on demand; the Map form holds the winning
// entry of every number.
class Xref {
 public:
  struct Sections {
    std::vector<XrefSection> sections;  // newest first
    std::uint32_t highest_number = 0;
    bool any_usable = false;
    // Read from the file's own chain without a warning: the reading of an
    // update appended to the file may take these sections over.
    bool quiet = false;
  };
  struct Map {
    std::shared_ptr<const XrefMap> entries;
    std::shared_ptr<const std::vector<std::string>> messages;
  };

  // A Map-form index with no entries and no messages.
  static Xref empty();
  static Xref from_map(XrefMap entries, std::vector<std::string> messages = {});
  static Xref from_sections(Sections sections);

  // The entry of a number (newest section wins; a primary part's missing or
  // free entry gives way to its hybrid part's).
  std::optional<XrefEntry> lookup(std::uint32_t number, BytesView file) const;
  // Numbers whose entry is in the file or in an object stream, ascending.
  std::vector<std::uint32_t> in_use_numbers(BytesView file) const;

  bool is_map() const { return std::holds_alternative<Map>(form_); }
  const Map* map() const { return std::get_if<Map>(&form_); }
  const Sections* sections() const { return std::get_if<Sections>(&form_); }

 private:
  std::variant<Map, Sections> form_;
};

// What reading the whole cross-reference chain gives.
struct XrefChain {
  Dictionary trailer;
  std::vector<XrefRevision> revisions;  // oldest first
  Xref xref;
  std::vector<RejectedEntry> rejected;
  // The chain came back to a section it had read (a /Prev naming itself or
  // a newer section): sections it never reached may hold objects.
  bool looped = false;
};

namespace document::reader {

// A section read for the Sections form.
struct IndexedSection {
  XrefPart part;
  Dictionary trailer;  // a stream's own dictionary for a cross-reference stream
  bool is_stream = false;
};

// A section's trailer, read for the Map form.
struct SectionTrailer {
  Dictionary trailer;
  bool is_stream = false;
};

// Reads the table or stream at `offset` for the Sections form; nullopt when
// it is readable but breaks a condition of that form.
std::expected<std::optional<IndexedSection>, Error> index_section(BytesView file, std::uint64_t header_offset,
                                                                  std::uint64_t decode_limit,
                                                                  std::uint64_t offset);

// Reads the table or stream at `offset` and decodes every entry into
// `entries` (the first entry of a number stays), appending refused numbers to
// `rejected` and counting each entry read in `entry_counter`.
std::expected<SectionTrailer, Error> read_section(BytesView file, std::uint64_t header_offset,
                                                  std::uint64_t decode_limit, std::uint64_t offset,
                                                  XrefMap& entries, std::vector<std::uint32_t>& rejected,
                                                  std::uint64_t& entry_counter,
                                                  std::vector<std::string>& warnings);

// The chain of a file whose bytes the file being read begins with: the
// sections read from it (quiet ones) and its revisions, oldest first.
struct EarlierChain {
  const Xref::Sections& sections;
  const std::vector<XrefRevision>& revisions;
};

// Reads the chain from startxref through /Prev and /XRefStm; appends the
// warnings of the pass whose result is returned. Where the chain reaches
// the newest section of `earlier`, whose bytes are unchanged, that chain's
// sections are taken over rather than read again.
std::expected<XrefChain, Error> read_chain(BytesView file, std::uint64_t header_offset,
                                           std::uint64_t decode_limit, std::vector<std::string>& warnings,
                                           const EarlierChain* earlier = nullptr);

// Compares an in-file entry's generation with its object header's; false
// once the report limit is reached (checking is to stop).
bool check_generation(BytesView file, std::uint64_t header_offset, std::uint32_t number,
                      const XrefEntry& entry, std::set<std::uint32_t>& reported,
                      std::vector<std::string>& messages);

// The report check_generation makes for an in-file entry whose number has
// not been reported, given the generation of its object header (none when
// it has no header): false once the report limit is reached.
bool report_generation(std::uint32_t number, const XrefEntry& entry, std::optional<std::uint16_t> generation,
                       std::set<std::uint32_t>& reported, std::vector<std::string>& messages);

// The entry of a number among sections (newest first): a primary part's
// missing or free entry gives way to its hybrid part's.
std::optional<XrefEntry> lookup_sections(const std::vector<XrefSection>& sections, std::uint32_t number,
                                         BytesView file);

// The /Length resolver of cross-reference reads: never knows a value.
std::optional<std::int64_t> no_length(ObjectId);

}  // namespace document::reader
}  // namespace vexa::cos
