// `vexa-cli render <file.pdf> --page N [--dpi 96] --out x.png`: one page
// rasterised and written as PNG, JPEG, TIFF or PAM, with its size and time
// reported on standard error.
#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "args.hpp"
#include "commands.hpp"
#include "engine/export/export_raster.hpp"
#include "engine/export/render_command.hpp"
#include "open.hpp"
#include "render/document.hpp"
#include "render/session.hpp"

namespace vexa::cli::commands {

namespace {

constexpr std::string_view kBadPage = "render: bad --page: expected a positive page number";
// JPEG files are written at this quality.
constexpr std::uint8_t kJpegQuality = 90;

Outcome fail(std::string text) { return std::unexpected(Error::message(std::move(text))); }

enum class OutputFormat { Png, Jpeg, Tiff, Pam };

std::optional<OutputFormat> format_of(std::string_view out) {
  auto extension = file_extension(out);
  if (!extension) return std::nullopt;
  std::string lower = *extension;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "png") return OutputFormat::Png;
  if (lower == "jpg" || lower == "jpeg") return OutputFormat::Jpeg;
  if (lower == "tif" || lower == "tiff") return OutputFormat::Tiff;
  if (lower == "pam") return OutputFormat::Pam;
  return std::nullopt;
}

// A 32-bit float in the locale-free syntax of from_chars, with an optional
// leading "+"; the whole text must be the number.
std::optional<float> parse_float(std::string_view text) {
  if (text.starts_with('+') && text.size() > 1 && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  float value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The shortest decimal that reads back as the same float, never with an
// exponent: 96, 72.5.
std::string shortest_decimal(float value) {
  char buffer[128];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buffer, end);
}

// The largest resolution, to hundredths of a dot per inch, whose scale the
// renderer accepts under `limit`: the text shown can be typed back.
std::string largest_dpi(float limit) {
  double dpi = std::floor(static_cast<double>(limit) * 72.0 * 100.0) / 100.0;
  while (dpi > 0.01) {
    const std::string text = fmt::format("{:.2f}", dpi);
    const auto typed = parse_float(text);
    if (typed && *typed / 72.0f <= limit) return shortest_decimal(*typed);
    dpi -= 0.01;
  }
  return "0.01";
}

std::vector<std::uint8_t> pam_file(const render::Raster& raster) {
  const std::string header =
      fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", raster.width,
                  raster.height);
  std::vector<std::uint8_t> file;
  file.reserve(header.size() + raster.pixels.size());
  file.insert(file.end(), header.begin(), header.end());
  file.insert(file.end(), raster.pixels.begin(), raster.pixels.end());
  return file;
}

// The bytes to render for a document that may be a dynamic XFA form: the
// laid-out form, or the display bytes with their missing appearances drawn.
std::expected<SharedBytes, Error> render_bytes(const InputFile& input, const SharedBytes& shown, bool has_xfa,
                                               std::uint64_t page) {
  if (has_xfa) {
    auto loaded = render::load_document(input.document, input.bytes->size());
    if (loaded && loaded->report.xfa == render::inspect::XfaKind::Dynamic) {
      engine::Session session;
      auto id = open_document(session, input.name, std::nullopt, input.bytes);
      if (!id) return std::unexpected(session_open_error("render", input.name, input.bytes, id.error()));
      const engine::OpenDocument* document = session.find(*id);
      if (!document) return std::unexpected(input_error("render", input.name, "the document could not be opened"));
      auto bytes = document->render_bytes();
      if (!bytes) return std::unexpected(input_error("render", input.name, bytes.error().fmt()));
      if (!*bytes) return std::unexpected(input_error("render", input.name, "the document could not be opened"));
      return *bytes;
    }
  }
  auto drawn = engine::cli_render_page(shown, page, shown == input.bytes ? &input.document : nullptr);
  if (!drawn) return std::unexpected(input_error("render", input.name, drawn.error()));
  return *drawn;
}

}  // namespace

