// The form fields of /AcroForm /Fields and the XFA state of the form.
#include <fmt/format.h>

#include <memory>
#include <unordered_map>
#include <unordered_set>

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
  // Most widgets are the kids of a field read already.
  if (widget.parent && visited.contains(id_key(*widget.parent))) return std::nullopt;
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

// What a field takes from its ancestors.
struct Inherited {
  std::shared_ptr<const std::string> name;   // the parent's full name
  std::string type;                          // /FT
  std::int64_t flags = 0;                    // /Ff
  std::shared_ptr<const std::string> value;  // /V as text
};

// The walk of the field trees, depth first with a stack in place of
// recursion; each node is entered once.
class FieldReader {
 public:
  FieldReader(Context& context, const AnnotationWalk& walk) : context_(context), walk_(walk) {}

  // The fields below the items of a /Fields array.
  bool read_listed(const cos::Array& items) {
    std::vector<const cos::Object*> list;
    list.reserve(items.size());
    for (const cos::Object& item : items) list.push_back(&item);
    push(list, 0, {});
    return read_stacked(false);
  }

  // The fields of the page widgets that the walk so far did not reach, each
  // read from the top of its tree. Only fields of a known type count here:
  // a widget whose /Parent leads to something else (a page tree node, an
  // appearance stream) is no field of it.
  bool read_page_widgets() {
    for (const FieldWidget& widget : walk_.field_widgets) {
      const std::optional<cos::ObjectId> root = field_root(context_.doc, widget, visited_, claimed_);
      if (!root) continue;
      const cos::Object reference = cos::Object::reference(*root);
      Held node = hold(context_.doc, &reference);
      if (node.dict() == nullptr) continue;
      stack_.push_back({std::move(node), 0, {}});
      if (!read_stacked(true)) return false;
    }
    return true;
  }

  std::vector<FieldEntry> fields;

 private:
  struct Pending {
    Held node;
    std::size_t depth = 0;
    Inherited inherited;
  };

  void push(const std::vector<const cos::Object*>& list, std::size_t depth, const Inherited& inherited) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      Held node = hold(context_.doc, *it);
      if (node.dict() == nullptr) continue;
      stack_.push_back({std::move(node), depth, inherited});
    }
  }

  // The page widgets whose /Parent is the node `id`, in page order: the
  // kids of a field that lost its /Kids.
  const cos::Object* adopted_kids(cos::ObjectId id) {
    if (!page_kids_) {
      page_kids_.emplace();
      for (const FieldWidget& widget : walk_.field_widgets) {
        if (widget.parent && *widget.parent != widget.id) (*page_kids_)[id_key(*widget.parent)].push_back(widget.id);
      }
    }
    const auto found = page_kids_->find(id_key(id));
    if (found == page_kids_->end()) return nullptr;
    cos::Array refs;
    IdKeys seen;
    for (const cos::ObjectId kid : found->second)
      if (seen.insert(id_key(kid)).second) refs.push_back(cos::Object::reference(kid));
    adopted_.push_back(std::make_shared<const cos::Object>(cos::Object::array(std::move(refs))));
    return adopted_.back().get();
  }

  bool read_stacked(bool typed_only);
  void read_terminal(const Pending& current, const Inherited& own, std::vector<Held>& widgets);

  Context& context_;
  const AnnotationWalk& walk_;
  std::vector<Pending> stack_;
  IdKeys visited_;
  // The widgets of the fields read.
  IdKeys claimed_;
  // Parents kept alive: a direct kid on the stack points into its parent.
  std::vector<Held> arrays_;
  std::vector<std::shared_ptr<const cos::Object>> adopted_;
  std::optional<std::unordered_map<std::uint64_t, std::vector<cos::ObjectId>>> page_kids_;
};

