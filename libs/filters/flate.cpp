#include "filters/flate.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace vexa::filters::flate {

namespace {

StageOutcome limit_exceeded(std::uint64_t limit) { return {{}, Error::limit_exceeded(limit), 0}; }

StageOutcome corrupt(std::string_view detail, std::vector<std::uint8_t> partial) {
  const std::uint64_t produced = partial.size();
  return {std::move(partial), Error::corrupt(msg::kFlate, std::string(detail)), produced};
}

// Owns a zlib inflate state for the length of one call.
class Inflater {
 public:
  Inflater() {
    if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
      // Initialising a raw inflater fails only when memory runs out.
      throw std::bad_alloc();
    }
  }
  ~Inflater() { inflateEnd(&stream_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  z_stream* get() { return &stream_; }

 private:
  z_stream stream_{};
};

// CMF with compression method 8 and a window of at most 32 KiB, and a check
// value making CMF * 256 + FLG a multiple of 31.
bool has_zlib_header(std::span<const std::uint8_t> input) {
  if (input.size() < 2) {
    return false;
  }
  const unsigned cmf = input[0];
  const unsigned flg = input[1];
  return (cmf & 0x8F) == 0x08 && (cmf * 256 + flg) % 31 == 0;
}

}  // namespace

// Output up to this size is written to a buffer kept between calls and
// then copied once at its exact size: most streams (object streams, small
// content and font streams) are smaller, and so need no growing buffer
// that is cleared before it is written and moved as it grows.
constexpr std::size_t kScratchBytes = 65536;

// Whole data that decode within this many times their size (and at least
// the scratch buffer) are first decoded by libdeflate in one call, about
// twice as fast as zlib; anything else (larger output, damaged or cut-off
// data, output past the limit) is decoded by zlib below, which reports how
// far the data went.
constexpr std::size_t kQuickRatio = 8;
// Larger data go to zlib at once, so that the guess stays within 16 MiB.
constexpr std::size_t kQuickInputBytes = 2 * 1024 * 1024;

namespace {

struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The output of complete, valid deflate data that fits in the first
// buffer, or nothing.
std::optional<std::vector<std::uint8_t>> inflate_quickly(std::span<const std::uint8_t> input,
                                                         std::uint64_t limit, std::uint8_t* scratch) {
  thread_local const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return std::nullopt;
  if (input.size() > kQuickInputBytes) return std::nullopt;
  const std::uint64_t room = std::min<std::uint64_t>(
      limit, std::max<std::uint64_t>(kScratchBytes, std::uint64_t{input.size()} * kQuickRatio));
  // Room beyond the scratch buffer is taken without clearing it: the pages
  // past the output are never touched.
  std::unique_ptr<std::uint8_t[]> larger;
  std::uint8_t* buffer = scratch;
  if (room > kScratchBytes) {
    larger = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(room));
    buffer = larger.get();
  }
  std::size_t in_used = 0;
  std::size_t written = 0;
  if (libdeflate_deflate_decompress_ex(decompressor.get(), input.data(), input.size(), buffer,
                                       static_cast<std::size_t>(room), &in_used,
                                       &written) != LIBDEFLATE_SUCCESS) {
    return std::nullopt;
  }
  return std::vector<std::uint8_t>(buffer, buffer + written);
}

}  // namespace

StageOutcome inflate(std::span<const std::uint8_t> input, std::uint64_t limit) {
  limit = cap_limit(limit);
  thread_local const std::unique_ptr<std::uint8_t[]> scratch(new std::uint8_t[kScratchBytes]);
  if (auto quick = inflate_quickly(input, limit, scratch.get())) {
    const std::uint64_t produced = quick->size();
    return {std::move(*quick), std::nullopt, produced};
  }
  // One byte past the limit lets the decompressor reach the end of data
  // that decodes to exactly `limit` bytes, and shows any output beyond it.
  const std::uint64_t max_capacity = limit + 1;
  const std::uint64_t input_growth =
      input.size() > UINT64_MAX / 2 ? UINT64_MAX : 2 * std::uint64_t{input.size()};

  Inflater inflater;
  z_stream* z = inflater.get();
  // The output is in the scratch until it outgrows it, then in `out`
  // (out.size() is the capacity in use).
  std::vector<std::uint8_t> out;
  std::uint8_t* buffer = scratch.get();
  std::size_t capacity = static_cast<std::size_t>(std::min<std::uint64_t>(kScratchBytes, max_capacity));
  bool in_scratch = true;
  std::size_t written = 0;
  std::size_t consumed_total = 0;
  // The output written so far, at its size.
  auto output = [&] {
    if (in_scratch) return std::vector<std::uint8_t>(buffer, buffer + written);
    out.resize(written);
    return std::move(out);
  };

  for (;;) {
    if (written == capacity) {
      if (capacity == max_capacity) {
        return limit_exceeded(limit);
      }
      if (in_scratch) {
        out.assign(buffer, buffer + written);
        in_scratch = false;
      }
      const std::uint64_t wanted = std::max({input_growth, std::uint64_t{out.size()}, std::uint64_t{4096}});
      const std::uint64_t growth = std::min(wanted, max_capacity - out.size());
      out.resize(out.size() + static_cast<std::size_t>(growth));
      buffer = out.data();
      capacity = out.size();
    }

    const std::size_t in_left = input.size() - consumed_total;
    const uInt avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, UINT_MAX));
    const uInt avail_out = static_cast<uInt>(std::min<std::size_t>(capacity - written, UINT_MAX));
    z->next_in = const_cast<Bytef*>(input.data() + consumed_total);
    z->avail_in = avail_in;
    z->next_out = buffer + written;
    z->avail_out = avail_out;

    const int rc = ::inflate(z, Z_NO_FLUSH);
    const std::size_t consumed = avail_in - z->avail_in;
    const std::size_t produced = avail_out - z->avail_out;
    consumed_total += consumed;
    written += produced;

    if (written > limit) {
      return limit_exceeded(limit);
    }
    if (rc == Z_STREAM_END) {
      return {output(), std::nullopt, written};
    }
    if (rc == Z_NEED_DICT) {
      return corrupt(msg::kDeflateNeedsDictionary, output());
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      return corrupt(msg::kDeflateError, output());
    }
    const bool full = written == capacity;
    if (consumed == 0 && produced == 0 && !full) {
      break;  // no progress possible: the data stops short
    }
    if (consumed_total == input.size() && !full) {
      break;
    }
  }
  return corrupt(msg::kDeflateTruncated, output());
}

