#include "export/zip.hpp"

#include "cos/utf8.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

namespace vexa::exporting::zip {
namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint16_t kZip64ExtraTag = 0x0001;
constexpr std::uint16_t kVersion = 20;       // 2.0: deflate
constexpr std::uint16_t kVersionZip64 = 45;  // 4.5: ZIP64 records
constexpr std::uint16_t kUtf8NameFlag = 0x0800;
constexpr std::uint16_t kDosTime = 0;        // 00:00:00
constexpr std::uint16_t kDosDate = 0x0021;   // 1 January 1980
// A field of all ones says that the value stands in a ZIP64 record.
constexpr std::uint32_t kMax32 = 0xFFFFFFFF;
constexpr std::uint16_t kMax16 = 0xFFFF;
constexpr std::size_t kMaxNameBytes = 0xFFFF;
constexpr int kDeflateLevel = 6;
// zlib counts its input and output in 32-bit units: larger data is fed in
// slices of this size.
constexpr std::size_t kDeflateSlice = std::size_t{1} << 30;

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
void put64(Bytes& out, std::uint64_t v) {
  for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}
std::uint32_t field32(std::uint64_t v) { return v >= kMax32 ? kMax32 : static_cast<std::uint32_t>(v); }

const std::array<std::uint32_t, 256>& crc_table() {
  // A function-local static is built by one thread while the others wait.
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320 ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

// Raw DEFLATE of `data`, or nothing when zlib refuses (it is not expected
// to with memory to spare); the caller then stores the entry.
std::optional<Bytes> zip_deflate(std::span<const std::uint8_t> data) {
  z_stream stream{};
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  // Room for a good ratio to start with (the XML parts shrink several
  // times); the buffer grows when the data compresses worse.
  Bytes out(std::min<std::size_t>(deflateBound(&stream, data.size()), data.size() / 8 + 4096));
  std::size_t in_done = 0;
  std::size_t out_done = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    const std::size_t in_left = data.size() - in_done;
    const std::size_t in_slice = std::min(in_left, kDeflateSlice);
    if (out.size() - out_done < 64) out.resize(out.size() + out.size() / 2 + 64);
    const std::size_t out_slice = std::min(out.size() - out_done, kDeflateSlice);
    stream.next_in = const_cast<Bytef*>(data.data() + in_done);
    stream.avail_in = static_cast<uInt>(in_slice);
    stream.next_out = out.data() + out_done;
    stream.avail_out = static_cast<uInt>(out_slice);
    status = deflate(&stream, in_slice == in_left ? Z_FINISH : Z_NO_FLUSH);
    in_done += in_slice - stream.avail_in;
    out_done += out_slice - stream.avail_out;
    if (status == Z_BUF_ERROR) status = Z_OK;  // no room this round: grow and go on
  }
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  out.resize(out_done);
  return out;
}

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> data) {
  if (data.empty()) return 0;
  const auto& table = crc_table();
  std::uint32_t crc = 0xFFFFFFFF;
  for (const std::uint8_t b : data) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

Bytes entry_header(const EntryValues& entry, bool central) {
  const bool big_sizes = entry.compressed >= kMax32 || entry.uncompressed >= kMax32;
  const bool big_offset = central && entry.offset >= kMax32;
  // Both headers of an entry name the same version needed, the one its
  // central record asks for.
  const bool zip64 = big_sizes || entry.offset >= kMax32;
  const std::string_view name = entry.name.substr(0, std::min(entry.name.size(), kMaxNameBytes));

  Bytes extra;
  if (big_sizes || big_offset) {
    // The ZIP64 field holds the values whose own field is all ones, in this
    // order; both sizes go there together, as the local header needs both.
    Bytes values;
    if (big_sizes) {
      put64(values, entry.uncompressed);
      put64(values, entry.compressed);
    }
    if (big_offset) put64(values, entry.offset);
    put16(extra, kZip64ExtraTag);
    put16(extra, static_cast<std::uint16_t>(values.size()));
    extra.insert(extra.end(), values.begin(), values.end());
  }
  const std::uint32_t compressed = big_sizes ? kMax32 : static_cast<std::uint32_t>(entry.compressed);
  const std::uint32_t uncompressed = big_sizes ? kMax32 : static_cast<std::uint32_t>(entry.uncompressed);
  const std::uint16_t version = zip64 ? kVersionZip64 : kVersion;

  Bytes out;
  out.reserve((central ? 46 : 30) + name.size() + extra.size());
  put32(out, central ? kCentralSignature : kLocalSignature);
  if (central) put16(out, version);  // made by: host 0 (MS-DOS attributes)
  put16(out, version);
  put16(out, kUtf8NameFlag);
  put16(out, entry.method);
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, entry.crc);
  put32(out, compressed);
  put32(out, uncompressed);
  put16(out, static_cast<std::uint16_t>(name.size()));
  put16(out, static_cast<std::uint16_t>(extra.size()));
  if (central) {
    put16(out, 0);  // comment length
    put16(out, 0);  // disk number start
    put16(out, 0);  // internal attributes
    put32(out, 0);  // external attributes
    put32(out, field32(entry.offset));
  }
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

Bytes end_of_directory(std::uint64_t count, std::uint64_t size, std::uint64_t offset) {
  Bytes out;
  if (count >= kMax16 || size >= kMax32 || offset >= kMax32) {
    const std::uint64_t record_offset = offset + size;
    put32(out, kZip64EndSignature);
    put64(out, 44);  // the record's size after this field
    put16(out, kVersionZip64);
    put16(out, kVersionZip64);
    put32(out, 0);  // this disk
    put32(out, 0);  // disk of the central directory
    put64(out, count);
    put64(out, count);
    put64(out, size);
    put64(out, offset);
    put32(out, kZip64LocatorSignature);
    put32(out, 0);  // disk of the ZIP64 end record
    put64(out, record_offset);
    put32(out, 1);  // disks in all
  }
  const std::uint16_t count16 = count >= kMax16 ? kMax16 : static_cast<std::uint16_t>(count);
  put32(out, kEndSignature);
  put16(out, 0);  // this disk
  put16(out, 0);  // disk of the central directory
  put16(out, count16);
  put16(out, count16);
  put32(out, field32(size));
  put32(out, field32(offset));
  put16(out, 0);  // comment length
  return out;
}

void ZipWriter::add_entry(std::string_view name, std::span<const std::uint8_t> data, bool compress) {
  EntryValues entry;
  entry.name = name.substr(0, cos::utf8_cut(name, kMaxNameBytes));
  entry.crc = crc32(data);
  entry.uncompressed = data.size();
  entry.offset = out_.size();
  std::optional<Bytes> packed = compress ? zip_deflate(data) : std::nullopt;
  entry.method = packed ? 8 : 0;
  const std::span<const std::uint8_t> payload = packed ? std::span<const std::uint8_t>(*packed) : data;
  entry.compressed = payload.size();

  const Bytes local = entry_header(entry, false);
  out_.insert(out_.end(), local.begin(), local.end());
  out_.insert(out_.end(), payload.begin(), payload.end());
  const Bytes record = entry_header(entry, true);
  central_.insert(central_.end(), record.begin(), record.end());
  ++count_;
}

void ZipWriter::add_entry(std::string_view name, std::string_view text, bool compress) {
  add_entry(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), compress);
}

Bytes ZipWriter::finish() && {
  const std::uint64_t offset = out_.size();
  out_.insert(out_.end(), central_.begin(), central_.end());
  const Bytes end = end_of_directory(count_, central_.size(), offset);
  out_.insert(out_.end(), end.begin(), end.end());
  Bytes archive = std::move(out_);
  out_.clear();
  central_.clear();
  count_ = 0;
  return archive;
}

}  // namespace vexa::exporting::zip
