// The annotations of all pages and the targets of the link annotations.
#include <fmt/format.h>

#include "cos/object_id_set.hpp"
#include "render/inspect.hpp"
#include "render/inspect_internal.hpp"

namespace vexa::render::inspect {

namespace detail {

namespace {

// /F bit of annotations that keep their orientation on a turned page.
constexpr std::int64_t kNoRotateFlag = 16;
// The entries of an annotation that a walk without records reads: those
// whose texts count against the report's text budget, what tells a link
// and its target, and what tells the widget of a field.
constexpr std::string_view kCountedKeys[] = {"Subtype", "T", "Contents", "M",  "NM",
                                             "IRT",     "A", "Dest",     "FT", "Parent"};
// The entries of an action that link_target reads.
constexpr std::string_view kActionKeys[] = {"S",         "D", "URI",   "F",         "Win",
                                            "NewWindow", "N", "State", "PreserveRB"};

std::string annotation_limit_warning() {
  return fmt::format("the annotation list stops at {} annotations", kMaxAnnotations);
}
std::string link_limit_warning() { return fmt::format("the link list stops at {} links", kMaxLinks); }

// The name of a file reference (a /F value): a string, or a dictionary's /UF, /F,
// or a platform entry.
std::string file_name(Context& context, const cos::Object* file) {
  Held value = hold(context.doc, file);
  if (!value) return {};
  if (auto text = context.text(value.value)) return std::move(*text);
  const cos::Dictionary* dict = value.dict();
  for (std::string_view key : {"UF", "F", "Unix", "Mac", "DOS"}) {
    if (auto text = context.text(dict, key)) return std::move(*text);
  }
  return {};
}

std::optional<bool> bool_entry(const cos::Document& document, const cos::Dictionary* dict,
                               std::string_view key) {
  Held value = hold(document, dict, key);
  return value ? value->as_bool() : std::nullopt;
}

LinkLayers layer_changes(const cos::Document& document, const cos::Dictionary& action) {
  LinkLayers out;
  if (auto preserve = bool_entry(document, &action, "PreserveRB")) out.preserve_rb = *preserve;
  Held state = hold(document, &action, "State");
  const cos::Array* items = state ? state->as_array() : nullptr;
  if (items == nullptr) return out;
  // The state that the names before a layer set; none before the first.
  LinkLayers::State current = LinkLayers::State::On;
  bool have_state = false;
  for (const cos::Object& item : *items) {
    if (auto name = item.as_name()) {
      have_state = true;
      if (*name == "ON")
        current = LinkLayers::State::On;
      else if (*name == "OFF")
        current = LinkLayers::State::Off;
      else if (*name == "Toggle")
        current = LinkLayers::State::Toggle;
      else
        have_state = false;
    } else if (auto id = item.as_reference(); id && have_state && out.changes.size() < kMaxLayers) {
      out.changes.push_back({current, *id});
    }
  }
  return out;
}

RemoteDestination remote_destination(Context& context, const cos::Object* destination) {
  Held dest = hold(context.doc, destination);
  if (!dest) return {};
  if (dest->as_name() || dest->as_string()) {
    return {RemoteDestination::Named{context.text(dest.value).value_or(std::string())}};
  }
  const cos::Array* array = dest->as_array();
  if (array == nullptr || array->empty()) return {};
  Held first = hold(context.doc, &(*array)[0]);
  auto page = first ? first->as_integer() : std::nullopt;
  if (!page || *page < 0) return {};
  return {RemoteDestination::Page{static_cast<std::uint64_t>(*page), view_of(context.doc, *array)}};
}

}  // namespace

std::variant<LinkPage, LinkUri, LinkLayers, LinkRemote, LinkOther> link_target(Context& context,
                                                                               const cos::Dictionary& link,
                                                                               bool counting) {
  // The action read for the target's entries alone, while it is looked at.
  cos::Object read;
  Held action =
      counting ? hold_entries(context.doc, link.get("A"), kActionKeys, read) : hold(context.doc, &link, "A");
  const cos::Dictionary* a = action.dict();
  if (a == nullptr) {
    Held dest = hold(context.doc, &link, "Dest");
    if (!dest) return LinkOther{"no action"};
    if (auto page = context.resolve_destination(dest.value)) return *page;
    return LinkOther{"GoTo (destination not found)"};
  }
  Held type = hold(context.doc, a, "S");
  auto kind = type ? type->as_name() : std::nullopt;
  if (!kind) return LinkOther{"unknown action"};
  if (*kind == "GoTo") {
    Held dest = hold(context.doc, a, "D");
    if (auto page = context.resolve_destination(dest.value)) return *page;
    return LinkOther{"GoTo (destination not found)"};
  }
  if (*kind == "URI") {
    if (!counting) return LinkUri{context.text(a, "URI").value_or(std::string())};
    context.charge(a, "URI");
    return LinkUri{};
  }
  if (*kind == "SetOCGState") return layer_changes(context.doc, *a);
  if (*kind == "GoToR" || *kind == "Launch") {
    LinkRemote remote;
    remote.launch = *kind == "Launch";
    Held file = hold(context.doc, a, "F");
    if (!file && remote.launch) {
      // A launch action may name its file only in a platform dictionary.
      Held windows = hold(context.doc, a, "Win");
      Held file = hold(context.doc, windows.dict(), "F");
      remote.file = file_name(context, file.value);
    } else {
      remote.file = file_name(context, file.value);
    }
    if (!remote.launch) remote.destination = remote_destination(context, hold(context.doc, a, "D").value);
    remote.new_window = bool_entry(context.doc, a, "NewWindow");
    return remote;
  }
  if (*kind == "Named") {
    Held name = hold(context.doc, a, "N");
    auto n = name ? name->as_name() : std::nullopt;
    return LinkOther{n ? fmt::format("Named action {}", name_text(*n)) : std::string("Named action")};
  }
  return LinkOther{context.texts.take(name_text(*kind))};
}

namespace {

// The entries of an annotation's record that hold texts, taken through the
// budget.
void read_entry(Context& context, const cos::Dictionary& dict, AnnotationEntry& entry) {
  const cos::Document& doc = context.doc;
  Held subtype = hold(doc, &dict, "Subtype");
  if (auto name = subtype ? subtype->as_name() : std::nullopt)
    entry.subtype = context.texts.take(name_text(*name));
  entry.author = context.text(&dict, "T");
  entry.contents = context.text(&dict, "Contents");
  if (auto date = context.text(&dict, "M")) entry.modified = pdf_date(*date);
  entry.name = context.text(&dict, "NM");
  if (const cos::Object* irt = dict.get("IRT")) {
    if (auto id = irt->as_reference()) {
      entry.in_reply_to_id = id;
      Held parent = hold(doc, irt);
      auto parent_name = context.text(parent.dict(), "NM");
      entry.in_reply_to = parent_name ? std::move(*parent_name) : fmt::format("{}", *id);
    }
  }
}

// What read_entry takes of an annotation, charged to the budget in the same
// order without keeping the texts; whether its subtype is then "Link".
bool count_entry(Context& context, const cos::Dictionary& dict) {
  const cos::Document& doc = context.doc;
  static constexpr std::array<std::string_view, 6> kKeys = {"Subtype", "T", "Contents", "M", "NM", "IRT"};
  const auto [subtype_value, author, contents, modified, name, irt] = entries_of(dict, kKeys);
  bool link = false;
  Held subtype = hold(doc, subtype_value);
  if (auto subtype_name = subtype ? subtype->as_name() : std::nullopt) {
    // A subtype cut short by the budget is no longer "Link".
    const std::optional<std::size_t> kept = context.charge(subtype.value);
    link = *subtype_name == "Link" && kept == subtype_name->size();
  }
  for (const cos::Object* text : {author, contents, modified, name}) {
    if (text != nullptr) context.charge(hold(doc, text).value);
  }
  if (irt != nullptr && irt->as_reference()) {
    Held parent = hold(doc, irt);
    context.charge(parent.dict(), "NM");
  }
  return link;
}

// The annotation `id` as the widget of a field, or none when it is none.
std::optional<FieldWidget> field_widget(const cos::Document& doc, const cos::Dictionary& dict,
                                        cos::ObjectId id) {
  static constexpr std::array<std::string_view, 4> kKeys = {"Subtype", "FT", "T", "Parent"};
  const auto [subtype_value, type, name, parent] = entries_of(dict, kKeys);
  if (type == nullptr && name == nullptr && parent == nullptr) return std::nullopt;
  Held subtype = hold(doc, subtype_value);
  if (!subtype || !subtype->is_name("Widget")) return std::nullopt;
  return FieldWidget{id, parent != nullptr ? parent->as_reference() : std::nullopt};
}

}  // namespace

AnnotationWalk walk_annotations(Context& context, bool with_links, bool records) {
  AnnotationWalk walk;
  cos::ObjectIdSet seen;
  cos::ObjectIdSet seen_arrays;
  const cos::Document& doc = context.doc;
  // An annotation read for its counted entries alone, while it is looked at.
  cos::Object counted;
  for (std::size_t page = 0; page < context.pages.size(); ++page) {
    static constexpr std::array<std::string_view, 1> kAnnots = {"Annots"};
    Held annots = hold(doc, entries_of(context.pages[page].dictionary, kAnnots)[0]);
    const cos::Array* list = annots ? annots->as_array() : nullptr;
    if (list == nullptr) continue;
    // An /Annots array shared by several pages is read once: its
    // annotations belong to the first page that lists them.
    if (annots.id && !seen_arrays.insert(*annots.id)) continue;
    for (std::size_t index = 0; index < list->size(); ++index) {
      const cos::Object* item = &(*list)[index];
      Held annotation = records ? hold(doc, item) : hold_entries(doc, item, kCountedKeys, counted);
      const cos::Dictionary* dict = annotation.dict();
      if (dict == nullptr) continue;
      if (annotation.id && !seen.insert(*annotation.id)) continue;
      if (walk.annotation_count >= kMaxAnnotations) {
        context.warnings.add(annotation_limit_warning());
        return walk;
      }
      if (annotation.id) {
        walk.annotation_page.add(*annotation.id, page);
        if (auto widget = field_widget(doc, *dict, *annotation.id)) walk.field_widgets.push_back(*widget);
      }

      AnnotationEntry entry;
      bool link = false;
      if (records) {
        entry.page = page;
        entry.index = index;
        entry.id = annotation.id;
        read_entry(context, *dict, entry);
        entry.fill_sign = is_fill_sign_mark(doc, *dict);
        Held flags = hold(doc, dict, "F");
        if (auto f = flags ? flags->as_integral() : std::nullopt) entry.no_rotate = (*f & kNoRotateFlag) != 0;
        Held rect = hold(doc, dict, "Rect");
        entry.rect = rect_of(doc, rect.value);
        link = entry.subtype == "Link";
      } else {
        link = count_entry(context, *dict);
      }

      if (with_links && link) {
        if (walk.link_count >= kMaxLinks) {
          context.warnings.add(link_limit_warning());
        } else {
          // The target is read either way: its texts count against the
          // report's text budget.
          auto target = link_target(context, *dict, !records);
          if (records) walk.links.push_back({page, index, entry.rect, std::move(target)});
          ++walk.link_count;
        }
      }
      if (records) walk.annotations.push_back(std::move(entry));
      ++walk.annotation_count;
    }
  }
  return walk;
}

}  // namespace detail

std::vector<AnnotationEntry> inspect_annotations(const cos::Document& document,
                                                 std::span<const pages::PageEntry> pages,
                                                 std::vector<std::string>& warnings) {
  detail::Context context(document, pages, warnings);
  std::vector<AnnotationEntry> annotations = detail::walk_annotations(context, false).annotations;
  annotation_order(annotations);
  return annotations;
}

}  // namespace vexa::render::inspect
