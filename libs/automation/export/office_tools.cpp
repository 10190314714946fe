/*
 * Turns one tool call into an office file on disk. The arguments are read and checked in stages:
 * the output name picks the format, then the document is found, the options are filled in and the
 * target is checked. Only then does the engine build the whole export in memory, and the bytes are
 * written under the path policy the checks used. What the engine reports as left out comes back as
 * 0-based page indexes, which the helpers turn into 1-based numbers for the answer and its
 * warnings.
 */
#include "automation/export/office_tools.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/documents/documents.hpp"
#include "automation/file_access.hpp"
#include "automation/outputs.hpp"
#include "cos/utf8.hpp"
#include "engine/export/office_export.hpp"
#include "print/page_range.hpp"

namespace vexa::automation::pages {

// The labels are copied, one for each page with none skipped, so the label at position i belongs
// to the page with 0-based index i. The page range parser is given this list together with the
// page count, so the two must keep the same length.
std::vector<std::string> page_label_list(const engine::OpenDocument& document) {
  std::vector<std::string> labels;
  labels.reserve(document.pages().size());
  for (const render::PageInfo& page : document.pages()) labels.push_back(page.label);
  return labels;
}

}  // namespace vexa::automation::pages

namespace vexa::automation::export_tools {

// Indexes 0, 4 become 1, 5. Nothing is sorted or dropped, so repeated indexes stay repeated and an
// empty list stays empty.
std::vector<std::uint64_t> page_numbers(const std::vector<std::uint64_t>& indexes) {
  std::vector<std::uint64_t> numbers;
  numbers.reserve(indexes.size());
  for (std::uint64_t index : indexes) numbers.push_back(index + 1);
  return numbers;
}

}  // namespace vexa::automation::export_tools

namespace vexa::automation::export_tools {

using engine::export_::OfficeFormat;
using nlohmann::json;

namespace {

// The text after the last dot of the file name; none for a name whose only
// dot leads it, and for "..".
std::string office_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name == "..") return {};
  const std::size_t dot = name.rfind('.');
  // "report.final.docx" gives "docx", while ".docx" gives nothing because its only dot leads the
  // name. A name ending in a dot passes this test and gives an empty text as well.
  if (dot == std::string::npos || dot == 0) return {};
  // File names are raw bytes that need not be UTF-8, and this text may be quoted in an error
  // message, so it is converted first.
  return cos::utf8_lossy(std::string_view(name).substr(dot + 1));
}

// The word for the answer's `format`. Both HTML modes answer "html", so a caller can't tell from
// it which mode was used.
std::string_view office_format_word(OfficeFormat format) {
  switch (format) {
    case OfficeFormat::Docx:
      return "docx";
    case OfficeFormat::Odt:
      return "odt";
    case OfficeFormat::Pptx:
      return "pptx";
    case OfficeFormat::Html:
    case OfficeFormat::HtmlSimple:
      return "html";
    case OfficeFormat::Rtf:
      return "rtf";
    case OfficeFormat::Markdown:
      return "md";
  }
  // Reached only by a value that no case above lists.
  return "html";
}

// Settles the final format from the one the extension gave. "rich" changes nothing and is accepted
// with any format; "simple" is accepted only for Html, which it turns into HtmlSimple. Any other
// word is refused.
std::expected<OfficeFormat, ToolError> office_html_mode(const json& args, OfficeFormat format) {
  const json* mode = args::member(args, "html_mode");
  if (mode == nullptr) return format;
  if (!mode->is_string()) return std::unexpected(args::type_error("html_mode", "a string"));
  const std::string& word = mode->get_ref<const std::string&>();
  if (word == "rich") return format;
  if (word == "simple" && format == OfficeFormat::Html) return OfficeFormat::HtmlSimple;
  return std::unexpected(ToolError::invalid("html_mode is only available for HTML exports (rich or simple)"));
}

