#include "filters/lzw.hpp"

#include <array>
#include <string>
#include <unordered_map>

#include "filters/detail/output.hpp"

namespace vexa::filters::lzw {

namespace {

// The width of the next code, from the number the next new entry will get
// plus one under early change.
unsigned code_width(unsigned next_plus_early) {
  if (next_plus_early < 512) return 9;
  if (next_plus_early < 1024) return 10;
  if (next_plus_early < 2048) return 11;
  return 12;
}

// The decoder's string table: each entry is its prefix code plus one last
// byte; strings are rebuilt by walking the prefixes backwards, so decoding a
// code allocates nothing.
struct Table {
  std::array<std::uint16_t, kTableSize> prefix{};
  std::array<std::uint8_t, kTableSize> last{};
  std::array<std::uint8_t, kTableSize> first{};
  std::array<std::uint16_t, kTableSize> length{};

  Table() {
    for (unsigned i = 0; i < 256; ++i) {
      last[i] = static_cast<std::uint8_t>(i);
      first[i] = static_cast<std::uint8_t>(i);
      length[i] = 1;
    }
  }

  void add(unsigned code, unsigned prefix_code, std::uint8_t last_byte) {
    prefix[code] = static_cast<std::uint16_t>(prefix_code);
    last[code] = last_byte;
    first[code] = first[prefix_code];
    length[code] = static_cast<std::uint16_t>(length[prefix_code] + 1);
  }
};

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint64_t bits_left() const { return std::uint64_t{data_.size() - next_byte_} * 8 + buffered_; }

  // Reads `width` (at most 12) bits, most significant first; the caller
  // checks bits_left() first.
  unsigned read(unsigned width) {
    while (buffered_ < width) {
      buffer_ = (buffer_ << 8) | data_[next_byte_++];
      buffered_ += 8;
    }
    buffered_ -= width;
    return static_cast<unsigned>(buffer_ >> buffered_) & ((1u << width) - 1);
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t next_byte_ = 0;
  std::uint32_t buffer_ = 0;  // only the low `buffered_` bits are unread
  unsigned buffered_ = 0;
};

class BitWriter {
 public:
  void write(unsigned code, unsigned width) {
    accumulator_ = (accumulator_ << width) | code;
    pending_ += width;
    while (pending_ >= 8) {
      pending_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(accumulator_ >> pending_));
    }
    accumulator_ &= (1u << pending_) - 1;
  }

  std::vector<std::uint8_t> finish() {
    if (pending_ > 0) {
      out_.push_back(static_cast<std::uint8_t>(accumulator_ << (8 - pending_)));
      pending_ = 0;
      accumulator_ = 0;
    }
    return std::move(out_);
  }

 private:
  std::vector<std::uint8_t> out_;
  std::uint32_t accumulator_ = 0;
  unsigned pending_ = 0;
};

}  // namespace

StageOutcome decode(std::span<const std::uint8_t> input, std::uint64_t limit, bool early_change) {
  limit = cap_limit(limit);
  const unsigned early = early_change ? 1 : 0;
  Table table;
  BitReader reader(input);
  std::vector<std::uint8_t> out;
  unsigned next = kFirstEntry;
  int previous = -1;  // no previous code at the start and after a Clear

  for (;;) {
    const unsigned width = code_width(next + early);
    if (reader.bits_left() < width) {
      break;  // a missing end-of-data code is no error
    }
    const unsigned code = reader.read(width);
    if (code == kClear) {
      next = kFirstEntry;
      previous = -1;
      continue;
    }
    if (code == kEndOfData) {
      break;
    }
    if (previous < 0) {
      if (code > 255) {
        const std::uint64_t produced = out.size();
        return {std::move(out), Error::corrupt(msg::kLzw, msg::lzw_code_before_table(code)), produced};
      }
    } else if (code < next) {
      if (next < kTableSize) {
        table.add(next, static_cast<unsigned>(previous), table.first[code]);
        ++next;
      }
    } else if (code == next) {
      table.add(next, static_cast<unsigned>(previous), table.first[previous]);
      ++next;
    } else {
      const std::uint64_t produced = out.size();
      return {std::move(out), Error::corrupt(msg::kLzw, msg::lzw_code_not_in_table(code, next)), produced};
    }

    const std::size_t length = table.length[code];
    if (out.size() + length > limit) {
      return {{}, Error::limit_exceeded(limit), 0};
    }
    detail::reserve_within(out, length, limit);
    out.resize(out.size() + length);
    std::size_t at = out.size();
    for (unsigned c = code;; c = table.prefix[c]) {
      out[--at] = table.last[c];
      if (c < 256) {
        break;
      }
    }
    previous = static_cast<int>(code);
  }
  const std::uint64_t produced = out.size();
  return {std::move(out), std::nullopt, produced};
}

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> bytes, bool early_change) {
  const unsigned early = early_change ? 1 : 0;
  BitWriter writer;
  std::unordered_map<std::uint32_t, std::uint16_t> dictionary;  // (prefix << 8 | byte) -> code
  dictionary.reserve(kTableSize);
  unsigned next_code = kFirstEntry;
  // The decoder's next entry number, so that every code is written at the
  // width the decoder reads it with; the decoder adds no entry for the first
  // code after a Clear.
  unsigned decoder_next = kFirstEntry;
  bool first_after_clear = true;

  auto emit = [&](unsigned code) {
    writer.write(code, code_width(decoder_next + early));
    if (!first_after_clear && decoder_next < kTableSize) {
      ++decoder_next;
    }
    first_after_clear = false;
  };

  writer.write(kClear, 9);
  if (!bytes.empty()) {
    unsigned current = bytes[0];
    for (std::size_t i = 1; i < bytes.size(); ++i) {
      const std::uint8_t byte = bytes[i];
      const std::uint32_t key = (current << 8) | byte;
      if (auto found = dictionary.find(key); found != dictionary.end()) {
        current = found->second;
        continue;
      }
      emit(current);
      dictionary.emplace(key, static_cast<std::uint16_t>(next_code));
      ++next_code;
      if (next_code == kTableSize) {
        writer.write(kClear, code_width(decoder_next + early));
        dictionary.clear();
        next_code = kFirstEntry;
        decoder_next = kFirstEntry;
        first_after_clear = true;
      }
      current = byte;
    }
    emit(current);
  }
  writer.write(kEndOfData, code_width(decoder_next + early));
  return writer.finish();
}

}  // namespace vexa::filters::lzw
