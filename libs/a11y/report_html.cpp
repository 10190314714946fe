// The HTML accessibility report: a heading with the file and the date, a
// summary of the outcomes, and one table per category of the rules checked
// with their findings. The page is self-contained (its style inline) and
// plain HTML that validates.
#include <fmt/format.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "a11y/report.hpp"
#include "cos/utf8.hpp"

namespace vexa::a11y {

namespace {

// The text as valid UTF-8 with the characters HTML gives meaning to, and
// the controls it does not allow, replaced.
std::string report_escape(std::string_view text) {
  // Made valid first, so the loop can go byte by byte: every byte of a multi-byte character is
  // 0x80 or above and is copied unchanged.
  const std::string valid = cos::utf8_lossy(text);
  std::string out;
  out.reserve(valid.size());
  for (char c : valid) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // Both kinds of quote are escaped because the result also goes into an attribute, the page's
      // lang.
      case '\'': out += "&#39;"; break;
      case '\t':
      case '\n':
      case '\r': out += c; break;
      default:
        // Without the cast, a platform with signed char would see bytes from 0x80 up as negative,
        // below 0x20, and replace every non-ASCII character.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          out += "\xEF\xBF\xBD";
        } else {
          out += c;
        }
    }
  }
  return out;
}

// The word is compared with a rule's category and never shown; the label is the section heading
// and goes through the translator.
struct ReportCategory {
  std::string_view word;
  std::string_view label;
};

// The order here is the order of the sections. A result whose category has no entry here would be
// counted in the summary but get no row.
constexpr std::array<ReportCategory, 7> kReportCategories = {{
    {"document", "Document"},
    {"page_content", "Page Content"},
    {"forms", "Forms"},
    {"alternate_text", "Alternate Text"},
    {"tables", "Tables"},
    {"lists", "Lists"},
    {"headings", "Headings"},
}};

std::string_view report_outcome_label(Outcome outcome) {
  switch (outcome) {
    case Outcome::Passed: return "Passed";
    case Outcome::Failed: return "Failed";
    case Outcome::Manual: return "Needs manual check";
    case Outcome::Skipped: return "Skipped";
  }
  // Reached only by a value outside the four cases above.
  return "Skipped";
}

// The class names must match the words outcome_word gives, which become the class of the status
// cells. The text is passed to fmt as an argument, so its braces need no doubling.
constexpr std::string_view kReportStyle =
    "body{font-family:sans-serif;margin:2em;color:#111}"
    "table{border-collapse:collapse;margin-bottom:1.5em;width:100%}"
    "th,td{border:1px solid #999;padding:.3em .6em;text-align:left;vertical-align:top}"
    "th{background:#eee}.failed{color:#a00;font-weight:bold}.passed{color:#060}"
    ".manual{color:#850}.skipped{color:#555}ul{margin:0;padding-left:1.2em}";

}  // namespace

std::string write_report_html(std::span<const RuleResult> results, std::string_view file_name,
                              std::string_view date, std::string_view language,
                              const LabelTranslator& translate) {
  // Translates first and escapes after, so an ampersand in a translation is shown as text too.
  auto label = [&](std::string_view text) { return report_escape(translate(text)); };
  std::array<std::size_t, 4> counts{};
  // The outcome's number is the index, so the enumerators must have values from 0 to 3.
  for (const RuleResult& result : results) ++counts[static_cast<std::size_t>(result.outcome)];

  std::string out;
  out += fmt::format("<!DOCTYPE html>\n<html lang=\"{}\">\n<head>\n<meta charset=\"utf-8\">\n", report_escape(language));
  out += fmt::format("<title>{}</title>\n<style>{}</style>\n</head>\n<body>\n", label("Accessibility Report"),
                     kReportStyle);
  out += fmt::format("<h1>{}</h1>\n", label("Accessibility Report"));
  out += fmt::format("<p><strong>{}:</strong> {}</p>\n", label("File name"), report_escape(file_name));
  out += fmt::format("<p><strong>{}:</strong> {}</p>\n", label("Report created"), report_escape(date));

  out += fmt::format("<h2>{}</h2>\n", label("Summary"));
  // Only failures choose the first sentence. A report with manual or skipped rules and no failures
  // still says that no problems were found; the counts below show the rest.
  if (counts[static_cast<std::size_t>(Outcome::Failed)] > 0) {
    out += fmt::format("<p>{}</p>\n", label("The checker found problems that may keep this document from being "
                                            "fully accessible."));
  } else {
    out += fmt::format("<p>{}</p>\n", label("The checker found no problems in the rules it checked."));
  }
  out += "<ul>\n";
  for (Outcome outcome : {Outcome::Passed, Outcome::Failed, Outcome::Manual, Outcome::Skipped}) {
    out += fmt::format("<li>{}: {}</li>\n", label(report_outcome_label(outcome)),
                       counts[static_cast<std::size_t>(outcome)]);
  }
  out += "</ul>\n";

  out += fmt::format("<h2>{}</h2>\n", label("Detailed Report"));
  for (const ReportCategory& category : kReportCategories) {
    // Holds pointers into the caller's results, in their order, so no findings are copied.
    std::vector<const RuleResult*> rows;
    for (const RuleResult& result : results) {
      if (result.rule.category() == category.word) rows.push_back(&result);
    }
    // A category without results gets neither a heading nor an empty table.
    if (rows.empty()) continue;
    out += fmt::format("<h3>{}</h3>\n<table>\n<thead><tr><th>{}</th><th>{}</th><th>{}</th></tr></thead>\n<tbody>\n",
                       label(category.label), label("Rule Name"), label("Status"), label("Description"));
    for (const RuleResult* row : rows) {
      // Used as a CSS class, so it is neither translated nor escaped; the label beside it is what
      // the reader sees.
      const std::string_view word = outcome_word(row->outcome);
      out += fmt::format("<tr><td>{}</td><td class=\"{}\">{}</td><td>", label(row->rule.name()), word,
                         label(report_outcome_label(row->outcome)));
      if (!row->findings.empty()) {
        out += "<ul>";
        for (const Finding& finding : row->findings) {
          out += "<li>";
          // Pages are stored from 0 and shown from 1: page 0 prints "Page 1: ". A finding about
          // the whole document has no prefix.
          if (finding.page) out += fmt::format("{} {}: ", label("Page"), *finding.page + 1);
          // Findings are escaped but not translated, unlike the labels.
          out += report_escape(finding.message);
          out += "</li>";
        }
        out += "</ul>";
      }
      out += "</td></tr>\n";
    }
    out += "</tbody>\n</table>\n";
  }
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace vexa::a11y
