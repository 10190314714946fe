// The building blocks of image export: filter names, sizes, Decode pairs,
// the budget, the stream's data and the unpacking of packed samples.
#include <algorithm>
#include <limits>

#include "cos/error.hpp"
#include "create/extract/export_detail.hpp"
#include "create/extract/image_export.hpp"
#include "filters/error.hpp"

namespace vexa::create::extract {

namespace detail {

std::string budget_message() { return filters::Error::image_budget().display(); }

// A refusal empties the budget, so smaller charges after it fail too. With 10 units left, a charge
// of 4 leaves 6; a charge of 7 is then refused and leaves 0, and even a charge of 1 fails from
// there on.
bool charge(cos::DecodeBudget& budget, std::uint64_t units) {
  if (units <= budget.remaining) {
    budget.remaining -= units;
    return true;
  }
  budget.remaining = 0;
  budget.skipped += 1;
  return false;
}

// The largest value doubles as the overflow mark: unpack_samples and resize_mask compare against
// it, so keep the saturation if this changes.
std::uint64_t mul_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<std::uint64_t>::max() : out;
}

std::optional<std::uint64_t> valid_area(std::int64_t width, std::int64_t height, std::uint64_t cap) {
  // The signs are tested before the casts below, which would turn a negative side into a huge
  // unsigned one.
  if (width < 1 || height < 1) return std::nullopt;
  std::uint64_t area = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), &area)) {
    return std::nullopt;
  }
  if (area > cap) return std::nullopt;
  return area;
}

std::expected<std::uint32_t, std::int64_t> bits_per_component(const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("BitsPerComponent");
  if (value == nullptr) return 8;
  const auto bits = value->as_integral();
  // A value that isn't integral is reported as 0, since there is no number to hand back.
  if (!bits) return std::unexpected(0);
  switch (*bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
      return static_cast<std::uint32_t>(*bits);
    default:
      return std::unexpected(*bits);
  }
}

// Filters are listed in decoding order, so the last one is the image codec itself when there is
// one, such as DCTDecode.
std::optional<std::string> last_filter(const std::vector<std::string>& names) {
  if (names.empty()) return std::nullopt;
  return names.back();
}

}  // namespace detail

// Takes a single name or an array of names. Items that aren't direct names are skipped, so the
// result can be shorter than the array.
std::vector<std::string> filter_names(const cos::Dictionary& dict) {
  std::vector<std::string> names;
  const cos::Object* filter = dict.get("Filter");
  if (filter == nullptr) return names;
  if (const auto name = filter->as_name()) {
    names.emplace_back(*name);
  } else if (const cos::Array* array = filter->as_array()) {
    for (const cos::Object& item : *array) {
      if (const auto name = item.as_name()) names.emplace_back(*name);
    }
  }
  return names;
}

// Gives 0 for a missing or non-integral side, which valid_area then refuses.
std::int64_t image_side(const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (value == nullptr) return 0;
  return value->as_integral().value_or(0);
}

