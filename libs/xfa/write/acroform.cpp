// The AcroForm after a layout: the new fields listed, the standard font
// resources completed and made indirect, the default appearance, the
// layout record, the usage rights that the layout voids removed, and the
// AcroForm and catalog stored.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "xfa/model/object_store.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/usage_rights.hpp"
#include "xfa/write/pdf_objects.hpp"
#include "xfa/write/write_pages.hpp"

namespace vexa::xfa {

namespace {

// PDF integers are signed here, so a count above the signed 64-bit range is held at the largest
// value instead of turning negative.
std::int64_t count_value(std::uint64_t count) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(count > kMax ? kMax : count);
}

// The form's font resources: every standard name present, every entry an
// indirect reference.
cos::Dictionary font_resources(cos::Document& document, cos::Dictionary fonts) {
  // Names the form already defines win: a standard font is added only where its name is absent, so
  // text that uses an existing resource keeps its font.
  for (const StandardFontResource& row : standard_font_resources()) {
    if (!fonts.contains(row.name)) {
      fonts.set(std::string(row.name), cos::Object::dictionary(standard_font_dict(row.base_font)));
    }
  }
  if (!fonts.contains(kZapfDingbatsResource)) {
    cos::Dictionary zapf;
    zapf.set("Type", cos::Object::name("Font"));
    zapf.set("Subtype", cos::Object::name("Type1"));
    zapf.set("BaseFont", cos::Object::name("ZapfDingbats"));
    fonts.set(std::string(kZapfDingbatsResource), cos::Object::dictionary(std::move(zapf)));
  }
  // Entries are replaced in place, so size and indexes hold during the loop. An entry from which
  // dict_copy yields no dictionary stays as it is.
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    cos::Object& value = fonts.value_at(i);
    std::optional<cos::Dictionary> direct = dict_copy(value);
    if (!direct) continue;
    const std::uint32_t number = add_object(document, cos::Object::dictionary(std::move(*direct)));
    value = cos::Object::reference(number, 0);
  }
  return fonts;
}

cos::Dictionary layout_record_dict(const PageWriteContext& context, std::uint64_t pages_written) {
  cos::Array warnings;
  warnings.reserve(context.warnings.size());
  for (const std::string& warning : context.warnings) {
    warnings.push_back(cos::Object::string(cos::encode_text_string(warning)));
  }
  cos::Dictionary record;
  record.set("Pages", cos::Object::integer(count_value(pages_written)));
  record.set("Fields", cos::Object::integer(count_value(context.field_count)));
  record.set("Warnings", cos::Object::array(std::move(warnings)));
  return record;
}

}  // namespace

// Completes the AcroForm from what the page writing gathered in the context, so the fields,
// warnings and field count there must be final before the call. Returns whether usage rights were
// removed, not whether anything was stored.
bool complete_acroform(PageWriteContext& context, cos::Dictionary& catalog, cos::ObjectId catalog_id,
                       bool pages_created, std::uint64_t pages_written) {
  cos::Document& document = context.document;
  const cos::Object* entry = catalog.get("AcroForm");
  const std::optional<cos::ObjectId> acroform_id = entry ? entry->as_reference() : std::nullopt;
  cos::Dictionary acroform = resolved_dict(document, entry).value_or(cos::Dictionary{});

  cos::Array fields = resolved_array(document, acroform.get("Fields")).value_or(cos::Array{});
  fields.reserve(fields.size() + context.fields.size());
  for (const cos::ObjectId& id : context.fields) fields.push_back(cos::Object::reference(id));
  acroform.set("Fields", cos::Object::array(std::move(fields)));

  // DR and Font are worked on as copies and put back as direct dictionaries, so an object that
  // either one referred to keeps its old content.
  cos::Dictionary resources = resolved_dict(document, acroform.get("DR")).value_or(cos::Dictionary{});
  cos::Dictionary fonts = resolved_dict(document, resources.get("Font")).value_or(cos::Dictionary{});
  resources.set("Font", cos::Object::dictionary(font_resources(document, std::move(fonts))));
  acroform.set("DR", cos::Object::dictionary(std::move(resources)));

  if (!acroform.contains("DA")) acroform.set("DA", cos::Object::string(std::string(kDefaultAppearance)));
  acroform.set("SVXfaLayout", cos::Object::dictionary(layout_record_dict(context, pages_written)));

  bool removed = false;
  // An AcroForm with its own object is rewritten under the same number, and the catalog then needs
  // storing only when pages were created or usage rights removed. A direct AcroForm is part of the
  // catalog, so the catalog is stored in any case.
  if (acroform_id) {
    set_object(document, acroform_id->number, acroform_id->generation,
               cos::Object::dictionary(std::move(acroform)));
    removed = remove_usage_rights(document, catalog);
    if (!pages_created && !removed) return false;
  } else {
    catalog.set("AcroForm", cos::Object::dictionary(std::move(acroform)));
    // This comes before the catalog is stored, because it may change or drop the catalog's Perms
    // entry.
    removed = remove_usage_rights(document, catalog);
  }
  set_object(document, catalog_id.number, catalog_id.generation, cos::Object::dictionary(catalog));
  return removed;
}

// Changes the catalog only in memory and leaves storing it to the caller; an indirect Perms
// dictionary that still has entries is stored here. Returns false, with nothing touched, when
// neither key is present.
bool remove_usage_rights(cos::Document& document, cos::Dictionary& catalog) {
  const cos::Object* entry = catalog.get("Perms");
  std::optional<cos::Dictionary> perms = resolved_dict(document, entry);
  if (!perms ||
      std::ranges::none_of(kUsageRightsKeys, [&](std::string_view key) { return perms->contains(key); }))
    return false;
  const std::optional<cos::ObjectId> perms_id = entry->as_reference();
  for (const std::string_view key : kUsageRightsKeys) perms->remove(key);
  // With UR3 and DocMDP present, DocMDP stays and the dictionary is written back where it was;
  // with UR3 alone, the whole Perms entry goes.
  if (perms->empty()) {
    catalog.remove("Perms");
  } else if (perms_id) {
    set_object(document, perms_id->number, perms_id->generation, cos::Object::dictionary(std::move(*perms)));
  } else {
    catalog.set("Perms", cos::Object::dictionary(std::move(*perms)));
  }
  return true;
}

}  // namespace vexa::xfa
