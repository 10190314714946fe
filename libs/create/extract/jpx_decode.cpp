// JPEG 2000 data of image XObjects for export: the filters module decodes
// them; here the colour space the export takes them in is chosen.
#include <fmt/format.h>

#include "create/extract/export_detail.hpp"
#include "create/extract/export_messages.hpp"
#include "filters/jpx.hpp"

namespace vexa::create::extract::detail {

// The colour is chosen in a fixed order: a stencil is gray whatever its colour space says, then
// comes the colour the caller read, then the space the decoder found. The caller's colour may
// therefore hold an error without failing the image.
std::expected<JpxImage, std::string> decode_jpx(cos::BytesView data, std::uint64_t width,
                                                std::uint64_t height,
                                                const std::expected<ExportColour, std::string>& colour,
                                                bool has_colour_space, bool stencil,
                                                cos::DecodeBudget& budget) {
  const auto fail = [](std::string_view text) { return std::unexpected(std::string(text)); };
  filters::jpx::Params params;
  params.width = static_cast<std::uint32_t>(width);
  params.height = static_cast<std::uint32_t>(height);
  params.dictionary_space = has_colour_space;
  params.max_pixels = kMaxExportPixels;
  params.max_bytes = kMaxImageBytes;
  auto decoded = filters::jpx::decode(data, params, budget.remaining);
  if (!decoded) {
    const filters::Error& error = decoded.error();
    switch (error.kind()) {
      case filters::Error::Kind::ImageBudget:
        // The refusal is counted on the caller's budget, so it outlasts this call; the other
        // failures leave that count alone.
        ++budget.skipped;
        return std::unexpected(budget_message());
      case filters::Error::Kind::LimitExceeded:
      case filters::Error::Kind::Unsupported:
        return std::unexpected(fmt::format(fmt::runtime(messages::kTooLarge), width, height));
      // Two kinds of damage have messages of their own, told apart by the decoder's text; the rest
      // leave the switch for the general message.
      case filters::Error::Kind::Corrupt:
        if (error.text() == filters::jpx::msg::kSizeDiffers) return fail(messages::kJpxSize);
        if (error.text() == filters::jpx::msg::kShort) return fail(messages::kJpxShort);
        break;
    }
    return fail(messages::kJpxUndecodable);
  }
  JpxImage out;
  out.samples = std::move(decoded->samples);
  out.alpha = std::move(decoded->alpha);
  if (stencil) {
    out.colour.kind = ColourKind::Gray;
  } else if (colour) {
    out.colour = *colour;
  } else if (decoded->space) {
    // Only the kind is set here, so no ICC profile goes with a colour taken from the decoder.
    switch (*decoded->space) {
      case filters::jpx::Space::Gray:
        out.colour.kind = ColourKind::Gray;
        break;
      case filters::jpx::Space::Rgb:
        out.colour.kind = ColourKind::Rgb;
        break;
      case filters::jpx::Space::Cmyk:
        out.colour.kind = ColourKind::Cmyk;
        break;
    }
  } else {
    // Reached only when the decoder names no space either, so the reason given is why the colour
    // space could not be read.
    return std::unexpected(colour.error());
  }
  // The chosen colour need not agree with what was decoded. A 10 × 10 picture taken as CMYK needs
  // 400 samples, so 300 decoded ones are refused here.
  if (out.samples.size() != width * height * out.colour.components()) return fail(messages::kJpxMismatch);
  return out;
}

}  // namespace vexa::create::extract::detail
