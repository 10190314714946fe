/*
 * Builds the error values of the filters and words them. Each named constructor fills just the
 * fields its kind uses and leaves the others zero or empty, which keeps the defaulted comparison
 * meaningful. The functions in msg make the detail strings that go into such an error as its text,
 * and display() puts the fixed wording of the kind in front.
 */
#include "filters/error.hpp"

#include <utility>

namespace vexa::filters {

Error Error::limit_exceeded(std::uint64_t limit) { return Error(Kind::LimitExceeded, limit, {}, {}); }

Error Error::unsupported(std::string text) { return Error(Kind::Unsupported, 0, std::move(text), {}); }

Error Error::image_budget() { return Error(Kind::ImageBudget, 0, {}, {}); }

Error Error::corrupt(std::string_view filter, std::string detail) {
  // The detail goes into the text field and the filter name comes last. The constructor copies the
  // name into a string, so the view need not outlive the call.
  return Error(Kind::Corrupt, 0, std::move(detail), filter);
}

// A Corrupt error from LZWDecode with the detail for code 300 and next 259 reads "LZWDecode:
// corrupt data: code 300 not in table (next 259)".
std::string Error::display() const {
  switch (kind_) {
    case Kind::LimitExceeded:
      return fmt::format("decoded output exceeds the limit of {} bytes", limit_);
    case Kind::Unsupported:
      return fmt::format("unsupported filter: {}", text_);
    case Kind::ImageBudget:
      return "more image decoding than one operation may do";
    case Kind::Corrupt:
      return fmt::format("{}: corrupt data: {}", filter_, text_);
  }
  // Reached only if kind_ holds no named value. The switch has no default, so a compiler can warn
  // when a new kind is not handled.
  return {};
}

namespace msg {

std::string chain_too_long(std::size_t filters) { return fmt::format("a chain of {} filters", filters); }

std::string encoding_with(std::string_view kind_name) { return fmt::format("encoding with {}", kind_name); }

std::string lzw_code_before_table(unsigned code) {
  return fmt::format("code {} before any table entry", code);
}

std::string lzw_code_not_in_table(unsigned code, unsigned next) {
  return fmt::format("code {} not in table (next {})", code, next);
}

std::string hex_invalid_character(std::uint8_t byte, std::uint64_t offset) {
  // The byte is padded to two hex digits, so 7 reads 0x07.
  return fmt::format("invalid character 0x{:02x} at offset {}", byte, offset);
}

std::string a85_group_overflow(std::uint64_t position) {
  return fmt::format("group ending at {} exceeds 2^32", position);
}

std::string a85_z_inside_group(std::uint64_t position) {
  return fmt::format("'z' inside a group at {}", position);
}

std::string a85_invalid_character(std::uint8_t byte, std::uint64_t position) {
  return fmt::format("invalid character 0x{:02x} at {}", byte, position);
}

std::string invalid_bits_per_component(std::int64_t value) {
  return fmt::format("invalid BitsPerComponent {}", value);
}

std::string invalid_colors(std::int64_t value) { return fmt::format("invalid Colors {}", value); }

std::string invalid_columns(std::int64_t value) { return fmt::format("invalid Columns {}", value); }

std::string columns_too_large(std::int64_t value) { return fmt::format("Columns {} too large", value); }

std::string invalid_predictor(std::int64_t value) { return fmt::format("invalid Predictor {}", value); }

std::string invalid_png_filter_type(std::uint8_t type) {
  // fmt prints a uint8_t as a number, not as a character.
  return fmt::format("invalid PNG filter type {}", type);
}

std::string predictor_for_encoding(std::int64_t value) { return fmt::format("Predictor {}", value); }

}  // namespace msg

}  // namespace vexa::filters
