// The accessibility checker's rules.
#include "a11y/check.hpp"

namespace vexa::a11y {

std::string_view Rule::id() const { return {}; }
std::string_view Rule::name() const { return {}; }
std::string_view Rule::category() const { return {}; }
std::optional<Rule> Rule::from_id(std::string_view) { return std::nullopt; }
std::string_view outcome_word(Outcome) { return {}; }
CheckOptions default_check_options() { return {}; }
std::optional<std::vector<RuleResult>> check_document(const cos::Document&, const CheckOptions&) {
  return std::nullopt;
}

}  // namespace vexa::a11y
