// The comment summary: a new PDF of plain text that lists every comment of
// a document with its number, author, kind, page, date, text and replies,
// in page, author, date or type order, handed back as a file, a new open
// document or both.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "annot/reading.hpp"
#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::comments {

enum class SummaryOrder : std::uint8_t { Page = 0, Author = 1, Date = 2, Type = 3 };

// "page", "author", "date" or "type" in any ASCII letter case.
std::optional<SummaryOrder> parse_summary_order(std::string_view word);

// The kind of a comment as the summary names it: the intent first (Cloud,
// Callout, Freehand Highlight for ink, Typewriter), then the subtype
// ("Sticky Note", "Text Box", ...; an unknown subtype as its own name).
std::string comment_label(const annot::CommentInfo& comment);

// The report text: "Summary of Comments on {name}", then each top-level
// comment (numbered per page, in list order) in the chosen order with its
// replies indented four spaces a level, at most 65 levels; review-state
// replies are left out.
std::string summary_text(std::string_view name, std::span<const annot::CommentInfo> comments,
                         SummaryOrder order);

// The last path component without its last extension (a name whose only
// dot opens it is kept whole), invalid UTF-8 replaced; empty without a path.
std::string file_stem(const std::optional<std::filesystem::path>& path);

// `doc`, `sort` (default page), `out`, `open`. Answers {bytes, path?,
// document?} of the new PDF, named "Summary of comments on {stem}.pdf".
JsonAnswer comments_summarize(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::comments
