/*
 * Decodes and writes CCITT fax images, whose rows are stored as runs of white and black or as
 * differences from the row above. Decoding charges a budget, then reads codes through a bit reader
 * and lookup tables into a row decoder, which passes pixel runs to the sink and keeps the colour
 * changes of the last complete row as the reference for the next. Encoding compares the changes of
 * two rows, picks a mode for each step and writes it through a bit writer. Rows must be handled in
 * order, since a two-dimensional row depends on the one before.
 */
#include "filters/ccitt.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "filters/filter.hpp"

namespace vexa::filters::ccitt {
namespace {

constexpr std::string_view kFilterName = "CCITTFaxDecode";
constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Sticks at the maximum instead of wrapping, so the cost of an enormous image cannot come out as a
// small number that the budget check in decode would let through.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? kMaxU64 : r;
}

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? kMaxU64 : r;
}

// ---- Code tables (ITU-T T.4) ----

struct CodeText {
  std::uint16_t run;
  const char* bits;
};

// Terminating codes (runs 0 to 63) and make-up codes (64 to 1728) of white
// runs.
constexpr CodeText kWhiteCodes[] = {
    {0, "00110101"},     {1, "000111"},       {2, "0111"},         {3, "1000"},         {4, "1011"},
    {5, "1100"},         {6, "1110"},         {7, "1111"},         {8, "10011"},        {9, "10100"},
    {10, "00111"},       {11, "01000"},       {12, "001000"},      {13, "000011"},      {14, "110100"},
    {15, "110101"},      {16, "101010"},      {17, "101011"},      {18, "0100111"},     {19, "0001100"},
    {20, "0001000"},     {21, "0010111"},     {22, "0000011"},     {23, "0000100"},     {24, "0101000"},
    {25, "0101011"},     {26, "0010011"},     {27, "0100100"},     {28, "0011000"},     {29, "00000010"},
    {30, "00000011"},    {31, "00011010"},    {32, "00011011"},    {33, "00010010"},    {34, "00010011"},
    {35, "00010100"},    {36, "00010101"},    {37, "00010110"},    {38, "00010111"},    {39, "00101000"},
    {40, "00101001"},    {41, "00101010"},    {42, "00101011"},    {43, "00101100"},    {44, "00101101"},
    {45, "00000100"},    {46, "00000101"},    {47, "00001010"},    {48, "00001011"},    {49, "01010010"},
    {50, "01010011"},    {51, "01010100"},    {52, "01010101"},    {53, "00100100"},    {54, "00100101"},
    {55, "01011000"},    {56, "01011001"},    {57, "01011010"},    {58, "01011011"},    {59, "01001010"},
    {60, "01001011"},    {61, "00110010"},    {62, "00110011"},    {63, "00110100"},    {64, "11011"},
    {128, "10010"},      {192, "010111"},     {256, "0110111"},    {320, "00110110"},   {384, "00110111"},
    {448, "01100100"},   {512, "01100101"},   {576, "01101000"},   {640, "01100111"},   {704, "011001100"},
    {768, "011001101"},  {832, "011010010"},  {896, "011010011"},  {960, "011010100"},  {1024, "011010101"},
    {1088, "011010110"}, {1152, "011010111"}, {1216, "011011000"}, {1280, "011011001"}, {1344, "011011010"},
    {1408, "011011011"}, {1472, "010011000"}, {1536, "010011001"}, {1600, "010011010"}, {1664, "011000"},
    {1728, "010011011"},
};

