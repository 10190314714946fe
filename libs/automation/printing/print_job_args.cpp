/*
 * Turns doc_print's words and JSON values for duplex, paper and job options into the values a
 * print job is built from. The three functions are called in order: duplex needs the layout
 * already chosen, paper_size yields a table index, and printer_options takes both results and
 * assembles the job. A bad value comes back as an error naming the argument or the text, and
 * nothing here contacts a printer.
 */
#include "automation/printing/print_job_args.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "automation/tool_error.hpp"

namespace vexa::automation::args {

namespace {

constexpr std::string_view kCutStackDuplex = "cut-and-stack printing needs duplex off (single-sided sheets)";

bool equal_ignoring_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// Removes each "US " in turn, so "US Letter" also answers to "Letter". Every pass shortens the
// string by three characters, which ends the loop.
std::string without_us(std::string_view name) {
  std::string out(name);
  for (std::size_t at = out.find("US "); at != std::string::npos; at = out.find("US ")) out.erase(at, 3);
  return out;
}

}  // namespace

// An absent word means off, which is one-sided. The result stays empty only for "printer" outside
// cut-and-stack and booklet layouts.
Read<std::optional<quarn_print::Sides>> duplex(std::optional<std::string_view> word, LayoutKind layout,
                                               print::PageOrder order, print::BookletSides booklet) {
  const bool cut_stack = layout == LayoutKind::Multiple && order == print::PageOrder::CutStack;
  const std::string_view given = word.value_or("off");
  std::optional<quarn_print::Sides> sides;
  if (given == "off") {
    sides = quarn_print::Sides::OneSided;
  } else if (given == "printer") {
    // The printer's own setting could be two-sided, so cut-and-stack asks for single sides
    // outright.
    if (cut_stack) sides = quarn_print::Sides::OneSided;
  } else if (given == "long-edge" || given == "short-edge") {
    if (cut_stack) return std::unexpected(ToolError::invalid(kCutStackDuplex));
    sides = given == "long-edge" ? quarn_print::Sides::TwoSidedLongEdge : quarn_print::Sides::TwoSidedShortEdge;
  } else {
    return std::unexpected(ToolError::invalid(fmt::format("unknown duplex {}", automation::quoted(given))));
  }
  // A booklet decides its sides itself, whatever valid word was given: "long-edge" with both sides
  // still gives the short edge, and front or back alone gives one side. An unknown word has
  // already been refused above.
  if (layout == LayoutKind::Booklet) {
    sides = booklet == print::BookletSides::Both ? quarn_print::Sides::TwoSidedShortEdge
                                                 : quarn_print::Sides::OneSided;
  }
  return sides;
}

// The first entry that matches wins. Besides the full name, a text may leave out "US " or
// everything from " (" on, and case is ignored.
Read<std::size_t> paper_size(std::optional<std::string_view> text) {
  if (!text) return 0;
  for (std::size_t i = 0; i < print::kPaperSizes.size(); ++i) {
    const std::string_view name = print::kPaperSizes[i].name;
    const std::size_t bracket = name.find(" (");
    if (equal_ignoring_case(*text, name) || equal_ignoring_case(*text, without_us(name)) ||
        (bracket != std::string_view::npos && equal_ignoring_case(*text, name.substr(0, bracket)))) {
      return i;
    }
  }
  std::string names;
  for (const print::PaperSize& size : print::kPaperSizes) {
    if (!names.empty()) names += ", ";
    names += size.name;
  }
  return std::unexpected(ToolError::invalid(fmt::format("unknown paper {}; choose one of {}", automation::quoted(*text), names)));
}

// The user's options go in first and the paper's media option last. doc_print relies on this order
// when it checks only the leading entries against the printer.
Read<quarn_print::JobOptions> printer_options(const nlohmann::json& args, std::string_view printer,
                                              std::string title, std::size_t paper,
                                              std::optional<quarn_print::Sides> sides) {
  quarn_print::JobOptions job;
  if (const nlohmann::json* options = member(args, "options")) {
    if (!options->is_object()) {
      return std::unexpected(
          ToolError::invalid("options must be an object of option keys and choices from printer_options"));
    }
    for (const auto& [key, value] : options->items()) {
      if (!value.is_string()) {
        return std::unexpected(ToolError::invalid(
            fmt::format("options.{} must be a string (a choice from printer_options)", key)));
      }
      job.options.emplace_back(key, value.get<std::string>());
    }
  }
  // "default" leaves the job without a printer name, which check_driver_options takes as the cue
  // to look up the default printer.
  if (printer != "default") job.printer = std::string(printer);
  if (const nlohmann::json* copies = member(args, "copies")) {
    const auto count = as_integer(*copies);
    if (!count) return std::unexpected(type_error("copies", "an integer"));
    // The range is checked on the signed value before the cast; without it a count of -1 would
    // become 4294967295 copies.
    if (*count < 1 || *count > quarn_print::kMaxCopies) {
      return std::unexpected(
          ToolError::invalid(fmt::format("copies must be between 1 and {}", quarn_print::kMaxCopies)));
    }
    job.copies = static_cast<std::uint32_t>(*count);
  }
  job.collate = true;
  if (const nlohmann::json* collate = member(args, "collate")) {
    if (!collate->is_boolean()) return std::unexpected(type_error("collate", "true or false"));
    job.collate = collate->get<bool>();
  }
  if (const nlohmann::json* grey = member(args, "grayscale")) {
    if (!grey->is_boolean()) return std::unexpected(type_error("grayscale", "true or false"));
    job.monochrome = grey->get<bool>();
  }
  job.title = std::move(title);
  // The sheets are already laid out for the chosen paper, so a further fit to the page would alter
  // scales such as actual or custom.
  job.fit_to_page = false;
  job.sides = sides;
  if (auto media = print::media_option(print::named_paper(paper))) job.options.push_back(std::move(*media));
  return job;
}

}  // namespace vexa::automation::args
