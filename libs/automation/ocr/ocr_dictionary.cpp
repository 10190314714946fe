/*
 * Reads or edits one OCR word file chosen by its file name. The entry point checks the two edit
 * lists, then the name, then resolves the path under the session's policy, and last hands over to
 * the word list or the corrections routine. Whether `add` or `remove` is present decides between
 * reading and writing, and that one flag is carried through every later step.
 */
#include "automation/ocr/ocr_dictionary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "automation/ocr/ocr_report.hpp"
#include "automation/arguments.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "engine/ocr/dictionary.hpp"

namespace vexa::automation::ocr_tools {

using json = nlohmann::json;

namespace {

constexpr std::string_view kDictionaryNameRefusal =
    "path must name a dictionary file: ocr-dictionary-<language>.txt, ocr-ignored-<language>.txt or "
    "ocr-fixes-<language>.txt (letters, digits, '-', '_' and '.' only)";
// The number is written out by hand and has to follow kMaxDictionaryEdits.
constexpr std::string_view kDictionaryTooManyEdits = "at most 65536 dictionary words are allowed";

// Plain ASCII ranges, so the result does not depend on the locale, and the bytes of a non-ASCII
// UTF-8 character are refused.
bool dictionary_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// The shape of an `add` or `remove` list, checked before any element is
// read: an array (else "{name} must be an array of strings") of at most
// kMaxDictionaryEdits entries.
std::expected<bool, ToolError> dictionary_list_given(const json& args, std::string_view name) {
  const json* list = args::member(args, name);
  // False means the list is absent. An empty array gives true, which is what makes the call a
  // writing one.
  if (list == nullptr) return false;
  if (!list->is_array()) return std::unexpected(args::type_error(name, args::AN_ARRAY_OF_STRINGS));
  if (list->size() > kMaxDictionaryEdits) return std::unexpected(ToolError::failed(kDictionaryTooManyEdits));
  return true;
}

// Reads the elements once the shape is known to be good. The views own no text, so the strings
// behind them must outlive the returned list.
std::expected<std::vector<std::string_view>, ToolError> dictionary_list(const json& args,
                                                                        std::string_view name, bool given) {
  if (!given) return std::vector<std::string_view>{};
  return args::require_str_list(args, name);
}

// A word list changed (or only normalised) and, when `write`, stored.
JsonAnswer dictionary_word_list(const PathPolicy& policy, std::string_view path_text,
                                const std::filesystem::path& resolved, std::span<const std::string_view> add,
                                std::span<const std::string_view> remove, bool write) {
  VEXA_TRY(text, read_word_file(policy, resolved, write));
  const std::vector<std::string> added(add.begin(), add.end());
  const std::vector<std::string> removed(remove.begin(), remove.end());
  // Runs for a plain read too, with both lists empty, so the answer shows the normalised words
  // while the file stays as it is.
  std::expected<std::string, std::string> updated = engine::ocr::dictionary_update(text, added, removed);
  if (!updated) return std::unexpected(ToolError::failed_owned(std::move(updated.error())));
  // Reached only when the update succeeded, so refused edits leave the stored file untouched.
  if (write) {
    VEXA_TRY(folder, access::open_output_folder(policy, path_text, true));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(updated->data());
    if (auto written = access::write_output(folder, folder.path, std::span(bytes, updated->size()));
        !written) {
      return std::unexpected(std::move(written.error()));
    }
  }
  // The words are taken from the updated text and not from the lists, and the set makes them
  // distinct and sorted; `count` is therefore the number of different words.
  std::expected<std::set<std::string>, std::string> words = engine::ocr::dictionary_words(*updated);
  if (!words) return std::unexpected(ToolError::failed_owned(std::move(words.error())));
  return json{{"count", words->size()}, {"path", outputs::display(resolved)}, {"words", *words}};
}

}  // namespace

// Only the start and the end of the name are compared, with case: "ocr-fixes-en.txt" and
// "ocr-fixes.txt" both give Corrections, "OCR-fixes-en.txt" gives None.
WordFileKind word_file_kind(std::string_view name) {
  if (name.empty() || name.size() > kMaxWordFileName) return WordFileKind::None;
  if (!std::all_of(name.begin(), name.end(), dictionary_name_char)) return WordFileKind::None;
  if (!name.ends_with(".txt")) return WordFileKind::None;
  if (name.starts_with("ocr-fixes")) return WordFileKind::Corrections;
  if (name.starts_with("ocr-dictionary") || name.starts_with("ocr-ignored")) return WordFileKind::WordList;
  return WordFileKind::None;
}

JsonAnswer ocr_dictionary(engine::Session& session, const json& args) {
  // Both shapes are checked before either list's elements, so an overlong `remove` is reported
  // ahead of a bad element in `add`.
  VEXA_TRY(adds, dictionary_list_given(args, "add"));
  VEXA_TRY(removes, dictionary_list_given(args, "remove"));
  VEXA_TRY(add, dictionary_list(args, "add", adds));
  VEXA_TRY(remove, dictionary_list(args, "remove", removes));
  const bool write = adds || removes;

  VEXA_TRY(path_text, args::require_str(args, "path"));
  // Only the last component is judged. A path ending in a slash has an empty one and is refused.
  const std::string name = std::filesystem::path(path_text).filename().native();
  const WordFileKind kind = word_file_kind(name);
  if (kind == WordFileKind::None) return std::unexpected(ToolError::failed(kDictionaryNameRefusal));

  const PathPolicy policy = PathPolicy::of(session);
  // A call without edits asks for read access only.
  VEXA_TRY(resolved,
           access::resolve_path(policy, path_text, write ? PathAccess::Write : PathAccess::Read, write));
  if (kind == WordFileKind::Corrections) return corrections_file(policy, resolved, name, add, remove, write);
  return dictionary_word_list(policy, path_text, resolved, add, remove, write);
}

}  // namespace vexa::automation::ocr_tools