// The same for black runs.
constexpr CodeText kBlackCodes[] = {
    {0, "0000110111"},
    {1, "010"},
    {2, "11"},
    {3, "10"},
    {4, "011"},
    {5, "0011"},
    {6, "0010"},
    {7, "00011"},
    {8, "000101"},
    {9, "000100"},
    {10, "0000100"},
    {11, "0000101"},
    {12, "0000111"},
    {13, "00000100"},
    {14, "00000111"},
    {15, "000011000"},
    {16, "0000010111"},
    {17, "0000011000"},
    {18, "0000001000"},
    {19, "00001100111"},
    {20, "00001101000"},
    {21, "00001101100"},
    {22, "00000110111"},
    {23, "00000101000"},
    {24, "00000010111"},
    {25, "00000011000"},
    {26, "000011001010"},
    {27, "000011001011"},
    {28, "000011001100"},
    {29, "000011001101"},
    {30, "000001101000"},
    {31, "000001101001"},
    {32, "000001101010"},
    {33, "000001101011"},
    {34, "000011010010"},
    {35, "000011010011"},
    {36, "000011010100"},
    {37, "000011010101"},
    {38, "000011010110"},
    {39, "000011010111"},
    {40, "000001101100"},
    {41, "000001101101"},
    {42, "000011011010"},
    {43, "000011011011"},
    {44, "000001010100"},
    {45, "000001010101"},
    {46, "000001010110"},
    {47, "000001010111"},
    {48, "000001100100"},
    {49, "000001100101"},
    {50, "000001010010"},
    {51, "000001010011"},
    {52, "000000100100"},
    {53, "000000110111"},
    {54, "000000111000"},
    {55, "000000100111"},
    {56, "000000101000"},
    {57, "000001011000"},
    {58, "000001011001"},
    {59, "000000101011"},
    {60, "000000101100"},
    {61, "000001011010"},
    {62, "000001100110"},
    {63, "000001100111"},
    {64, "0000001111"},
    {128, "000011001000"},
    {192, "000011001001"},
    {256, "000001011011"},
    {320, "000000110011"},
    {384, "000000110100"},
    {448, "000000110101"},
    {512, "0000001101100"},
    {576, "0000001101101"},
    {640, "0000001001010"},
    {704, "0000001001011"},
    {768, "0000001001100"},
    {832, "0000001001101"},
    {896, "0000001110010"},
    {960, "0000001110011"},
    {1024, "0000001110100"},
    {1088, "0000001110101"},
    {1152, "0000001110110"},
    {1216, "0000001110111"},
    {1280, "0000001010010"},
    {1344, "0000001010011"},
    {1408, "0000001010100"},
    {1472, "0000001010101"},
    {1536, "0000001011010"},
    {1600, "0000001011011"},
    {1664, "0000001100100"},
    {1728, "0000001100101"},
};

// Make-up codes of 1792 to 2560 shared by both colours.
constexpr CodeText kExtendedCodes[] = {
    {1792, "00000001000"},  {1856, "00000001100"},  {1920, "00000001101"},  {1984, "000000010010"},
    {2048, "000000010011"}, {2112, "000000010100"}, {2176, "000000010101"}, {2240, "000000010110"},
    {2304, "000000010111"}, {2368, "000000011100"}, {2432, "000000011101"}, {2496, "000000011110"},
    {2560, "000000011111"},
};

// A code word, right-aligned in `bits`. The length has to be kept because leading zeros count:
// "0001" and "001" both have the value 1.
struct Code {
  std::uint16_t bits = 0;
  std::uint8_t length = 0;
};

constexpr Code code_of(const char* text) {
  Code code;
  for (const char* c = text; *c != '\0'; ++c) {
    code.bits = static_cast<std::uint16_t>((code.bits << 1) | (*c == '1' ? 1 : 0));
    ++code.length;
  }
  return code;
}

// Two-dimensional mode codes.
enum class Mode : std::uint8_t { Invalid, Pass, Horizontal, Vertical, Extension };
constexpr Code kPassCode = code_of("0001");
constexpr Code kHorizontalCode = code_of("001");
// Vertical codes for a1 - b1 = -3 .. 3.
constexpr std::array<Code, 7> kVerticalCodes = {code_of("0000010"), code_of("000010"), code_of("010"),
                                                code_of("1"),       code_of("011"),    code_of("000011"),
                                                code_of("0000011")};
constexpr Code kEol = code_of("000000000001");

// Runs are decoded by looking up the next 13 bits (the longest code).
constexpr unsigned kRunLookupBits = 13;
// Modes by the next 7 bits.
constexpr unsigned kModeLookupBits = 7;

// One slot of a run table: the run whose code opens the 13-bit window, and how many of those bits
// belong to the code.
struct RunEntry {
  std::uint16_t run = 0;
  std::uint8_t length = 0;  // 0: no code starts with these bits
};

