// `doc_bates_multi`: one running Bates sequence over an ordered list of PDF
// files, each written stamped to a new output of its own.
//
// Every entry is checked and every input's pages counted before anything
// is stamped; all files are then stamped in memory, and each stamped file is
// written atomically, never over an existing file. A file that fails to be
// stamped or written gets an error report of its own; the others are still
// written, each with the numbers the preflight gave it.
#pragma once

#include <nlohmann/json.hpp>

#include "automation/handler.hpp"
#include "engine/session.hpp"

namespace vexa::automation::bates {

// Most files in one call.
inline constexpr std::size_t kMaxFiles = 1000;
// Most digits of a number.
inline constexpr std::int64_t kMaxDigits = 12;

// Dry run: {dry_run: true, files: [{first, input, last, output, pages}]}.
// Otherwise {completed, dry_run: false, failed, files: [{first, input, last,
// output, pages, status, error?}]} in the order of the request.
JsonAnswer doc_bates_multi(engine::Session& session, const nlohmann::json& args);

}  // namespace vexa::automation::bates
