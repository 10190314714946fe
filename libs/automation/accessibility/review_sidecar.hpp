// The accessibility review sidecar: a JSON file beside a PDF holding a
// reviewer's rule-level decisions, tied to one exact revision of the
// document by the SHA-256 of its bytes. Here are its hash, its decisions'
// checks, its bounded reading and checking, and the HTML escaping of the
// review page.
//
// Nothing read from a sidecar decides where a file is read or written: the
// caller's path argument does, and a sidecar's contents are only checked
// and answered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/check.hpp"
#include "automation/tool_error.hpp"
#include "engine/session.hpp"

namespace vexa::automation::accessibility_tools {

// A sidecar file is read up to this many bytes (1 MiB); a longer one is no
// sidecar, and a save that would write a longer one is refused.
inline constexpr std::uint64_t kMaxSidecarBytes = 1'048'576;
// A sidecar's JSON nests at most this deep.
inline constexpr int kMaxSidecarNesting = 128;
// A decision's note holds at most this many bytes.
inline constexpr std::size_t kMaxDecisionNoteBytes = 4096;
// The sidecar format written and read.
inline constexpr std::int64_t kSidecarSchema = 1;

// The text with & < > " ' written as &amp; &lt; &gt; &quot; &#39;.
std::string html_escape(std::string_view text);

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The hash of the bytes the session holds for the document: its current
// state written out (the bytes it was opened from while unchanged), else
// the bytes it was read from.
std::string document_sha256(const engine::OpenDocument& document);

enum class DecisionStatus : std::uint8_t { Accepted, NeedsWork, Skipped };

// "accepted", "needs_work", "skipped".
std::string_view decision_word(DecisionStatus status);

struct ReviewDecision {
  vexa::a11y::Rule rule = vexa::a11y::Rule::PermissionFlag;
  DecisionStatus status = DecisionStatus::Accepted;
  std::optional<std::uint64_t> page;  // 1-based; none: the whole document
  std::optional<std::string> note;

  // The normalised object: decision, note (or null), page (or null), rule.
  nlohmann::json to_json() const;
};

// The (rule index, page) pairs of the decisions checked so far.
using DecisionPairs = std::set<std::pair<std::size_t, std::optional<std::uint64_t>>>;

// Checks one decision against the page count and the pairs seen before it
// (adding its own): the error is the refusal's text ("each decision must be
// an object", "unknown decision property", "decision has an unknown rule",
// "decision status is required", "decision must be accepted, needs_work or
// skipped", "decision page must be positive", "decision page is outside the
// document", "decision note must be text", "decision note exceeds 4096
// bytes", "duplicate decision for a rule and page").
std::expected<ReviewDecision, std::string> review_decision(const nlohmann::json& element,
                                                           std::uint64_t page_count, DecisionPairs& seen);

// Every decision of the array, in order; the first refusal ends the check
// ("decisions must be an array" for anything but an array).
std::expected<std::vector<ReviewDecision>, std::string> review_decisions(const nlohmann::json& value,
                                                                         std::uint64_t page_count);

// Reads an open sidecar file: at most kMaxSidecarBytes ("file is not an
// accessibility review sidecar" beyond, or for anything but a regular
// file); a read failure fails with its text.
std::expected<std::string, ToolError> read_review_sidecar(int fd);

// Parses and checks the bytes of a sidecar and answers the object as parsed
// (unknown keys kept). Failures: "file is not an accessibility review
// sidecar" (not JSON, too deep, more than white space after it), "review
// sidecar has no document hash", "unsupported or invalid accessibility
// review sidecar" (pages, schema or the hash's form), and the decisions'
// refusals against the file's own page count.
std::expected<nlohmann::json, ToolError> review_sidecar_load(std::string_view bytes);

}  // namespace vexa::automation::accessibility_tools
