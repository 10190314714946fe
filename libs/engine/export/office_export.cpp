/*
 * Turns the pages of an open document into the bytes of one office file. The way through is
 * export_office: office_page_contents gathers what the selected pages hold, a switch hands that to
 * the writer of the format, and for DOCX and ODT pages_past_writer_limits then tells which pages
 * went past the limits. One compare::ExportState is carried through the whole page loop, so the
 * selection, the hidden layers and the record of cut pages are shared between pages. The lists
 * that report losses carry 0-based page indexes of the document, not positions among the exported
 * pages.
 */
#include "engine/export/office_export.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <utility>

#include "engine/compare/page_content.hpp"
#include "engine/page_progress.hpp"
#include "export/docx.hpp"
#include "export/html.hpp"
#include "export/markdown.hpp"
#include "export/odt.hpp"
#include "export/pptx.hpp"
#include "export/rtf.hpp"
#include "forms/fields/model.hpp"
#include "pages/page_tree.hpp"

namespace vexa::engine::export_ {
namespace {

// Changes ASCII letters only, whatever the locale: "HtMl" becomes "html", and bytes above 127 pass
// through as they are.
std::string office_extension_lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower;
}

// The exported pages that hold form fields, with the number of field
// widgets on each, ascending.
std::vector<std::pair<std::uint64_t, std::uint64_t>> field_pages(const OpenDocument& document,
                                                                 std::span<const std::uint64_t> exported) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> counted;
  const std::shared_ptr<const vexa::forms::Form> form = document.form();
  if (!form) return counted;
  // The ordered map gives the ascending result, and a page without a visible widget never gets an
  // entry.
  std::map<std::uint64_t, std::uint64_t> widgets;
  for (const vexa::forms::Field& field : form->fields) {
    for (const vexa::forms::Widget& widget : field.widgets) {
      if (widget.hidden) continue;
      // The binary search needs `exported` ascending, which holds because office_page_contents
      // fills page_indexes in a rising loop. With pages 0, 2 and 5 exported and visible widgets on
      // pages 2, 2 and 3, the result is the single pair (2, 2).
      if (widget.page && std::binary_search(exported.begin(), exported.end(), *widget.page))
        ++widgets[*widget.page];
    }
  }
  counted.assign(widgets.begin(), widgets.end());
  return counted;
}

}  // namespace

// The extension comes without its dot: ".docx" matches nothing and gives none.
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
    case OfficeFormat::Docx:
      return "DOCX";
    case OfficeFormat::Odt:
      return "ODT";
    case OfficeFormat::Pptx:
      return "PPTX";
    case OfficeFormat::Html:
    case OfficeFormat::HtmlSimple:
      return "HTML";
    case OfficeFormat::Rtf:
      return "RTF";
    case OfficeFormat::Markdown:
      return "Markdown";
  }
  // Reached only by a value outside the enumerators; a new format needs a case of its own above.
  return "office";
}

OfficePages office_page_contents(const OpenDocument& document, OfficeFormat format,
                                 const OfficeExportOptions& options) {
  OfficePages result;
  // Without an object model there are no pages to give, yet export_office still runs the writer on
  // the empty list.
  if (!document.object_model) return result;
  const cos::Document& model = *document.object_model;

  compare::ExportState state;
  // The state keeps plain pointers to the document and the options, so it must not outlive this
  // call.
  state.document = &document;
  state.options = &options;
  state.include_pictures = options.images && format != OfficeFormat::Markdown;
  state.pictures.decoding = model.decode_budget();
  // An unset selection stands for every page, whereas a set but empty one would select none; hence
  // the test before emplace.
  if (!options.pages.empty()) {
    state.selection.emplace(options.pages.begin(), options.pages.end());
    state.selected_pages.assign(state.selection->begin(), state.selection->end());
    std::sort(state.selected_pages.begin(), state.selected_pages.end());
  }
  state.hidden_layers.insert(options.hide_layers.begin(), options.hide_layers.end());
  // The page tree is listed only when a layer is hidden, which spares other exports the walk.
  if (!state.hidden_layers.empty()) state.page_dictionaries = pages::list(model);

  const std::vector<render::PageInfo>& pages = document.pages();
  const auto selected = [&state](std::uint64_t index) {
    return !state.selection || state.selection->contains(index);
  };
  // Only pages that exist are counted, so that `done` can reach `total`: selecting 1, 4 and 99 in
  // a document of 10 pages gives a total of 2.
  std::uint64_t total = pages.size();
  if (state.selection) {
    total = static_cast<std::uint64_t>(
        std::count_if(state.selection->begin(), state.selection->end(),
                      [&pages](std::uint64_t index) { return index < pages.size(); }));
  }
  std::uint64_t done = 0;
  for (std::uint64_t index = 0; index < pages.size(); ++index) {
    // Content and index are pushed together, which keeps page_indexes[i] the document index of
    // pages[i]. A page that yields no content gets no entry in either, but still counts as
    // progress when it was selected.
    if (auto content = compare::page_content(state, index, pages[index])) {
      result.pages.push_back(std::move(*content));
      result.page_indexes.push_back(index);
    }
    if (selected(index)) engine::progress::page_done(++done, total);
  }
  result.truncated_pages = std::move(state.truncated_pages);
  // Sorting has to come first, since std::unique drops only neighbouring duplicates.
  std::sort(result.truncated_pages.begin(), result.truncated_pages.end());
  result.truncated_pages.erase(std::unique(result.truncated_pages.begin(), result.truncated_pages.end()),
                               result.truncated_pages.end());
  result.drawn_pages = std::move(state.drawn_pages);
  result.textless_pages = std::move(state.textless_pages);
  result.ruled_pages = std::move(state.ruled_pages);
  // Needs the finished page_indexes, so it runs after the loop.
  result.field_pages = field_pages(document, result.page_indexes);
  return result;
}

