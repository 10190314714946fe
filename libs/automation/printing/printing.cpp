/*
 * Answers the printing tools: it lists printers and their options, and lays out a document's pages
 * on sheets that are saved as a PDF or sent to a printer. doc_print gathers its arguments into one
 * PrintSettings, which serves both the trial plan and the preparation of the PDF. The page
 * selection and layout come first because duplex, paper and job options depend on them. Saving or
 * submitting is the last step, so an argument refused along the way leaves no file and no job
 * behind.
 */
#include "automation/printing/printing.hpp"

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "automation/printing/print_job_args.hpp"
#include "engine/export/print_preparation.hpp"
#include "print/page_range.hpp"
#include "print/plan.hpp"
#include "print/printer_options.hpp"
#include "print/quarn/printers.hpp"
#include "print/submit.hpp"

namespace vexa::automation::printing {

using json = nlohmann::json;

namespace {

constexpr std::string_view kOutputChoice =
    "pass either path (save the print-ready PDF) or printer (a name from printers, or \"default\")";
// The resolution is used only when pages are printed as images, but one outside 72 to 600 is
// refused in every call.
constexpr double kDefaultDpi = 300;
constexpr double kMinDpi = 72;
constexpr double kMaxDpi = 600;
constexpr std::int64_t kMaxPerSheet = 256;

ToolError unknown(std::string_view what, std::string_view text) {
  return ToolError::invalid(fmt::format("unknown {} {}", what, automation::quoted(text)));
}

// The match is exact and case-sensitive, and the table's length is deduced, so a word is added by
// adding a row. An unknown word gives nullopt, and the caller words the error with `unknown`.
template <class T, std::size_t N>
std::optional<T> word_of(std::string_view text, const std::pair<std::string_view, T> (&words)[N]) {
  for (const auto& [word, value] : words) {
    if (text == word) return value;
  }
  return std::nullopt;
}

constexpr std::pair<std::string_view, print::PageOrder> kOrders[] = {
    {"horizontal", print::PageOrder::Horizontal},
    {"horizontal-reversed", print::PageOrder::HorizontalReversed},
    {"vertical", print::PageOrder::Vertical},
    {"vertical-reversed", print::PageOrder::VerticalReversed},
    {"cut-stack", print::PageOrder::CutStack}};
constexpr std::pair<std::string_view, print::Orientation> kOrientations[] = {
    {"auto", print::Orientation::Auto},
    {"portrait", print::Orientation::Portrait},
    {"landscape", print::Orientation::Landscape}};
constexpr std::pair<std::string_view, print::CommentsForms> kCommentsForms[] = {
    {"document", print::CommentsForms::Document},
    {"document-and-markups", print::CommentsForms::DocumentAndMarkups},
    {"document-and-stamps", print::CommentsForms::DocumentAndStamps},
    {"form-fields-only", print::CommentsForms::FormFieldsOnly}};
constexpr std::pair<std::string_view, print::BookletSides> kBookletSides[] = {
    {"both", print::BookletSides::Both}, {"front", print::BookletSides::Front}, {"back", print::BookletSides::Back}};
constexpr std::pair<std::string_view, print::PageSubset> kSubsets[] = {
    {"all", print::PageSubset::All}, {"odd", print::PageSubset::Odd}, {"even", print::PageSubset::Even}};

// The user's driver options must be ones the printer lists, with one of
// their choices: anything else would reach lp unchecked.
std::expected<void, ToolError> check_driver_options(const quarn_print::JobOptions& job, std::size_t user_options) {
  // Without user options there is nothing to compare, and no printer is queried.
  if (user_options == 0) return {};
  std::optional<std::string> destination = job.printer;
  // A job without a name goes to the default printer, so its options are the ones that count. If
  // no printer is marked as default the list stays empty, and every user option is refused.
  if (!destination) {
    for (const quarn_print::Printer& printer : quarn_print::list_printers()) {
      if (printer.is_default) destination = printer.name;
    }
  }
  // printer_options reads the list with the same arguments, so the keys and values it answers are
  // the ones accepted here.
  const auto listed = destination ? print::read_printer_options(*destination, {"lpoptions", {}, {}}, "en")
                                  : std::vector<quarn_print::PrinterOption>{};
  for (std::size_t i = 0; i < user_options; ++i) {
    // The index relies on the user's options standing first in the job. A media option added for
    // the paper lies past user_options and is not compared.
    const auto& [key, value] = job.options[i];
    const quarn_print::PrinterOption* option = nullptr;
    for (const auto& candidate : listed) {
      if (candidate.key == key) option = &candidate;
    }
    if (!option) {
      return std::unexpected(ToolError::invalid(
          fmt::format("options.{} is not an option of this printer (see printer_options)", key)));
    }
    bool offered = false;
    // The comparison is with the choice's key, which printer_options answers as `value`; passing
    // the label is refused unless the two are equal.
    for (const auto& choice : option->choices) offered = offered || choice.key == value;
    if (!offered) {
      return std::unexpected(ToolError::invalid(
          fmt::format("options.{}: {} is not one of its choices (see printer_options)", key, automation::quoted(value))));
    }
  }
  return {};
}

// The numbers of a job within the bounds its schema sets, checked before
// anything is laid out whichever layout reads them.
std::expected<void, ToolError> check_print_numbers(const json& args) {
  // Only the errors matter here; the values are dropped and read again where they are needed.
  // Those later reads in doc_print use opt_int and opt_number without bounds, so a limit removed
  // here is not made up for there.
  if (auto v = args::opt_int_in(args, "copies", 1, quarn_print::kMaxCopies); !v) return std::unexpected(v.error());
  if (auto v = args::opt_int_in(args, "per_sheet", 1, kMaxPerSheet); !v) return std::unexpected(v.error());
  if (auto v = args::opt_number_in(args, "dpi", kMinDpi, kMaxDpi); !v) return std::unexpected(v.error());
  if (auto v = args::opt_number_above(args, "scale", 0); !v) return std::unexpected(v.error());
  if (auto v = args::opt_number_from(args, "overlap", 0); !v) return std::unexpected(v.error());
  return {};
}

}  // namespace

ToolError print_error(const print::PrintError& error) { return ToolError::invalid(error.fmt()); }

JsonAnswer printers(engine::Session&, const json&) {
  json listed = json::array();
  for (const quarn_print::Printer& printer : quarn_print::list_printers()) {
    json entry{{"default", printer.is_default}, {"name", printer.name}};
    // The key is left out when the printer does not say whether it prints on two sides, which
    // keeps unknown apart from false.
    if (printer.two_sided) entry["two_sided"] = *printer.two_sided;
    listed.push_back(std::move(entry));
  }
  // Counted before the list is moved into the answer.
  const std::size_t count = listed.size();
  return json{{"count", count}, {"printers", std::move(listed)}};
}

JsonAnswer printer_options(engine::Session&, const json& args) {
  VEXA_TRY(printer, args::require_str(args, "printer"));
  json options = json::array();
  for (const quarn_print::PrinterOption& option :
       print::read_printer_options(printer, {"lpoptions", {}, {}}, "en")) {
    json choices = json::array();
    // The choice's key goes out as `value`: that is the string doc_print expects back in
    // `options`.
    for (const auto& choice : option.choices) choices.push_back(json{{"label", choice.label}, {"value", choice.key}});
    options.push_back(json{{"choices", std::move(choices)},
                           {"default", option.default_choice},
                           {"group", option.group},
                           {"key", option.key},
                           {"label", option.label}});
  }
  const std::size_t count = options.size();
  return json{{"count", count}, {"options", std::move(options)}, {"printer", printer}};
}

namespace {

// Saves the print-ready PDF at `path` (an existing file only with
// `overwrite`); answers the path written.
std::expected<std::filesystem::path, ToolError> save_print_ready(engine::Session& session, std::string_view path,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 bool overwrite) {
  const PathPolicy policy = PathPolicy::of(session);
  // The check comes before the write, and the write uses the path it returns rather than the text
  // the caller passed.
  VEXA_TRY(output, access::check_named_output(policy, path, overwrite));
  return access::write_named(policy, output, bytes);
}

}  // namespace

// Takes exactly one of `path` and `printer`. Both ways share the same settings and the same
// prepared PDF, and differ only in the final step. Arguments the caller can correct are answered
// as invalid, while a failed preparation or submission is answered as failed.
JsonAnswer doc_print(engine::Session& session, const json& args) {
  if (auto numbers = check_print_numbers(args); !numbers) return std::unexpected(numbers.error());
  VEXA_TRY(document, documents::resolve_doc(session, args));
  const std::vector<render::PageInfo>& page_infos = document->pages();
  std::vector<std::string> labels;
  labels.reserve(page_infos.size());
  // One label per page in page order, so an index means the same page in both lists.
  for (const render::PageInfo& info : page_infos) labels.push_back(info.label);

  VEXA_TRY(subset_text, args::opt_str(args, "subset"));
  print::PageSubset subset = print::PageSubset::All;
  if (subset_text) {
    const auto chosen = word_of(*subset_text, kSubsets);
    if (!chosen) return std::unexpected(unknown("subset", *subset_text));
    subset = *chosen;
  }
  VEXA_TRY(range, args::opt_str(args, "pages"));
  VEXA_TRY(reverse, args::opt_bool(args, "reverse"));
  // The subset and the reversal are applied together with the range, so settings.pages is the
  // final selection, and its size is the `pages` count of the answer.
  auto pages = print::parse_page_range(range, page_infos.size(), labels, subset, reverse.value_or(false));
  if (!pages) return std::unexpected(print_error(pages.error()));

  print::PrintSettings settings;
  settings.pages = std::move(*pages);
  VEXA_TRY(layout_text, args::opt_str(args, "layout"));
  // An absent layout means fit. The kind, order and booklet sides keep these starting values
  // unless a branch below sets them, and duplex reads all three afterwards.
  const std::string_view layout_word = layout_text.value_or("fit");
  args::LayoutKind kind = args::LayoutKind::PageByPage;
  print::PageOrder order = print::PageOrder::Horizontal;
  print::BookletSides booklet_sides = print::BookletSides::Both;
  if (layout_word == "fit" || layout_word == "actual" || layout_word == "shrink") {
    settings.layout = print::Single{layout_word == "fit"      ? print::ScaleMode::Fit
                                    : layout_word == "actual" ? print::ScaleMode::Actual
                                                              : print::ScaleMode::Shrink,
                                    100};
  } else if (layout_word == "custom") {
    VEXA_TRY(scale, args::opt_number(args, "scale"));
    // Custom has no default scale, unlike poster, which falls back to 200.
    if (!scale) return std::unexpected(ToolError::invalid("custom needs scale (percent)"));
    settings.layout = print::Single{print::ScaleMode::Custom, *scale};
  } else if (layout_word == "poster") {
    kind = args::LayoutKind::Poster;
    VEXA_TRY(scale, args::opt_number(args, "scale"));
    VEXA_TRY(overlap, args::opt_number(args, "overlap"));
    VEXA_TRY(cut_marks, args::opt_bool(args, "cut_marks"));
    settings.layout = print::Poster{scale.value_or(200), overlap.value_or(18), cut_marks.value_or(true)};
  } else if (layout_word == "booklet") {
    kind = args::LayoutKind::Booklet;
    VEXA_TRY(sides_text, args::opt_str(args, "booklet_subset"));
    if (sides_text) {
      const auto chosen = word_of(*sides_text, kBookletSides);
      if (!chosen) return std::unexpected(unknown("booklet_subset", *sides_text));
      booklet_sides = *chosen;
    }
    VEXA_TRY(binding, args::opt_str(args, "binding"));
    // The comparison is between optionals, so an absent binding gives false rather than an error.
    settings.layout = print::Booklet{booklet_sides, binding == std::optional<std::string_view>("right")};
  } else if (layout_word == "multiple") {
    kind = args::LayoutKind::Multiple;
    VEXA_TRY(per_sheet, args::opt_int(args, "per_sheet"));
    const std::int64_t count = per_sheet.value_or(2);
    VEXA_TRY(order_text, args::opt_str(args, "order"));
    if (order_text) {
      const auto chosen = word_of(*order_text, kOrders);
      if (!chosen) return std::unexpected(unknown("order", *order_text));
      order = *chosen;
    }
    // check_print_numbers has already held per_sheet to 1 through 256, so the cast to unsigned
    // cannot wrap a negative number.
    print::Multiple grid = print::nup_grid(static_cast<std::uint64_t>(count));
    // The order is needed twice: in the grid for the layout, and in the local variable for the
    // duplex rule on cut-and-stack.
    grid.order = order;
    VEXA_TRY(border, args::opt_bool(args, "border"));
    VEXA_TRY(auto_rotate, args::opt_bool(args, "auto_rotate"));
    grid.border = border.value_or(false);
    grid.auto_rotate = auto_rotate.value_or(true);
    settings.layout = grid;
  } else {
    return std::unexpected(unknown("layout", layout_word));
  }

  VEXA_TRY(duplex_word, args::opt_str(args, "duplex"));
  // The sides matter only to a printer job, but they are worked out for a saved PDF too, so a
  // wrong duplex word is refused either way.
  VEXA_TRY(sides, args::duplex(duplex_word, kind, order, booklet_sides));
  // The multiple branch has read the order itself. With any other layout cut-stack is refused,
  // since there is no grid whose stacks could be cut.
  if (kind != args::LayoutKind::Multiple) {
    VEXA_TRY(order_text, args::opt_str(args, "order"));
    if (order_text == std::optional<std::string_view>("cut-stack")) {
      return std::unexpected(ToolError::invalid("cut-stack order needs layout multiple"));
    }
  }
  VEXA_TRY(orientation_text, args::opt_str(args, "orientation"));
  if (orientation_text) {
    const auto chosen = word_of(*orientation_text, kOrientations);
    if (!chosen) return std::unexpected(unknown("orientation", *orientation_text));
    settings.orientation = *chosen;
  }
  VEXA_TRY(comments_text, args::opt_str(args, "comments_forms"));
  if (comments_text) {
    const auto chosen = word_of(*comments_text, kCommentsForms);
    if (!chosen) return std::unexpected(unknown("comments_forms", *comments_text));
    settings.comments_forms = *chosen;
  }
  VEXA_TRY(paper_text, args::opt_str(args, "paper"));
  // The table index is kept beside settings.paper because args::printer_options takes the index to
  // find the media option.
  VEXA_TRY(paper, args::paper_size(paper_text));
  settings.paper = print::named_paper(paper);

  VEXA_TRY(as_image, args::opt_bool(args, "as_image"));
  bool grayscale_pictures = false;
  // The resolution and the grey or colour choice for pictures are read only here. For a printer
  // job, args::printer_options reads `grayscale` again and sets the job's monochrome flag from it.
  if (as_image.value_or(false)) {
    VEXA_TRY(dpi, args::opt_number(args, "dpi"));
    settings.dpi = dpi.value_or(kDefaultDpi);
    VEXA_TRY(grayscale, args::opt_bool(args, "grayscale"));
    grayscale_pictures = grayscale.value_or(false);
    settings.as_image = grayscale_pictures ? print::kAsGreyImages : print::kAsColourImages;
  }

  std::vector<print::PageSize> sizes;
  sizes.reserve(page_infos.size());
  for (const render::PageInfo& info : page_infos) sizes.push_back({info.width, info.height});
  // The plan is made only for its error and then dropped: settings that cannot be laid out are
  // answered as invalid before the PDF is prepared.
  if (auto plan = print::plan_sheets(sizes, settings); !plan) return std::unexpected(print_error(plan.error()));

  auto prepared = engine::files::prepare_print(session, document->id, settings);
  if (!prepared) return std::unexpected(ToolError::failed_owned(prepared.error().fmt()));

  VEXA_TRY(path, args::opt_str(args, "path"));
  VEXA_TRY(printer, args::opt_str(args, "printer"));
  // Equal means both were given or neither was, and each case is refused with the same message.
  if (path.has_value() == printer.has_value()) return std::unexpected(ToolError::invalid(kOutputChoice));
  VEXA_TRY(overwrite, args::opt_bool(args, "overwrite"));

  // The sheets of the written file: imposition plans the copy's own page
  // boxes, which may differ from what the viewer's page list shows.
  json answer{{"bytes", prepared->pdf.size()}, {"pages", settings.pages.size()}, {"sheets", prepared->sheets}};
  if (path) {
    // An existing file is replaced only on an explicit overwrite; absent counts as false. The job
    // options are not read on this way out.
    VEXA_TRY(saved, save_print_ready(session, *path, prepared->pdf, overwrite.value_or(false)));
    answer["path"] = outputs::display(saved);
    return answer;
  }

  VEXA_TRY(job, args::printer_options(args, *printer, document->display_name, paper, sides));
  // Takes the paper's media option off the count: two user options and a media entry make three,
  // less one is two. The condition must stay the same as in args::printer_options, which adds the
  // entry for the same paper; otherwise the driver check would cover one entry too many or too
  // few.
  const std::size_t user_options = job.options.size() - (print::media_option(settings.paper) ? 1 : 0);
  // The name is checked before check_driver_options uses it to read the printer's options. A job
  // for the default printer has no name and skips this test.
  if (job.printer && !quarn_print::is_printer_name(*job.printer)) {
    return std::unexpected(ToolError::invalid(
        fmt::format("printer {} is not a printer name (see printers)", automation::quoted(*job.printer))));
  }
  if (auto checked = check_driver_options(job, user_options); !checked) return std::unexpected(checked.error());
  auto reply = print::submit(prepared->pdf, job);
  if (!reply) return std::unexpected(ToolError::failed_owned(reply.error().fmt()));
  // What submit answered for the job joins the byte, page and sheet counts, in the place where a
  // saved PDF has its path.
  answer["job"] = *reply;
  return answer;
}

}  // namespace vexa::automation::printing
