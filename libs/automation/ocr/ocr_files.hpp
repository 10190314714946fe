// Recognition of whole PDF files: one file's bytes made into a searchable
// copy in a private working session, and the tool that does it for several
// files on disk (ocr_recognize_files), writing each copy into one folder
// under the input's own name.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "automation/ocr/ocr_options.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"
#include "ocr/backend.hpp"

namespace vexa::automation::ocr_tools {

inline constexpr std::string_view kFileHasText = "the file already contains text";

// What recognising one file gave: one result per page in page order; the
// reason the whole file was left alone (kFileHasText), if it was; and the
// searchable copy: the input bytes with the text layer appended as an
// incremental update, or the input bytes themselves when nothing was added.
struct FileRecognition {
  std::vector<OcrPageResult> pages;
  std::optional<std::string> skipped;
  engine::SharedFile bytes;
};

// Recognises every page of the file `bytes`, opened under `name` in a
// session of its own (the caller's documents and undo history are never
// touched). With skip_text_files and without force_ocr, a file of which any
// page shows text is left alone whole. Page problems are their pages' skip
// reasons; the message is the file's own failure: the opening failure, the
// document's read-only reason, "the document could not be read", or the
// text of an error applying, saving or reopening the copy.
std::expected<FileRecognition, std::string> recognize_file(std::string_view name, const engine::SharedFile& bytes,
                                                           const OcrOptions& options,
                                                           const ::vexa::ocr::Backend& backend);

// The 1-based numbers of the results that carry a skip reason, in order.
std::vector<std::uint64_t> skipped_page_numbers(std::span<const OcrPageResult> results);

// Each path's last component when it is a plain name, else "document.pdf".
std::vector<std::string> file_names(std::span<const std::string_view> paths);

// Each path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::vector<std::string> path_texts(std::span<const std::filesystem::path> paths);

// The file names (ascending, each once) that more than one of `names`
// gives, or none.
std::vector<std::string> shared_file_names(std::span<const std::string> names);

// The refusal of an output folder that already holds `taken` (sorted, at
// least one): "the output folder already holds a file of that name | files
// of those names (delete or move them, or choose another folder): a, b, ..."
// listing five names at most and then "and {} more".
std::string taken_names_message(std::span<const std::string> taken);

// `paths`, `folder` and the options of kFilesOptionKeys:
// {files, recognized, skipped_files, words}. Every output name is checked
// before the first page is read; a file's failure is its own entry and the
// batch goes on.
JsonAnswer ocr_recognize_files(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::ocr_tools
