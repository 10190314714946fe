/*
 * Computes a document's hash, checks review decisions, and reads and validates sidecar files. A
 * file passes through two steps: a size-limited read into a string, then parsing, where the hash's
 * presence, the page count, the schema and the decisions are checked in that order. The decision
 * checks serve decisions from a call and from a file alike; they share a set of rule and page
 * pairs that lives for one array. Refusals inside the decision checks are plain text, which the
 * loader turns into a tool error.
 */
#include "automation/accessibility/review_sidecar.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "automation/arguments.hpp"
#include "automation/mcp_server.hpp"
#include "automation/outputs.hpp"
#include "filters/sha256.hpp"

namespace vexa::automation::accessibility_tools {

using nlohmann::json;

namespace {

// The texts of the sidecar's checks, in the order they are made.
constexpr std::string_view kNotSidecar = "file is not an accessibility review sidecar";
constexpr std::string_view kNoHash = "review sidecar has no document hash";
constexpr std::string_view kBadSidecar = "unsupported or invalid accessibility review sidecar";
constexpr std::string_view kNotArray = "decisions must be an array";
constexpr std::string_view kNotObject = "each decision must be an object";
constexpr std::string_view kUnknownProperty = "unknown decision property";
constexpr std::string_view kUnknownRule = "decision has an unknown rule";
constexpr std::string_view kNoStatus = "decision status is required";
constexpr std::string_view kBadStatus = "decision must be accepted, needs_work or skipped";
constexpr std::string_view kBadPage = "decision page must be positive";
constexpr std::string_view kOutsidePage = "decision page is outside the document";
constexpr std::string_view kNoteNotText = "decision note must be text";
constexpr std::string_view kNoteTooLong = "decision note exceeds 4096 bytes";
constexpr std::string_view kDuplicate = "duplicate decision for a rule and page";

// The order is that of DecisionStatus, because decision_word indexes this array by the enum and
// review_decision casts a position back to it: "needs_work" is at 1, the value of NeedsWork.
// Change both together.
constexpr std::array<std::string_view, 3> kDecisionWords = {"accepted", "needs_work", "skipped"};

std::unexpected<std::string> decision_refusal(std::string_view text) {
  return std::unexpected(std::string(text));
}

// A page value that is an integer of at least 0, as written (no fraction or
// exponent); integers past the signed range count too.
std::optional<std::uint64_t> sidecar_whole_number(const json& value) {
  // The unsigned test comes first because is_number_integer is also true for unsigned values, and
  // one above the signed maximum would turn negative when read as int64. 7 passes; -1 and 7.0 give
  // nothing.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

bool is_hex_digest(const std::string& text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass over the input, so the ampersand of an inserted entity isn't escaped again. Other
  // bytes pass unchanged, which keeps multi-byte UTF-8 characters whole.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const filters::Sha256Digest digest = filters::sha256(bytes);
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    // High half first: byte 0xA3 gives 'a', then '3'.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

std::string document_sha256(const engine::OpenDocument& document) {
  if (auto view = document.view_bytes(); view && *view) return sha256_hex((*view)->view());
  if (document.saved_bytes) return sha256_hex(document.saved_bytes->view());
  return sha256_hex({});
}

std::string_view decision_word(DecisionStatus status) {
  return kDecisionWords[static_cast<std::size_t>(status)];
}

json ReviewDecision::to_json() const {
  return json{{"decision", decision_word(status)},
              {"note", note ? json(*note) : json(nullptr)},
              {"page", page ? json(*page) : json(nullptr)},
              {"rule", rule.id()}};
}

std::expected<ReviewDecision, std::string> review_decision(const json& element, std::uint64_t page_count,
                                                           DecisionPairs& seen) {
  if (!element.is_object()) return decision_refusal(kNotObject);
  // Names are checked before values: a misspelled "page" would otherwise go unnoticed and turn a
  // page's decision into one for the whole document.
  for (const auto& [key, value] : element.items()) {
    if (key != "decision" && key != "rule" && key != "page" && key != "note") {
      return decision_refusal(kUnknownProperty);
    }
  }
  ReviewDecision decision;
  const auto rule = element.find("rule");
  if (rule == element.end() || !rule->is_string()) return decision_refusal(kUnknownRule);
  const auto known = vexa::a11y::Rule::from_id(rule->get_ref<const std::string&>());
  if (!known) return decision_refusal(kUnknownRule);
  decision.rule = *known;

  const auto status = element.find("decision");
  if (status == element.end() || !status->is_string()) return decision_refusal(kNoStatus);
  const auto word = std::ranges::find(kDecisionWords, status->get_ref<const std::string&>());
  if (word == kDecisionWords.end()) return decision_refusal(kBadStatus);
  decision.status = static_cast<DecisionStatus>(word - kDecisionWords.begin());

  if (const auto page = element.find("page"); page != element.end() && !page->is_null()) {
    const std::optional<std::uint64_t> number = sidecar_whole_number(*page);
    if (!number) return decision_refusal(kBadPage);
    // With 10 pages, 1 to 10 pass, while 0 and 11 are outside the document; -1 and 1.5 were
    // already refused above as not positive.
    if (*number == 0 || *number > page_count) return decision_refusal(kOutsidePage);
    decision.page = *number;
  }
  if (const auto note = element.find("note"); note != element.end() && !note->is_null()) {
    if (!note->is_string()) return decision_refusal(kNoteNotText);
    // The limit counts bytes, not characters, so accented text reaches it sooner; 4096 bytes pass
    // and 4097 don't.
    if (note->get_ref<const std::string&>().size() > kMaxDecisionNoteBytes)
      return decision_refusal(kNoteTooLong);
    decision.note = note->get<std::string>();
  }
  // The pair is recorded last, after the other checks have passed. An absent page is a value of
  // its own in the set: a rule may have one decision for the whole document and another for page
  // 3, but not two for either.
  if (!seen.emplace(decision.rule.index(), decision.page).second) return decision_refusal(kDuplicate);
  return decision;
}

std::expected<std::vector<ReviewDecision>, std::string> review_decisions(const json& value,
                                                                         std::uint64_t page_count) {
  if (!value.is_array()) return decision_refusal(kNotArray);
  std::vector<ReviewDecision> decisions;
  decisions.reserve(value.size());
  DecisionPairs seen;
  for (const json& element : value) {
    auto decision = review_decision(element, page_count, seen);
    if (!decision) return std::unexpected(std::move(decision.error()));
    decisions.push_back(std::move(*decision));
  }
  return decisions;
}

std::expected<std::string, ToolError> read_review_sidecar(int fd) {
  auto bytes = outputs::read_limited_fd(fd, kMaxSidecarBytes);
  if (!bytes) {
    // Only a failed read keeps its own text; other kinds of read error mean the file doesn't
    // qualify as a sidecar.
    if (bytes.error().kind == outputs::ReadError::Kind::Io) {
      return std::unexpected(ToolError::failed_owned(bytes.error().fmt()));
    }
    return std::unexpected(ToolError::failed(kNotSidecar));
  }
  return std::string(bytes->begin(), bytes->end());
}

std::expected<json, ToolError> review_sidecar_load(std::string_view bytes) {
  if (bytes.size() > kMaxSidecarBytes) return std::unexpected(ToolError::failed(kNotSidecar));
  auto parsed = mcp::parse_json_text(bytes, kMaxSidecarNesting);
  if (!parsed) return std::unexpected(ToolError::failed(kNotSidecar));
  const json& sidecar = *parsed;
  if (!sidecar.is_object() || sidecar.empty()) return std::unexpected(ToolError::failed(kNoHash));
  const auto hash = sidecar.find("sha256");
  // This covers presence and type; a hash string of the wrong length or alphabet is refused
  // further down with the schema, under a different message.
  if (hash == sidecar.end() || !hash->is_string()) return std::unexpected(ToolError::failed(kNoHash));
  const auto pages = sidecar.find("pages");
  const std::optional<std::uint64_t> page_count =
      pages == sidecar.end() ? std::nullopt : sidecar_whole_number(*pages);
  if (!page_count || *page_count < 1) return std::unexpected(ToolError::failed(kBadSidecar));
  const auto schema = sidecar.find("schema");
  if (schema == sidecar.end() || args::as_integer(*schema) != kSidecarSchema ||
      !is_hex_digest(hash->get_ref<const std::string&>())) {
    return std::unexpected(ToolError::failed(kBadSidecar));
  }
  const auto decisions = sidecar.find("decisions");
  // A missing list is passed on as null, so it gets the same refusal as a value that isn't an
  // array.
  auto checked = review_decisions(decisions == sidecar.end() ? json(nullptr) : *decisions, *page_count);
  if (!checked) return std::unexpected(ToolError::failed_owned(std::move(checked.error())));
  // From here the object is known to hold a string "sha256", which the callers read with at()
  // without testing again.
  return std::move(*parsed);
}

}  // namespace vexa::automation::accessibility_tools
