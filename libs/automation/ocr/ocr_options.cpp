/*
 * Reads the OCR arguments of a tool call into one options record. The record starts from the
 * defaults, then the keys are visited in the fixed order of kOcrOptionKeys, and a reader checks a
 * value before storing it. The first refusal ends the reading and discards the record, so callers
 * never see half-read options.
 */
#include "automation/ocr/ocr_options.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "automation/arguments.hpp"
#include "ocr/backend.hpp"

namespace vexa::automation::ocr_tools {

namespace {

using nlohmann::json;

// The entries must stay in lower case, because the caller's word is lowered before it is compared
// with them.
constexpr std::string_view kSearchableWords[] = {"searchable", "searchable-image", "searchable_image"};
constexpr std::string_view kEditableWords[] = {"editable", "editable-text", "editable_text"};

// Both bounds are accepted: 72 and 600 pass, while 71.9 is refused rather than raised to 72.
std::expected<void, ToolError> read_ocr_dpi(const json& value, OcrOptions& options) {
  if (!value.is_number()) return std::unexpected(args::type_error("dpi", args::A_NUMBER));
  const double dpi = value.get<double>();
  // Must come before the range check, because a NaN compares false with both bounds and would slip
  // through it.
  if (!std::isfinite(dpi)) return std::unexpected(args::type_error("dpi", args::A_NUMBER));
  if (dpi < kMinDpi || dpi > kMaxDpi) {
    return std::unexpected(ToolError::invalid(fmt::format("dpi must be between {} and {}", kMinDpi, kMaxDpi)));
  }
  options.dpi = static_cast<float>(dpi);
  return {};
}

std::expected<void, ToolError> read_ocr_language(const json& value, OcrOptions& options) {
  if (!value.is_string()) return std::unexpected(args::type_error("language", args::A_STRING));
  const std::string& code = value.get_ref<const std::string&>();
  // The match is exact, so "EN" is refused although "en" is known.
  if (std::ranges::none_of(kOcrLanguages, [&](const auto& language) { return language.first == code; })) {
    std::string codes;
    for (const auto& [known, name] : kOcrLanguages) {
      if (!codes.empty()) codes += ", ";
      codes += known;
    }
    return std::unexpected(
        ToolError::invalid(fmt::format("unsupported language {} (supported: {})", automation::quoted(code), codes)));
  }
  // A language whose recogniser is missing would read nothing on every page.
  if (const auto refusal = ::vexa::ocr::language_refusal(code))
    return std::unexpected(ToolError::invalid(refusal->message()));
  options.language = code;
  // Tells a language the caller chose from the default one, even when both are the same code.
  options.language_named = true;
  return {};
}

std::expected<void, ToolError> read_ocr_output_mode(const json& value, OcrOptions& options) {
  if (!value.is_string()) return std::unexpected(args::type_error("output_mode", args::A_STRING));
  // "Editable-Text" becomes "editable-text" and selects the editable mode; a refusal quotes the
  // lowered word too.
  const std::string mode = args::ascii_lower(value.get_ref<const std::string&>());
  if (std::ranges::find(kSearchableWords, mode) != std::end(kSearchableWords)) {
    options.editable = false;
  } else if (std::ranges::find(kEditableWords, mode) != std::end(kEditableWords)) {
    options.editable = true;
  } else {
    return std::unexpected(
        ToolError::invalid(fmt::format("unsupported output mode {} (searchable or editable)", automation::quoted(mode))));
  }
  return {};
}

// Maps a key to the field it sets, as a pointer into `options`. A new switch needs a branch here
// as well as its place in kOcrOptionKeys; without the branch its value is passed over with no
// error.
bool* ocr_switch(OcrOptions& options, std::string_view key) {
  if (key == "auto_rotate") return &options.auto_rotate;
  if (key == "deskew") return &options.deskew;
  if (key == "denoise") return &options.denoise;
  if (key == "binarize") return &options.binarize;
  if (key == "ppocr_det") return &options.ppocr_det;
  if (key == "skip_text_pages") return &options.skip_text_pages;
  if (key == "skip_text_files") return &options.skip_text_files;
  if (key == "force_ocr") return &options.force_ocr;
  return nullptr;
}

}  // namespace

std::string default_ocr_language() { return ::vexa::ocr::default_language(); }

std::expected<OcrOptions, ToolError> ocr_options(const json& args, std::span<const std::string_view> offered) {
  OcrOptions options;
  options.language = default_ocr_language();
  options.language_named = false;
  // Walking the full key list rather than `offered` keeps the first reported refusal independent
  // of the order in which a tool lists its keys.
  for (const std::string_view key : kOcrOptionKeys) {
    if (std::ranges::find(offered, key) == offered.end()) continue;
    const json* value = args::member(args, key);
    if (value == nullptr) continue;
    // Starts out as success, so the switch branch, which never assigns it, passes the check below.
    std::expected<void, ToolError> read;
    if (key == "dpi") {
      read = read_ocr_dpi(*value, options);
    } else if (key == "language") {
      read = read_ocr_language(*value, options);
    } else if (key == "output_mode") {
      read = read_ocr_output_mode(*value, options);
    } else if (bool* flag = ocr_switch(options, key); flag != nullptr) {
      if (!value->is_boolean()) return std::unexpected(args::type_error(key, args::TRUE_OR_FALSE));
      *flag = value->get<bool>();
    }
    if (!read) return std::unexpected(std::move(read.error()));
  }
  return options;
}

}  // namespace vexa::automation::ocr_tools
