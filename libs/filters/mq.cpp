// MQ arithmetic encoding.
#include "filters/mq.hpp"

#include <array>
#include <utility>

namespace vexa::filters::mq {

namespace {

// One row of the adaptation table: `qe` is the share of the interval given to the less probable
// symbol, `nmps` and `nlps` are the rows to move to after each kind of symbol, and `switch_mps`
// flips which symbol counts as more probable.
struct Row {
  std::uint16_t qe;
  std::uint8_t nmps;
  std::uint8_t nlps;
  std::uint8_t switch_mps;
};

// The probability estimation table shared by JBIG2 and JPEG 2000.
constexpr std::array<Row, 47> kTable = {{
    {0x5601, 1, 1, 1},   {0x3401, 2, 6, 0},   {0x1801, 3, 9, 0},   {0x0AC1, 4, 12, 0},  {0x0521, 5, 29, 0},
    {0x0221, 38, 33, 0}, {0x5601, 7, 6, 1},   {0x5401, 8, 14, 0},  {0x4801, 9, 14, 0},  {0x3801, 10, 14, 0},
    {0x3001, 11, 17, 0}, {0x2401, 12, 18, 0}, {0x1C01, 13, 20, 0}, {0x1601, 29, 21, 0}, {0x5601, 15, 14, 1},
    {0x5401, 16, 14, 0}, {0x5101, 17, 15, 0}, {0x4801, 18, 16, 0}, {0x3801, 19, 17, 0}, {0x3401, 20, 18, 0},
    {0x3001, 21, 19, 0}, {0x2801, 22, 19, 0}, {0x2401, 23, 20, 0}, {0x2201, 24, 21, 0}, {0x1C01, 25, 22, 0},
    {0x1801, 26, 23, 0}, {0x1601, 27, 24, 0}, {0x1401, 28, 25, 0}, {0x1201, 29, 26, 0}, {0x1101, 30, 27, 0},
    {0x0AC1, 31, 28, 0}, {0x09C1, 32, 29, 0}, {0x08A1, 33, 30, 0}, {0x0521, 34, 31, 0}, {0x0441, 35, 32, 0},
    {0x02A1, 36, 33, 0}, {0x0221, 37, 34, 0}, {0x0141, 38, 35, 0}, {0x0111, 39, 36, 0}, {0x0085, 40, 37, 0},
    {0x0049, 41, 38, 0}, {0x0025, 42, 39, 0}, {0x0015, 43, 40, 0}, {0x0009, 44, 41, 0}, {0x0005, 45, 42, 0},
    {0x0001, 45, 43, 0}, {0x5601, 46, 46, 0},
}};

}  // namespace

// The placeholder gives byte_out() a last byte to inspect before any real one exists; finish()
// erases it.
Encoder::Encoder() { out_.push_back(0); }

void Encoder::encode_bit(State& state, bool bit) {
  const unsigned index = state & 0x7F;
  const bool mps = (state & 0x80) != 0;
  // A state whose low seven bits lie past the 47 rows is coded with row 0 instead of reading
  // outside the table.
  const Row& row = kTable[index < kTable.size() ? index : 0];
  const std::uint32_t qe = row.qe;
  a_ -= qe;
  if (bit == mps) {
    // While the interval stays at 0x8000 or more, no shift is due and the state does not adapt.
    if ((a_ & 0x8000) != 0) {
      c_ += qe;
      return;
    }
    // The larger part must go to the more probable symbol, so the parts swap when `qe` exceeds
    // what is left. A new coder in state 0 has 0x8000 - 0x5601 = 0x29FF, so a 0 bit takes 0x5601
    // and leaves `c_` alone.
    if (a_ < qe) {
      a_ = qe;
    } else {
      c_ += qe;
    }
    state = static_cast<State>(row.nmps | (mps ? 0x80 : 0));
  } else {
    if (a_ < qe) {
      c_ += qe;
    } else {
      a_ = qe;
    }
    const bool next_mps = row.switch_mps != 0 ? !mps : mps;
    state = static_cast<State>(row.nlps | (next_mps ? 0x80 : 0));
  }
  renormalise();
}

void Encoder::renormalise() {
  // Both callers arrive with `a_` below 0x8000, so at least one shift is always needed.
  do {
    a_ <<= 1;
    c_ <<= 1;
    if (--ct_ == 0) {
      byte_out();
    }
  } while ((a_ & 0x8000) == 0);
}

void Encoder::byte_out() {
  std::uint8_t& last = out_.back();
  // After 0xFF only seven new bits go out, leaving the top bit of the next byte free to take a
  // carry, because 0xFF itself cannot absorb one.
  if (last == 0xFF) {
    out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
    c_ &= 0xFFFFF;
    ct_ = 7;
    return;
  }
  if (c_ < 0x8000000) {
    out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
    c_ &= 0x7FFFF;
    ct_ = 8;
    return;
  }
  // A carry into the last byte written.
  ++last;
  if (last == 0xFF) {
    // The carry has just been added to `last`; left in bit 27, it would be written a second time
    // by the shift by 20.
    c_ &= 0x7FFFFFF;
    out_.push_back(static_cast<std::uint8_t>(c_ >> 20));
    c_ &= 0xFFFFF;
    ct_ = 7;
  } else {
    out_.push_back(static_cast<std::uint8_t>(c_ >> 19));
    c_ &= 0x7FFFF;
    ct_ = 8;
  }
}

void Encoder::encode_integer(std::span<State, kIntegerStates> states, std::optional<std::int32_t> value) {
  // An empty value is sent as minus zero, a combination that no real integer produces.
  const bool negative = !value.has_value() || *value < 0;
  const std::uint32_t magnitude = value.has_value() ? (*value < 0 ? 0u - static_cast<std::uint32_t>(*value)
                                                                  : static_cast<std::uint32_t>(*value))
                                                    : 0;

  struct Range {
    std::uint32_t prefix;
    unsigned prefix_bits;
    unsigned bits;
    std::uint32_t offset;
  };
  static constexpr std::array<Range, 6> kRanges = {{
      {0b0, 1, 2, 0},
      {0b10, 2, 4, 4},
      {0b110, 3, 6, 20},
      {0b1110, 4, 8, 84},
      {0b11110, 5, 12, 340},
      {0b11111, 5, 32, 4436},
  }};
  std::size_t r = kRanges.size() - 1;
  for (std::size_t i = 0; i + 1 < kRanges.size(); ++i) {
    if (magnitude < kRanges[i + 1].offset) {
      r = i;
      break;
    }
  }
  const Range& range = kRanges[r];

  // `prev` is a leading 1 followed by the bits coded so far; from 256 on it keeps just the latest
  // eight below that 1, so it stays within the 512 states.
  unsigned prev = 1;
  auto code = [&](bool bit) {
    encode_bit(states[prev], bit);
    const unsigned next = (prev << 1) | (bit ? 1u : 0u);
    prev = prev < 256 ? next : ((next & 511) | 256);
  };
  code(negative);
  for (unsigned i = range.prefix_bits; i-- > 0;) {
    code(((range.prefix >> i) & 1) != 0);
  }
  // For -25 the sign is 1, the range starting at 20 gives prefix 110, and the rest, 5, follows in
  // six bits as 000101.
  const std::uint32_t rest = magnitude - range.offset;
  for (unsigned i = range.bits; i-- > 0;) {
    code(((rest >> i) & 1) != 0);
  }
}

std::vector<std::uint8_t> Encoder::finish() && {
  const std::uint32_t t = c_ + a_;
  // Picks a value inside the final interval that ends in as many 1 bits as possible; stepping back
  // 0x8000 keeps it below `t`.
  c_ |= 0xFFFF;
  if (c_ >= t) {
    c_ -= 0x8000;
  }
  c_ <<= ct_;
  byte_out();
  c_ <<= ct_;
  byte_out();
  // A coded 0xFF at the end doubles as the first byte of the marker.
  if (out_.back() != 0xFF) {
    out_.push_back(0xFF);
  }
  out_.push_back(0xAC);
  out_.erase(out_.begin());
  return std::move(out_);
}

}  // namespace vexa::filters::mq