std::optional<std::vector<std::pair<double, double>>> read_decode_pairs(const cos::Document& document,
                                                                        const cos::Dictionary& dict,
                                                                        std::size_t components) {
  const cos::Object* value = dict.get("Decode");
  if (value == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  const cos::Array* array = resolved->as_array();
  // Exactly two numbers are needed per component, so 6 for RGB. Any other length counts as no
  // Decode at all, and decode_mask then leaves its samples unmapped.
  if (array == nullptr || array->size() != 2 * components) return std::nullopt;
  std::vector<double> numbers;
  numbers.reserve(array->size());
  for (const cos::Object& item : *array) {
    const auto number = document.resolve(item)->as_number();
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  std::vector<std::pair<double, double>> pairs;
  // The order within a pair is kept: [1 0] becomes (1, 0), which decode_mask maps to inverted
  // values.
  for (std::size_t i = 0; i < components; ++i) pairs.emplace_back(numbers[2 * i], numbers[2 * i + 1]);
  return pairs;
}

// Spreads packed samples to one byte each without scaling them, so a 4-bit sample stays within 0
// to 15. Gives nothing when the data are too short or the result would exceed kMaxImageBytes;
// surplus data are ignored.
std::optional<cos::Bytes> unpack_samples(cos::BytesView data, std::uint64_t width, std::uint64_t height,
                                         std::uint64_t components, std::uint32_t bpc) {
  using detail::mul_sat;
  const std::uint64_t per_row = mul_sat(width, components);
  const std::uint64_t row_bits = mul_sat(per_row, bpc);
  // Without this stop, adding 7 to the saturated value would wrap round to a tiny row size and get
  // past the length check.
  if (row_bits == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  // Each row starts on a byte boundary: 10 one-bit samples take (10 + 7) / 8 = 2 bytes, and the
  // last 6 bits are padding.
  const std::uint64_t row_bytes = (row_bits + 7) / 8;
  if (mul_sat(row_bytes, height) > data.size()) return std::nullopt;
  const std::uint64_t total = mul_sat(per_row, height);
  if (total > kMaxImageBytes) return std::nullopt;

  cos::Bytes out;
  out.resize(total);
  std::uint8_t* dst = out.data();
  for (std::uint64_t y = 0; y < height; ++y) {
    const std::uint8_t* row = data.data() + y * row_bytes;
    switch (bpc) {
      case 8:
        std::copy(row, row + per_row, dst);
        break;
      case 16:
        // Samples are stored high byte first, so this keeps the upper 8 bits and drops the rest.
        for (std::uint64_t i = 0; i < per_row; ++i) dst[i] = row[2 * i];
        break;
      case 1: {
        // Eight samples a byte, the common bilevel scan, taken a byte at a
        // time.
        const std::uint64_t whole = per_row / 8;
        for (std::uint64_t b = 0; b < whole; ++b) {
          const std::uint8_t v = row[b];
          for (std::uint32_t k = 0; k < 8; ++k) dst[8 * b + k] = static_cast<std::uint8_t>((v >> (7 - k)) & 1);
        }
        // The samples left after the whole bytes: in a row of 10, samples 8 and 9 come from the
        // top two bits of the second byte.
        for (std::uint64_t i = 8 * whole; i < per_row; ++i)
          dst[i] = static_cast<std::uint8_t>((row[i / 8] >> (7 - i % 8)) & 1);
        break;
      }
      default: {
        // Handles 2 and 4 bits. The depth must divide 8, or a sample could straddle two bytes and
        // the shift would go wrong. At 4 bits, sample 1 starts at bit 4, so the shift is 8 - 4 - 4
        // = 0 and the low half of the byte is taken.
        const std::uint32_t mask = (1u << bpc) - 1;
        for (std::uint64_t i = 0; i < per_row; ++i) {
          const std::uint64_t bit = i * bpc;
          const std::uint32_t shift = 8 - bpc - static_cast<std::uint32_t>(bit % 8);
          dst[i] = static_cast<std::uint8_t>((row[bit / 8] >> shift) & mask);
        }
        break;
      }
    }
    dst += per_row;
  }
  return out;
}

std::expected<cos::Bytes, std::string> decode_image_data(const cos::Document& document,
                                                         const cos::Stream& image,
                                                         cos::DecodeBudget& budget) {
  auto data = document.decode_image_stream(budget, image, kMaxImageBytes);
  if (!data) return std::unexpected(data.error().fmt());
  return std::move(*data);
}

// Undoes every filter but the last, leaving the data as the image codec wrote them, which is what
// decode_mask hands to the JPEG decoder.
std::expected<CodedData, std::string> coded_image_data(const cos::Document& document,
                                                       const cos::Stream& image, cos::DecodeBudget& budget) {
  if (filter_names(image.dict).size() <= 1) return CodedData(image.data.bytes());
  const cos::Stream s = document.resolve_stream_params(image);
  auto chain = s.filter_chain();
  if (!chain) return std::unexpected(chain.error().display());
  if (chain->empty()) return CodedData(image.data.bytes());
  // With ASCII85Decode followed by DCTDecode the chain has 2 filters, so only the first is decoded
  // and the JPEG data remain.
  auto data = s.decode_leading_filters(kMaxImageBytes, *chain, chain->size() - 1, budget.remaining);
  if (!data) {
    // A spent budget refuses the image as every other decoding does.
    if (budget.remaining == 0) {
      ++budget.skipped;
      return std::unexpected(detail::budget_message());
    }
    return std::unexpected(data.error().fmt());
  }
  return CodedData(std::move(*data));
}

// Copies the stored bytes without undoing any filter, so the result is a JPEG file only when
// DCTDecode is the image's sole filter.
ImageFile pass_through_jpeg(const cos::Stream& image) {
  const cos::BytesView bytes = image.data.bytes();
  return ImageFile{"jpg", cos::Bytes(bytes.begin(), bytes.end())};
}

}  // namespace vexa::create::extract
