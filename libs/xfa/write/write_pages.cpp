#include "xfa/write/write_pages.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include "xfa/messages.hpp"
#include "xfa/model/object_store.hpp"
#include "xfa/model/packets.hpp"

namespace vexa::xfa {

namespace {

// The length in hexadecimal digits of the digest an image carries.
constexpr std::size_t kDigestDigits = 64;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The digest spelled by a string of 64 hexadecimal digits, either case.
std::optional<ImageDigest> parse_digest(std::string_view text) {
  if (text.size() != kDigestDigits) return std::nullopt;
  ImageDigest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = hex_value(text[2 * i]);
    const int low = hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return digest;
}

std::optional<cos::Dictionary> object_dict(const cos::Document& document, cos::ObjectId id) {
  const cos::Object reference = cos::Object::reference(id);
  return resolved_dict(document, &reference);
}

bool resolves_to_dict(const cos::Document& document, const cos::Object* value) {
  if (value == nullptr) return false;
  const cos::ObjectPtr resolved = document.resolve(*value);
  return resolved && (resolved->as_dictionary() != nullptr || resolved->as_stream() != nullptr);
}

// Records the images that an earlier layout wrote on the page tree root's
// kids, by the digest they carry, so that the same pictures are reused.
void record_images(PageWriteContext& context, const cos::Dictionary& root) {
  const cos::Document& document = context.document;
  const std::optional<cos::Array> kids = resolved_array(document, root.get("Kids"));
  if (!kids) return;
  std::size_t examined = 0;
  for (const cos::Object& kid : *kids) {
    const std::optional<cos::ObjectId> page_id = kid.as_reference();
    if (!page_id) continue;
    if (++examined > kMaxScannedPageKids) return;
    const std::optional<cos::Dictionary> page = object_dict(document, *page_id);
    if (!page) continue;
    const std::optional<cos::Dictionary> resources = resolved_dict(document, page->get("Resources"));
    if (!resources) continue;
    const std::optional<cos::Dictionary> xobjects = resolved_dict(document, resources->get("XObject"));
    if (!xobjects) continue;
    for (const cos::Dictionary::Entry& entry : xobjects->entries()) {
      const std::optional<cos::ObjectId> image_id = entry.value.as_reference();
      if (!image_id) continue;
      if (context.images.size() >= kMaxRecordedImages) return;
      const cos::ObjectPtr image = document.get_object(image_id->number, image_id->generation);
      const cos::Stream* stream = image ? image->as_stream() : nullptr;
      if (stream == nullptr || stream->dict.get_name("Subtype") != "Image") continue;
      const cos::Object* digest_value = stream->dict.get("SVXfaSHA256");
      const cos::StringValue* digest_text = digest_value ? digest_value->as_string() : nullptr;
      if (digest_text == nullptr) continue;
      if (const std::optional<ImageDigest> digest = parse_digest(digest_text->bytes)) {
        context.images.insert_or_assign(*digest, *image_id);
      }
    }
  }
}

// Whether the dictionary's FT is the name Sig; none when it has no name FT.
std::optional<bool> is_signature_type(const cos::Document& document, const cos::Dictionary& field) {
  const cos::Object* ft = field.get("FT");
  if (ft == nullptr) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*ft);
  const std::optional<std::string_view> name = resolved ? resolved->as_name() : std::nullopt;
  if (!name) return std::nullopt;
  return *name == "Sig";
}

// Walks the document's field tree: signatures to carry over (by SOM path
// for fields of an earlier layout, by full name for the document's own)
// and the names the document's own fields take.
void record_fields(PageWriteContext& context, const cos::Dictionary& catalog) {
  const cos::Document& document = context.document;
  const std::optional<cos::Dictionary> acroform = resolved_dict(document, catalog.get("AcroForm"));
  if (!acroform) return;
  const std::optional<cos::Array> fields = resolved_array(document, acroform->get("Fields"));
  if (!fields || fields->empty()) return;

  struct Entry {
    cos::Object value;
    std::string parent;
    bool signature = false;
    std::size_t depth = 0;
  };
  std::vector<Entry> stack;
  auto push_kids = [&](const cos::Dictionary& node, const std::string& parent, bool signature,
                       std::size_t depth) {
    if (depth >= kMaxFieldDepth) return;
    const std::optional<cos::Array> kids = resolved_array(document, node.get("Kids"));
    if (!kids) return;
    for (const cos::Object& kid : *kids) stack.push_back({kid, parent, signature, depth + 1});
  };
  for (const cos::Object& field : *fields) stack.push_back({field, {}, false, 0});

  std::size_t visited = 0;
  while (!stack.empty() && visited < kMaxVisitedFieldNodes) {
    Entry entry = std::move(stack.back());
    stack.pop_back();
    ++visited;
    const std::optional<cos::Dictionary> node = resolved_dict(document, &entry.value);
    if (!node) continue;

    if (node->contains("SVXfaNode")) {
      push_kids(*node, {}, false, entry.depth);
      continue;
    }
    if (node->contains("SVSom")) {
      const std::optional<std::string> key = text_entry(document, *node, "SVSom");
      if (key && node->get_name("FT") == "Sig" && resolves_to_dict(document, node->get("V"))) {
        const cos::Object* ap = node->get("AP");
        context.signatures.try_emplace(
            *key, KeptSignature{*node->get("V"), ap ? std::optional<cos::Object>(*ap) : std::nullopt});
      }
      continue;
    }

    std::string name = entry.parent;
    if (const std::optional<std::string> partial = text_entry(document, *node, "T")) {
      name = entry.parent.empty() ? *partial : entry.parent + "." + *partial;
    }
    if (!name.empty()) context.names_in_use.insert(name);
    const bool signature = is_signature_type(document, *node).value_or(entry.signature);
    if (signature && resolves_to_dict(document, node->get("V"))) {
      std::optional<cos::Object> appearance;
      if (const cos::Object* ap = node->get("AP")) {
        appearance = *ap;
      } else if (const std::optional<cos::Array> kids = resolved_array(document, node->get("Kids"))) {
        for (const cos::Object& kid : *kids) {
          const std::optional<cos::Dictionary> widget = resolved_dict(document, &kid);
          if (const cos::Object* kid_ap = widget ? widget->get("AP") : nullptr) {
            appearance = *kid_ap;
            break;
          }
        }
      }
      context.signatures.try_emplace(name, KeptSignature{*node->get("V"), std::move(appearance)});
    }
    push_kids(*node, name, signature, entry.depth);
  }
}

// The names under which the widget writer files the laid-out fields.
void record_new_names(PageWriteContext& context, const std::vector<layout::Item>& items) {
  for (const layout::Item& item : items) {
    if (const layout::FieldItem* field = item.field()) {
      context.names_in_use.insert(field->kind.tag == layout::FieldKindTag::Radio ? field->kind.group
                                                                                 : field->name);
    } else if (const layout::GroupItem* group = item.group()) {
      record_new_names(context, group->items);
    }
  }
}

cos::Object references(const std::vector<cos::ObjectId>& ids) {
  cos::Array array;
  array.reserve(ids.size());
  for (const cos::ObjectId& id : ids) array.push_back(cos::Object::reference(id));
  return cos::Object::array(std::move(array));
}

// Gives a group or shared field its kids (and a group its chosen state).
std::expected<void, XfaError> complete_group(cos::Document& document, const FieldGroup& group,
                                             const std::string* value) {
  std::optional<cos::Dictionary> field = object_dict(document, group.field);
  if (!field) return std::unexpected(XfaError::from_pdf(cos::Error::not_dictionary(group.field)));
  field->set("Kids", references(group.kids));
  if (value != nullptr) field->set("V", cos::Object::name(*value));
  auto stored =
      document.replace_object(group.field.number, group.field.generation, cos::Object::dictionary(*field));
  if (!stored) return std::unexpected(XfaError::from_pdf(std::move(stored.error())));
  return {};
}

}  // namespace

