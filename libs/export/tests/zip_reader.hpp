// A small reader of the archives the ZIP writer makes, for the tests: it
// follows the end record (and the ZIP64 records when present) to the
// central directory, checks every local header against its central record
// and inflates deflated data with zlib, so the writer is judged by a reader
// that shares none of its code.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vexa::exporting::zip::testing {

struct ReadEntry {
  std::string name;
  std::uint16_t version_needed = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t crc = 0;
  std::uint64_t compressed = 0;
  std::uint64_t uncompressed = 0;
  std::uint64_t offset = 0;       // of the local header
  std::uint64_t data_offset = 0;  // of the payload
  std::string data;               // inflated when deflated
};

// After a failure, entries still holds those read before it, so a caller has to look at error
// first to know whether the list is complete.
struct ReadArchive {
  std::vector<ReadEntry> entries;
  std::uint64_t directory_offset = 0;
  std::uint64_t directory_size = 0;
  bool zip64 = false;
  std::string error;  // empty when the archive read cleanly
};

// Reads a little-endian number by starting at its highest byte: 50 4B 05 06 becomes 0x06054B50.
// There is no bounds check, so the caller must keep at + bytes within b, and bytes must not exceed
// 8.
inline std::uint64_t zip_read_le(const std::vector<std::uint8_t>& b, std::uint64_t at, int bytes) {
  std::uint64_t v = 0;
  for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | b[at + k];
  return v;
}

// ZIP stores raw deflate data without the zlib header, which the negative window size tells zlib.
// The output is allocated at its expected length beforehand, so a single inflate call with
// Z_FINISH is enough.
inline std::optional<std::string> zip_inflate(const std::uint8_t* data, std::size_t size, std::size_t expected) {
  std::string out(expected, '\0');
  z_stream s{};
  if (inflateInit2(&s, -MAX_WBITS) != Z_OK) return std::nullopt;
  s.next_in = const_cast<Bytef*>(data);
  s.avail_in = static_cast<uInt>(size);
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&s, Z_FINISH);
  // All three conditions are needed: the stream must end, use up its input and fill the output.
  // Data that is longer or shorter than the header says fails here.
  const bool whole = status == Z_STREAM_END && s.avail_in == 0 && s.avail_out == 0;
  inflateEnd(&s);
  if (!whole) return std::nullopt;
  return out;
}