struct ModeEntry {
  Mode mode = Mode::Invalid;
  std::int8_t offset = 0;  // vertical: a1 - b1
  std::uint8_t length = 0;
};

// Lookup data for both directions. The decoding arrays are indexed by the next bits of the stream,
// the encoding arrays by run length, so neither side searches the code lists.
struct Tables {
  std::array<RunEntry, 1u << kRunLookupBits> white{};
  std::array<RunEntry, 1u << kRunLookupBits> black{};
  std::array<ModeEntry, 1u << kModeLookupBits> modes{};
  // Encoder side: terminating codes 0..63 and make-up codes 64..2560 (index
  // run / 64) for white [0] and black [1].
  std::array<std::array<Code, 64>, 2> terminating{};
  // Index 0 stays empty, as runs below 64 have no make-up code; 2560 / 64 = 40 is the last index.
  std::array<std::array<Code, 41>, 2> makeup{};
};

// A code shorter than the window fills each slot that begins with it. Black run 2 is "11": the
// shift is 11, so slots 6144 to 8191 give run 2 with length 2. Within one colour no code is the
// start of another, so the ranges do not overlap.
template <std::size_t N>
void fill_runs(std::array<RunEntry, N>& table, const CodeText& text) {
  const Code code = code_of(text.bits);
  const unsigned shift = kRunLookupBits - code.length;
  const unsigned first = static_cast<unsigned>(code.bits) << shift;
  for (unsigned i = 0; i < (1u << shift); ++i) table[first + i] = {text.run, code.length};
}

// Works like fill_runs with a 7-bit window: the one-bit code "1" takes slots 64 to 127.
void fill_mode(Tables& t, Code code, Mode mode, int offset) {
  const unsigned shift = kModeLookupBits - code.length;
  const unsigned first = static_cast<unsigned>(code.bits) << shift;
  for (unsigned i = 0; i < (1u << shift); ++i) {
    t.modes[first + i] = {mode, static_cast<std::int8_t>(offset), code.length};
  }
}

void add_encoder_code(Tables& t, int colour, const CodeText& text) {
  if (text.run < 64) {
    t.terminating[colour][text.run] = code_of(text.bits);
  } else {
    t.makeup[colour][text.run / 64] = code_of(text.bits);
  }
}

// The static is initialised once, even if several threads arrive first together, and is constant
// afterwards. Slots that no code fills keep length 0 or Mode::Invalid, which is how the decoder
// notices damaged data.
const Tables& tables() {
  static const Tables built = [] {
    Tables t;
    for (const CodeText& c : kWhiteCodes) {
      fill_runs(t.white, c);
      add_encoder_code(t, 0, c);
    }
    for (const CodeText& c : kBlackCodes) {
      fill_runs(t.black, c);
      add_encoder_code(t, 1, c);
    }
    for (const CodeText& c : kExtendedCodes) {
      fill_runs(t.white, c);
      fill_runs(t.black, c);
      add_encoder_code(t, 0, c);
      add_encoder_code(t, 1, c);
    }
    fill_mode(t, kPassCode, Mode::Pass, 0);
    fill_mode(t, kHorizontalCode, Mode::Horizontal, 0);
    for (int d = -3; d <= 3; ++d)
      fill_mode(t, kVerticalCodes[static_cast<std::size_t>(d + 3)], Mode::Vertical, d);
    // Has a slot of its own, but decode_2d refuses it just as it does Invalid.
    fill_mode(t, code_of("0000001"), Mode::Extension, 0);
    return t;
  }();
  return built;
}

// ---- Bit reading ----

class BitReader {
 public:
  // The reader keeps a view of the data, which must therefore outlive it.
  explicit BitReader(std::span<const std::uint8_t> data)
      : data_(data), total_(std::uint64_t{data.size()} * 8) {}