StageOutcome decode(std::span<const std::uint8_t> input, std::uint64_t limit) {
  if (!has_zlib_header(input)) {
    return inflate(input, limit);
  }
  if ((input[1] & 0x20) != 0) {
    return {{}, Error::corrupt(msg::kFlate, std::string(msg::kZlibPresetDictionary)), 0};
  }
  // Attempt A: the deflate data after the header.
  StageOutcome a = inflate(input.subspan(2), limit);
  if (a.ok() || !a.bytes.empty() || a.error->kind() != Error::Kind::Corrupt) {
    return a;
  }
  // Attempt A failed at once: the input may be raw deflate data whose first
  // two bytes merely look like a zlib header (attempt B).
  StageOutcome b = inflate(input, limit);
  if (b.ok() || b.error->kind() != Error::Kind::Corrupt) {
    b.produced += a.produced;
    return b;
  }
  a.produced += b.bytes.size();  // B's work is counted though its bytes are dropped
  return a;
}

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> bytes) {
  z_stream z{};
  // A hash table sized to the input: a small stream (most appearance and
  // mark streams are a few hundred bytes) compresses the same without
  // clearing zlib's full 64 KiB table. The window stays at 32 KiB, so every
  // stream keeps the usual zlib header that all readers accept.
  int hash_bits = 9;
  while (hash_bits < 15 && (std::size_t{1} << hash_bits) < bytes.size() + 262) ++hash_bits;
  const int mem_level = std::clamp(hash_bits - 7, 1, 8);
  if (deflateInit2(&z, 6, Z_DEFLATED, 15, mem_level, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(bytes.size())));
  std::size_t consumed = 0;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (z.total_out == out.size()) {
      out.resize(out.size() * 2);  // deflateBound is exact for one call; only a huge input gets here
    }
    const std::size_t in_left = bytes.size() - consumed;
    const uInt avail_in = static_cast<uInt>(std::min<std::size_t>(in_left, UINT_MAX));
    const uInt avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - z.total_out, UINT_MAX));
    z.next_in = const_cast<Bytef*>(bytes.data() + consumed);
    z.avail_in = avail_in;
    z.next_out = out.data() + z.total_out;
    z.avail_out = avail_out;
    const bool last = avail_in == in_left;
    rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
    consumed += avail_in - z.avail_in;
    if (rc == Z_STREAM_ERROR) {
      break;  // cannot happen with a valid state; leave what was written
    }
  }
  out.resize(z.total_out);
  // The buffer was sized for incompressible input; callers keep the result
  // (a stream of a new document holds it to the end), so give back the rest.
  out.shrink_to_fit();
  deflateEnd(&z);
  return out;
}

namespace {

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

std::vector<std::uint8_t> encode_at(std::span<const std::uint8_t> bytes, int level) {
  level = std::clamp(level, 1, kStrongestLevel);
  // One compressor per level and thread: making one allocates its tables.
  thread_local std::unique_ptr<libdeflate_compressor, CompressorFree> compressors[kStrongestLevel + 1];
  auto& compressor = compressors[level];
  if (!compressor) compressor.reset(libdeflate_alloc_compressor(level));
  if (!compressor) throw std::bad_alloc();
  std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor.get(), bytes.size()));
  const std::size_t written =
      libdeflate_zlib_compress(compressor.get(), bytes.data(), bytes.size(), out.data(), out.size());
  // The bound holds for any input, so the call cannot run out of room.
  if (written == 0) throw std::bad_alloc();
  out.resize(written);
  out.shrink_to_fit();
  return out;
}

}  // namespace vexa::filters::flate