// Accepts only a narrow layout, not ZIP files in general: no archive comment, no gap between
// directory and end records, no extra field but ZIP64, and only stored or deflated data. The first
// mismatch ends the reading, and an entry is added only after its CRC has matched.
inline ReadArchive read_archive(const std::vector<std::uint8_t>& b) {
  ReadArchive a;
  auto fail = [&](std::string why) {
    a.error = std::move(why);
    return a;
  };
  // An end record without a comment is 22 bytes long, so it can only be the last 22 bytes of the
  // archive.
  if (b.size() < 22) return fail("shorter than an end record");
  const std::uint64_t end = b.size() - 22;
  if (zip_read_le(b, end, 4) != 0x06054B50) return fail("no end record at the end");
  if (zip_read_le(b, end + 20, 2) != 0) return fail("archive comment");
  std::uint64_t count = zip_read_le(b, end + 10, 2);
  if (zip_read_le(b, end + 8, 2) != count) return fail("entry counts differ");
  a.directory_size = zip_read_le(b, end + 12, 4);
  a.directory_offset = zip_read_le(b, end + 16, 4);
  // The 20-byte locator stands directly before the end record and is recognised by its signature,
  // not by all-ones values in the classic fields. Testing end >= 20 first keeps the unsigned
  // subtraction from wrapping.
  if (end >= 20 && zip_read_le(b, end - 20, 4) == 0x07064B50) {
    a.zip64 = true;
    const std::uint64_t record = zip_read_le(b, end - 20 + 8, 8);
    if (record + 56 != end - 20 || zip_read_le(b, record, 4) != 0x06064B50) return fail("ZIP64 locator astray");
    // The record's size field leaves out the signature and itself, 12 bytes together, so a record
    // of 56 bytes says 44.
    if (zip_read_le(b, record + 4, 8) != 44) return fail("ZIP64 record size");
    count = zip_read_le(b, record + 32, 8);
    if (zip_read_le(b, record + 24, 8) != count) return fail("ZIP64 entry counts differ");
    a.directory_size = zip_read_le(b, record + 40, 8);
    a.directory_offset = zip_read_le(b, record + 48, 8);
  }
  // 76 is the 56-byte ZIP64 record plus the 20-byte locator, which stand between the directory and
  // the end record.
  const std::uint64_t directory_end = a.zip64 ? b.size() - 22 - 76 : end;
  if (a.directory_offset + a.directory_size != directory_end) return fail("central directory does not reach the end records");
  std::uint64_t at = a.directory_offset;
  for (std::uint64_t k = 0; k < count; ++k) {
    if (at + 46 > directory_end || zip_read_le(b, at, 4) != 0x02014B50) return fail("central record signature");
    ReadEntry e;
    const std::uint16_t made_by = static_cast<std::uint16_t>(zip_read_le(b, at + 4, 2));
    e.version_needed = static_cast<std::uint16_t>(zip_read_le(b, at + 6, 2));
    if (made_by != e.version_needed) return fail("version made by differs from version needed");
    e.flags = static_cast<std::uint16_t>(zip_read_le(b, at + 8, 2));
    e.method = static_cast<std::uint16_t>(zip_read_le(b, at + 10, 2));
    e.time = static_cast<std::uint16_t>(zip_read_le(b, at + 12, 2));
    e.date = static_cast<std::uint16_t>(zip_read_le(b, at + 14, 2));
    e.crc = static_cast<std::uint32_t>(zip_read_le(b, at + 16, 4));
    e.compressed = zip_read_le(b, at + 20, 4);
    e.uncompressed = zip_read_le(b, at + 24, 4);
    const std::uint64_t name_length = zip_read_le(b, at + 28, 2);
    const std::uint64_t extra_length = zip_read_le(b, at + 30, 2);
    if (zip_read_le(b, at + 32, 2) != 0 || zip_read_le(b, at + 34, 2) != 0 || zip_read_le(b, at + 36, 2) != 0 ||
        zip_read_le(b, at + 38, 4) != 0) {
      return fail("comment, disk or attributes set");
    }
    e.offset = zip_read_le(b, at + 42, 4);
    e.name.assign(reinterpret_cast<const char*>(b.data() + at + 46), name_length);
    // ZIP64 values replace, in order, the fields that hold all ones.
    std::uint64_t x = at + 46 + name_length;
    const std::uint64_t x_end = x + extra_length;
    if (extra_length != 0) {
      if (zip_read_le(b, x, 2) != 1 || zip_read_le(b, x + 2, 2) + 4 != extra_length) return fail("unexpected extra field");
      x += 4;
      // The ZIP64 order is uncompressed before compressed, the reverse of the classic fields. A
      // field without all ones has no value here, so with only the offset too large the extra
      // field holds a single 8-byte number.
      for (std::uint64_t* field : {&e.uncompressed, &e.compressed, &e.offset}) {
        if (*field == 0xFFFFFFFF) {
          *field = zip_read_le(b, x, 8);
          x += 8;
        }
      }
      if (x != x_end) return fail("ZIP64 field holds more than the full fields");
    }
    at = x_end;

    const std::uint64_t h = e.offset;
    if (h + 30 > b.size() || zip_read_le(b, h, 4) != 0x04034B50) return fail("local header signature of " + e.name);
    // The version must agree as well, so an entry that needs ZIP64 only for the offset in its
    // central record must carry the higher version in its local header too.
    const bool same = zip_read_le(b, h + 4, 2) == e.version_needed && zip_read_le(b, h + 6, 2) == e.flags &&
                      zip_read_le(b, h + 8, 2) == e.method && zip_read_le(b, h + 10, 2) == e.time &&
                      zip_read_le(b, h + 12, 2) == e.date && zip_read_le(b, h + 14, 4) == e.crc;
    if (!same) return fail("local header differs from the central record of " + e.name);
    const std::uint64_t local_name = zip_read_le(b, h + 26, 2);
    const std::uint64_t local_extra = zip_read_le(b, h + 28, 2);
    if (std::string(reinterpret_cast<const char*>(b.data() + h + 30), local_name) != e.name) return fail("local name");
    std::uint64_t local_compressed = zip_read_le(b, h + 18, 4);
    std::uint64_t local_uncompressed = zip_read_le(b, h + 22, 4);
    if (local_extra != 0) {
      const std::uint64_t lx = h + 30 + local_name;
      // A local ZIP64 field must hold both sizes: 4 bytes of header plus 2 * 8 make 20.
      if (zip_read_le(b, lx, 2) != 1 || local_extra != 20) return fail("local ZIP64 field");
      local_uncompressed = zip_read_le(b, lx + 4, 8);
      local_compressed = zip_read_le(b, lx + 12, 8);
    }
    if (local_compressed != e.compressed || local_uncompressed != e.uncompressed) return fail("local sizes");
    e.data_offset = h + 30 + local_name + local_extra;
    if (e.data_offset + e.compressed > a.directory_offset) return fail("data runs into the directory");
    const std::uint8_t* payload = b.data() + e.data_offset;
    if (e.method == 0) {
      if (e.compressed != e.uncompressed) return fail("stored sizes differ");
      e.data.assign(reinterpret_cast<const char*>(payload), e.compressed);
    } else if (e.method == 8) {
      auto inflated = zip_inflate(payload, e.compressed, e.uncompressed);
      if (!inflated) return fail("does not inflate to its length: " + e.name);
      e.data = std::move(*inflated);
    } else {
      return fail("unknown method");
    }
    // The leading :: selects zlib's crc32 instead of the function of that name in the enclosing
    // zip namespace, which keeps the check independent of the code under test.
    const std::uint32_t crc = e.data.empty() ? 0
        : static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                             static_cast<uInt>(e.data.size())));
    if (crc != e.crc) return fail("CRC of " + e.name);
    a.entries.push_back(std::move(e));
  }
  // Walking count records must end exactly at the directory's end; a wrong count or stray bytes
  // behind the last record show up here.
  if (at != directory_end) return fail("central directory longer than its records");
  return a;
}

}  // namespace vexa::exporting::zip::testing
