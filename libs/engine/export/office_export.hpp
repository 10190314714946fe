// The office export of an open document: the content of every exported
// page, handed to the writer of the chosen format, which returns the whole
// file. The document is only read.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/export/office_options.hpp"
#include "engine/session.hpp"
#include "export/layout/content.hpp"

namespace vexa::engine::export_ {

// The pages' contents of one export and the pages cut short on the way.
struct OfficePages {
  std::vector<exporting::layout::PageContent> pages;
  std::vector<std::uint64_t> page_indexes;  // 0-based, of each entry of `pages`
  // 0-based, ascending, each once.
  std::vector<std::uint64_t> truncated_pages;
  // The exported pages that draw figures, charts or outlined text, which no
  // format gets (0-based, ascending).
  std::vector<std::uint64_t> drawn_pages;
  // The exported pages that show glyphs but give no word to any reading of
  // their text (0-based, ascending): their text is missing.
  std::vector<std::uint64_t> textless_pages;
  // The exported pages that draw rules and boxes, which no format keeps
  // (0-based, ascending).
  std::vector<std::uint64_t> ruled_pages;
  // The exported pages that hold form fields, with the number of fields'
  // widgets of each (0-based, ascending): the fields are not exported, only
  // the values they show.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> field_pages;
};

// The content of every page the options select, in page order, as the
// writers of `format` get it (Markdown gets no pictures of images).
OfficePages office_page_contents(const OpenDocument& document, OfficeFormat format,
                                 const OfficeExportOptions& options);

// The title of the exported file: the document's own title when it has
// one, even an empty one, else its file name without trailing ".pdf"s.
std::string office_title(const OpenDocument& document);

// The pages whose pictures or comments the DOCX and ODT writers leave out
// past their limits per document (1,000 pictures of at most 512 MiB
// together, 1,000 comments), 0-based, ascending: the export reports them as
// truncated instead of dropping them unsaid.
struct WriterLimitPages {
  std::vector<std::uint64_t> pictures;
  std::vector<std::uint64_t> comments;
};
WriterLimitPages pages_past_writer_limits(std::span<const exporting::layout::PageContent> pages,
                                          std::span<const std::uint64_t> page_indexes);

struct OfficeExport {
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint64_t> truncated_pages;
  // Of those, the pages whose comments past the writer's limit were left
  // out, and whether any page lost pictures or forms.
  std::vector<std::uint64_t> comment_cut_pages;
  bool content_cut = false;
  // As in OfficePages.
  std::vector<std::uint64_t> drawn_pages;
  std::vector<std::uint64_t> textless_pages;
  std::vector<std::uint64_t> ruled_pages;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> field_pages;
};

// Writes the document in the format: the pages' contents handed to the
// format's writer, with the title for HTML, DOCX, ODT and PPTX. Never
// fails: what a writer cannot hold is left out and reported in
// `truncated_pages`.
std::expected<OfficeExport, Error> export_office(const OpenDocument& document, OfficeFormat format,
                                                 const OfficeExportOptions& options);

}  // namespace vexa::engine::export_
