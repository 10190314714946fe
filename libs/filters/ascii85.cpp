/*
 * Converts base-85 text to bytes and back, one group at a time, with no state kept between calls.
 * Decoding gathers digits into a 64-bit value, checks the output limit before it writes and
 * flushes four bytes per full group. Damaged text returns the bytes decoded so far together with
 * the error, while a passed limit returns no bytes. Encoding runs the same arithmetic backwards
 * and breaks lines as it goes.
 */
#include "filters/ascii85.hpp"

#include <array>

#include "filters/detail/output.hpp"

namespace vexa::filters::ascii85 {

namespace {

bool is_white(std::uint8_t b) {
  return b == 0 || b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == ' ';
}

constexpr std::uint64_t kMaxGroup = 0xFFFFFFFFu;

// Writes the top `count` bytes of a 32-bit value, highest first, so a short final group keeps its
// leading bytes. `count` must be at most 4, or the shift amount would wrap.
void append_be(std::vector<std::uint8_t>& out, std::uint64_t value, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    out.push_back(static_cast<std::uint8_t>(value >> (24 - 8 * k)));
  }
}

}  // namespace

StageOutcome decode(std::span<const std::uint8_t> input, std::uint64_t limit) {
  limit = cap_limit(limit);
  std::size_t start = 0;
  while (start < input.size() && is_white(input[start])) {
    ++start;
  }
  if (input.size() - start >= 2 && input[start] == '<' && input[start + 1] == '~') {
    start += 2;
  }
  // Positions in messages count from here.
  const std::span<const std::uint8_t> data = input.subspan(start);

  std::vector<std::uint8_t> out;
  auto corrupt = [&](std::string detail) -> StageOutcome {
    const std::uint64_t produced = out.size();
    return {std::move(out), Error::corrupt(msg::kAscii85, std::move(detail)), produced};
  };
  auto room_for = [&](std::size_t count) -> bool {
    if (out.size() + count > limit) {
      return false;
    }
    detail::reserve_within(out, count, limit);
    return true;
  };

  std::uint64_t group = 0;
  std::size_t digits = 0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    const std::uint8_t c = data[i];
    if (is_white(c)) {
      continue;
    }
    if (c == '~') {
      break;
    }
    if (c == 'z') {
      if (digits != 0) {
        return corrupt(msg::a85_z_inside_group(i));
      }
      if (!room_for(4)) {
        return {{}, Error::limit_exceeded(limit), 0};
      }
      append_be(out, 0, 4);
      continue;
    }
    if (c < '!' || c > 'u') {
      return corrupt(msg::a85_invalid_character(c, i));
    }
    group = group * 85 + (c - '!');
    if (++digits < 5) {
      continue;
    }
    // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold, so the sum is kept in 64
    // bits and checked here.
    if (group > kMaxGroup) {
      return corrupt(msg::a85_group_overflow(i));
    }
    if (!room_for(4)) {
      return {{}, Error::limit_exceeded(limit), 0};
    }
    append_be(out, group, 4);
    group = 0;
    digits = 0;
  }

  // One digit carries less than 7 bits, too few for a byte.
  if (digits == 1) {
    return corrupt(std::string(msg::kA85SingleCharacterGroup));
  }
  if (digits > 1) {
    // Complete the group with the highest digit, then keep digits - 1 bytes.
    for (std::size_t k = digits; k < 5; ++k) {
      // "9`" has the digits 24 and 63; filled up with 84 it gives 0x4D042BD7, and the one byte
      // kept is 0x4D. Filling with 0 would give 0x4C.
      group = group * 85 + 84;
    }
    if (group > kMaxGroup) {
      return corrupt(std::string(msg::kA85FinalGroupOverflow));
    }
    if (!room_for(digits - 1)) {
      return {{}, Error::limit_exceeded(limit), 0};
    }
    append_be(out, group, digits - 1);
  }
  const std::uint64_t produced = out.size();
  return {std::move(out), std::nullopt, produced};
}

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() / 4 * 5 + bytes.size() / 60 + 8);
  std::size_t line = 0;  // characters since the last line feed
  auto put = [&](std::uint8_t c) {
    // The feed goes in before the 76th character, so a full last line gets none after it. The
    // closing "~>" is not counted and stays on that line.
    if (line == 75) {
      out.push_back('\n');
      line = 0;
    }
    out.push_back(c);
    ++line;
  };
  auto put_group = [&](std::uint32_t value, std::size_t count) {
    std::array<std::uint8_t, 5> chars{};
    for (std::size_t k = 5; k-- > 0;) {
      chars[k] = static_cast<std::uint8_t>(value % 85 + '!');
      value /= 85;
    }
    for (std::size_t k = 0; k < count; ++k) {
      put(chars[k]);
    }
  };

  std::size_t i = 0;
  for (; i + 4 <= bytes.size(); i += 4) {
    const std::uint32_t value = std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                                std::uint32_t{bytes[i + 2]} << 8 | std::uint32_t{bytes[i + 3]};
    if (value == 0) {
      put('z');
    } else {
      put_group(value, 5);
    }
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      value = value << 8 | (k < rest ? bytes[i + k] : 0u);
    }
    // The characters left out are the ones decode fills in again. A single zero byte becomes "!!",
    // not "z", which stands for four bytes.
    put_group(value, rest + 1);
  }
  out.push_back('~');
  out.push_back('>');
  return out;
}

}  // namespace vexa::filters::ascii85
