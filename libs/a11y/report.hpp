// The accessibility report: the checker's results as one HTML page.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "a11y/check.hpp"

namespace vexa::a11y {

// Turns a fixed label of the report into the reader's language.
using LabelTranslator = std::function<std::string(std::string_view)>;

// The complete HTML page: the title "Accessibility Report", the file name
// and the "Report created" date, a summary of the outcomes, and a table of
// the rules of each category with their findings. Every label goes through
// the translator; every text taken from the document (file name, finding
// messages) is escaped.
std::string write_report_html(std::span<const RuleResult> results, std::string_view file_name,
                              std::string_view date, std::string_view language,
                              const LabelTranslator& translate);

}  // namespace vexa::a11y