  // The next n (<= 25) bits, most significant first; bits past the end read
  // as 0.
  std::uint32_t peek(unsigned n) const {
    // Four bytes make a 32-bit window, of which up to 7 leading bits are already used; hence the
    // limit of 25. n must be at least 1, since a shift by 32 is undefined. At position 5, peek(3)
    // returns the last three bits of the first byte.
    std::uint32_t value = 0;
    std::uint64_t byte = position_ >> 3;
    const unsigned skip = static_cast<unsigned>(position_ & 7);
    for (unsigned i = 0; i < 4; ++i, ++byte) {
      value = (value << 8) | (byte < data_.size() ? data_[byte] : 0u);
    }
    return (value << skip) >> (32 - n);
  }
  // The position may pass the end by up to 64 bits: enough for overrun() to notice, while further
  // skips cannot push it on without bound.
  void skip(std::uint64_t n) { position_ = position_ + n > total_ + 64 ? total_ + 64 : position_ + n; }
  // Moves to the next byte boundary or stays on one: 17 becomes 24, and 24 stays 24.
  void align() { position_ = (position_ + 7) & ~std::uint64_t{7}; }
  // Zero bits from the current position, stopping at the end of the data.
  std::uint64_t count_zeros() const {
    // Goes bit by bit to a byte boundary, then over whole zero bytes, then bit by bit to the first
    // 1. Nothing is consumed, so a caller can test for an EOL and still decode a row from the same
    // place.
    std::uint64_t p = position_;
    while (p < total_ && (p & 7) != 0 && !bit(p)) ++p;
    if (p < total_ && (p & 7) == 0) {
      while (p + 8 <= total_ && data_[p >> 3] == 0) p += 8;
      while (p < total_ && !bit(p)) ++p;
    }
    return p - position_;
  }
  void seek(std::uint64_t position) { position_ = position; }
  std::uint64_t position() const { return position_; }
  bool at_end() const { return position_ >= total_; }
  // Whether bits past the end of the data were used.
  bool overrun() const { return position_ > total_; }

 private:
  bool bit(std::uint64_t p) const { return (data_[p >> 3] & (0x80u >> (p & 7))) != 0; }

  std::span<const std::uint8_t> data_;
  std::uint64_t total_;
  std::uint64_t position_ = 0;
};

// ---- Decoding ----

// One row being decoded: the changing elements of the coding line (a change
// to black at even indexes, to white at odd ones) and the pixels handed to
// the sink so far.
class RowDecoder {
 public:
  // The reference starts as four entries at the row's end, a line without changes, so a
  // two-dimensional first row is coded against all white.
  RowDecoder(BitReader& bits, RowSink& sink, std::uint32_t columns)
      : bits_(bits), sink_(sink), columns_(columns), reference_(4, columns) {}

  // One run of `black` pixels (make-up codes, then a terminating code); -1
  // when the code is damaged.
  std::int64_t read_run(bool black) {
    const auto& table = black ? tables().black : tables().white;
    // White 200 arrives as make-up 192 and terminating 8. Each make-up code adds at least 64, so
    // the width check also stops an endless series of them. Past the end of the data the window is
    // all zeros, which starts no code, and -1 comes back.
    std::int64_t total = 0;
    for (;;) {
      const RunEntry& entry = table[bits_.peek(kRunLookupBits)];
      if (entry.length == 0) return -1;
      bits_.skip(entry.length);
      total += entry.run;
      if (total > columns_) return -1;  // no run passes the row's end
      if (entry.run < 64) return total;
    }
  }

  // A one-dimensional (modified Huffman) row.
  bool decode_1d() {
    // A row opens with white, so one that begins black carries a white run of 0 first. At width 8
    // the runs 0, 3 and 5 record changes at 0, 3 and 8.
    start_row();
    bool black = false;
    std::int64_t position = 0;
    while (position < columns_) {
      const std::int64_t run = read_run(black);
      if (run < 0 || position + run > columns_) return false;
      position += run;
      change_to(position, black);
      black = !black;
    }
    return finish();
  }

