// The comment summary: a new PDF of plain text that lists every comment of
// a document with its number, author, kind, page, date, text and replies,
// in page, author, date or type order, handed back as a file, a new open
// document or both.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::comments {

// The last path component without its last extension (a name whose only
// dot opens it is kept whole), invalid UTF-8 replaced; empty without a path.
std::string file_stem(const std::optional<std::filesystem::path>& path);

// `doc`, `sort` (default page), `out`, `open`. Answers {bytes, path?,
// document?} of the new PDF, named "Summary of comments on {stem}.pdf".
JsonAnswer comments_summarize(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::comments