// Turns layer names into object ids, in the order given. One unknown name refuses the whole call,
// and the message lists the names the document has. An absent list hides nothing.
std::expected<std::vector<cos::ObjectId>, ToolError> office_hidden_layers(
    const engine::OpenDocument& document, const json& args) {
  std::vector<cos::ObjectId> hidden;
  const json* list = args::member(args, "hide_layers");
  if (list == nullptr) return hidden;
  const auto wrong = [] { return args::type_error("hide_layers", "an array of layer names"); };
  if (!list->is_array()) return std::unexpected(wrong());
  // All the items are checked before any is looked up, so a wrong type is reported ahead of an
  // unknown name, and get_ref below can rely on finding a string.
  for (const json& item : *list)
    if (!item.is_string()) return std::unexpected(wrong());
  const auto& layers = document.report().layers;
  for (const json& item : *list) {
    const std::string& name = item.get_ref<const std::string&>();
    // Names are compared exactly, and the first layer with the name is the one taken.
    const auto found =
        std::find_if(layers.begin(), layers.end(), [&](const auto& layer) { return layer.name == name; });
    if (found == layers.end()) {
      std::string names;
      for (const auto& layer : layers) names += (names.empty() ? "" : ", ") + automation::quoted(layer.name);
      return std::unexpected(ToolError::invalid(
          fmt::format("no layer {} (this document has [{}])", automation::quoted(name), names)));
    }
    hidden.push_back(found->id);
  }
  return hidden;
}

// Pages a warning names, at most this many.
constexpr std::size_t kWarningPages = 20;

// The 1-based pages a warning names: "page 2", or "pages 1, 3" with "…"
// after the first kWarningPages.
std::string named_pages(std::span<const std::uint64_t> numbers) {
  // With 25 numbers the first 20 are joined and ", …" follows; with exactly 20 there is no mark.
  // The singular depends on the full count. Callers pass at least one number, since an empty list
  // would print "pages" with nothing after it.
  const std::span<const std::uint64_t> named = numbers.first(std::min(numbers.size(), kWarningPages));
  return fmt::format("page{} {}{}", numbers.size() == 1 ? "" : "s", fmt::join(named, ", "),
                     numbers.size() > named.size() ? ", …" : "");
}

}  // namespace

