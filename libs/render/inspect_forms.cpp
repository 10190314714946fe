// The form fields of /AcroForm /Fields and the XFA state of the form.
#include <fmt/format.h>

#include <memory>

#include "render/inspect.hpp"
#include "render/inspect_internal.hpp"

namespace vexa::render::inspect::detail {

namespace {

// Field flags (/Ff) that tell the button and choice kinds apart.
constexpr std::int64_t kRadioFlag = 1 << 15;
constexpr std::int64_t kPushButtonFlag = 1 << 16;
constexpr std::int64_t kComboFlag = 1 << 17;
constexpr std::int64_t kPasswordFlag = 1 << 13;

std::string field_limit_warning() {
  return fmt::format("the form field list stops at {} fields", kMaxFields);
}
std::string field_depth_warning() {
  return fmt::format("the form field tree is nested deeper than {} levels; deeper fields are not listed",
                     kMaxFieldDepth);
}

FieldKind kind_of(std::string_view type, std::int64_t flags) {
  if (type == "Tx") return FieldKind::Text;
  if (type == "Btn") {
    if (flags & kPushButtonFlag) return FieldKind::PushButton;
    if (flags & kRadioFlag) return FieldKind::Radio;
    return FieldKind::CheckBox;
  }
  if (type == "Ch") return (flags & kComboFlag) ? FieldKind::Combo : FieldKind::List;
  if (type == "Sig") return FieldKind::Signature;
  return FieldKind::Unknown;
}

// /V as text: a string, a name or a number; the strings and names of an
// array joined by ", ".
std::optional<std::string> value_text(const cos::Document& document, const cos::Object* value) {
  Held v = hold(document, value);
  if (!v) return std::nullopt;
  if (auto text = text_value(v.value)) return text;
  if (auto number = v->as_number()) return number_text(*number);
  if (const cos::Array* items = v->as_array()) {
    std::string joined;
    bool any = false;
    for (const cos::Object& item : *items) {
      Held element = hold(document, &item);
      auto text = text_value(element.value);
      if (!text) continue;
      if (any) joined += ", ";
      joined += *text;
      any = true;
    }
    if (any) return joined;
  }
  return std::nullopt;
}

bool has_entry(const cos::Document& document, const cos::Dictionary* dict, std::string_view key) {
  return static_cast<bool>(hold(document, dict, key));
}

using IdKeys = std::unordered_set<std::uint64_t>;

// The top of the field tree above a page's field widget, climbed through
// /Parent; none when the widget's field was read already (the widget, or a
// node on the way up, was entered or claimed) or when the climb goes round
// in a loop or higher than a field tree is read.
std::optional<cos::ObjectId> field_root(const cos::Document& doc, const FieldWidget& widget,
                                        const IdKeys& visited, const IdKeys& claimed) {
  if (visited.contains(id_key(widget.id)) || claimed.contains(id_key(widget.id))) return std::nullopt;
  IdKeys seen{id_key(widget.id)};
  cos::ObjectId top = widget.id;
  std::optional<cos::ObjectId> next = widget.parent;
  while (next) {
    if (visited.contains(id_key(*next)) || !seen.insert(id_key(*next)).second) return std::nullopt;
    if (seen.size() > kMaxFieldDepth) return std::nullopt;
    top = *next;
    const cos::Object reference = cos::Object::reference(top);
    Held node = hold(doc, &reference);
    next = node.dict() != nullptr ? node.dict()->get_reference("Parent") : std::nullopt;
  }
  return top;
}

}  // namespace

std::vector<FieldEntry> read_fields(Context& context, const AnnotationWalk& walk, std::size_t& listed) {
  std::vector<FieldEntry> fields;
  listed = 0;
  const cos::Document& doc = context.doc;
  const AnnotationPages& annotation_page = walk.annotation_page;
  Held form = hold(doc, context.catalog.dict(), "AcroForm");
  Held roots = hold(doc, form.dict(), "Fields");
  const cos::Array* top = roots ? roots->as_array() : nullptr;

  // What a field takes from its ancestors.
  struct Inherited {
    std::shared_ptr<const std::string> name;   // the parent's full name
    std::string type;                          // /FT
    std::int64_t flags = 0;                    // /Ff
    std::shared_ptr<const std::string> value;  // /V as text
  };
  struct Pending {
    Held node;
    std::size_t depth = 0;
    Inherited inherited;
  };
  std::vector<Pending> stack;
  IdKeys visited;
  // The widgets of the fields read.
  IdKeys claimed;
  // Parents kept alive: a direct kid on the stack points into its parent.
  std::vector<Held> arrays;

  auto push_all = [&](const cos::Array& items, std::size_t depth, const Inherited& inherited,
                      const std::vector<const cos::Object*>* only) {
    std::vector<const cos::Object*> list;
    if (only != nullptr) {
      list = *only;
    } else {
      for (const cos::Object& item : items) list.push_back(&item);
    }
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      Held node = hold(doc, *it);
      if (node.dict() == nullptr) continue;
      stack.push_back({std::move(node), depth, inherited});
    }
  };
  // Reads the fields below the nodes on the stack; false once the list is
  // full.
  const auto read_stacked = [&]() {
    while (!stack.empty()) {
      Pending current = std::move(stack.back());
      stack.pop_back();
      if (current.node.id && !visited.insert(id_key(*current.node.id)).second) continue;
      if (current.depth > kMaxFieldDepth) {
        context.warnings.add(field_depth_warning());
        continue;
      }
      const cos::Dictionary* dict = current.node.dict();

      Inherited own = current.inherited;
      if (auto partial = text_value(hold(doc, dict, "T").value)) {
        own.name = std::make_shared<const std::string>(
            current.inherited.name ? *current.inherited.name + "." + *partial : std::move(*partial));
      }
      if (Held type = hold(doc, dict, "FT"); type && type->as_name())
        own.type = std::string(*type->as_name());
      if (Held flags = hold(doc, dict, "Ff"); flags && flags->as_integral())
        own.flags = *flags->as_integral();
      if (const cos::Object* v = dict->get("V"); v != nullptr && !v->is_null()) {
        auto text = value_text(doc, v);
        own.value = text ? std::make_shared<const std::string>(std::move(*text)) : nullptr;
      }

      // Kids with a name, or with kids of their own, are fields; the others
      // are the widgets of this field.
      Held kids = hold(doc, dict, "Kids");
      // A /Kids array that several fields share is read once: its kids
      // belong to the first of them.
      if (kids.id && !visited.insert(id_key(*kids.id)).second) kids = {};
      std::vector<const cos::Object*> child_fields;
      std::vector<Held> widgets;
      if (const cos::Array* list = kids ? kids->as_array() : nullptr) {
        for (const cos::Object& kid : *list) {
          Held k = hold(doc, &kid);
          const cos::Dictionary* kd = k.dict();
          if (kd == nullptr) continue;
          const bool widget = kd->get_name("Subtype") == "Widget";
          if (kd->contains("T") || (kd->contains("Kids") && !widget)) {
            child_fields.push_back(&kid);
          } else {
            widgets.push_back(std::move(k));
          }
        }
      }
      if (!child_fields.empty()) {
        arrays.push_back(current.node);
        arrays.push_back(kids);
        push_all(*kids->as_array(), current.depth + 1, own, &child_fields);
        continue;
      }
      if (!kids || !kids->as_array() || kids->as_array()->empty()) widgets.push_back(current.node);

      if (fields.size() >= kMaxFields) {
        context.warnings.add(field_limit_warning());
        return false;
      }
      FieldEntry field;
      field.name = context.texts.take(own.name ? *own.name : std::string());
      field.kind = kind_of(own.type, own.flags);
      // A password field's value is never shown.
      const bool password = field.kind == FieldKind::Text && (own.flags & kPasswordFlag);
      if (own.value && !password) field.value = context.texts.take(*own.value);
      field.tooltip = context.text(dict, "TU");
      field.has_actions = has_entry(doc, dict, "AA") || has_entry(doc, dict, "A");
      for (const Held& widget : widgets) {
        if (widget.id) claimed.insert(id_key(*widget.id));
        const cos::Dictionary* wd = widget.dict();
        if (!field.page) {
          if (widget.id) field.page = annotation_page.find(*widget.id);
          if (!field.page) {
            if (auto p = wd->get_reference("P")) field.page = context.page_of(*p);
          }
        }
        if (has_entry(doc, wd, "A") || has_entry(doc, wd, "AA")) field.has_actions = true;
      }
      fields.push_back(std::move(field));
    }
    return true;
  };

