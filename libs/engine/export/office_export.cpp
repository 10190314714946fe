#include "engine/export/office_export.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <utility>

#include "engine/compare/page_content.hpp"
#include "export/html.hpp"
#include "export/markdown.hpp"
#include "export/rtf.hpp"
#include "pages/page_tree.hpp"

namespace vexa::engine::export_ {
namespace {

std::string office_extension_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

}  // namespace

std::optional<OfficeFormat> parse_office_format(std::string_view extension) {
  const std::string lower = office_extension_lower(extension);
  if (lower == "docx") return OfficeFormat::Docx;
  if (lower == "odt") return OfficeFormat::Odt;
  if (lower == "pptx") return OfficeFormat::Pptx;
  if (lower == "htm" || lower == "html") return OfficeFormat::Html;
  if (lower == "rtf") return OfficeFormat::Rtf;
  if (lower == "md" || lower == "markdown") return OfficeFormat::Markdown;
  return std::nullopt;
}

std::string_view office_format_name(OfficeFormat format) {
  switch (format) {
    case OfficeFormat::Docx: return "DOCX";
    case OfficeFormat::Odt: return "ODT";
    case OfficeFormat::Pptx: return "PPTX";
    case OfficeFormat::Html:
    case OfficeFormat::HtmlSimple: return "HTML";
    case OfficeFormat::Rtf: return "RTF";
    case OfficeFormat::Markdown: return "Markdown";
  }
  return "office";
}

OfficePages office_page_contents(const OpenDocument& document, OfficeFormat format,
                                 const OfficeExportOptions& options) {
  OfficePages result;
  if (!document.object_model) return result;
  const cos::Document& model = *document.object_model;

  compare::ExportState state;
  state.document = &document;
  state.options = &options;
  state.include_pictures = options.images && format != OfficeFormat::Markdown;
  state.pictures.decoding = model.decode_budget();
  if (!options.pages.empty()) state.selection.emplace(options.pages.begin(), options.pages.end());
  state.hidden_layers.insert(options.hide_layers.begin(), options.hide_layers.end());
  if (!state.hidden_layers.empty()) state.page_dictionaries = pages::list(model);

  const std::vector<render::PageInfo>& pages = document.pages();
  for (std::uint64_t index = 0; index < pages.size(); ++index) {
    if (auto content = compare::page_content(state, index, pages[index])) result.pages.push_back(std::move(*content));
  }
  result.truncated_pages = std::move(state.truncated_pages);
  std::sort(result.truncated_pages.begin(), result.truncated_pages.end());
  result.truncated_pages.erase(std::unique(result.truncated_pages.begin(), result.truncated_pages.end()),
                               result.truncated_pages.end());
  return result;
}

std::string office_title(const OpenDocument& document) {
  if (const std::optional<std::string>& title = document.report().info.title) return *title;
  std::string name = document.display_name;
  while (name.ends_with(".pdf")) name.resize(name.size() - 4);
  return name;
}

std::expected<OfficeExport, Error> export_office(const OpenDocument& document, OfficeFormat format,
                                                 const OfficeExportOptions& options) {
  // The word processor and slide writers are still to come; their formats
  // are refused before any page is read.
  if (format == OfficeFormat::Docx || format == OfficeFormat::Odt || format == OfficeFormat::Pptx)
    return std::unexpected(Error::failed(fmt::format("{} export is not available yet", office_format_name(format))));

  OfficePages pages = office_page_contents(document, format, options);
  std::string file;
  switch (format) {
    case OfficeFormat::Html:
    case OfficeFormat::HtmlSimple:
      file = exporting::write_html(pages.pages, office_title(document), format == OfficeFormat::HtmlSimple);
      break;
    case OfficeFormat::Rtf: file = exporting::write_rtf(pages.pages); break;
    case OfficeFormat::Markdown: file = exporting::write_markdown(pages.pages); break;
    default: break;
  }
  return OfficeExport{std::vector<std::uint8_t>(file.begin(), file.end()), std::move(pages.truncated_pages)};
}

}  // namespace vexa::engine::export_
