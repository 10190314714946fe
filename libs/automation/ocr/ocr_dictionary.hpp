// The ocr_dictionary tool: reads or changes one of the user's OCR word
// files, a dictionary of known words, a list of ignored words (both one
// word a line) or a corrections file ("from -> to" a line), named by its
// file name: ocr-dictionary-<language>.txt, ocr-ignored-<language>.txt or
// ocr-fixes-<language>.txt. No document is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::ocr_tools {

// The most entries an `add` or `remove` list may hold.
inline constexpr std::size_t kMaxDictionaryEdits = 65'536;
// The longest file name of a word file, in bytes.
inline constexpr std::size_t kMaxWordFileName = 64;

// The kinds of word file a name can give.
enum class WordFileKind : std::uint8_t { None, WordList, Corrections };

// What the file name (the last component of a path) names: a UTF-8 name of
// 1 to kMaxWordFileName bytes, of ASCII letters, digits, '-', '_' and '.',
// starting with "ocr-dictionary" or "ocr-ignored" (a word list) or
// "ocr-fixes" (corrections), and ending in ".txt"; None for any other name.
WordFileKind word_file_kind(std::string_view name);

// `path` (required), `add` and `remove` (arrays of strings; either, even
// empty, makes the call write). Answers {path, count, words} for a word
// list and {count, fixes, path} for a corrections file.
JsonAnswer ocr_dictionary(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::ocr_tools