  bool room = true;
  if (top != nullptr) {
    push_all(*top, 0, {}, nullptr);
    room = read_stacked();
  }
  listed = fields.size();
  // The fields of page widgets that /Fields does not lead to, each read from
  // the top of its tree.
  for (const FieldWidget& widget : walk.field_widgets) {
    if (!room) break;
    const std::optional<cos::ObjectId> root = field_root(doc, widget, visited, claimed);
    if (!root) continue;
    const cos::Object reference = cos::Object::reference(*root);
    Held node = hold(doc, &reference);
    if (node.dict() == nullptr) continue;
    stack.push_back({std::move(node), 0, {}});
    room = read_stacked();
  }
  return fields;
}

XfaKind xfa_kind(Context& context, std::size_t field_count) {
  const cos::Document& doc = context.doc;
  Held form = hold(doc, context.catalog.dict(), "AcroForm");
  Held xfa = hold(doc, form.dict(), "XFA");
  const bool present =
      xfa && (xfa->as_stream() != nullptr || (xfa->as_array() != nullptr && !xfa->as_array()->empty()));
  if (!present) return XfaKind::None;
  Held needs = hold(doc, context.catalog.dict(), "NeedsRendering");
  const bool needs_rendering = needs && needs->as_bool() == true;
  // As the form layer rules: drawn from the XFA when the file asks, or when
  // it has neither fields nor pages beyond the one placeholder page.
  return needs_rendering || (field_count == 0 && context.pages.size() <= 1) ? XfaKind::Dynamic
                                                                            : XfaKind::Static;
}

}  // namespace vexa::render::inspect::detail
