// The recognition options every OCR tool reads from its arguments, with one
// set of defaults, ranges and messages, and the records the OCR tools pass
// around: they are the engine's own (one record each, never a copy).
#pragma once

#include <array>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "automation/tool_error.hpp"
#include "engine/ocr/records.hpp"

namespace vexa::automation::ocr_tools {

// `editable` stands for the editable output mode; `region` is set only by
// read_region.
using OcrOptions = engine::ocr::OcrOptions;
// One page's recognition: `message` is the page's skip reason.
using OcrPageResult = engine::ocr::PageOutcome;
using OcrPageWord = engine::ocr::PageWord;

// The languages the tools accept, code and name, in the order the tools
// list them.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kOcrLanguages{{
    {"en", "English"},
    {"ru", "Russian"},
    {"es", "Spanish"},
}};

inline constexpr float kMinDpi = 72.0F;
inline constexpr float kMaxDpi = 600.0F;

// The option keys, in the order they are read (the first refusal is the one
// reported).
inline constexpr std::array<std::string_view, 11> kOcrOptionKeys{
    "dpi",     "language",  "output_mode",     "auto_rotate",     "deskew",    "denoise",
    "binarize", "ppocr_det", "skip_text_pages", "skip_text_files", "force_ocr",
};

// The option keys each tool's schema offers: a tool reads only those, so a
// key its catalogue entry does not declare never changes what it does (an
// output_mode given to ocr_recognize_files, whose copies are searchable).
inline constexpr std::array<std::string_view, 10> kRecognizeOptionKeys{
    "dpi",    "language", "output_mode",     "auto_rotate",     "deskew",
    "denoise", "binarize", "skip_text_pages", "skip_text_files", "force_ocr",
};
inline constexpr std::array<std::string_view, 8> kWordsOptionKeys{
    "dpi", "language", "auto_rotate", "deskew", "denoise", "binarize", "skip_text_pages", "force_ocr",
};
inline constexpr std::array<std::string_view, 9> kFilesOptionKeys{
    "dpi",     "language", "auto_rotate",     "deskew",          "denoise",
    "binarize", "skip_text_pages", "skip_text_files", "force_ocr",
};

// The language the tools read when none is given: "ru" where its own
// recogniser is installed, else "en" (the default models read Latin
// letters and digits, so a scan is still read rather than refused).
std::string default_ocr_language();

// The options of one tool call. Each key of `offered` that is present and
// not null is read, in the order of kOcrOptionKeys, up to the first refusal
// (an invalid argument); every other field keeps its default (language
// default_ocr_language(), 300 dpi, searchable, skip_text_pages on, every other switch off).
// Arguments that are not an object give the defaults.
//   dpi: a finite number, clamped to 72..600 ("dpi must be a number");
//   language: one of kOcrLanguages' codes, exactly ("language must be a
//     string", "unsupported language \"x\" (supported: en, ru, es)"),
//     whose recogniser is installed (else the LanguageMissing text, which
//     names the language and the installed ones);
//   output_mode: searchable, searchable-image or searchable_image, or
//     editable, editable-text or editable_text, in any letter case
//     ("output_mode must be a string", "unsupported output mode \"x\"
//     (searchable or editable)", the value lowered);
//   the switches: true or false ("force_ocr must be true or false").
std::expected<OcrOptions, ToolError> ocr_options(const nlohmann::json& args,
                                                 std::span<const std::string_view> offered = kOcrOptionKeys);

}  // namespace vexa::automation::ocr_tools
