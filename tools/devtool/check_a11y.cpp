// vexa-devtool check-a11y FILE: the accessibility checker's result of every
// rule as JSON (outcome and findings), for the corpus check that compares
// them with what the conformance files are known to pass or fail.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "a11y/check.hpp"
#include "cos/document.hpp"
#include "process.hpp"

namespace vexa::devtool {

int check_a11y_command(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    fmt::print(stderr, "usage: vexa-devtool check-a11y FILE\n");
    return 2;
  }
  auto bytes = read_file_or_say(args[0]);
  if (!bytes) return 1;
  auto document = cos::Document::open(std::move(*bytes));
  if (!document) {
    fmt::print(stderr, "{}: {}\n", args[0], document.error().fmt());
    return 1;
  }
  auto results = a11y::check_document(*document, a11y::default_check_options());
  if (!results) {
    fmt::print(stderr, "{}: the document cannot be read for checking\n", args[0]);
    return 1;
  }
  nlohmann::json rules = nlohmann::json::object();
  for (const a11y::RuleResult& result : *results) {
    nlohmann::json findings = nlohmann::json::array();
    for (const a11y::Finding& finding : result.findings) {
      nlohmann::json item = {{"message", finding.message}};
      if (finding.page) item["page"] = *finding.page;
      if (finding.object) item["object"] = {finding.object->number, finding.object->generation};
      if (finding.box) item["box"] = {finding.box->x0, finding.box->y0, finding.box->x1, finding.box->y1};
      findings.push_back(std::move(item));
    }
    rules[std::string(result.rule.id())] = {{"outcome", std::string(a11y::outcome_word(result.outcome))},
                                            {"findings", std::move(findings)}};
  }
  fmt::print("{}\n", nlohmann::json{{"file", args[0]}, {"rules", std::move(rules)}}.dump());
  return 0;
}

}  // namespace vexa::devtool