std::string office_title(const OpenDocument& document) {
  if (const std::optional<std::string>& title = document.report().info.title) return *title;
  // "report.pdf.pdf" becomes "report", while "REPORT.PDF" stays whole because the match is
  // case-sensitive.
  std::string name = document.display_name;
  while (name.ends_with(".pdf")) name.resize(name.size() - 4);
  return name;
}

// The tallies run over the whole document, so a page is listed because of what earlier pages used
// up as well as for its own content. A page without an entry in `page_indexes` is reported by its
// position.
WriterLimitPages pages_past_writer_limits(std::span<const exporting::layout::PageContent> pages,
                                          std::span<const std::uint64_t> page_indexes) {
  WriterLimitPages out;
  std::size_t pictures = 0;
  std::uint64_t bytes = 0;
  std::uint64_t comments = 0;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const std::uint64_t page = p < page_indexes.size() ? page_indexes[p] : p;
    bool pictures_left_out = false;
    for (const exporting::layout::Picture& picture : pages[p].pictures) {
      if (!picture.data || picture.data->empty()) continue;
      const std::uint64_t size = picture.data->size();
      // Comparing with the remaining room avoids overflow in a sum, and the subtraction cannot
      // wrap because `bytes` grows only by sizes that fit. A refused picture uses up nothing: with
      // 500 of 512 MiB taken, one of 20 MiB is left out and a later one of 10 MiB still fits.
      if (pictures >= exporting::as_docx::kMaxPictures ||
          size > exporting::as_docx::kMaxPictureBytes - bytes) {
        pictures_left_out = true;
        continue;
      }
      ++pictures;
      bytes += size;
    }
    if (pictures_left_out) out.pictures.push_back(page);
    // At most `room` is added per page, so `comments` never passes the limit. After 990 comments,
    // a page with 25 has room for 10 and is listed; a later page is listed only if it has a
    // comment itself.
    const std::uint64_t room = exporting::as_docx::kMaxComments - comments;
    if (pages[p].comments.size() > room) out.comments.push_back(page);
    comments += std::min<std::uint64_t>(pages[p].comments.size(), room);
  }
  return out;
}

std::expected<OfficeExport, Error> export_office(const OpenDocument& document, OfficeFormat format,
                                                 const OfficeExportOptions& options) {
  OfficePages pages = office_page_contents(document, format, options);
  std::vector<std::uint8_t> bytes;
  const auto text_bytes = [](const std::string& file) {
    return std::vector<std::uint8_t>(file.begin(), file.end());
  };
  switch (format) {
    case OfficeFormat::Docx:
      // The contents are passed without being moved, since the limit check below reads them again.
      bytes = exporting::write_docx(pages.pages, office_title(document));
      break;
    case OfficeFormat::Odt:
      bytes = exporting::write_odt(pages.pages, office_title(document));
      break;
    case OfficeFormat::Pptx:
      bytes = exporting::write_pptx(pages.pages, office_title(document));
      break;
    case OfficeFormat::Html:
    case OfficeFormat::HtmlSimple:
      bytes = text_bytes(
          exporting::write_html(pages.pages, office_title(document), format == OfficeFormat::HtmlSimple));
      break;
    case OfficeFormat::Rtf:
      bytes = text_bytes(exporting::write_rtf(pages.pages));
      break;
    case OfficeFormat::Markdown:
      bytes = text_bytes(exporting::write_markdown(pages.pages));
      break;
  }
  // Decided before the limit pages are merged in, because a page that lost only comments must not
  // set it.
  bool content_cut = !pages.truncated_pages.empty();
  std::vector<std::uint64_t> comment_cut_pages;
  if (format == OfficeFormat::Docx || format == OfficeFormat::Odt) {
    WriterLimitPages limits = pages_past_writer_limits(pages.pages, pages.page_indexes);
    content_cut = content_cut || !limits.pictures.empty();
    for (std::uint64_t page : limits.pictures) pages.truncated_pages.push_back(page);
    for (std::uint64_t page : limits.comments) pages.truncated_pages.push_back(page);
    std::sort(pages.truncated_pages.begin(), pages.truncated_pages.end());
    pages.truncated_pages.erase(std::unique(pages.truncated_pages.begin(), pages.truncated_pages.end()),
                                pages.truncated_pages.end());
    comment_cut_pages = std::move(limits.comments);
  }
  // The initialisers follow the field order of OfficeExport; several neighbours share a type, so a
  // swap would compile unnoticed.
  return OfficeExport{std::move(bytes),
                      std::move(pages.truncated_pages),
                      std::move(comment_cut_pages),
                      content_cut,
                      std::move(pages.drawn_pages),
                      std::move(pages.textless_pages),
                      std::move(pages.ruled_pages),
                      std::move(pages.field_pages)};
}

}  // namespace vexa::engine::export_