JsonAnswer doc_export_office(engine::Session& session, const json& args) {
  VEXA_TRY(path, args::require_str(args, "path"));
  const PathPolicy policy = PathPolicy::of(session);
  VEXA_TRY(resolved, access::resolve_named_output(policy, path));
  const std::string extension = office_extension(resolved);
  // The extension comes from the resolved name, whose last component is kept as written. A link
  // named out.docx is therefore exported as docx, whatever its target is called.
  const std::optional<OfficeFormat> parsed = engine::export_::parse_office_format(extension);
  if (!parsed) {
    return std::unexpected(ToolError::invalid(fmt::format(
        "unsupported extension {} (docx, odt, pptx, html, rtf or md)", automation::quoted(extension))));
  }
  VEXA_TRY(format, office_html_mode(args, *parsed));
  VEXA_TRY(document, automation::documents::resolve_doc(session, args));

  engine::export_::OfficeExportOptions options;
  VEXA_TRY(text, args::opt_bool(args, "text"));
  VEXA_TRY(images, args::opt_bool(args, "images"));
  VEXA_TRY(annotations, args::opt_bool(args, "annotations"));
  VEXA_TRY(comments, args::opt_bool(args, "comments"));
  // An absent flag takes its default here: text and images are exported, annotations and comments
  // are not.
  options.text = text.value_or(true);
  options.images = images.value_or(true);
  options.annotations = annotations.value_or(false);
  options.comments = comments.value_or(false);

  VEXA_TRY(range, args::opt_str(args, "pages"));
  // Labels are gathered only when a range was given; otherwise `options.pages` keeps its initial
  // value.
  if (range) {
    const std::vector<std::string> labels = pages::page_label_list(*document);
    auto listed = print::parse_page_range(*range, document->page_count(), labels);
    if (!listed) return std::unexpected(ToolError::invalid(listed.error().fmt()));
    options.pages = std::move(*listed);
  }
  VEXA_TRY(hidden, office_hidden_layers(*document, args));
  options.hide_layers = std::move(hidden);

  VEXA_TRY(overwrite, args::opt_bool(args, "overwrite"));
  // A target that would be refused is refused before the export runs.
  VEXA_TRY(output, access::check_named_output(policy, path, overwrite.value_or(false)));
  // Up to here nothing has been written or created, so a failed export leaves an existing file at
  // the target as it was.
  auto exported = engine::export_::export_office(*document, format, options);
  if (!exported) return std::unexpected(ToolError::failed_owned(exported.error().fmt()));

  // The folder is opened anew, with missing folders created. Without `overwrite` the name is
  // looked at again, so a file that appeared there during the export is refused, not replaced.
  VEXA_TRY(written, access::write_named(policy, output, exported->bytes));
  const std::vector<std::uint64_t> numbers = page_numbers(exported->truncated_pages);
  json answer{{"bytes", exported->bytes.size()},
              {"format", std::string(office_format_word(format))},
              {"path", outputs::display(written)},
              {"truncated", !numbers.empty()},
              {"truncated_pages", numbers}};
  json warnings = json::array();
  // This warning follows `content_cut`, not the page list, so `truncated` can be true without it.
  if (exported->content_cut) {
    warnings.push_back(fmt::format(
        "pictures past what one export may hold or decode, or forms nested more than {} deep, or past "
        "the first {} forms of a page (forms the page draws itself count too), were left out on the pages "
        "in truncated_pages: their text and images are missing from the export, although the viewer may "
        "still show them",
        kOfficeFormDepth, kOfficeFormsPerPage));
  }
  if (!exported->comment_cut_pages.empty()) {
    warnings.push_back(fmt::format(
        "comments past the first {} of one export were left out on {}: they are missing from the export",
        kOfficeComments, named_pages(page_numbers(exported->comment_cut_pages))));
  }
  // The verb agrees with the number of pages: "page 3 draws", but "pages 3, 4 draw".
  if (!exported->drawn_pages.empty()) {
    const std::vector<std::uint64_t> drawn = page_numbers(exported->drawn_pages);
    warnings.push_back(fmt::format(
        "{} draw{} vector graphics (figures, charts, shapes or text set as outlines), which the export "
        "leaves out: only their text and pictures are exported; export the pages as images "
        "(doc_export_images) to keep how they look",
        named_pages(drawn), drawn.size() == 1 ? "s" : ""));
  }
  if (!exported->field_pages.empty()) {
    std::vector<std::uint64_t> holding;
    std::uint64_t fields = 0;
    // Each entry pairs a page index with its field count. Entries (0, 2) and (4, 1) give "pages 1,
    // 5 hold 3 form fields": the pages are listed and the counts summed.
    for (const auto& [page, count] : exported->field_pages) {
      holding.push_back(page + 1);
      fields += count;
    }
    warnings.push_back(fmt::format(
        "{} hold{} {} form field{}, which the export leaves out: only the values they show are exported, as "
        "text; keep the form in the PDF, or export the pages as images (doc_export_images) to keep how "
        "they look",
        named_pages(holding), holding.size() == 1 ? "s" : "", fields, fields == 1 ? "" : "s"));
  }
  if (!exported->ruled_pages.empty()) {
    const std::vector<std::uint64_t> ruled = page_numbers(exported->ruled_pages);
    warnings.push_back(
        fmt::format("{} draw{} boxes and rules (frames, lines, table borders, shading), which the export "
                    "leaves out: only their text and pictures are exported; export the pages as images "
                    "(doc_export_images) to keep how they look",
                    named_pages(ruled), ruled.size() == 1 ? "s" : ""));
  }
  if (!exported->textless_pages.empty()) {
    const std::vector<std::uint64_t> textless = page_numbers(exported->textless_pages);
    warnings.push_back(fmt::format(
        "{} show{} text whose fonts give no readable characters (no Unicode map the export or the text "
        "command can read), so the export holds none of it; recognise the pages' text first "
        "(ocr_recognize) to export it",
        named_pages(textless), textless.size() == 1 ? "s" : ""));
  }
  if (document->xfa_laid_out_at_open) {
    warnings.push_back(
        "this dynamic XFA form was laid out from its template when it was opened: the export holds the pages "
        "of that layout, while readers that do not lay out XFA forms show the pages the file itself holds");
  }
  // The key is left out when there is nothing to warn about, so callers must not expect an empty
  // array.
  if (!warnings.empty()) answer["warnings"] = std::move(warnings);
  return answer;
}

}  // namespace vexa::automation::export_tools
