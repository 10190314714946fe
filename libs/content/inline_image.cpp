// The extent of inline-image data. Nothing in an inline image says for sure
// where its data end: the reader takes, in this order,
//   1. for unfiltered data, the size the dictionary gives (width, height,
//      colour components, bits per component) when "EI" follows it;
//   2. /L (or /Length) when "EI" follows the data it declares;
//   3. for filtered data, the end of the first filter's encoded data (as a
//      renderer finds it, by decoding them), then the first "EI" from there;
//   4. a search for "EI" between white space (the fallback).
// The first three are exact, so data holding "EI" read whole; the writer
// makes every image it writes settle by one of them, except unfiltered data
// longer than their dictionary's size, which read as that size says (as a
// renderer draws them).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "content/content.hpp"
#include "filters/data_end.hpp"

namespace vexa::content {
namespace {

using cos::parser::is_regular;
using cos::parser::is_space;

// White space or a delimiter (or the end of the bytes at i).
bool ends_token_at(cos::BytesView b, std::size_t i) { return i >= b.size() || !is_regular(b[i]); }

bool is_ei_at(cos::BytesView b, std::size_t i) { return i + 2 <= b.size() && b[i] == 'E' && b[i + 1] == 'I'; }

// The value under the full key when present, else under the abbreviation.
const cos::Object* either(const cos::Dictionary& dict, std::string_view full, std::string_view abbreviated) {
  if (const cos::Object* v = dict.get(full)) return v;
  return dict.get(abbreviated);
}

// An Integer, or a finite Real without fraction (saturated).
std::optional<std::int64_t> integral(const cos::Object* v) {
  if (!v) return std::nullopt;
  if (auto i = v->as_integer()) return i;
  if (auto r = v->as_real(); r && std::isfinite(*r) && std::trunc(*r) == *r) {
    if (*r >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (*r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(*r);
  }
  return std::nullopt;
}

struct Extent {
  std::size_t data_end = 0;
  std::size_t after_ei = 0;
};

// Data [d, e) are followed by optional white space, then "EI" ending a
// token. Without white space the last data byte must not be white space
// when `strict_edge` (it would more likely be the separator before "EI").
std::optional<Extent> ei_after(cos::BytesView b, std::size_t d, std::size_t e, bool strict_edge) {
  std::size_t i = e;
  while (i < b.size() && is_space(b[i])) ++i;
  if (!is_ei_at(b, i)) return std::nullopt;
  if (strict_edge && i == e && e > d && is_space(b[e - 1])) return std::nullopt;
  if (!ends_token_at(b, i + 2)) return std::nullopt;
  return Extent{e, i + 2};
}

// Data of exactly `size` bytes from d, when "EI" follows them.
std::optional<Extent> sized_extent(cos::BytesView b, std::size_t d, std::uint64_t size, bool strict_edge) {
  if (d > b.size() || size >= b.size() - d) return std::nullopt;
  return ei_after(b, d, d + static_cast<std::size_t>(size), strict_edge);
}

// The extent /L, or failing that /Length, declares.
std::optional<Extent> declared_extent(cos::BytesView b, const cos::Dictionary& dict, std::size_t d) {
  const cos::Object* length = dict.get("L");
  if (!length) length = dict.get("Length");
  const auto n = integral(length);
  if (!n || *n < 0) return std::nullopt;
  return sized_extent(b, d, static_cast<std::uint64_t>(*n), false);
}

bool has_filter(const cos::Dictionary& dict) {
  for (std::string_view key : {"Filter", "F"}) {
    const cos::Object* v = dict.get(key);
    if (!v || v->is_null()) continue;
    if (const cos::Array* a = v->as_array(); a && a->empty()) continue;
    return true;
  }
  return false;
}

// The byte size of unfiltered data, from the dictionary.
std::optional<std::uint64_t> computed_size(const cos::Dictionary& dict) {
  if (has_filter(dict)) return std::nullopt;
  static constexpr std::string_view kPairs[][2] = {{"Width", "W"},
                                                   {"Height", "H"},
                                                   {"ColorSpace", "CS"},
                                                   {"BitsPerComponent", "BPC"},
                                                   {"ImageMask", "IM"}};
  for (const auto& pair : kPairs) {
    const cos::Object* full = dict.get(pair[0]);
    const cos::Object* abbreviated = dict.get(pair[1]);
    if (full && abbreviated && !cos::Object::equals(*full, *abbreviated)) return std::nullopt;
  }

  const auto width = integral(either(dict, "Width", "W"));
  const auto height = integral(either(dict, "Height", "H"));
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;

  bool mask = false;
  if (const cos::Object* im = either(dict, "ImageMask", "IM"); im && !im->is_null()) {
    const auto value = im->as_bool();
    if (!value) return std::nullopt;
    mask = *value;
  }

  std::optional<std::int64_t> bits;
  if (const cos::Object* bpc = either(dict, "BitsPerComponent", "BPC"); bpc && !bpc->is_null()) {
    bits = integral(bpc);
    if (!bits) return std::nullopt;
  }

  std::uint64_t components = 1;
  std::uint64_t bits_per_component = 1;
  if (mask) {
    if (bits && *bits != 1) return std::nullopt;
  } else {
    const cos::Object* cs = either(dict, "ColorSpace", "CS");
    if (!cs) return std::nullopt;
    std::int64_t max_bits = 16;
    if (cs->is_name("G") || cs->is_name("DeviceGray")) {
      components = 1;
    } else if (cs->is_name("RGB") || cs->is_name("DeviceRGB")) {
      components = 3;
    } else if (cs->is_name("CMYK") || cs->is_name("DeviceCMYK")) {
      components = 4;
    } else if (const cos::Array* a = cs->as_array();
               a && a->size() == 4 && ((*a)[0].is_name("I") || (*a)[0].is_name("Indexed"))) {
      components = 1;
      max_bits = 8;
    } else {
      return std::nullopt;
    }
    if (!bits || *bits <= 0 || (*bits & (*bits - 1)) != 0 || *bits % 32 == 0 || *bits > max_bits) {
      return std::nullopt;
    }
    bits_per_component = static_cast<std::uint64_t>(*bits);
  }

  std::uint64_t row_bits = 0;
  std::uint64_t size = 0;
  if (__builtin_mul_overflow(static_cast<std::uint64_t>(*width), components, &row_bits) ||
      __builtin_mul_overflow(row_bits, bits_per_component, &row_bits) ||
      __builtin_mul_overflow(row_bits / 8 + (row_bits % 8 != 0), static_cast<std::uint64_t>(*height),
                             &size)) {
    return std::nullopt;
  }
  return size;
}

// The first filter's name and its EarlyChange parameter.
struct FirstFilter {
  std::string_view name;
  bool early_change = true;
};

std::optional<FirstFilter> first_filter(const cos::Dictionary& dict) {
  const cos::Object* filter = either(dict, "Filter", "F");
  if (!filter) return std::nullopt;
  std::optional<std::string_view> name = filter->as_name();
  if (const cos::Array* a = filter->as_array(); a && !a->empty()) name = (*a)[0].as_name();
  if (!name) return std::nullopt;
  FirstFilter first{*name, true};
  const cos::Object* parms = either(dict, "DecodeParms", "DP");
  if (const cos::Array* a = parms ? parms->as_array() : nullptr; a && !a->empty()) parms = &(*a)[0];
  if (const cos::Dictionary* p = parms ? parms->as_dictionary() : nullptr) {
    if (const auto early = integral(p->get("EarlyChange"))) first.early_change = *early != 0;
  }
  return first;
}

// Filtered data end where the first filter's encoded data end; "EI" is the
// first one from there that ends a token, whatever stands before it.
std::optional<Extent> decoded_extent(cos::BytesView b, const cos::Dictionary& dict, std::size_t d) {
  if (!has_filter(dict) || d > b.size()) return std::nullopt;
  const auto first = first_filter(dict);
  if (!first) return std::nullopt;
  const auto length =
      filters::encoded_length(filters::Filter::from_name(first->name), b.subspan(d), first->early_change);
  if (!length) return std::nullopt;
  const std::size_t e = d + *length;
  const std::uint8_t* data = b.data();
  for (std::size_t q = e; q + 2 <= b.size();) {
    const void* hit = std::memchr(data + q, 'E', b.size() - 1 - q);
    if (!hit) break;
    q = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
    if (data[q + 1] == 'I' && ends_token_at(b, q + 2)) {
      // One white-space byte before "EI" separates it from the data.
      const std::size_t data_end = q > e && is_space(data[q - 1]) ? q - 1 : q;
      return Extent{data_end, q + 2};
    }
    ++q;
  }
  return std::nullopt;
}

std::optional<Extent> computed_extent(cos::BytesView b, const cos::Dictionary& dict, std::size_t d) {
  const auto size = computed_size(dict);
  if (!size) return std::nullopt;
  return sized_extent(b, d, *size, true);
}

// The end marker of the first filter's own encoding, when it has one that
// the search can rely on.
std::string_view terminator_of(const cos::Dictionary& dict) {
  const cos::Object* filter = dict.get("Filter");
  if (!filter) filter = dict.get("F");
  if (!filter) return {};
  std::optional<std::string_view> name = filter->as_name();
  if (const cos::Array* a = filter->as_array(); a && !a->empty()) name = (*a)[0].as_name();
  if (!name) return {};
  if (*name == "AHx" || *name == "ASCIIHexDecode") return ">";
  if (*name == "A85" || *name == "ASCII85Decode") return "~>";
  return {};
}

// Whether the bytes between two "EI" candidates show that the first one lay
// inside image data: binary bytes that open no new inline image.
bool continues_image_data(cos::BytesView stretch) {
  if (std::none_of(stretch.begin(), stretch.end(), [](std::uint8_t c) { return c >= 0x80; })) return false;
  if (stretch.size() >= 2 && stretch[0] == 'B' && stretch[1] == 'I' && ends_token_at(stretch, 2))
    return false;
  for (std::size_t i = 1; i + 2 <= stretch.size(); ++i) {
    if (stretch[i] == 'B' && stretch[i + 1] == 'I' && is_space(stretch[i - 1]) &&
        ends_token_at(stretch, i + 2)) {
      return false;
    }
  }
  return true;
}

// Searches for the end of the data from d.
Extent searched_extent(cos::BytesView b, const cos::Dictionary& dict, std::size_t d) {
  const std::string_view terminator = terminator_of(dict);
  auto current = find_inline_image_end(b, d, terminator);
  if (!current) return {b.size(), b.size()};
  for (;;) {
    const auto next = find_inline_image_end(b, current->after_ei, terminator);
    if (!next || next->data_end <= current->after_ei || next->data_end > b.size()) break;
    if (!continues_image_data(b.subspan(current->after_ei, next->data_end - current->after_ei))) break;
    current = next;
  }
  return {current->data_end, current->after_ei};
}

}  // namespace

std::optional<std::uint64_t> unfiltered_image_size(const cos::Dictionary& dict) {
  return computed_size(dict);
}

std::string_view image_data_terminator(const cos::Dictionary& dict) { return terminator_of(dict); }

std::optional<InlineImageEnd> find_inline_image_end(cos::BytesView b, std::size_t start,
                                                    std::string_view terminator) {
  const std::size_t n = b.size();
  if (start > n || n - start < 2) return std::nullopt;
  if (is_ei_at(b, start) && ends_token_at(b, start + 2)) return InlineImageEnd{start, start + 2};
  const std::uint8_t* data = b.data();
  for (std::size_t q = start + 1; q + 2 <= n;) {
    const void* hit = std::memchr(data + q, 'E', n - 1 - q);
    if (!hit) break;
    q = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data);
    if (data[q + 1] == 'I' && ends_token_at(b, q + 2)) {
      const bool after_space = is_space(data[q - 1]);
      const bool after_terminator =
          !terminator.empty() && q - start >= terminator.size() &&
          std::memcmp(data + q - terminator.size(), terminator.data(), terminator.size()) == 0;
      if (after_space || after_terminator) return InlineImageEnd{after_space ? q - 1 : q, q + 2};
    }
    ++q;
  }
  return std::nullopt;
}

InlineImageRead read_inline_image(cos::BytesView bytes, std::size_t bi_offset, std::size_t after_bi) {
  const std::size_t n = bytes.size();
  cos::parser::Lexer lx(bytes, std::min(after_bi, n));
  cos::Dictionary dict;
  for (;;) {
    if (cos::parser::accept_keyword(lx, "ID")) break;
    const std::size_t f = lx.position;
    lx.values = 0;
    auto key = cos::parser::parse_object(lx, 0);
    std::optional<std::string_view> name = key ? key->as_name() : std::nullopt;
    std::expected<cos::Object, cos::Error> value = std::unexpected(cos::Error{});
    if (name) {
      lx.values = 0;
      value = cos::parser::parse_object(lx, 0);
    }
    if (name && value) {
      dict.set(std::string(*name), std::move(*value));
      continue;
    }
    // The dictionary cannot be read. At the end of the bytes the image
    // keeps what was read; otherwise it is dropped up to the next "EI".
    if (f >= n) return InlineImageRead{InlineImage{std::move(dict), {}}, n, false};
    const auto end = find_inline_image_end(bytes, f, {});
    return InlineImageRead{std::nullopt, end ? end->after_ei : n, true};
  }

  // Exactly one byte (the separator) follows "ID" before the data.
  std::size_t d = std::min(lx.position + 1, n);
  bool fallback = false;
  auto extent = computed_extent(bytes, dict, d);
  if (!extent) extent = declared_extent(bytes, dict, d);
  if (!extent) {
    // Renderers decoding the data take a CR LF after "ID" for one separator.
    const std::size_t start = d < n && d > 0 && bytes[d - 1] == '\r' && bytes[d] == '\n' ? d + 1 : d;
    extent = decoded_extent(bytes, dict, start);
    if (extent) d = start;
  }
  if (!extent) {
    extent = searched_extent(bytes, dict, d);
    fallback = true;
  }
  InlineImage image{std::move(dict), cos::Bytes(bytes.begin() + d, bytes.begin() + extent->data_end)};
  return InlineImageRead{std::move(image), extent->after_ei, fallback};
}

}  // namespace vexa::content
