// Opening documents from the command line: a command's own document
// session, the documents it opens into it, and the texts of their errors.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "engine/session.hpp"
#include "render/session.hpp"
#include "run.hpp"

namespace vexa::cli {

// An input file's whole content, shared without copying by the session, the
// renderer and the command.
using SharedBytes = render::SharedFile;

// Opens the bytes as a new document of the session under the display name
// (the commands pass the input path as written; only `edit` also gives the
// file path) and answers its id. Ids start at 1 and are never reused; a
// failed opening uses none. A failure that escapes the opening as an
// exception becomes the reading failure "reading it failed unexpectedly
// ({})" with its message, or "unknown error".
std::expected<std::uint64_t, engine::OpenError> open_document(engine::Session& session,
                                                              std::string display_name,
                                                              std::optional<std::filesystem::path> path,
                                                              SharedBytes bytes);

// A plain message as it stands; a reading failure as "the file is not a
// readable PDF: {}".
std::string open_error_text(const engine::OpenError& error);

// The session error's own text.
std::string engine_error_text(const engine::Error& error);

// An input file as every command reads it: its bytes as read, and the
// object layer's opening of them, with the repairs that layer makes (a
// cross-reference table rebuilt from the objects, a page tree mended) and
// its warnings. Every command opens its inputs here or, when it opens them
// in a document session, words a failure with `input_condition`, so that a
// file reads the same way, and fails with the same words, in every command.
struct InputFile {
  std::string name;  // the path as the user typed it
  SharedBytes bytes;
  cos::Document document;
  // For a command that shows one page: the page count read from the tree's
  // /Count, where the tree's nodes are sound (pages::counted_page); then the
  // tree is not walked, and has nothing to report or to repair.
  std::optional<std::size_t> counted_pages;
  // With a counted page count: the generation warnings of the objects read
  // for the page, which the opening did not check the whole file for.
  std::vector<std::string> page_warnings;
};

// Every failure about an input names the command and the file as typed:
// "{command}: {file}: {condition}".
Error input_error(std::string_view command, std::string_view file, std::string_view condition);

// What keeps the object layer from reading the bytes, in the one wording of
// each condition: "encrypted documents are not supported (remove protection
// in a full PDF editor)", "the file is not a readable PDF: not a PDF file
// (no %PDF- header)", "the file is not a readable PDF: no readable page tree
// or cross-reference data was found" (the words of the display loader, so of
// every tool, too); none when the bytes open and name a page tree.
std::optional<std::string> input_condition(const SharedBytes& bytes);
std::optional<std::string> input_condition(const std::expected<cos::Document, cos::Error>& opened);

// Reads the file ("{command}: {file}: {system error}") and opens it.
std::expected<SharedBytes, Error> read_input_file(std::string_view command, const std::string& path);
std::expected<InputFile, Error> open_input(std::string_view command, const std::string& path);
// open_input for a command that shows the page at `index` (0-based): where
// the page tree's nodes are sound, its pages are counted, not walked, and
// only the objects read for the page have their generations checked; any
// other file is opened as open_input opens it.
std::expected<InputFile, Error> open_input_for_page(std::string_view command, const std::string& path,
                                                    std::size_t index);
// The opening of bytes already read; the condition (as input_condition
// words it) when they do not open.
std::expected<InputFile, std::string> open_input_bytes(std::string name, SharedBytes bytes);

// The bytes the renderer reads the input's pages from: the file itself, or,
// for a file whose page tree or cross-reference data had to be repaired,
// the file as the object layer repaired it (render::display_bytes).
SharedBytes display_bytes(const InputFile& input);

// Whether the renderer reads the bytes it was given otherwise than the
// object layer reads the input: not at all, or with another number of pages
// (an object stream that holds itself, say, which the object layer reads
// past). The renderer then reads rewritten_bytes instead.
bool renderer_disagrees(const InputFile& input, const render::RenderSession& renderer);
// The input as a full save writes it from the object layer's reading.
SharedBytes rewritten_bytes(const InputFile& input);

// Warnings about an input on standard error, one line each:
// "vexa-cli: {command}: {file}: warning: {text}".
void report_warnings(Console& console, std::string_view command, std::string_view file,
                     std::span<const std::string> warnings);
// The repairs of the object layer and of the page walk, so reported.
void report_repairs(Console& console, std::string_view command, const InputFile& input);

// The failure of a document session's opening of an input, worded as
// open_input words it when the object layer cannot read the bytes either.
Error session_open_error(std::string_view command, std::string_view file, const SharedBytes& bytes,
                         const engine::OpenError& error);

// A new empty session; with "--root" followed by a word among the words
// (the first "--root" counts), its root is that folder's canonical path.
// Failures: "--root {}: {}" with the value as given and the system's error
// text, or "the root must be a folder".
std::expected<engine::Session, Error> session_with_root(std::span<const std::string> words);

}  // namespace vexa::cli
