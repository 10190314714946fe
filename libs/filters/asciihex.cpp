/*
 * Converts between bytes and pairs of hexadecimal digits. Decoding holds the first digit of a pair
 * until the second arrives, skipping white space even between the two. It hands back the bytes so
 * far on a bad character, but none when the limit is passed.
 */
#include "filters/asciihex.hpp"

#include "filters/detail/output.hpp"

namespace vexa::filters::asciihex {

namespace {

bool is_white(std::uint8_t b) {
  return b == 0 || b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

// -1 marks a byte that is no digit, which decode reports as corrupt.
int digit_value(std::uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  return -1;
}

}  // namespace

StageOutcome decode(std::span<const std::uint8_t> input, std::uint64_t limit) {
  limit = cap_limit(limit);
  std::vector<std::uint8_t> out;
  int high = -1;  // a first digit waiting for its second

  auto append = [&](std::uint8_t byte) -> bool {
    if (out.size() >= limit) {
      return false;
    }
    detail::reserve_within(out, 1, limit);
    out.push_back(byte);
    return true;
  };

  for (std::size_t i = 0; i < input.size(); ++i) {
    const std::uint8_t b = input[i];
    if (is_white(b)) {
      continue;
    }
    if (b == '>') {
      break;
    }
    const int value = digit_value(b);
    if (value < 0) {
      const std::uint64_t produced = out.size();
      return {std::move(out), Error::corrupt(msg::kAsciiHex, msg::hex_invalid_character(b, i)), produced};
    }
    if (high < 0) {
      high = value;
      continue;
    }
    if (!append(static_cast<std::uint8_t>(high << 4 | value))) {
      return {{}, Error::limit_exceeded(limit), 0};
    }
    high = -1;
  }
  // An odd last digit counts as if a 0 followed, so "7>" gives 0x70. This byte has to pass the
  // limit check too.
  if (high >= 0 && !append(static_cast<std::uint8_t>(high << 4))) {
    return {{}, Error::limit_exceeded(limit), 0};
  }
  const std::uint64_t produced = out.size();
  return {std::move(out), std::nullopt, produced};
}

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::vector<std::uint8_t> out;
  // Two digits per byte, a line feed per 32 bytes and the end mark.
  out.reserve(bytes.size() * 2 + bytes.size() / 32 + 1);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Feeds go between lines: 32 bytes get none, 33 bytes get one.
    if (i != 0 && i % 32 == 0) {
      out.push_back('\n');
    }
    out.push_back(static_cast<std::uint8_t>(kDigits[bytes[i] >> 4]));
    out.push_back(static_cast<std::uint8_t>(kDigits[bytes[i] & 0x0F]));
  }
  out.push_back('>');
  return out;
}

}  // namespace vexa::filters::asciihex
