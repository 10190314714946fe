#include "xfa/removal.hpp"

#include <unordered_set>
#include <utility>

#include "xfa/data/bound_items.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/model/field_map.hpp"
#include "xfa/layout_form.hpp"
#include "xfa/messages.hpp"
#include "xfa/model/object_store.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/model/som.hpp"
#include "xfa/write/write_pages.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa {

namespace {

// The name a single XFA stream that yields no packet name is reported by.
constexpr std::string_view kWholeXdp = "xdp";

// Whether a choice list among the nodes takes its items from the data.
bool binds_items(const std::vector<FormNode>& children, std::size_t depth) {
  if (depth > kMaxDataDepth) return false;
  for (const FormNode& child : children) {
    if (const Field* field = child.field()) {
      if (field->bind_items) return true;
    } else if (const Subform* subform = child.subform()) {
      if (binds_items(subform->children, depth + 1)) return true;
    } else if (const Area* area = child.area()) {
      if (binds_items(area->children, depth + 1)) return true;
    }
  }
  return false;
}

// The data nodes a choice list's items were read from: shown as its
// options, they are not lost with the XFA.
void add_item_sources(const DataTree& data, const Template& form, som::DataPathIndex& paths,
                      const std::string& key, data::PathSet& bound) {
  const Field* field = som::resolve_first(form.root, key);
  if (field == nullptr || field->ui != UiKind::ChoiceList || !field->bind_items) return;
  som::Path record;
  if (form.root.common.name) record.push_back({*form.root.common.name, 0});
  const std::size_t dot = key.rfind('.');
  const som::Path context = paths.data_path(dot == std::string::npos ? std::string() : key.substr(0, dot));
  for (som::Path& source : data::bound_items(data, *field->bind_items, record, context).sources)
    bound.insert(std::move(source));
}

// The number of data values that no field of the AcroForm shows: the data
// leaves whose path is none of the data paths of the fields' keys (SVSom,
// or the full name of a field without one, as a static form's fields are)
// nor one a choice list's items were read from. Sets `data_read` when the
// form has data.
std::optional<std::uint64_t> count_unshown_values(const cos::Document& document, bool& data_read) {
  const std::optional<DataTree> data = read_data(document);
  if (!data) return std::nullopt;
  data_read = true;
  const auto form = read_template(document);
  if (!form) return std::nullopt;
  som::DataPathIndex paths(form->root);
  data::PathSet bound;
  const bool items_from_data = binds_items(form->root.children, 0);
  for (const auto& [som_path, name] : field_key_map(document)) {
    bound.insert(paths.data_path(som_path));
    if (items_from_data) add_item_sources(*data, *form, paths, som_path, bound);
  }
  som::Path path;
  std::uint64_t count = 0;
  data::count_unbound_values(*data, path, bound, count, 0);
  return count;
}

// The packet names of one XFA stream: the children of its xdp root element,
// or the root element itself; "xdp" when the stream yields no name.
std::vector<std::string> stream_packet_names(const cos::Document& document, const cos::Stream& stream) {
  std::vector<std::string> names;
  auto bytes = document.resolve_stream_params(stream).decode(kMaxPacketBytes);
  std::optional<DecodedText> text = bytes ? decode_text(*bytes) : std::nullopt;
  if (text && xml_depth(text->text) <= kMaxXdpNesting) {
    if (auto tree = xml::parse(text->text, xml::Limits{.max_nodes = xml::kDataNodeLimit})) {
      const xml::Node root = tree->root_element();
      if (root && root.local_name() == "xdp") {
        for (xml::Node child = root.first_element(); child; child = child.next_element())
          names.emplace_back(child.local_name());
      } else if (root) {
        names.emplace_back(root.local_name());
      }
    }
  }
  if (names.empty()) names.emplace_back(kWholeXdp);
  return names;
}

// The packet names of the XFA entry and the objects that hold its packets.
struct PacketList {
  std::vector<std::string> names;
  std::vector<cos::ObjectId> objects;
};

PacketList packet_list(const cos::Document& document, const cos::Object& entry) {
  PacketList out;
  const cos::ObjectPtr value = document.resolve(entry);
  if (!value) return out;
  if (const cos::Stream* stream = value->as_stream()) {
    if (const auto id = entry.as_reference()) out.objects.push_back(*id);
    out.names = stream_packet_names(document, *stream);
    return out;
  }
  const cos::Array* array = value->as_array();
  if (array == nullptr) return out;
  std::size_t i = 0;
  while (i < array->size()) {
    const cos::Object& element = (*array)[i];
    if (const cos::StringValue* name = element.as_string()) {
      out.names.push_back(cos::decode_text_string(name->bytes));
      if (i + 1 < array->size())
        if (const auto id = (*array)[i + 1].as_reference()) out.objects.push_back(*id);
      i += 2;
      continue;
    }
    if (const auto id = element.as_reference()) out.objects.push_back(*id);
    ++i;
  }
  return out;
}

// Adds the references of a resolved Fields or Kids array to the walk.
void push_references(const cos::Document& document, const cos::Object* list,
                     std::unordered_set<cos::ObjectId, cos::ObjectIdHash>& seen,
                     std::vector<cos::ObjectId>& stack) {
  const std::optional<cos::Array> array = resolved_array(document, list);
  if (!array) return;
  for (const cos::Object& element : *array) {
    const auto id = element.as_reference();
    if (!id) continue;
    if (seen.insert(*id).second && seen.size() <= kMaxRemovalFieldIds) stack.push_back(*id);
  }
}

// Takes the private keys off every object of the field tree and counts the
// click and image fields. Walked with a stack, each object once.
std::expected<void, cos::Error> clean_fields(cos::Document& document, const cos::Dictionary& acroform,
                                             XfaRemoval& removal) {
  std::unordered_set<cos::ObjectId, cos::ObjectIdHash> seen;
  std::vector<cos::ObjectId> stack;
  push_references(document, acroform.get("Fields"), seen, stack);
  while (!stack.empty()) {
    const cos::ObjectId id = stack.back();
    stack.pop_back();
    const cos::ObjectPtr object = document.get_object(id.number, id.generation);
    const std::optional<cos::Dictionary> field = dict_copy(*object);
    if (!field) continue;
    if (field->contains("SVXfaClick")) ++removal.click_fields;
    if (field->contains("SVXfaImage")) ++removal.image_fields;

    std::uint64_t held = 0;
    for (const std::string_view key : kPrivateFieldKeys) held += field->contains(key) ? 1 : 0;
    if (held > 0) {
      cos::Object changed = *document.get_object(id.number, id.generation);
      cos::Dictionary* dict = changed.as_dictionary();
      if (dict == nullptr)
        if (cos::Stream* stream = changed.as_stream()) dict = &stream->dict;
      if (dict == nullptr) return std::unexpected(cos::Error::not_dictionary(id));
      for (const std::string_view key : kPrivateFieldKeys) dict->remove(key);
      if (auto stored = document.replace_object(id.number, id.generation, std::move(changed)); !stored)
        return std::unexpected(std::move(stored.error()));
      removal.removed_keys += held;
    }
    push_references(document, field->get("Kids"), seen, stack);
  }
  return {};
}

}  // namespace

