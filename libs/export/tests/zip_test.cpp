/*
 * Checks the ZIP writer at two levels. Whole archives are built with add_entry and finish and read
 * back by read_archive, which compares both headers of each entry and its CRC, so an empty error
 * string already covers much of the layout. Limits that would take gigabytes of data are tested on
 * the bytes from entry_header and end_of_directory alone. Entries have to be added before finish,
 * which is handed the writer with std::move.
 */
#include "export/zip.hpp"

#include "zip_reader.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <fmt/format.h>

#include <string>
#include <thread>
#include <vector>

namespace vexa::exporting::zip {
namespace {

using testing::read_archive;
using testing::zip_read_le;

// The span only refers to the characters, so the string behind the view must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string repeated_xml(int n) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document>";
  for (int i = 0; i < n; ++i) s += fmt::format("<w:p><w:r><w:t>paragraph {}</w:t></w:r></w:p>", i);
  return s + "</w:document>";
}

// The 22 bytes are the little-endian signature and 18 zeros: counts, directory size, offset and
// comment length are all zero when nothing was added.
TEST(ZipWriter, AnArchiveWithoutEntriesIsTheEndRecordAlone) {
  const Bytes archive = ZipWriter().finish();
  const Bytes expected = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(archive, expected);
}

TEST(ZipWriter, EntriesReadBackWithTheirMethodsNamesAndOffsets) {
  // Holds every byte value once, so a writer that treated the data as text, for example by
  // stopping at a zero byte, would be noticed.
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  struct Case {
    std::string name;
    std::string data;
    bool compress;
  } cases[] = {
      {"mimetype", "application/vnd.oasis.opendocument.text", false},
      {"word/document.xml", repeated_xml(200), true},
      {"empty-stored", "", false},
      {"empty-deflated", "", true},
      {"media/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.png", binary, false},  // "été €.png"
      {"incompressible", binary, true},
  };
  ZipWriter writer;
  for (const auto& c : cases) add_entry(writer, c.name, c.data, c.compress);
  EXPECT_EQ(writer.entry_count(), std::size(cases));
  const Bytes archive = finish(std::move(writer));

  const auto read = read_archive(archive);
  ASSERT_EQ(read.error, "");
  EXPECT_FALSE(read.zip64);
  ASSERT_EQ(read.entries.size(), std::size(cases));
  // The central directory starts right after the last entry's data.
  const auto& last = read.entries.back();
  EXPECT_EQ(read.directory_offset, last.data_offset + last.compressed);
  // Each header must start where the data before it ended. Starting from 0 and ending at the
  // directory offset checked above, this leaves no room for gaps or overlaps.
  std::uint64_t next_header = 0;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    const auto& e = read.entries[k];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(e.name, c.name);  // UTF-8 bytes as given
    EXPECT_EQ(e.data, c.data);
    EXPECT_EQ(e.uncompressed, c.data.size());
    EXPECT_EQ(e.method, c.compress ? 8 : 0);
    EXPECT_EQ(e.flags, 0x0800);  // UTF-8 names on every entry
    EXPECT_EQ(e.version_needed, 20);
    EXPECT_EQ(e.time, 0);
    EXPECT_EQ(e.date, 0x0021);   // 1980-01-01
    EXPECT_EQ(e.offset, next_header);  // entries follow each other in the order added
    next_header = e.data_offset + e.compressed;
    if (c.data.empty()) {
      EXPECT_EQ(e.crc, 0u);
    }
    if (!c.compress) {
      // Stored data follows its header byte for byte.
      EXPECT_EQ(std::string(archive.begin() + e.data_offset, archive.begin() + e.data_offset + e.compressed), c.data);
    }
  }
  // XML shrinks to a small part of its size at level 6.
  EXPECT_LT(read.entries[1].compressed * 5, read.entries[1].uncompressed);
}

// Equal bytes need a fixed time stamp and no state shared between writers; each call of build has
// a writer of its own.
TEST(ZipWriter, TheSameEntriesGiveTheSameBytesOnEveryThread) {
  auto build = [] {
    ZipWriter writer;
    add_entry(writer, "[Content_Types].xml", repeated_xml(30), true);
    add_entry(writer, "word/media/image1.png", std::string(1000, '\x7F'), false);
    return finish(std::move(writer));
  };
  const Bytes first = build();
  std::vector<Bytes> others(4);
  std::vector<std::thread> threads;
  // The vector has its full size before the threads start, so the references stay valid, and each
  // thread writes only its own element. Joining before the comparison makes the results visible
  // here.
  for (auto& out : others) threads.emplace_back([&out, &build] { out = build(); });
  for (auto& t : threads) t.join();
  for (const auto& other : others) EXPECT_EQ(other, first);
}

