// Laying a dynamic XFA form out into the document that carries it: whether
// a document needs it, the first layout, laying the form out again after
// its scripts or data changed, and reading back the record a layout leaves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cos/document.hpp"
#include "xfa/errors.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa {

// The most warnings, pages and fields read back from a layout record.
inline constexpr std::size_t kMaxRecordWarnings = 100;
inline constexpr std::uint64_t kMaxRecordPages = 100'000;
inline constexpr std::uint64_t kMaxRecordFields = 1'000'000;

// The result of a first layout.
struct LayoutOutcome {
  // The template parser's notes, the layout's notices, the page writer's
  // notices and the usage-rights notice, without consecutive repeats.
  std::vector<std::string> notices;
  std::uint64_t pages = 0;
  std::uint64_t fields = 0;
  // The byte length of the collected XFA text.
  std::uint64_t xfa_bytes = 0;
  // The collected XFA text and its template as read_template reads it (the
  // parser's notes kept), for a caller that goes on to use the template:
  // the layout itself reads it with the stored overrides applied.
  std::shared_ptr<const std::string> xfa_text;
  std::shared_ptr<const Template> form;
};

// What a layout of a form leaves: its warnings, the pages and fields
// written and the byte length of the XFA text it was laid out from (0 when
// read back from the record, which does not keep it).
struct LayoutSummary {
  std::vector<std::string> warnings;
  std::uint64_t pages = 0;
  std::uint64_t fields = 0;
  std::uint64_t xfa_bytes = 0;
  friend bool operator==(const LayoutSummary&, const LayoutSummary&) = default;
};

// Whether the document's XFA is to be laid out: it has XFA with a template,
// no layout record, and either asks for rendering or shows no fields.
bool needs_layout(const cos::Document& document);

// The first layout of the form: reads the template, the data and the stored
// overrides, lays the form out and writes the pages, fields and the layout
// record into the document. The document is written only once the layout
// has succeeded; a failure while writing can leave it partly written, so
// callers pass a copy.
std::expected<LayoutOutcome, XfaError> layout_form(cos::Document& document);

// Lays the form out again from `form` and the document's current data:
// the new pages replace the old ones, the fields of the earlier layout
// leave Fields and those created in memory are freed, signatures and
// images are carried over. Callers pass a copy, as above.
std::expected<LayoutSummary, XfaError> relayout(cos::Document& document, const Template& form);

// The document's layout record; none when it has none that reads.
std::optional<LayoutSummary> layout_record(const cos::Document& document);

}  // namespace vexa::xfa
