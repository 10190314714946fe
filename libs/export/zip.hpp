// The in-memory ZIP writer of the office packages (DOCX, ODT, PPTX, XLSX,
// ODS): entries stored or deflated one after the other, the whole archive
// handed over as one byte buffer.
//
// Every entry carries the time 00:00:00 on 1 January 1980 and no extra
// fields, comments or data descriptors, so two exports of the same content
// are byte for byte the same. An archive that outgrows the 16- and 32-bit
// fields of the classic format (65,535 entries or more, an entry, offset or
// central directory of 4 GiB or more) gets the ZIP64 records for exactly the
// values that do not fit; smaller archives never carry them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vexa::exporting::zip {

using Bytes = std::vector<std::uint8_t>;

// The standard reflected CRC-32 (polynomial 0xEDB88320) of `data`; 0 for no
// data. Its table is built once per process, on first use, and shared.
std::uint32_t crc32(std::span<const std::uint8_t> data);

// The values from which both headers of one entry are built.
struct EntryValues {
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;    // bytes placed in the archive
  std::uint64_t uncompressed = 0;  // bytes of the data as given
  std::string_view name;           // UTF-8, as given (at most 65,535 bytes)
  std::uint64_t offset = 0;        // of the local header; central record only
};

// The local header (`central` false) or the central directory record
// (`central` true) of one entry, its name and any ZIP64 field included.
Bytes entry_header(const EntryValues& entry, bool central);

// The records that close an archive whose central directory holds `count`
// entries in `size` bytes from `offset` on: the 22-byte end record, led by
// the ZIP64 end record and its locator when a value does not fit it.
Bytes end_of_directory(std::uint64_t count, std::uint64_t size, std::uint64_t offset);

class ZipWriter {
 public:
  // Appends one entry: `compress` deflates the data (raw DEFLATE, level 6),
  // otherwise it is stored as given. Names longer than 65,535 bytes are cut
  // at the last character boundary that fits.
  void add_entry(std::string_view name, std::span<const std::uint8_t> data, bool compress);
  void add_entry(std::string_view name, std::string_view text, bool compress);

  // The complete archive: the entries, the central directory and the end
  // records. The writer is left empty.
  Bytes finish() &&;

  std::uint64_t entry_count() const { return count_; }

 private:
  Bytes out_;
  Bytes central_;
  std::uint64_t count_ = 0;
};

inline void add_entry(ZipWriter& writer, std::string_view name, std::span<const std::uint8_t> data,
                      bool compress) {
  writer.add_entry(name, data, compress);
}
inline void add_entry(ZipWriter& writer, std::string_view name, std::string_view text, bool compress) {
  writer.add_entry(name, text, compress);
}
inline Bytes finish(ZipWriter&& writer) { return std::move(writer).finish(); }

}  // namespace vexa::exporting::zip
