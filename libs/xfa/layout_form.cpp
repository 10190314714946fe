#include "xfa/layout_form.hpp"

#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

#include "xfa/data/tree.hpp"
#include "xfa/layout/messages.hpp"
#include "xfa/layout/pages.hpp"
#include "xfa/messages.hpp"
#include "xfa/model/object_store.hpp"
#include "xfa/overrides.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/parse/template_parser.hpp"
#include "xfa/words.hpp"
#include "xfa/write/write_pages.hpp"

namespace vexa::xfa {

namespace {

// A count kept in the record: an integer, or a real without a fractional
// part, clamped to 0..limit; anything else reads as 0.
std::uint64_t record_count(const cos::Object* value, std::uint64_t limit) {
  if (value == nullptr) return 0;
  double number = 0;
  if (const std::optional<std::int64_t> integer = value->as_integer()) {
    if (*integer <= 0) return 0;
    return static_cast<std::uint64_t>(*integer) > limit ? limit : static_cast<std::uint64_t>(*integer);
  }
  const std::optional<double> real = value->as_real();
  if (!real) return 0;
  number = *real;
  if (!std::isfinite(number) || number != std::trunc(number) || number <= 0) return 0;
  return number >= static_cast<double>(limit) ? limit : static_cast<std::uint64_t>(number);
}

// Appends the texts, dropping each one equal to the text just before it.
void append_notices(std::vector<std::string>& out, std::vector<std::string> texts) {
  for (std::string& text : texts) {
    if (!out.empty() && out.back() == text) continue;
    out.push_back(std::move(text));
  }
}

// The notices of a layout after those in `out`: the layout's, the page
// writer's and the usage-rights notice when rights were removed.
void append_layout_notices(std::vector<std::string>& out, std::vector<std::string> layout_notices,
                           PagesWritten& written) {
  append_notices(out, std::move(layout_notices));
  append_notices(out, std::move(written.warnings));
  if (written.usage_rights_removed) append_notices(out, {std::string(layout::msg::kUsageRightsRemoved)});
}

// The form with the document's stored presence and access overrides.
std::optional<Template> with_overrides(const cos::Document& document, const Template& form) {
  const Overrides overrides = read_overrides(document);
  if (overrides.empty()) return std::nullopt;
  return apply_overrides(form, overrides);
}

std::expected<LayoutResult, XfaError> lay_out(const cos::Document& document, const Template& form,
                                              const std::optional<DataTree>& data) {
  const std::optional<Template> overridden = with_overrides(document, form);
  auto result = layout::lay_out_pages(overridden ? *overridden : form, data ? &*data : nullptr);
  if (!result) return std::unexpected(std::move(result.error()));
  if (result->pages.empty()) {
    return std::unexpected(XfaError::template_error(std::string(msg::kNoPagesLaidOut)));
  }
  return result;
}

bool is_layout_field(const cos::Document& document, const cos::Object& element) {
  if (!element.as_reference()) return false;
  const std::optional<cos::Dictionary> field = resolved_dict(document, &element);
  return field && (field->contains("SVSom") || field->contains("SVXfaNode"));
}

// Whether a field of an earlier layout stays, with everything below it:
// signature fields (whose value the new layout carries over) and the
// container fields.
bool kept_field(const cos::Dictionary& field) {
  return field.get_name("FT") == "Sig" || field.contains("SVXfaNode");
}

void free_if_in_memory(cos::Document& document, cos::ObjectId id) {
  if (document.is_in_overlay(id.number)) document.delete_object(id.number, id.generation);
}

// Frees what an earlier layout's field created in memory: its normal
// appearance, its widget kids with theirs, and the field itself.
void free_old_field(cos::Document& document, cos::ObjectId id) {
  const cos::Object reference = cos::Object::reference(id);
  const std::optional<cos::Dictionary> field = resolved_dict(document, &reference);
  if (!field || kept_field(*field)) return;
  free_old_appearance(document, *field);
  for (const cos::Object& kid : resolved_array(document, field->get("Kids")).value_or(cos::Array{})) {
    const std::optional<cos::ObjectId> kid_id = kid.as_reference();
    if (!kid_id) continue;
    if (const std::optional<cos::Dictionary> widget = resolved_dict(document, &kid)) {
      if (kept_field(*widget)) continue;
      free_old_appearance(document, *widget);
    }
    free_if_in_memory(document, *kid_id);
  }
  free_if_in_memory(document, id);
}

// Takes the fields of the earlier layout out of Fields and frees those of
// them that were made in memory.
std::expected<void, XfaError> drop_old_fields(cos::Document& document, const ObjectIdSet& old_fields) {
  std::optional<FoundAcroForm> found = find_acroform(document);
  if (!found) return {};
  cos::Array fields = drop_listed_refs(field_list(document), old_fields);
  found->dictionary.set("Fields", cos::Object::array(std::move(fields)));
  if (found->object) {
    auto stored = document.replace_object(found->object->number, found->object->generation,
                                          cos::Object::dictionary(std::move(found->dictionary)));
    if (!stored) return std::unexpected(XfaError::from_pdf(std::move(stored.error())));
  } else {
    const std::optional<cos::ObjectId> catalog = document.root_id();
    if (!catalog) return std::unexpected(XfaError::not_xfa());
    auto stored = set_acroform(document, catalog->number, catalog->generation, std::move(found->dictionary));
    if (!stored) return std::unexpected(XfaError::from_pdf(std::move(stored.error())));
  }
  for (const cos::ObjectId& id : old_fields) free_old_field(document, id);
  return {};
}

// A form asks for a layout when it wants to be drawn from its XFA or shows
// no AcroForm fields of its own.
bool layout_wanted(const Packets& packets) {
  return drawn_from_xfa(packets.needs_rendering, packets.has_fields, packets.several_pages);
}

}  // namespace

bool needs_layout(const cos::Document& document) {
  if (layout_record(document)) return false;
  const auto packets = collect_packets(document);
  return packets && *packets && layout_wanted(**packets);
}

std::expected<LayoutOutcome, XfaError> layout_form(cos::Document& document) {
  // The test of needs_layout, with the packets collected once: a document
  // laid out before or without XFA is not an XFA form to lay out. Packets
  // that cannot be collected (past the size limit, or a stream whose
  // filters fail) belong to a form that is there but cannot be read, and
  // the error says why.
  if (layout_record(document)) return std::unexpected(XfaError::not_xfa());
  const auto packets = collect_packets(document);
  if (!packets) return std::unexpected(packets.error());
  if (!*packets || !layout_wanted(**packets)) return std::unexpected(XfaError::not_xfa());
  const std::string& text = (*packets)->text;
  if (trim(text).empty()) {
    return std::unexpected(XfaError::template_error(std::string(msg::kNoTemplateInPackets)));
  }
  auto form = parse::parse_template(text);
  if (!form) return std::unexpected(std::move(form.error()));
  std::vector<std::string> notes = form->notes;
  const std::optional<DataTree> data = data::parse_datasets(text);

  auto laid_out = lay_out(document, *form, data);
  if (!laid_out) return std::unexpected(std::move(laid_out.error()));

  // The pages are written into a copy, which replaces the document only
  // once everything is written: a failure leaves the document as it was.
  cos::Document copy = document;
  auto written = write_pages(copy, laid_out->pages);
  if (!written) return std::unexpected(std::move(written.error()));
  document = std::move(copy);

  LayoutOutcome outcome;
  append_notices(outcome.notices, std::move(notes));
  append_layout_notices(outcome.notices, std::move(laid_out->notices), *written);
  outcome.pages = written->pages;
  outcome.fields = written->fields;
  outcome.xfa_bytes = text.size();
  outcome.xfa_text = std::make_shared<const std::string>(text);
  outcome.form = std::make_shared<const Template>(std::move(*form));
  return outcome;
}

std::expected<LayoutSummary, XfaError> relayout(cos::Document& document, const Template& form) {
  auto packets = collect_packets(document);
  if (!packets) return std::unexpected(std::move(packets.error()));
  if (!*packets) return std::unexpected(XfaError::not_xfa());
  const std::optional<DataTree> data = data::parse_datasets((*packets)->text);

  auto laid_out = lay_out(document, form, data);
  if (!laid_out) return std::unexpected(std::move(laid_out.error()));
  if (!document.root_id()) return std::unexpected(XfaError::not_xfa());

  ObjectIdSet old_fields;
  for (const cos::Object& element : field_list(document)) {
    if (is_layout_field(document, element)) old_fields.insert(*element.as_reference());
  }

  // As in layout_form, the document is changed only when every step held.
  cos::Document copy = document;
  auto written = write_pages(copy, laid_out->pages);
  if (!written) return std::unexpected(std::move(written.error()));
  if (!old_fields.empty()) {
    if (auto dropped = drop_old_fields(copy, old_fields); !dropped) {
      return std::unexpected(std::move(dropped.error()));
    }
  }
  document = std::move(copy);

  LayoutSummary summary;
  append_layout_notices(summary.warnings, std::move(laid_out->notices), *written);
  summary.pages = written->pages;
  summary.fields = written->fields;
  summary.xfa_bytes = (*packets)->text.size();
  return summary;
}

std::optional<LayoutSummary> layout_record(const cos::Document& document) {
  const std::optional<cos::ObjectId> root = document.root_id();
  if (!root) return std::nullopt;
  const cos::Object catalog_reference = cos::Object::reference(*root);
  const std::optional<cos::Dictionary> catalog = resolved_dict(document, &catalog_reference);
  if (!catalog) return std::nullopt;
  const std::optional<cos::Dictionary> acroform = resolved_dict(document, catalog->get("AcroForm"));
  if (!acroform) return std::nullopt;
  const std::optional<cos::Dictionary> record = resolved_dict(document, acroform->get("SVXfaLayout"));
  if (!record) return std::nullopt;

  LayoutSummary summary;
  for (const cos::Object& element :
       resolved_array(document, record->get("Warnings")).value_or(cos::Array{})) {
    if (summary.warnings.size() >= kMaxRecordWarnings) break;
    if (const cos::StringValue* string = element.as_string()) {
      summary.warnings.push_back(cos::decode_text_string(string->bytes));
    }
  }
  summary.pages = record_count(record->get("Pages"), kMaxRecordPages);
  summary.fields = record_count(record->get("Fields"), kMaxRecordFields);
  return summary;
}

}  // namespace vexa::xfa
