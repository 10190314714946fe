// An image's /ColorSpace reduced to one of the four kinds that export turns
// into RGB: Gray, Rgb, Cmyk, or Indexed over one of the first three.
#include <fmt/format.h>

#include "cos/error.hpp"
#include "create/extract/export_messages.hpp"
#include "create/extract/image_export.hpp"

namespace vexa::create::extract {

namespace {

using Result = std::expected<ExportColour, std::string>;

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// The format text is a string_view constant passed as a runtime format, so its single placeholder
// isn't checked against the argument at compile time. Keep the two in step.
std::unexpected<std::string> unsupported(std::string_view family) {
  return std::unexpected(fmt::format(fmt::runtime(messages::kUnsupportedFamily), family));
}

ExportColour of_kind(ColourKind kind) {
  ExportColour colour;
  colour.kind = kind;
  return colour;
}

// The first element of an array when it is a direct name.
std::optional<std::string_view> head_name(const cos::Object& value) {
  const cos::Array* array = value.as_array();
  if (array == nullptr || array->empty()) return std::nullopt;
  return (*array)[0].as_name();
}

bool is_indexed_name(std::string_view name) { return name == "I" || name == "Indexed"; }

// Takes the colour kind from the stream's N entry alone; the profile's own header isn't consulted
// here.
Result read_icc(const cos::Document& document, const cos::Array& array) {
  if (array.size() < 2) return fail(messages::kDamagedIcc);
  const cos::ObjectPtr resolved = document.resolve(array[1]);
  const cos::Stream* stream = resolved->as_stream();
  if (stream == nullptr) return fail(messages::kDamagedIcc);
  ExportColour colour;
  // A missing N becomes 0 and ends in the default case, as does any count other than 1, 3 or 4.
  switch (stream->dict.get_integer("N").value_or(0)) {
    case 1:
      colour.kind = ColourKind::Gray;
      break;
    case 3:
      colour.kind = ColourKind::Rgb;
      break;
    case 4:
      colour.kind = ColourKind::Cmyk;
      break;
    default:
      return fail(messages::kIccComponents);
  }
  // The profile serves the colour conversion of RGB and CMYK images; a
  // profile that can't be read leaves the plain conversion.
  if (colour.kind != ColourKind::Gray) {
    // Decoding is capped at kMaxProfileBytes. A failed or empty result leaves icc unset and isn't
    // reported as an error.
    auto profile = document.resolve_stream_params(*stream).decode(kMaxProfileBytes);
    if (profile && !profile->empty()) colour.icc = std::move(*profile);
  }
  return colour;
}

// Reads the array as name, base, hival and lookup, in that order, so a bad base is reported before
// a bad hival or table. The base is flattened into the result: its kind goes to base and its
// profile to icc.
Result read_indexed(const cos::Document& document, const cos::Array& array) {
  std::optional<cos::ObjectPtr> base;
  if (array.size() > 1) {
    base = document.resolve(array[1]);
    const cos::Object& b = **base;
    // The base may be a bare name or an array starting with one. Refusing Indexed in both forms
    // also keeps read_colour_space and read_indexed from calling each other more than one level
    // deep.
    const auto name = b.as_name() ? b.as_name() : head_name(b);
    if (name && is_indexed_name(*name)) return fail(messages::kNestedIndexed);
  }
  // An array without a base passes null, which comes back as the kNoColourSpace error.
  auto base_colour = read_colour_space(document, base ? base->get() : nullptr);
  if (!base_colour) return std::unexpected(std::move(base_colour.error()));

  if (array.size() < 3) return fail(messages::kInvalidHival);
  const auto hival = document.resolve(array[2])->as_integer();
  // hival is the highest index, not the number of entries: 255 means 256 colours. The range check
  // is what makes the cast to a byte below lossless.
  if (!hival || *hival < 0 || *hival > 255) return fail(messages::kInvalidHival);

  if (array.size() < 4) return fail(messages::kNoLookup);
  const cos::ObjectPtr lookup = document.resolve(array[3]);
  ExportColour colour;
  colour.kind = ColourKind::Indexed;
  colour.base = base_colour->kind;
  colour.hival = static_cast<std::uint8_t>(*hival);
  colour.icc = std::move(base_colour->icc);
  // The table may be a string or a stream, and its bytes are kept as stored. With hival 3 over
  // Rgb, a full table is 4 × 3 = 12 bytes.
  if (const cos::StringValue* text = lookup->as_string()) {
    colour.lookup.assign(text->bytes.begin(), text->bytes.end());
  } else if (const cos::Stream* stream = lookup->as_stream()) {
    auto table = document.resolve_stream_params(*stream).decode(kMaxLookupBytes);
    if (!table || table->size() > kMaxLookupBytes) return fail(messages::kBadLookup);
    colour.lookup = std::move(*table);
  } else {
    return fail(messages::kNoLookup);
  }
  return colour;
}

}  // namespace

// Counts the samples stored per pixel, so Indexed gives 1 for the index; ask again with the base
// kind for the width of a table entry.
std::size_t components_of(ColourKind kind) {
  switch (kind) {
    case ColourKind::Rgb:
      return 3;
    case ColourKind::Cmyk:
      return 4;
    case ColourKind::Gray:
    case ColourKind::Indexed:
      break;
  }
  return 1;
}

// Accepts a bare name or an array headed by a name. Null, an unknown family and a malformed value
// each get their own error text.
Result read_colour_space(const cos::Document& document, const cos::Object* value) {
  if (value == nullptr) return fail(messages::kNoColourSpace);
  const cos::ObjectPtr resolved = document.resolve(*value);
  if (const auto name = resolved->as_name()) {
    if (*name == "G" || *name == "DeviceGray" || *name == "CalGray") return of_kind(ColourKind::Gray);
    if (*name == "RGB" || *name == "DeviceRGB" || *name == "CalRGB") return of_kind(ColourKind::Rgb);
    if (*name == "CMYK" || *name == "DeviceCMYK") return of_kind(ColourKind::Cmyk);
    return unsupported(*name);
  }
  const cos::Array* array = resolved->as_array();
  const auto family = head_name(*resolved);
  if (array == nullptr || !family) return fail(messages::kDamagedColourSpace);
  // The parameters of the calibrated spaces aren't read; such images are treated as plain Rgb or
  // Gray.
  if (*family == "CalRGB") return of_kind(ColourKind::Rgb);
  if (*family == "CalGray") return of_kind(ColourKind::Gray);
  if (is_indexed_name(*family)) return read_indexed(document, *array);
  if (*family == "ICCBased") return read_icc(document, *array);
  return unsupported(*family);
}

}  // namespace vexa::create::extract
