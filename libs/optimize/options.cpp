// The optimisation records: presets, compatibility levels, the error's
// texts and the stored size of a stream.
#include <array>
#include <limits>

#include "cos/writer.hpp"
#include "optimize/optimize.hpp"

namespace vexa::optimize {
namespace {

// The length of the Unicode White_Space character that starts `text` at
// `at` in UTF-8, or 0.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  // Plain char may be signed, so without this cast a byte such as 0xC2 could read as negative and
  // miss the comparisons below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const std::size_t left = text.size() - at;
  // Reads a byte at once, so `at` must lie inside `text`; both callers make sure of that.
  const unsigned char b = byte(at);
  if ((b >= 0x09 && b <= 0x0D) || b == 0x20) return 1;
  // U+0085 and U+00A0. The length test comes first so that a sequence cut off at the end of the
  // text is not read past it.
  if (left >= 2 && b == 0xC2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0)) return 2;
  if (left >= 3) {
    const unsigned c1 = byte(at + 1), c2 = byte(at + 2);
    if (b == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;  // U+1680
    if (b == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
      // The test above has no lower bound for its first range; this keeps out third bytes below
      // 0x80, which are not UTF-8 continuation bytes.
      if (c2 >= 0x80) return 3;  // U+2000..200A, 2028, 2029, 202F
    }
    if (b == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;  // U+205F
    if (b == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// The length of the White_Space character that ends `text`, or 0.
std::size_t white_space_before(std::string_view text) {
  // Tries suffixes of one to three bytes and accepts one only when the character found fills it
  // exactly. For text ending in E3 80 80, lengths 1 and 2 start on a continuation byte and give 0,
  // and length 3 matches U+3000.
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    const std::size_t at = text.size() - len;
    if (white_space_at(text, at) == len) return len;
  }
  return 0;
}

// Only moves the ends of the view, so the result still points into the caller's text.
std::string_view trim(std::string_view text) {
  while (!text.empty()) {
    const std::size_t n = white_space_at(text, 0);
    if (n == 0) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    const std::size_t n = white_space_before(text);
    if (n == 0) break;
    text.remove_suffix(n);
  }
  return text;
}

// Folds A to Z only, whatever the locale; bytes outside that range must match exactly.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Indexed by the numeric value of Compatibility, so the order here must follow the enumerators.
constexpr std::array<std::string_view, 6> kLevelTexts = {"", "1.4", "1.5", "1.6", "1.7", "2.0"};

}  // namespace

std::string_view compatibility_text(Compatibility level) {
  // A value outside the enumeration falls back to entry 0 instead of indexing past the array.
  return kLevelTexts[static_cast<std::size_t>(level) < kLevelTexts.size() ? static_cast<std::size_t>(level)
                                                                          : 0];
}

std::optional<Compatibility> parse_compatibility(std::string_view text) {
  text = trim(text);
  // Exactly one space is dropped and the rest is not trimmed again: "PDF 1.7" gives V1_7, but a
  // second space before the number gives none.
  if (text.size() >= 4 && equals_ignoring_case(text.substr(0, 3), "pdf") && text[3] == ' ')
    text.remove_prefix(4);
  if (equals_ignoring_case(text, "retain")) return Compatibility::Retain;
  // Starts at 1 because Retain is matched by its word above; "1.6" is found at index 3, which is
  // V1_6.
  for (std::size_t i = 1; i < kLevelTexts.size(); ++i) {
    if (text == kLevelTexts[i]) return static_cast<Compatibility>(i);
  }
  return std::nullopt;
}

std::optional<Preset> parse_preset(std::string_view text) {
  if (text == "standard") return Preset::Standard;
  if (text == "mobile") return Preset::Mobile;
  return std::nullopt;
}

Options preset_options(Preset preset) {
  // The standard preset is the member defaults of Options; mobile replaces only the colour and
  // grey settings.
  Options options;
  if (preset == Preset::Mobile) {
    options.color = ImageSettings{96, 144, kJpeg, 80, true};
    options.gray = options.color;
  }
  return options;
}

std::string_view refusal_text(Refusal reason) {
  switch (reason) {
    case Refusal::WorkBudget:
      return "past what one run may decode";
    case Refusal::ColourSpace:
      return "its colour space is neither grey nor RGB";
    case Refusal::Compression:
      return "its compression is not one the optimizer decodes";
    case Refusal::Encoding:
      return "its samples are not 8-bit without a decode array or a colour-key mask";
    case Refusal::Size:
      return "it is larger than the optimizer decodes";
    case Refusal::SoftMask:
      return "its soft mask cannot be resized with it";
    case Refusal::NotSmaller:
      return "no smaller encoding was found";
  }
  // Reached only by a value that is none of the enumerators.
  return {};
}

std::string Error::fmt() const {
  switch (kind_) {
    case Kind::NoPageTree:
      return "the document has no page tree";
    case Kind::Cancelled:
      return "the optimization was cancelled";
    case Kind::Cos:
      break;
  }
  return cos_.fmt();
}

std::optional<std::uint64_t> stored_size(const cos::Stream& stream) {
  const cos::BytesView data = stream.data.bytes();
  const std::uint64_t length = data.size();
  // /Length is written as a signed 64-bit integer, so a longer size could not be cast without
  // changing its value.
  if (length > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  // Works on a copy so that the caller's stream keeps its own /Length. The entry is set before
  // writing because its digits count too: 1000 takes one byte more than 999.
  cos::Dictionary dict = stream.dict;
  dict.set("Length", cos::Object::integer(static_cast<std::int64_t>(length)));
  cos::Bytes written;
  cos::writer::write_object(cos::Object::dictionary(std::move(dict)), written);
  const std::uint64_t head = written.size();
  // Compares by subtraction, since the sum itself could wrap around.
  if (head > std::numeric_limits<std::uint64_t>::max() - length) return std::nullopt;
  return head + length;
}

// Counts the data alone, without the dictionary that stored_size adds. A 0 may also mean a stream
// with no data.
std::uint64_t stream_data_length(std::optional<cos::ObjectId> id, const cos::Document& document) {
  if (!id) return 0;
  const auto object = document.get_object(id->number, id->generation);
  if (!object) return 0;
  const cos::Stream* stream = object->as_stream();
  return stream ? stream->data.bytes().size() : 0;
}

}  // namespace vexa::optimize