Outcome render(Words words, Console& console) {
  if (auto checked = check_options("render", words, options::render); !checked) return checked;
  const auto positional = positional_args(words, options::render);
  if (positional.empty()) return fail("render: missing file");
  const std::string& path = positional.front();

  const auto page = parse_unsigned(option_value(words, "--page").value_or("1"));
  if (!page || *page == 0) return fail(std::string(kBadPage));

  // No upper limit here: the renderer refuses a scale beyond its limits.
  const std::string dpi_text = option_value(words, "--dpi").value_or("96");
  const auto dpi = parse_float(dpi_text);
  if (!dpi || !std::isfinite(*dpi) || !(*dpi > 0)) {
    return fail(fmt::format("render: bad --dpi: expected a positive number of dots per inch, got {}", dpi_text));
  }

  const auto out = option_value(words, "--out");
  if (!out) return fail("render: missing --out (.png, .jpg, .tif or .pam)");
  const auto format = format_of(*out);
  if (!format) return fail(fmt::format("render: --out {}: use a .png, .jpg, .tif or .pam name", *out));
  if (auto refused = refuse_unwritable_output("render", "--out", *out); !refused) return refused;
  if (auto refused = refuse_extra_positional("render", positional, 1); !refused) return refused;

  // The file is opened as every command opens it, with the object layer's
  // repairs, and the page is drawn from the bytes that show its pages as
  // listed (the repaired file where the tree or the cross-reference data
  // needed it). A dynamic XFA form is rendered as laid out on opening;
  // every other document with its missing appearances drawn.
  auto input = open_input_for_page("render", path, *page - 1);
  if (!input) return std::unexpected(input.error());
  report_repairs(console, "render", *input);
  render::RenderSource source;
  source.strict_scale = true;
  SharedBytes shown = display_bytes(*input);
  render::RenderSession renderer(shown, source);
  if (renderer_disagrees(*input, renderer)) {
    shown = rewritten_bytes(*input);
    renderer = render::RenderSession(shown, source);
  }
  auto bytes = render_bytes(*input, shown, renderer.has_xfa(), *page - 1);
  if (!bytes) return std::unexpected(bytes.error());
  if (*bytes != shown) renderer = render::RenderSession(*bytes, source);
  render::PageRequest request;
  request.page = *page - 1;
  request.option = 0;
  request.with_text = false;
  request.scale = *dpi / 72.0f;
  request.text_only = false;
  // A resolution beyond what the renderer can draw for this page is refused
  // in the unit it was asked in, with the largest one that works.
  auto render_page = [&]() -> std::expected<render::PageResult, Error> {
    if (const float limit = renderer.max_scale(*page - 1); limit > 0 && *dpi / 72.0f > limit) {
      return std::unexpected(Error::message(
          fmt::format("render: --dpi {} is beyond the renderer's limits for page {} (at most {} dpi)",
                      dpi_text, *page, largest_dpi(limit))));
    }
    return renderer.render(request);
  };
  auto drawn = render_page();
  if (!drawn) return std::unexpected(drawn.error());
  const render::PageResult& result = *drawn;
  if (result.failed() && renderer.parsed() && *page > renderer.page_count()) {
    return std::unexpected(missing_page("render", "--page", *page, renderer.page_count()));
  }
  if (result.failed() && !renderer.parsed()) return std::unexpected(input_error("render", path, *result.error));
  if (result.failed()) return fail(fmt::format("render: page {}: {}", *page, *result.error));
  if (!result.raster) return fail(fmt::format("render: page {}: the renderer returned no raster", *page));
  const render::Raster& raster = *result.raster;

  std::vector<std::uint8_t> file;
  if (*format == OutputFormat::Pam) {
    file = pam_file(raster);
  } else {
    const auto image_format = *format == OutputFormat::Png    ? engine::export_::ImageFormat::Png
                              : *format == OutputFormat::Jpeg ? engine::export_::ImageFormat::Jpeg
                                                              : engine::export_::ImageFormat::Tiff;
    auto encoded = engine::export_::encode_raster(raster.width, raster.height, raster.pixels, image_format,
                                                  static_cast<double>(*dpi), kJpegQuality);
    if (!encoded) return fail(encoded.error());
    file = std::move(*encoded);
  }

  // Written through a temporary file and renamed over the target, so that
  // an existing file is never left truncated by a failed write.
  if (auto written = write_output(*out, file); !written) return written;

  console.write_err(fmt::format("rendered page {} at {} dpi: {}×{} px in {} ms\n", *page,
                                shortest_decimal(*dpi), raster.width, raster.height, result.elapsed_ms));
  for (std::uint8_t warning : result.warnings) {
    if (warning != 0) {
      console.write_err(fmt::format(
          "warning: page {}: a colour that could not be computed was painted in a fallback colour\n", *page));
    } else {
      console.write_err(
          fmt::format("warning: page {}: content past the page's safety budget was skipped\n", *page));
    }
  }
  return {};
}

}  // namespace vexa::cli::commands
