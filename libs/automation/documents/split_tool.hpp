// doc_split: cuts an open document into several PDF files in a folder, by
// page count, before given pages, at its top-level bookmarks or by an
// estimated file size. The open document is not changed.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation {

namespace util {

// The text with every character that is neither a letter nor a digit
// (Unicode alphabetic and numeric characters) nor one of space - _ . , ( )
// replaced by "_"; a byte that is not valid UTF-8 counts as one character.
std::string file_safe_title(std::string_view text);

}  // namespace util

namespace assemble {

// The longest name of a split part before ".pdf", in bytes of UTF-8.
inline constexpr std::size_t kMaxPartNameBytes = 200;
// One MiB, the unit of `max_mb`.
inline constexpr double kBytesPerMiB = 1'048'576;

// The text cut to at most `limit` bytes at a character boundary.
std::string cut_utf8(std::string_view text, std::size_t limit);

// `doc`, exactly one of `every`, `before`, `bookmarks` (true) and `max_mb`,
// and `out_dir`. Answers {files: [{first_page, last_page, path}, ...]} in
// page order. Part files are named "{name}-part{n}.pdf", or after their
// bookmark with `bookmarks`; a file already in the folder is kept and the
// part goes to the next free name beside it.
JsonAnswer doc_split(engine::Session& session, const nlohmann::json& args);

}  // namespace assemble
}  // namespace vexa::automation
