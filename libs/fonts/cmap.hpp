// CMaps: the codespace ranges that split a composite font's strings into
// codes, the code-to-CID mappings of embedded and predefined encodings, and
// ToUnicode maps (bfchar and bfrange) with their lookup structures.
//
// Every reader here works under named caps: past a cap it stops, keeps what
// it read before and marks the result as capped, so that a hostile stream
// costs bounded time and memory and the font falls back to its defaults.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cos/object.hpp"
#include "fonts/unicode_encoding.hpp"

namespace vexa::fonts {

// Most decoded bytes read from one CMap or ToUnicode stream.
inline constexpr std::uint64_t kMaxCMapBytes = 8'388'608;
// Most codespace ranges kept from one CMap (usecmap parents included);
// splitting a string tests each byte against them, and real CMaps have
// about a dozen at most.
inline constexpr std::size_t kMaxCodespaceRanges = 64;
// Most mapping entries kept from one CMap: bfchar, bfrange, cidchar and
// cidrange entries and the items of bfrange array destinations together.
inline constexpr std::size_t kMaxCMapEntries = 262'144;
// Longest destination string of a ToUnicode entry, in bytes; a longer one
// is cut to this length.
inline constexpr std::size_t kMaxDestinationBytes = 256;
// Most usecmap links followed from one CMap.
inline constexpr int kMaxUseCMapDepth = 4;

// A codespace range of `bytes` bytes: a code of that length belongs to it
// when each of its bytes lies between the corresponding bytes of low and high.
struct CodespaceRange {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  std::uint8_t bytes = 1;

  bool contains(std::uint32_t code, std::uint8_t length) const;
  friend bool operator==(const CodespaceRange&, const CodespaceRange&) = default;
};

// Codes first..last map to CIDs cid, cid + 1, ...
struct CidRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t cid = 0;
};

// A ToUnicode bfrange with a string destination: codes first..last map to
// the destination (UTF-16BE bytes) with its last unit increased by
// (code - first). `position` orders it among all entries of the map.
struct ToUnicodeRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::string destination;
  std::uint32_t position = 0;
};

// A single-code entry: its text (UTF-8) and its position in the map.
struct ToUnicodeEntry {
  std::string text;
  std::uint32_t position = 0;
};

// Where codes above 0xFFFF change their covering range: from `code` on, up
// to the next boundary, the code is covered by range `range` when `opens`.
struct RangeBoundary {
  std::uint32_t code = 0;
  bool opens = false;
  std::uint32_t range = 0;
};

// The Unicode map of a font. An entry that comes later in the CMap wins
// over an earlier one for the same code.
struct UnicodeMap {
  static constexpr std::uint32_t kNoRange = UINT32_MAX;

  // bfchar entries and the items of array destinations.
  std::unordered_map<std::uint32_t, ToUnicodeEntry> singles;
  // bfrange entries with a string destination, in CMap order.
  std::vector<ToUnicodeRange> ranges;
  // For each code up to the highest one a range covers (at most 0xFFFF):
  // the index of the range that covers it, or kNoRange.
  std::vector<std::uint32_t> range_by_code;
  // The ranges over codes above 0xFFFF, as sorted boundaries.
  std::vector<RangeBoundary> boundaries;
  // The codes that have single-code entries.
  std::unordered_set<std::uint32_t> single_codes;

  bool empty() const { return singles.empty() && ranges.empty(); }
  // The index of the range covering the code, or kNoRange.
  std::uint32_t covering_range(std::uint32_t code) const;
  // The code's text, or none when the map has no entry for it.
  std::optional<std::string> lookup(std::uint32_t code) const;
  // Builds range_by_code and boundaries from the ranges.
  void index_ranges();
};

// What one CMap stream (or predefined CMap) gives.
struct CMapData {
  std::vector<CodespaceRange> codespaces;
  std::vector<CidRange> cids;
  UnicodeMap unicode;
  // The /UseCMap entry or the usecmap operator's operand, when a name.
  std::optional<std::string> use_cmap;
  // 1 for vertical writing.
  int wmode = 0;
  // A cap stopped the reading.
  bool capped = false;
};

// Reads the CMap syntax of decoded stream bytes (at most kMaxCMapBytes of
// them are looked at). Never fails: unreadable parts are skipped.
CMapData parse_cmap(cos::BytesView bytes);

// The range's destination with its last UTF-16 unit increased by
// (code - range.first), as UTF-8.
std::string tounicode_range_text(const ToUnicodeRange& range, std::uint32_t code);

// A predefined CMap known without data files: its codespaces, writing
// mode, whether code equals CID (Identity), and for the Uni... CMaps the
// Unicode form of their codes.
struct PredefinedCMap {
  std::vector<CodespaceRange> codespaces;
  int wmode = 0;
  bool identity = false;
  std::optional<UnicodeEncodingForm> unicode;
};
std::optional<PredefinedCMap> predefined_cmap(std::string_view name);

// One character code of a string and its length in bytes.
struct CodeUnit {
  std::uint32_t code = 0;
  std::uint8_t length = 1;
  friend bool operator==(const CodeUnit&, const CodeUnit&) = default;
};

// Splits bytes into codes by codespace ranges: at each position the
// shortest code that lies in a range; bytes that lie in no range form one
// code of the shortest codespace length (two bytes without codespaces).
// The lengths add up to the size of the bytes.
std::vector<CodeUnit> split_by_codespaces(const std::vector<CodespaceRange>& codespaces,
                                          cos::BytesView bytes);

}  // namespace vexa::fonts