TEST(ZipCrc, MatchesTheStandardCheckValueAndZlib) {
  // 0xCBF43926 is the published CRC-32 result for the nine digits; the comparison with zlib below
  // extends the check to 5000 varied bytes.
  EXPECT_EQ(crc32(bytes_of("123456789")), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
  std::string data;
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<char>((i * 7919) >> 3));
  EXPECT_EQ(crc32(bytes_of(data)),
            ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// 65,536 no longer fits the 16-bit count, whose largest value 0xFFFF serves as the marker. The
// real number is then read from the ZIP64 record, while the entries, being empty and at low
// offsets, keep version 20.
TEST(ZipWriter, MoreThan65535EntriesAreCountedInTheZip64Records) {
  constexpr std::uint64_t kEntries = 65'536;
  ZipWriter writer;
  for (std::uint64_t k = 0; k < kEntries; ++k) add_entry(writer, fmt::format("f{}", k), std::string_view(), false);
  const Bytes archive = finish(std::move(writer));
  const std::uint64_t end = archive.size() - 22;
  EXPECT_EQ(zip_read_le(archive, end + 8, 2), 0xFFFFu);  // the classic field says: look further
  EXPECT_EQ(zip_read_le(archive, end + 10, 2), 0xFFFFu);
  const auto read = read_archive(archive);
  ASSERT_EQ(read.error, "");
  EXPECT_TRUE(read.zip64);
  ASSERT_EQ(read.entries.size(), kEntries);
  EXPECT_EQ(read.entries.back().name, "f65535");
  // The entries themselves fit the classic fields and carry no ZIP64 data.
  EXPECT_EQ(read.entries.back().version_needed, 20);
}

// 65,534 is the largest count that the classic field can state, since 65,535 is the marker itself.
// All entries have the same name, so the test also relies on the writer accepting duplicates.
TEST(ZipWriter, AnArchiveJustBelowTheEntryLimitKeepsTheClassicEndRecord) {
  ZipWriter writer;
  for (int k = 0; k < 65'534; ++k) add_entry(writer, "x", std::string_view(), false);
  const Bytes archive = finish(std::move(writer));
  const auto read = read_archive(archive);
  ASSERT_EQ(read.error, "");
  EXPECT_FALSE(read.zip64);
  EXPECT_EQ(read.entries.size(), 65'534u);
}

// The two sizes move together: in "only the data beyond" the compressed size 10 would fit, yet it
// is stored as all ones and moved with the 5 GiB one. The values stand as uncompressed,
// compressed, offset, the order read_archive expects. 0xFFFFFFFF has to move although it fits 32
// bits, because it would be taken for the marker.
TEST(ZipHeaders, ValuesBeyond32BitsMoveIntoTheZip64Field) {
  constexpr std::uint64_t kBig = 5ull << 30;  // 5 GiB
  struct Case {
    const char* what;
    std::uint64_t compressed, uncompressed, offset;
    bool central;
    std::uint32_t compressed_field, uncompressed_field;
    std::vector<std::uint64_t> zip64_values;  // empty: no extra field
    std::uint16_t version;
  } cases[] = {
      {"small local header", 10, 20, kBig, false, 10, 20, {}, 45},  // its central record needs 4.5
      {"small entry", 10, 20, 100, true, 10, 20, {}, 20},
      {"big sizes, local", kBig - 1, kBig, 0, false, 0xFFFFFFFF, 0xFFFFFFFF, {kBig, kBig - 1}, 45},
      {"big sizes, central", kBig - 1, kBig, 0, true, 0xFFFFFFFF, 0xFFFFFFFF, {kBig, kBig - 1}, 45},
      {"big offset, central", 10, 20, kBig, true, 10, 20, {kBig}, 45},
      {"only the data beyond", 10, kBig, kBig, true, 0xFFFFFFFF, 0xFFFFFFFF, {kBig, 10, kBig}, 45},
      {"all ones is a marker", 0xFFFFFFFF, 0xFFFFFFFE, 0, true, 0xFFFFFFFF, 0xFFFFFFFF,
       {0xFFFFFFFE, 0xFFFFFFFF}, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EntryValues entry{8, 0x12345678, c.compressed, c.uncompressed, "a.xml", c.offset};
    const Bytes h = entry_header(entry, c.central);
    const std::uint64_t base = c.central ? 2 : 0;  // the central record adds "version made by"
    const std::uint64_t fixed = c.central ? 46 : 30;
    EXPECT_EQ(zip_read_le(h, 0, 4), c.central ? 0x02014B50u : 0x04034B50u);
    EXPECT_EQ(zip_read_le(h, 4 + base, 2), c.version);
    EXPECT_EQ(zip_read_le(h, 14 + base, 4), 0x12345678u);
    EXPECT_EQ(zip_read_le(h, 18 + base, 4), c.compressed_field);
    EXPECT_EQ(zip_read_le(h, 22 + base, 4), c.uncompressed_field);
    if (c.central) {
      // Only the central record has an offset field; 5 GiB does not fit it and becomes all ones.
      EXPECT_EQ(zip_read_le(h, 42, 4), std::min<std::uint64_t>(c.offset, 0xFFFFFFFF));
    }
    const std::uint64_t extra = zip_read_le(h, 28 + base, 2);
    ASSERT_EQ(h.size(), fixed + 5 + extra);
    EXPECT_EQ(std::string(h.begin() + fixed, h.begin() + fixed + 5), "a.xml");
    if (c.zip64_values.empty()) {
      EXPECT_EQ(extra, 0u);
      continue;
    }
    // The extra field has a 4-byte header and 8 bytes per value. Its values therefore start at
    // fixed + 5 for the name + 4, the fixed + 9 used below.
    ASSERT_EQ(extra, 4 + 8 * c.zip64_values.size());
    EXPECT_EQ(zip_read_le(h, fixed + 5, 2), 1u);
    for (std::size_t k = 0; k < c.zip64_values.size(); ++k) {
      EXPECT_EQ(zip_read_le(h, fixed + 9 + 8 * k, 8), c.zip64_values[k]) << "value " << k;
    }
  }
}

// The arguments are entry count, directory size and directory offset. The result is three records
// in a row, the ZIP64 record at 0, its locator at 56 and the classic end record at 76. Only the
// offset of 6 GiB exceeds 32 bits, so only it is replaced by all ones in the classic record.
TEST(ZipHeaders, ADirectoryBeyond4GiBIsFoundThroughTheZip64Locator) {
  constexpr std::uint64_t kOffset = 6ull << 30;
  const Bytes end = end_of_directory(3, 200, kOffset);
  ASSERT_EQ(end.size(), 56u + 20u + 22u);
  EXPECT_EQ(zip_read_le(end, 0, 4), 0x06064B50u);
  EXPECT_EQ(zip_read_le(end, 24, 8), 3u);
  EXPECT_EQ(zip_read_le(end, 32, 8), 3u);
  EXPECT_EQ(zip_read_le(end, 40, 8), 200u);
  EXPECT_EQ(zip_read_le(end, 48, 8), kOffset);
  EXPECT_EQ(zip_read_le(end, 56, 4), 0x07064B50u);
  EXPECT_EQ(zip_read_le(end, 64, 8), kOffset + 200);  // the ZIP64 record follows the directory
  EXPECT_EQ(zip_read_le(end, 72, 4), 1u);
  EXPECT_EQ(zip_read_le(end, 76, 4), 0x06054B50u);
  EXPECT_EQ(zip_read_le(end, 76 + 8, 2), 3u);  // counts that fit stay in the classic record
  EXPECT_EQ(zip_read_le(end, 76 + 12, 4), 200u);
  EXPECT_EQ(zip_read_le(end, 76 + 16, 4), 0xFFFFFFFFu);
}

TEST(ZipWriter, AnOverlongNameIsCutAtACharacterBoundary) {
  std::string name = "a";
  while (name.size() < 70'000) name += "\xE2\x82\xAC";  // 1 + 3k bytes: 65,535 would split a euro sign
  ZipWriter writer;
  add_entry(writer, name, "x", false);
  const auto read = read_archive(finish(std::move(writer)));
  ASSERT_EQ(read.error, "");
  ASSERT_EQ(read.entries.size(), 1u);
  // The name length is a 16-bit field, at most 65,535. 65,533 is 1 + 3 * 21,844, the last whole
  // character below that limit; two more bytes would be a broken one.
  EXPECT_EQ(read.entries[0].name.size(), 65'533u);
  EXPECT_EQ(read.entries[0].name, name.substr(0, 65'533));
}

}  // namespace
}  // namespace vexa::exporting::zip