std::expected<PagesWritten, XfaError> write_pages(cos::Document& document,
                                                  std::span<const LayoutPage> pages) {
  const std::optional<cos::ObjectId> catalog_id = document.root_id();
  if (!catalog_id) return std::unexpected(XfaError::template_error(std::string(msg::kNoCatalog)));
  std::optional<cos::Dictionary> catalog = object_dict(document, *catalog_id);
  if (!catalog) return std::unexpected(XfaError::template_error(std::string(msg::kCatalogNotDictionary)));

  PageWriteContext context(document);

  // The page tree root: the catalog's when it refers to one, else a new one.
  std::optional<cos::ObjectId> root_id;
  if (const cos::Object* entry = catalog->get("Pages")) {
    if (const std::optional<cos::ObjectId> id = entry->as_reference()) {
      if (std::optional<cos::Dictionary> root = object_dict(document, *id)) {
        root_id = id;
        record_images(context, *root);
      }
    }
  }
  const bool root_created = !root_id;
  if (root_created) {
    cos::Dictionary root;
    root.set("Type", cos::Object::name("Pages"));
    root_id = cos::ObjectId{add_object(document, cos::Object::dictionary(std::move(root))), 0};
    catalog->set("Pages", cos::Object::reference(*root_id));
  }

  record_fields(context, *catalog);
  for (const LayoutPage& page : pages) record_new_names(context, page.items);

  std::vector<cos::ObjectId> kids;
  kids.reserve(pages.size());
  for (const LayoutPage& page : pages) {
    auto written = write_page_content(context, page, *root_id);
    if (!written) return std::unexpected(std::move(written.error()));
    kids.push_back(*written);
  }

  for (const auto& [name, group] : context.groups) {
    const auto value = context.group_values.find(name);
    auto done =
        complete_group(document, group, value == context.group_values.end() ? nullptr : &value->second);
    if (!done) return std::unexpected(std::move(done.error()));
  }
  for (const auto& [name, shared] : context.shared_fields) {
    auto done = complete_group(document, shared, nullptr);
    if (!done) return std::unexpected(std::move(done.error()));
  }

  std::optional<cos::Dictionary> root = object_dict(document, *root_id);
  if (!root) return std::unexpected(XfaError::from_pdf(cos::Error::not_dictionary(*root_id)));
  root->set("Type", cos::Object::name("Pages"));
  root->set("Kids", references(kids));
  root->set("Count", cos::Object::integer(static_cast<std::int64_t>(kids.size())));
  root->remove("Parent");
  auto stored = document.replace_object(root_id->number, root_id->generation, cos::Object::dictionary(*root));
  if (!stored) return std::unexpected(XfaError::from_pdf(std::move(stored.error())));

  PagesWritten written;
  written.usage_rights_removed = complete_acroform(context, *catalog, *catalog_id, root_created, kids.size());
  written.warnings = std::move(context.warnings);
  written.pages = kids.size();
  written.fields = context.field_count;
  return written;
}

}  // namespace vexa::xfa