  // A two-dimensional row coded against the reference line.
  bool decode_2d() {
    start_row();
    // a0 starts just before the first pixel, so a reference change at position 0 still counts as
    // right of it.
    std::int64_t a0 = -1;
    bool black = false;
    // The search for b1 resumes where the last one ended. It must be able to step back too, since
    // a vertical mode with a negative offset can put a0 left of changes already passed.
    std::size_t hint = 0;
    while (a0 < columns_) {
      // b1: the first change on the reference line right of a0 to the
      // colour opposite a0's; b2: the change after it.
      while (hint > 0 && reference_[hint - 1] > a0) --hint;
      while (reference_[hint] <= a0) ++hint;
      // Parity gives the colour. If the first change found leads to the colour a0 already has, the
      // one after it is b1.
      if ((hint & 1) != (black ? 1u : 0u)) ++hint;
      const std::int64_t b1 = reference_[hint];
      // The sentinels keep this in range: the search stops at the first of them at the latest, the
      // parity step adds one and b2 one more.
      const std::int64_t b2 = reference_[hint + 1];

      const ModeEntry& mode = tables().modes[bits_.peek(kModeLookupBits)];
      // A window of zeros is Invalid as well, so a row that runs off the data ends here instead of
      // looping.
      if (mode.mode == Mode::Invalid || mode.mode == Mode::Extension) return false;
      bits_.skip(mode.length);
      switch (mode.mode) {
        case Mode::Pass:
          // The colour carries on past b2, so pixels are handed over but no change is recorded.
          emit_to(b2, black);
          a0 = b2;
          break;
        case Mode::Horizontal: {
          // Runs count from the first pixel, not from the imaginary one before it. With a0 = -1
          // and runs 3 and 2 the changes fall at 3 and 5, and a0 goes on from 5 in the same
          // colour.
          const std::int64_t start = a0 < 0 ? 0 : a0;
          const std::int64_t run1 = read_run(black);
          if (run1 < 0) return false;
          const std::int64_t run2 = read_run(!black);
          if (run2 < 0) return false;
          const std::int64_t a1 = start + run1;
          const std::int64_t a2 = a1 + run2;
          if (a2 > columns_) return false;
          change_to(a1, black);
          change_to(a2, !black);
          a0 = a2;
          break;
        }
        case Mode::Vertical: {
          const std::int64_t a1 = b1 + mode.offset;
          // With b1 = 10 and offset -2, a1 is 8. Refusing an a1 left of a0 keeps changes_ in
          // ascending order, which the search for b1 in the next row relies on.
          if (a1 < 0 || a1 < a0 || a1 > columns_) return false;
          change_to(a1, black);
          black = !black;
          a0 = a1;
          break;
        }
        default:
          return false;
      }
    }
    return finish();
  }

  // After a row the data broke off in: the reference line is kept as it was.
  void abandon() { changes_.clear(); }

 private:
  void start_row() {
    changes_.clear();
    emitted_ = 0;
  }
  // Pixels up to x in the colour that runs until the change at x.
  void emit_to(std::int64_t x, bool black) {
    // emitted_ is how far the sink has been fed, so a stretch begun by pass modes is continued
    // from there and not sent twice. A run of no length sends nothing.
    if (x > emitted_) {
      sink_.push_run(static_cast<std::uint64_t>(x - emitted_), black);
      emitted_ = x;
    }
  }
  void change_to(std::int64_t x, bool black_before) {
    emit_to(x, black_before);
    // Runs of length 0 are recorded too; leaving one out would shift the later indexes and swap
    // their colours.
    changes_.push_back(static_cast<std::uint32_t>(x));
  }
  bool finish() {
    // The last code may have been completed with zeros from past the end. Such a row is refused
    // before the swap, so the reference line stays as it was, though its pixels have already gone
    // to the sink.
    if (bits_.overrun()) return false;
    // The old reference becomes the buffer that start_row clears, so storage is reused from row to
    // row.
    reference_.swap(changes_);
    // Sentinels: the row's end, enough of them that b1 and b2 always exist.
    reference_.insert(reference_.end(), 4, columns_);
    return true;
  }

  BitReader& bits_;
  RowSink& sink_;
  // Signed and 64 bits wide, so it compares correctly with a0 = -1 and with sums of two runs.
  std::int64_t columns_;
  std::vector<std::uint32_t> reference_;
  std::vector<std::uint32_t> changes_;
  std::int64_t emitted_ = 0;
};