// Reads the fields below the nodes on the stack; false once the list is
// full. `typed_only`: a terminal field without a field type is left out.
bool FieldReader::read_stacked(bool typed_only) {
  const cos::Document& doc = context_.doc;
  while (!stack_.empty()) {
    Pending current = std::move(stack_.back());
    stack_.pop_back();
    if (current.node.id && !visited_.insert(id_key(*current.node.id)).second) continue;
    if (current.depth > kMaxFieldDepth) {
      context_.warnings.add(field_depth_warning());
      continue;
    }
    const cos::Dictionary* dict = current.node.dict();

    Inherited own = current.inherited;
    if (auto partial = text_value(hold(doc, dict, "T").value)) {
      own.name = std::make_shared<const std::string>(
          current.inherited.name ? *current.inherited.name + "." + *partial : std::move(*partial));
    }
    if (Held type = hold(doc, dict, "FT"); type && type->as_name()) own.type = std::string(*type->as_name());
    if (Held flags = hold(doc, dict, "Ff"); flags && flags->as_integral()) own.flags = *flags->as_integral();
    if (const cos::Object* v = dict->get("V"); v != nullptr && !v->is_null()) {
      auto text = value_text(doc, v);
      own.value = text ? std::make_shared<const std::string>(std::move(*text)) : nullptr;
    }

    // Kids with a name, or with kids of their own, are fields; the others
    // are the widgets of this field.
    Held kids = hold(doc, dict, "Kids");
    // A /Kids array that several fields share is read once: its kids
    // belong to the first of them.
    if (kids.id && !visited_.insert(id_key(*kids.id)).second) kids = {};
    // A field without /Kids and without a /Rect of its own has the page
    // widgets that name it as their /Parent.
    bool adopted = false;
    const bool no_kids = !kids || !kids->as_array() || kids->as_array()->empty();
    if (no_kids && current.node.id && !dict->contains("Rect")) {
      if (const cos::Object* found = adopted_kids(*current.node.id)) {
        kids = Held{adopted_.back(), found, std::nullopt};
        adopted = true;
      }
    }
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
          // A field without a type of its own takes its adopted widgets'.
          if (adopted && own.type.empty()) {
            if (auto type = kd->get_name("FT")) {
              own.type = std::string(*type);
              if (Held flags = hold(doc, kd, "Ff"); flags && flags->as_integral())
                own.flags = *flags->as_integral();
            }
          }
          widgets.push_back(std::move(k));
        }
      }
    }
    if (!child_fields.empty()) {
      arrays_.push_back(current.node);
      arrays_.push_back(kids);
      push(child_fields, current.depth + 1, own);
      continue;
    }
    if (!kids || !kids->as_array() || kids->as_array()->empty()) widgets.push_back(current.node);
    if (typed_only && own.type.empty()) continue;

    if (fields.size() >= kMaxFields) {
      context_.warnings.add(field_limit_warning());
      return false;
    }
    read_terminal(current, own, widgets);
  }
  return true;
}

void FieldReader::read_terminal(const Pending& current, const Inherited& own, std::vector<Held>& widgets) {
  const cos::Document& doc = context_.doc;
  const cos::Dictionary* dict = current.node.dict();
  FieldEntry field;
  field.name = context_.texts.take(own.name ? *own.name : std::string());
  field.kind = kind_of(own.type, own.flags);
  // A password field's value is never shown.
  const bool password = field.kind == FieldKind::Text && (own.flags & kPasswordFlag);
  if (own.value && !password) field.value = context_.texts.take(*own.value);
  field.tooltip = context_.text(dict, "TU");
  field.has_actions = has_entry(doc, dict, "AA") || has_entry(doc, dict, "A");
  for (const Held& widget : widgets) {
    if (widget.id) claimed_.insert(id_key(*widget.id));
    const cos::Dictionary* wd = widget.dict();
    if (!field.page) {
      if (widget.id) field.page = walk_.annotation_page.find(*widget.id);
      if (!field.page) {
        if (auto p = wd->get_reference("P")) field.page = context_.page_of(*p);
      }
    }
    if (has_entry(doc, wd, "A") || has_entry(doc, wd, "AA")) field.has_actions = true;
  }
  fields.push_back(std::move(field));
}

}  // namespace

std::vector<FieldEntry> read_fields(Context& context, const AnnotationWalk& walk, std::size_t& listed) {
  FieldReader reader(context, walk);
  Held form = hold(context.doc, context.catalog.dict(), "AcroForm");
  Held roots = hold(context.doc, form.dict(), "Fields");
  const cos::Array* top = roots ? roots->as_array() : nullptr;
  const bool room = top == nullptr || reader.read_listed(*top);
  listed = reader.fields.size();
  if (room) reader.read_page_widgets();
  return std::move(reader.fields);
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