std::expected<XfaRemoval, cos::Error> remove_xfa(cos::Document& document) {
  XfaRemoval removal;
  const std::optional<cos::ObjectId> root = document.root_id();
  if (!root) return removal;
  std::optional<cos::Dictionary> catalog = dict_copy(*document.get_object(root->number, root->generation));
  if (!catalog) return removal;
  const cos::Object* acroform_entry = catalog->get("AcroForm");
  if (acroform_entry == nullptr) return removal;
  const std::optional<cos::ObjectId> acroform_object = acroform_entry->as_reference();
  std::optional<cos::Dictionary> acroform = resolved_dict(document, acroform_entry);
  if (!acroform) return removal;
  const cos::Object* xfa = acroform->get("XFA");
  if (xfa == nullptr) return removal;

  // Counted before anything goes: the fields' SOM paths are still on them.
  removal.unshown_values = count_unshown_values(document, removal.data_read);
  if (std::optional<LayoutSummary> record = layout_record(document))
    removal.layout_warnings = std::move(record->warnings);
  PacketList packets = packet_list(document, *xfa);
  removal.packets = std::move(packets.names);

  for (const std::string_view key : {"XFA", "NeedsRendering", "SVXfaLayout", "SVXfaOverrides"})
    acroform->remove(key);
  if (auto cleaned = clean_fields(document, *acroform, removal); !cleaned)
    return std::unexpected(std::move(cleaned.error()));

  if (acroform_object) {
    set_object(document, acroform_object->number, acroform_object->generation,
               cos::Object::dictionary(std::move(*acroform)));
  } else {
    catalog->set("AcroForm", cos::Object::dictionary(std::move(*acroform)));
  }
  catalog->remove("NeedsRendering");
  removal.usage_rights_removed = remove_usage_rights(document, *catalog);
  set_object(document, root->number, root->generation, cos::Object::dictionary(std::move(*catalog)));

  // Only streams are freed: an XFA entry that names another kind of object
  // (the catalog, a page) shares it with the rest of the document, and a
  // packet nothing refers to any more is left out of the full save anyway.
  for (const cos::ObjectId id : packets.objects) {
    if (id == *root || (acroform_object && id == *acroform_object)) continue;
    const cos::ObjectPtr packet = document.get_object(id.number, id.generation);
    if (packet && packet->as_stream()) document.delete_object(id.number, id.generation);
  }
  document.needs_full_save = true;
  return removal;
}

RemovalReport removal_report(const XfaRemoval& removal) {
  RemovalReport report;
  report.template_read = removal.unshown_values.has_value() || !removal.data_read;
  report.lost_values = removal.unshown_values.value_or(0);
  report.packets = removal.packets;
  report.kept = removal.layout_warnings;
  report.script_buttons = removal.click_fields;
  report.image_fields = removal.image_fields;
  report.usage_rights_removed = removal.usage_rights_removed;
  return report;
}

std::vector<std::string> removal_notices(const RemovalReport& report) {
  std::vector<std::string> notices;
  if (!report.packets.empty()) {
    std::string names;
    for (const std::string& name : report.packets) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    notices.push_back(msg::packets_removed(names));
  }
  if (!report.template_read) {
    notices.emplace_back(msg::kRemovalTemplateUnreadable);
  } else if (report.lost_values > 0) {
    notices.push_back(msg::unshown_values_lost(report.lost_values));
  }
  // Compared without adding, so that two huge counts cannot wrap to zero.
  if (report.script_buttons > 0 || report.image_fields > 0)
    notices.push_back(msg::dead_fields(report.script_buttons, report.image_fields));
  for (const std::string& kept : report.kept) notices.push_back(msg::kept_as_laid_out(kept));
  if (report.usage_rights_removed) notices.emplace_back(msg::kUsageRightsRemoved);
  return notices;
}

std::vector<std::string> removal_notices(const XfaRemoval& removal) {
  return removal_notices(removal_report(removal));
}

}  // namespace vexa::xfa
