// Which clauses of ISO 19005-2 and -3 (conformance level B) the checker
// covers. The standard's requirements for level B, by the clause that states
// them; the checker's rules name the clauses it covers, and the rest are
// listed as not checked so that no answer passes them off as met.
#include <algorithm>
#include <string>
#include <vector>

#include "preflight/pdfa.hpp"
#include "preflight/pdfa_rules.hpp"

namespace vexa::preflight {

namespace {

// The clauses of level B that carry requirements, in clause order. A clause
// with sub-clauses is listed by them.
constexpr std::string_view kLevelBClauses[] = {
    "6.1.2",      "6.1.3",      "6.1.4",      "6.1.6",      "6.1.7.1",    "6.1.7.2",    "6.1.8",
    "6.1.9",      "6.1.10",     "6.1.12",     "6.1.13",     "6.2.2",      "6.2.3",      "6.2.4.2",
    "6.2.4.3",    "6.2.4.4",    "6.2.4.5",    "6.2.5",      "6.2.6",      "6.2.8.1",    "6.2.8.3",
    "6.2.9.1",    "6.2.9.3",    "6.2.10",     "6.2.11.2",   "6.2.11.3.1", "6.2.11.3.2", "6.2.11.3.3",
    "6.2.11.4.1", "6.2.11.4.2", "6.2.11.5",   "6.2.11.6",   "6.2.11.8",   "6.3.1",      "6.3.2",
    "6.3.3",      "6.4.1",      "6.4.2",      "6.5.1",      "6.5.2",      "6.6.2.1",    "6.6.2.3.1",
    "6.6.2.3.2",  "6.6.2.3.3",  "6.6.3",      "6.6.4",      "6.8",        "6.9",
};

}  // namespace

namespace pdfa_detail {

namespace {

std::vector<int> clause_parts(std::string_view clause) {
  std::vector<int> parts;
  int value = 0;
  for (const char c : clause) {
    if (c == '.') {
      parts.push_back(value);
      value = 0;
    } else {
      value = value * 10 + (c - '0');
    }
  }
  parts.push_back(value);
  return parts;
}

}  // namespace

bool clause_before(std::string_view a, std::string_view b) { return clause_parts(a) < clause_parts(b); }

}  // namespace pdfa_detail

std::vector<std::string_view> checked_clauses(PdfaLevel) {
  std::vector<std::string_view> clauses;
  for (const pdfa_detail::RuleRow& row : pdfa_detail::rule_rows()) clauses.push_back(row.clause);
  std::sort(clauses.begin(), clauses.end(), pdfa_detail::clause_before);
  clauses.erase(std::unique(clauses.begin(), clauses.end()), clauses.end());
  return clauses;
}

std::vector<std::string_view> unchecked_clauses(PdfaLevel level) {
  const std::vector<std::string_view> checked = checked_clauses(level);
  std::vector<std::string_view> unchecked;
  for (const std::string_view clause : kLevelBClauses) {
    if (std::find(checked.begin(), checked.end(), clause) == checked.end()) unchecked.push_back(clause);
  }
  return unchecked;
}

}  // namespace vexa::preflight
