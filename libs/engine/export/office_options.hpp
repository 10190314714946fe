// The office formats a document can be exported to and the settings of one
// export.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cos/object.hpp"

namespace vexa::engine::export_ {

enum class OfficeFormat : std::uint8_t {
  Docx = 0,
  Odt = 1,
  Pptx = 2,
  Html = 3,        // rich
  HtmlSimple = 4,
  Rtf = 5,
  Markdown = 6,
};

// The format a file extension names, in any letter case: docx, odt, pptx,
// htm or html (rich HTML), rtf, md or markdown; none for anything else.
// Simple HTML is never named by an extension: the caller picks it.
std::optional<OfficeFormat> parse_office_format(std::string_view extension);

// The format's name as messages show it ("DOCX", "HTML", ...).
std::string_view office_format_name(OfficeFormat format);

struct OfficeExportOptions {
  // 0-based page indexes to export; empty exports every page.
  std::vector<std::uint64_t> pages;
  // Optional content groups whose text and pictures are left out.
  std::vector<cos::ObjectId> hide_layers;
  bool text = true;
  bool images = true;        // never for Markdown
  bool annotations = false;  // stamps and fill-and-sign marks as pictures
  bool comments = false;     // sticky notes
};

}  // namespace vexa::engine::export_