// An EOL code with any fill before it at the reader's position: consumed.
bool take_eol(BitReader& bits) {
  const std::uint64_t zeros = bits.count_zeros();
  // An EOL is at least 11 zeros and a 1. With fewer zeros the reader has not moved, and the bits
  // can still be read as a row.
  if (zeros < 11) return false;
  const std::uint64_t before = bits.position();
  bits.skip(zeros);
  // The reader is left at the end here, which decode_rows then takes as the end of the data.
  if (bits.at_end()) return false;  // zeros up to the end: no EOL
  bits.skip(1);
  return bits.position() > before;
}

std::string columns_text(std::int64_t columns) {
  return fmt::format("CCITT fax rows {} samples wide", columns);
}

}  // namespace

DecoderSettings decoder_settings(const Params& params, std::uint32_t rows,
                                 std::span<const std::uint8_t> data) {
  DecoderSettings s;
  if (params.k < 0) {
    s.coding = DecoderSettings::Coding::Group4;
  } else if (params.k == 0) {
    s.coding = DecoderSettings::Coding::Group3OneD;
  } else {
    s.coding = DecoderSettings::Coding::Group3TwoD;
    s.k = static_cast<std::uint32_t>(
        std::min<std::int64_t>(params.k, std::numeric_limits<std::uint32_t>::max()));
  }
  // A negative width becomes 0, which decode_rows refuses.
  s.columns = static_cast<std::uint32_t>(std::clamp<std::int64_t>(params.columns, 0, kMaxColumns));
  s.rows = rows;
  s.end_of_block = params.end_of_block;
  s.end_of_line = params.end_of_line;
  s.byte_align = params.encoded_byte_align;
  // When Group 3 data opens with an EOL, the jumps to byte boundaries are turned off and rows
  // follow one another by their codes. Data made of zeros alone does not count as opening with an
  // EOL.
  if (params.k >= 0 && s.byte_align) {
    BitReader bits(data);
    const std::uint64_t zeros = bits.count_zeros();
    if (zeros < std::uint64_t{data.size()} * 8 && zeros >= 11) s.byte_align = false;
  }
  return s;
}

// True means that the data ended or the sink is full, false that there are no columns or a row is
// damaged. Rows finished before the damage have already been passed to the sink.
bool decode_rows(std::span<const std::uint8_t> data, const DecoderSettings& settings, RowSink& sink) {
  if (settings.columns == 0) return false;
  BitReader bits(data);
  RowDecoder rows(bits, sink, settings.columns);
  const bool group4 = settings.coding == DecoderSettings::Coding::Group4;
  bool first = true;
  while (!sink.full()) {
    if (bits.at_end()) return true;
    if (group4) {
      // Has to come before the zero count: 7 padding bits followed by the code "0000011" would
      // make 12 zeros and look like the end of the block.
      if (settings.byte_align && !first) bits.align();
      // End of facsimile block (or a stray EOL, which Group 4 never has).
      if (bits.count_zeros() >= 11) return true;
    } else {
      // Rows may follow an EOL (with fill bits before it); two EOL codes in
      // a row end the data.
      const bool eol = take_eol(bits);
      if (!eol && settings.byte_align && !first) {
        bits.align();
        (void)take_eol(bits);
      }
      if (eol) {
        const std::uint64_t mark = bits.position();
        // With two-dimensional rows a tag bit follows the EOL. It is skipped to look for a second
        // EOL behind it; if there is none, the reader goes back so that the tag can be read below.
        if (settings.coding == DecoderSettings::Coding::Group3TwoD) bits.skip(1);
        if (take_eol(bits)) return true;
        bits.seek(mark);
      }
      if (bits.at_end()) return true;
    }
    first = false;
    bool two_d = group4;
    if (settings.coding == DecoderSettings::Coding::Group3TwoD) {
      // A tag of 1 announces a one-dimensional row, 0 one coded against the reference line.
      two_d = bits.peek(1) == 0;
      bits.skip(1);
    }
    const bool ok = two_d ? rows.decode_2d() : rows.decode_1d();
    if (!ok) return false;
    sink.finish_row();
  }
  return true;
}

