// How tools reach the documents of the session: finding the one a `doc`
// argument names, opening bytes into the session under a new id, and the
// last step of saving one, plus the state answer every document tool gives.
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

#include "automation/tool_error.hpp"
#include "edit/paragraphs/paragraphs.hpp"
#include "engine/session.hpp"

namespace vexa::automation {

namespace documents {

// The open document named by the `doc` argument: "missing argument doc",
// "doc must be an integer", "doc must be positive" (invalid argument), or
// "no open document with id {} (see doc_list)" (failed).
std::expected<engine::OpenDocument*, ToolError> resolve_doc(engine::Session& session, const nlohmann::json& args);
// The id the `doc` argument names, checked the same way.
std::expected<std::uint64_t, ToolError> resolve_doc_id(const engine::Session& session,
                                                       const nlohmann::json& args);

// Opens bytes into the session under the next id. The opening is guarded:
// an exception raised inside it becomes the reading failure "reading it
// failed unexpectedly ({})". A failure leaves the session unchanged.
std::expected<std::uint64_t, engine::OpenError> open_document(engine::Session& session, std::string display_name,
                                                              std::optional<std::filesystem::path> path,
                                                              engine::SharedFile bytes);
// The same for a document made in memory, named by borrowed text.
std::expected<std::uint64_t, engine::OpenError> open_document_bytes(engine::Session& session,
                                                                    std::string_view display_name,
                                                                    std::optional<std::filesystem::path> path,
                                                                    engine::SharedFile bytes);

// Opens a newly made document (no file of its own) and marks it changed, so
// that it is dirty until its first save.
std::expected<std::uint64_t, engine::OpenError> open_new_document(engine::Session& session,
                                                                  std::string_view display_name,
                                                                  engine::SharedFile bytes);

// An opening failure as a tool error: "the file is not a readable PDF: {}",
// or the loader's own refusal (an encrypted file) unchanged.
ToolError not_readable_pdf(const engine::OpenError& error);

// The last step of doc_save: checks that edited bytes reopen, writes them
// atomically to `target` beneath the session's fences, makes them the
// document's base and answers {bytes, document, incremental, path}.
// `overwrite` is given for a file other than the document's own (resolved
// by access::resolve_named_output): it is then written as a named output
// (access::write_named), an existing file or link only when it is true.
std::expected<nlohmann::json, ToolError> save_document(engine::Session& session, std::uint64_t id,
                                                       const std::filesystem::path& target,
                                                       const engine::SharedFile& bytes, bool incremental,
                                                       std::optional<bool> overwrite = std::nullopt);

// The most pages whose paragraph listings the session keeps at a time.
inline constexpr std::size_t MAX_LISTED_PAGES = 256;

// The texts and boxes of a page's text blocks, as the listings keep them.
std::vector<engine::ListedParagraph> listed_paragraphs(std::span<const edit::TextBlock> blocks);

// Stores the page's paragraphs as text_paragraphs listed them, replacing an
// earlier listing of the page (page 0-based). A new page beyond the 256th
// drops every listing first, and their documents are remembered as having
// lost them.
void remember_paragraphs(engine::Session& session, std::uint64_t id, std::uint64_t page,
                         std::span<const engine::ListedParagraph> current);

// The 0-based index among the page's current paragraphs of paragraph
// `number` (1-based) as it was last listed: the same text with a box within
// 0.01 of the listed one, looked for at its own place first, then anywhere.
// A page never listed counts in its current paragraphs, unless its
// document's listings were dropped. Invalid argument:
// "paragraph {} is out of range: page {} has {} paragraphs",
// "paragraph {} of page {} is no longer a paragraph of its own: ...",
// "page {} has no paragraph listing any more: ...".
std::expected<std::size_t, ToolError> resolve_paragraph(const engine::Session& session, std::uint64_t id,
                                                        std::uint64_t page, std::int64_t number,
                                                        std::span<const engine::ListedParagraph> current);

// After text_edit changed paragraph `paragraph` (1-based) of page `page`
// (0-based): puts the edited paragraph into the page's listing (when given
// and the number names a listed paragraph), then answers the numbers
// (1-based, ascending) of the listed paragraphs that match none of the
// page's current paragraphs. No listing for the page: nothing.
std::vector<std::uint64_t> refresh_paragraph_listing(engine::Session& session, std::uint64_t id,
                                                     std::uint64_t page, std::uint64_t paragraph,
                                                     const std::optional<engine::ListedParagraph>& edited,
                                                     std::span<const engine::ListedParagraph> current);

}  // namespace documents

namespace json {

// The state of one open document: dirty, doc, editable, encrypted, name,
// pages, path, read_only_reason, redo, undo.
nlohmann::json document_state(const engine::OpenDocument& document);

// The doc_list answer: {"documents": [state, ...]} in session order.
nlohmann::json document_list(const engine::Session& session);

}  // namespace json
}  // namespace vexa::automation
