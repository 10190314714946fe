// The structure report: the document-level entries (version, flags,
// information, opening destination, layers, attachments), the page
// transitions, and the lists read by the other inspect_*.cpp files.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "render/inspect.hpp"
#include "render/inspect_internal.hpp"

namespace vexa::render::inspect {

namespace detail {
namespace {

// Links of an action's /Next chain followed when looking for JavaScript.
constexpr std::size_t kMaxActionChain = 32;

// The keys of the document information dictionary that are not custom.
constexpr std::string_view kStandardInfoKeys[] = {
    "Title", "Author", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate", "Trapped"};

// Transition styles by /S name, in style-number order.
constexpr std::string_view kTransitionStyles[] = {"Split", "Blinds", "Box",  "Wipe",  "Dissolve", "Glitter",
                                                  "R",     "Fly",    "Push", "Cover", "Uncover",  "Fade"};

std::string custom_limit_warning() {
  return fmt::format("the document information has more than {} custom entries; the rest are not listed",
                     kMaxCustomInfoEntries);
}
std::string layer_limit_warning() { return fmt::format("the layer list stops at {} layers", kMaxLayers); }
std::string attachment_limit_warning() {
  return fmt::format("the attachment list stops at {} attachments", kMaxAttachments);
}
std::string open_destination_warning() {
  return "the opening destination does not lead to a page of this document";
}

// "major.minor" as numbers.
std::optional<std::pair<int, int>> parse_version(std::string_view text) {
  const std::size_t dot = text.find('.');
  // Both sides of the dot must be present, so ".7" and "1." are refused before any number is
  // parsed.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size()) return std::nullopt;
  int major = 0;
  int minor = 0;
  auto [end1, ec1] = std::from_chars(text.data(), text.data() + dot, major);
  auto [end2, ec2] = std::from_chars(text.data() + dot + 1, text.data() + text.size(), minor);
  // from_chars stops at the first character that is not part of a number and still reports
  // success, so the end pointers are compared too: "1.7" gives {1, 7}, while "1.7a" gives nothing.
  if (ec1 != std::errc() || ec2 != std::errc() || end1 != text.data() + dot ||
      end2 != text.data() + text.size() || major < 0 || minor < 0) {
    return std::nullopt;
  }
  return std::pair{major, minor};
}

std::string version_of(Context& context) {
  Held declared = hold(context.doc, context.catalog.dict(), "Version");
  auto name = declared ? declared->as_name() : std::nullopt;
  if (name) {
    auto catalog = parse_version(*name);
    auto header = parse_version(context.doc.version);
    // The catalog's version counts only if it is higher than the header's, or if the header's
    // cannot be parsed. Pairs compare as numbers, so 1.10 is above 1.9, where comparing the texts
    // would say the opposite.
    if (catalog && (!header || *catalog > *header)) return context.texts.take(name_text(*name));
  }
  return context.doc.version;
}

// Whether an action, or one in its /Next chain, is a JavaScript action.
bool has_javascript_action(const cos::Document& document, const cos::Object* value) {
  // Actions wait on a stack whose top is looked at next. Each Held on it keeps its object alive,
  // since the action that led there is gone by then.
  std::vector<Held> pending{hold(document, value)};
  std::unordered_set<std::uint64_t> visited;
  // Every entry taken off the stack counts as a step, including arrays, repeats and empty values,
  // so this bounds the total work and not just the length of one chain.
  for (std::size_t steps = 0; !pending.empty() && steps < kMaxActionChain; ++steps) {
    Held action = std::move(pending.back());
    pending.pop_back();
    if (action.id && !visited.insert(id_key(*action.id)).second) continue;
    // /Next may hold one action or an array of them. The elements are pushed in reverse so that
    // the first is looked at first. An /OpenAction that is a destination array also passes through
    // here.
    if (const cos::Array* list = action ? action->as_array() : nullptr) {
      for (auto it = list->rbegin(); it != list->rend(); ++it) {
        Held next = hold(document, &*it);
        // A direct element lies inside the array's object, which action releases at the end of
        // this turn unless its owner is handed on.
        if (!next.id) next.owner = action.owner;
        pending.push_back(std::move(next));
      }
      continue;
    }
    const cos::Dictionary* dict = action.dict();
    if (dict == nullptr) continue;
    if (Held type = hold(document, dict, "S"); type && type->is_name("JavaScript")) {
      return true;
    }
    // Without a /Next this pushes an empty Held, which the next turn drops at the dictionary test.
    pending.push_back(child(document, action, "Next"));
  }
  return false;
}

// Looks at three places in the catalog and stops at the first hit: the JavaScript name tree, whose
// mere presence is enough, the opening action, and the document's trigger actions with their
// chains.
bool has_javascript(Context& context) {
  const cos::Document& doc = context.doc;
  const cos::Dictionary* catalog = context.catalog.dict();
  Held names = hold(doc, catalog, "Names");
  if (hold(doc, names.dict(), "JavaScript")) return true;
  if (has_javascript_action(doc, catalog != nullptr ? catalog->get("OpenAction") : nullptr)) return true;
  Held triggers = hold(doc, catalog, "AA");
  if (const cos::Dictionary* aa = triggers.dict()) {
    for (const auto& entry : aa->entries()) {
      if (has_javascript_action(doc, &entry.value)) return true;
    }
  }
  return false;
}

bool is_tagged(Context& context) {
  const cos::Document& doc = context.doc;
  Held mark_info = hold(doc, context.catalog.dict(), "MarkInfo");
  Held marked = hold(doc, mark_info.dict(), "Marked");
  // as_bool() gives an optional, so a /Marked that is not a boolean does not pass. A structure
  // tree alone also makes the document count as tagged, even when /Marked is false.
  if (marked && marked->as_bool() == true) return true;
  return hold(doc, context.catalog.dict(), "StructTreeRoot").dict() != nullptr;
}

DocumentInfo read_info(Context& context) {
  DocumentInfo info;
  Held dict_value = hold(context.doc, context.doc.trailer.get("Info"));
  const cos::Dictionary* dict = dict_value.dict();
  if (dict == nullptr) return info;
  // The order must match the first six names of kStandardInfoKeys, because the position found
  // there is the index used here: "Creator" is at 4 and fills info.creator.
  std::optional<std::string>* standard[] = {&info.title,    &info.author,  &info.subject,
                                            &info.keywords, &info.creator, &info.producer};
  for (const auto& entry : dict->entries()) {
    const auto known = std::ranges::find(kStandardInfoKeys, entry.key);
    Held value = hold(context.doc, &entry.value);
    if (!value) continue;
    if (known != std::end(kStandardInfoKeys)) {
      const auto position = static_cast<std::size_t>(known - std::begin(kStandardInfoKeys));
      // Positions 6 to 8, the two dates and Trapped, have no slot here. They are recognised only
      // so that they do not turn up among the custom entries.
      if (position < std::size(standard)) {
        if (auto text = context.text(value.value)) *standard[position] = std::move(text);
      }
      continue;
    }
    std::optional<std::string> text = context.text(value.value);
    // Custom entries may also be numbers or booleans, which are written out as text: 3.0 becomes
    // "3". Values of other kinds, such as arrays, are left out.
    if (!text) {
      if (auto number = value->as_number())
        text = number_text(*number);
      else if (auto flag = value->as_bool())
        text = *flag ? "true" : "false";
    }
    if (!text) continue;
    // Tested only once a further entry has proved listable, so a dictionary with exactly the
    // permitted number gives no warning.
    if (info.custom.size() >= kMaxCustomInfoEntries) {
      context.warnings.add(custom_limit_warning());
      break;
    }
    info.custom.push_back({context.texts.take(name_text(entry.key)), std::move(*text)});
  }
  return info;
}

std::optional<OpenDestination> open_destination(Context& context) {
  const cos::Document& doc = context.doc;
  Held action = hold(doc, context.catalog.dict(), "OpenAction");
  if (!action) return std::nullopt;
  Held destination = action;
  // A dictionary is an action, and only GoTo leads to a page of this document; other actions give
  // no destination and no warning. Anything else is taken as the destination itself.
  if (action.dict() != nullptr) {
    Held type = hold(doc, action.dict(), "S");
    if (!type || !type->is_name("GoTo")) return std::nullopt;
    destination = child(doc, action, "D");
  }
  auto target = context.resolve_destination(destination.value);
  // Reached only when the document does name a destination, so a missing /OpenAction stays silent
  // while one that leads nowhere is reported.
  if (!target) {
    context.warnings.add(open_destination_warning());
    return std::nullopt;
  }
  return OpenDestination{target->page, target->view};
}

std::vector<LayerEntry> read_layers(Context& context) {
  std::vector<LayerEntry> layers;
  const cos::Document& doc = context.doc;
  Held properties = hold(doc, context.catalog.dict(), "OCProperties");
  Held groups = hold(doc, properties.dict(), "OCGs");
  const cos::Array* list = groups ? groups->as_array() : nullptr;
  if (list == nullptr) return layers;

  // The default configuration: BaseState, then ON, then OFF.
  Held config = hold(doc, properties.dict(), "D");
  Held base = hold(doc, config.dict(), "BaseState");
  // Layers start visible unless /BaseState is OFF, which covers a missing configuration and any
  // other state name.
  const bool base_visible = !(base && base->is_name("OFF"));
  // Collects the ids without resolving the groups, as membership is decided by id alone. A missing
  // array gives an empty set, and direct elements are passed over.
  auto ids_of = [&](std::string_view key) {
    std::unordered_set<std::uint64_t> ids;
    Held array = hold(doc, config.dict(), key);
    if (const cos::Array* items = array ? array->as_array() : nullptr) {
      for (const cos::Object& item : *items) {
        if (auto id = item.as_reference()) ids.insert(id_key(*id));
      }
    }
    return ids;
  };
  const auto on = ids_of("ON");
  const auto off = ids_of("OFF");

  std::unordered_set<std::uint64_t> seen;
  for (const cos::Object& item : *list) {
    auto id = item.as_reference();
    // The id identifies a layer in the report and in the ON and OFF sets, so a group without one
    // is skipped, as is a group listed twice.
    if (!id || !seen.insert(id_key(*id)).second) continue;
    Held group = hold(doc, &item);
    if (group.dict() == nullptr) continue;
    if (layers.size() >= kMaxLayers) {
      context.warnings.add(layer_limit_warning());
      break;
    }
    LayerEntry layer;
    layer.name = context.text(group.dict(), "Name").value_or(std::string());
    layer.id = *id;
    bool visible = base_visible;
    if (on.contains(id_key(*id))) visible = true;
    // OFF is applied last, so a group listed in both arrays starts hidden.
    if (off.contains(id_key(*id))) visible = false;
    layer.initial = visible;
    layer.visible = visible;
    layers.push_back(std::move(layer));
  }
  return layers;
}

std::vector<AttachmentEntry> read_attachments(Context& context) {
  std::vector<AttachmentEntry> attachments;
  const cos::Document& doc = context.doc;
  Held names = hold(doc, context.catalog.dict(), "Names");
  Held tree = child(doc, names, "EmbeddedFiles");
  // leaves must stay alive through the loop below, because the keys and values in its pairs point
  // into objects it holds.
  const TreeLeaves leaves = read_tree(doc, tree.value, "Names", "embedded files", context.warnings);
  for (const auto& [key, value] : leaves.pairs) {
    Held entry_value = hold(doc, value);
    const cos::Dictionary* dict = entry_value.dict();
    if (dict == nullptr) continue;
    // Values that are not dictionaries are skipped before this test, so they neither use up the
    // limit nor cause its warning.
    if (attachments.size() >= kMaxAttachments) {
      context.warnings.add(attachment_limit_warning());
      break;
    }
    AttachmentEntry entry;
    entry.name = context.text(key).value_or(std::string());
    entry.description = context.text(dict, "Desc");
    entry.file_name = context.text(dict, "UF");
    // /UF is preferred for the name, and /F is read only when /UF gives no text.
    if (!entry.file_name) entry.file_name = context.text(dict, "F");
    Held files = hold(doc, dict, "EF");
    Held file = hold(doc, files.dict(), "F");
    // For the embedded file itself the order is the reverse: /F first, then /UF.
    if (!file) file = hold(doc, files.dict(), "UF");
    Held params = hold(doc, file.dict(), "Params");
    Held size = hold(doc, params.dict(), "Size");
    // The size is the one declared in /Params; the data is not measured. A negative or missing
    // value leaves the size unset.
    if (auto n = size ? size->as_integral() : std::nullopt; n && *n >= 0) {
      entry.size = static_cast<std::uint64_t>(*n);
    }
    attachments.push_back(std::move(entry));
  }
  return attachments;
}

std::vector<TransitionEntry> read_transitions(Context& context) {
  std::vector<TransitionEntry> transitions;
  const cos::Document& doc = context.doc;
  for (std::size_t page = 0; page < context.pages.size(); ++page) {
    static constexpr std::array<std::string_view, 2> kKeys = {"Trans", "Dur"};
    const auto [trans_entry, dur_entry] = entries_of(context.pages[page].dictionary, kKeys);
    if (trans_entry == nullptr && dur_entry == nullptr) continue;
    Held trans_value = hold(doc, trans_entry);
    const cos::Dictionary* trans = trans_value.dict();
    Held dur = hold(doc, dur_entry);
    const std::optional<float> display = finite_float(dur.value);
    // A page is listed if it has a transition dictionary or a usable display time. With only the
    // time, the lookups below find nothing and the transition fields keep their defaults.
    if (trans == nullptr && !display) continue;

    TransitionEntry entry;
    entry.page = page;
    entry.display = display;
    auto entry_of = [&](std::string_view key) { return hold(doc, trans, key); };
    if (Held style = entry_of("S"); style && style->as_name()) {
      // The position in the table is the style number, so "Wipe" gives 3 and an unlisted name
      // gives kUnknownTransitionStyle. Reordering the table would change the reported numbers.
      const auto found = std::ranges::find(kTransitionStyles, *style->as_name());
      entry.style = found != std::end(kTransitionStyles)
                        ? static_cast<std::uint8_t>(found - std::begin(kTransitionStyles))
                        : kUnknownTransitionStyle;
    }
    if (auto duration = finite_float(entry_of("D").value)) entry.duration = *duration;
    if (auto scale = finite_float(entry_of("SS").value)) entry.scale = *scale;
    // Only the value that differs from the default is tested for, here and for /M; a missing or
    // unexpected name leaves the default.
    if (Held dimension = entry_of("Dm"); dimension && dimension->is_name("V")) entry.horizontal = false;
    if (Held motion = entry_of("M"); motion && motion->is_name("O")) entry.inward = false;
    if (Held opaque = entry_of("B"); opaque && opaque->as_bool()) entry.opaque = *opaque->as_bool();
    Held direction = entry_of("Di");
    if (auto degrees = direction ? direction->as_integral() : std::nullopt) {
      // The remainder of a negative number is negative in C++, so 360 is added before the second
      // remainder: -90 gives -90, then 270. 450 gives 90, then 450, then 90 again.
      entry.direction = static_cast<std::uint16_t>(((*degrees % 360) + 360) % 360);
    } else if (!direction || !direction->is_name("None")) {
      // Styles that move in a direction default to 0 degrees.
      using S = TransitionStyle;
      // The comparison needs TransitionStyle to number its styles in the order of
      // kTransitionStyles. A /Di of None does not come here, so such a transition keeps the
      // direction unset by this step.
      for (S s : {S::Wipe, S::Glitter, S::Fly, S::Cover, S::Uncover, S::Push}) {
        if (entry.style == static_cast<std::uint8_t>(s)) entry.direction = 0;
      }
    }
    transitions.push_back(entry);
  }
  return transitions;
}

}  // namespace
}  // namespace detail

std::span<const std::string_view> page_keys(const ReportParts& parts) {
  // The annotations and links (/Annots), the transitions (/Trans, /Dur)
  // and the fonts (/Resources, and /Annots for the appearances).
  static constexpr std::string_view kKeys[] = {"Annots", "Trans", "Dur", "Resources"};
  // The shorter list is made by dropping the last key, so /Resources, needed only for fonts, must
  // stay at the end of kKeys.
  return std::span<const std::string_view>(kKeys).first(parts.fonts ? 4 : 3);
}

StructureReport inspect_structure(const cos::Document& document, std::span<const pages::PageEntry> pages,
                                  std::uint64_t file_size, const ReportParts& parts) {
  StructureReport report;
  report.file_size = file_size;
  // The context adds its warnings straight to report.warnings, so the report must exist first and
  // stay in place while the readers run.
  detail::Context context(document, pages, report.warnings);
  report.version = detail::version_of(context);
  const cos::Object* encrypt = document.trailer.get("Encrypt");
  // The entry is not resolved: a reference counts as encryption even if its object cannot be
  // found.
  report.encrypted = encrypt != nullptr && !encrypt->is_null();
  report.tagged = detail::is_tagged(context);
  report.has_javascript = detail::has_javascript(context);
  report.info = detail::read_info(context);
  report.open_destination = detail::open_destination(context);
  detail::read_outline(context, report);

  detail::AnnotationWalk walk = detail::walk_annotations(context, true, parts.annotation_records);
  report.annotation_count = walk.annotation_count;
  report.link_count = walk.link_count;
  report.annotations = std::move(walk.annotations);
  // The report lists each page's annotations from its top down; the reply
  // links are positions in that order.
  annotation_order(report.annotations);
  comment_counts(report.annotations);
  report.links = std::move(walk.links);
  std::size_t listed_fields = 0;
  // read_fields() uses the annotation walk and sets listed_fields, which xfa_kind() takes next, so
  // these calls must stay in this order after the walk.
  report.fields = detail::read_fields(context, walk, listed_fields);
  report.xfa = detail::xfa_kind(context, listed_fields);
  report.layers = detail::read_layers(context);
  if (parts.fonts) {
    report.fonts = detail::read_fonts(context);
    font_order(report.fonts);
  }
  report.attachments = detail::read_attachments(context);
  report.transitions = detail::read_transitions(context);
  return report;
}

StructureReport inspect_structure(const cos::Document& document, std::uint64_t file_size) {
  const pages::PageList list = pages::walk(document);
  // The page list is a named local because the call receives only a view of it, which must stay
  // valid until the report is finished.
  return inspect_structure(document, list.pages, file_size);
}

}  // namespace vexa::render::inspect