std::expected<std::vector<std::uint8_t>, Error> decode(std::span<const std::uint8_t> data,
                                                       const Params& params, std::uint32_t max_rows,
                                                       std::uint64_t& budget) {
  std::uint32_t rows = max_rows;
  // A row count outside 1 to 2^32 - 1 counts as not given and leaves max_rows as the bound.
  if (params.rows >= 1 && params.rows <= std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
    rows = std::min(static_cast<std::uint32_t>(params.rows), max_rows);
  }
  const std::uint64_t row_bytes =
      (static_cast<std::uint64_t>(std::max<std::int64_t>(params.columns, 0)) + 7) / 8;
  // Output bytes plus four units per input byte: 1728 columns, 100 rows and 1000 bytes of data
  // cost 216 * 100 + 4000 = 25600. The charge comes before the width check, so a refused width
  // uses up budget too.
  const std::uint64_t cost = sat_add(sat_mul(row_bytes, rows), sat_mul(4, data.size()));
  if (budget < cost) {
    // The rest is forfeited, so later calls on the same budget fail as well unless they cost
    // nothing.
    budget = 0;
    return std::unexpected(Error::image_budget());
  }
  budget -= cost;
  // From here on row_bytes is at least 1, which the division below needs.
  if (params.columns < 1 || params.columns > kMaxColumns) {
    return std::unexpected(Error::unsupported(columns_text(params.columns)));
  }
  if (rows == 0) return std::vector<std::uint8_t>{};
  // Whatever the caller asked for, the output stays within what one stream
  // may decode to.
  rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(rows, kMaxDecodedBytes / row_bytes));

  RowSink sink(static_cast<std::uint32_t>(params.columns), rows, params.black_is_1);
  (void)decode_rows(data, decoder_settings(params, rows, data), sink);
  // Damage does not fail the call: the caller gets what the sink holds when decoding stopped.
  return std::move(sink.output);
}

// ---- Encoding ----

namespace {

// Packs codes into bytes from the highest bit down, the order in which BitReader takes them out.
class BitWriter {
 public:
  void put(Code code) { put(code.bits, code.length); }
  void put(std::uint32_t bits, unsigned length) {
    for (unsigned i = length; i-- > 0;) {
      current_ = static_cast<std::uint8_t>((current_ << 1) | ((bits >> i) & 1u));
      if (++used_ == 8) {
        out_.push_back(current_);
        current_ = 0;
        used_ = 0;
      }
    }
  }
  std::vector<std::uint8_t> finish() {
    // Fills the last byte with zeros at its low end: pending bits 101 become 0xA0.
    if (used_ > 0) out_.push_back(static_cast<std::uint8_t>(current_ << (8 - used_)));
    used_ = 0;
    current_ = 0;
    return std::move(out_);
  }

 private:
  std::vector<std::uint8_t> out_;
  std::uint8_t current_ = 0;
  unsigned used_ = 0;
};

// Writes make-up codes and then one terminating code, which is needed even for a remainder of 0
// because read_run ends on it. A run of 5200 becomes 2560, 2560, 64 and 16.
void put_run(BitWriter& out, std::uint32_t run, bool black) {
  const Tables& t = tables();
  const int colour = black ? 1 : 0;
  // Leaves at most 2623, so run / 64 below is at most 40, the last make-up index.
  while (run >= 2560 + 64) {
    out.put(t.makeup[colour][40]);
    run -= 2560;
  }
  if (run >= 64) {
    out.put(t.makeup[colour][run / 64]);
    run %= 64;
  }
  out.put(t.terminating[colour][run]);
}

// The changing elements of a row (1 bits white): positions where the colour
// differs from the pixel before, the pixel before the first being white.
void row_changes(std::span<const std::uint8_t> row, std::uint32_t width,
                 std::vector<std::uint32_t>& changes) {
  // At width 10 the bytes 0xF0 0x40 are four white, five black and one white pixel, which gives
  // the changes 4 and 9. The last two pixels are tested singly, since a whole-byte skip must not
  // take in the padding bits after the row.
  changes.clear();
  bool black = false;
  std::uint32_t p = 0;
  while (p < width) {
    const std::uint8_t byte = row[p >> 3];
    // Whole bytes of the current colour are skipped at once.
    if ((p & 7) == 0 && p + 8 <= width && byte == (black ? 0x00 : 0xFF)) {
      p += 8;
      continue;
    }
    const bool pixel_black = (byte & (0x80u >> (p & 7))) == 0;
    if (pixel_black != black) {
      changes.push_back(p);
      black = pixel_black;
    }
    ++p;
  }
}

}  // namespace

std::expected<std::vector<std::uint8_t>, Error> encode_g4(std::span<const std::uint8_t> data,
                                                          std::uint32_t width, std::uint32_t height) {
  if (width < 1 || width > kMaxEncodeWidth) {
    return std::unexpected(
        Error::unsupported(fmt::format("CCITT Group 4 encoding of rows {} samples wide", width)));
  }
  if (height == 0)
    return std::unexpected(Error::unsupported("CCITT Group 4 encoding of an image without rows"));
  const std::uint64_t row_bytes = (std::uint64_t{width} + 7) / 8;
  // Each row starts on a byte boundary. Bytes beyond the last row are accepted and ignored.
  if (std::uint64_t{data.size()} < row_bytes * height) {
    return std::unexpected(Error::corrupt(
        kFilterName, fmt::format("{} bytes for {} rows of {} samples", data.size(), height, width)));
  }

  BitWriter out;
  // Empty at first, which `at` reads as a line without changes, so the first row is coded against
  // white as in RowDecoder.
  std::vector<std::uint32_t> reference;
  std::vector<std::uint32_t> coding;
  const std::int64_t columns = width;
  // The change at index i, or the row's end past the last one.
  auto at = [columns](const std::vector<std::uint32_t>& changes, std::size_t i) -> std::int64_t {
    return i < changes.size() ? changes[i] : columns;
  };
  for (std::uint32_t y = 0; y < height; ++y) {
    row_changes(data.subspan(y * row_bytes, row_bytes), width, coding);
    std::int64_t a0 = -1;
    bool black = false;
    std::size_t ai = 0;  // index of a1 in coding
    std::size_t bi = 0;  // index of b1 in reference
    while (a0 < columns) {
      while (ai < coding.size() && coding[ai] <= a0) ++ai;
      // The parity step below can leave bi one past the size, and the next loop reads reference[bi
      // - 1].
      bi = std::min(bi, reference.size());
      while (bi > 0 && reference[bi - 1] > a0) --bi;
      while (bi < reference.size() && reference[bi] <= a0) ++bi;
      // The same rule as in decode_2d. Both sides must arrive at the same b1, or a vertical offset
      // would name a different pixel.
      if ((bi & 1) != (black ? 1u : 0u)) ++bi;
      const std::int64_t a1 = at(coding, ai);
      const std::int64_t b1 = at(reference, bi);
      const std::int64_t b2 = at(reference, bi + 1);
      // Being left of a1, b2 is a real change and not the row's end. The colour stays the same,
      // and a1 is looked for again from the new a0.
      if (b2 < a1) {
        out.put(kPassCode);
        a0 = b2;
      } else if (const std::int64_t d = a1 - b1; d >= -3 && d <= 3) {
        // At the end of a row a1 and b1 can both equal the width, so d is 0: a white row below a
        // white one costs the single bit "1".
        out.put(kVerticalCodes[static_cast<std::size_t>(d + 3)]);
        a0 = a1;
        black = !black;
      } else {
        // Take a first row of 0xE7 at width 8: the changes are 3 and 5 and b1 is 8, so d is -5.
        // White 3 and black 2 are written, a0 moves to 5, and a vertical code with d = 0 closes
        // the row.
        const std::int64_t a2 = at(coding, ai + 1);
        const std::int64_t start = a0 < 0 ? 0 : a0;
        out.put(kHorizontalCode);
        put_run(out, static_cast<std::uint32_t>(a1 - start), black);
        put_run(out, static_cast<std::uint32_t>(a2 - a1), !black);
        a0 = a2;
      }
    }
    // The row just coded becomes the reference; row_changes clears the other list before it fills
    // it again.
    reference.swap(coding);
  }
  // Two EOL codes close the block. decode_rows stops at the zeros of the first, so the padding
  // that finish adds is not taken for a row.
  out.put(kEol);
  out.put(kEol);
  return out.finish();
}

}  // namespace vexa::filters::ccitt
