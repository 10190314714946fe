/*
 * Turns the arguments of a property change into one change record per named field and sends them
 * through the common edit path. The targets are read first, then the document and its form, then
 * the property arguments, and an edit is applied only once all of these are accepted, so a refusal
 * on the way changes nothing. Several fields go as one batch, a single field as an edit of its
 * own. After a rename the form is read again and compared with the reading kept from before, which
 * gives the answer the field's name and the formulas that changed with it.
 */
#include "automation/forms/props_tools.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "automation/arguments.hpp"
#include "automation/comments/comment_args.hpp"
#include "automation/coordinates.hpp"
#include "automation/documents/documents.hpp"
#include "automation/editing/edit_apply.hpp"
#include "automation/forms/field_args.hpp"
#include "automation/forms/form_words.hpp"
#include "cos/utf8.hpp"
#include "forms/author/calculations_changed.hpp"
#include "forms/author/rename.hpp"
#include "forms/fields/field_names.hpp"
#include "forms/messages.hpp"

namespace vexa::automation::form_tools {

using nlohmann::json;
namespace fm = vexa::forms;
namespace author = vexa::forms::author;

namespace {

// Labels the batch sent for `fields`; an edit of a single `field` is sent without it.
constexpr std::string_view kChangeLabel = "Change field properties";

// Returns the unexpected part alone, which converts to whatever result type the calling function
// has.
std::unexpected<ToolError> refuse(std::string message) {
  return std::unexpected(ToolError::invalid(std::move(message)));
}

// Some callers dereference the optional of opt_str right after this answers true, so both must
// agree on what counts as given.
bool has(const json& args, std::string_view key) { return args::member(args, key) != nullptr; }

// The flags that `flags` may name: the /Ff bits they set, and whether the
// bit stores the opposite of the given value (the bits that turn a
// behaviour off).
struct FlagName {
  std::string_view name;
  std::uint32_t mask;
  bool inverted;
};
constexpr std::array<FlagName, 11> kFlagNames{{
    {"commit_immediately", author::kFlagCommitOnSelChange, false},
    {"comb", author::kFlagComb, false},
    {"editable", author::kFlagEdit, false},
    {"file_select", author::kFlagFileSelect, false},
    {"multi_select", author::kFlagMultiSelect, false},
    {"password", author::kFlagPassword, false},
    // RichText for text fields, RadiosInUnison for radio groups: one bit.
    {"radios_in_unison", author::kFlagRichText, false},
    {"rich_text", author::kFlagRichText, false},
    {"scroll", author::kFlagScrollOff, true},
    {"sort", author::kFlagSort, false},
    {"spell_check", author::kFlagSpellCheckOff, true},
}};

// `flags`, member by member in key order.
args::Read<std::vector<author::FlagChange>> flag_changes(const json& flags) {
  if (!flags.is_object()) return refuse("flags must be an object of booleans");
  std::vector<author::FlagChange> changes;
  for (const auto& [name, value] : flags.items()) {
    if (!value.is_boolean()) return refuse(fmt::format("flags.{} must be true or false", name));
    // An unknown name refuses the whole request, so a misspelt flag is not silently dropped beside
    // valid ones.
    const auto known = std::ranges::find(kFlagNames, std::string_view(name), &FlagName::name);
    if (known == kFlagNames.end()) return refuse(fmt::format("unknown flag {}", automation::quoted(name)));
    // The second value is the state of the bit itself: "comb": true gives true != false, so the
    // bit is set; "scroll": true gives true != true, so the bit that turns scrolling off is
    // cleared.
    changes.push_back({known->mask, value.get<bool>() != known->inverted});
  }
  return changes;
}

// A new name, checked as the field tree checks it (how many parts, none
// blank) before any field is touched.
args::Read<std::string> read_new_name(const json& args) {
  // Call this only when `name` is given: the optional is dereferenced without a test.
  auto name = args::opt_str(args, "name");
  if (!name) return std::unexpected(name.error());
  // The parts are used only as a verdict; the name itself is passed on unsplit.
  if (auto parts = author::check_name(**name); !parts) return refuse(parts.error().fmt());
  return std::string(**name);
}

// `rect` for the field's first widget: tool coordinates of that widget's
// page to user space, ordered by axis.
args::Read<author::WidgetRect> widget_rect(const engine::OpenDocument& document, const fm::Field& field,
                                           const std::array<double, 4>& given) {
  auto checked = args::coordinates(given, "rect");
  if (!checked) return std::unexpected(checked.error());
  // The test for an empty list must come first, as front() needs at least one widget. A widget
  // without a page has no coordinate system to convert the rectangle from.
  if (field.widgets.empty() || !field.widgets.front().page) {
    return std::unexpected(ToolError::failed_owned(fm::msg::not_on_a_page(field.name)));
  }
  const std::uint64_t page = *field.widgets.front().page;
  // Page numbers are 0-based here and 1-based in the message: page 4 of a document with 4 readable
  // pages is refused as "page 5".
  if (page >= document.pages().size()) {
    return std::unexpected(ToolError::failed_owned(
        fmt::format("{} is on page {}, which could not be read", field.name, page + 1)));
  }
  // The leading 0 is the index of the field's first widget.
  return author::WidgetRect{0, coords::rect_to_user(document.pages()[page], given)};
}

// The property arguments as one change record of the field.
args::Read<author::FieldChanges> read_field_changes(const engine::OpenDocument& document,
                                                    const fm::Field& field, const json& args) {
  // Starts with nothing set; each argument given fills its own member, and the first bad one ends
  // the reading with its error. The untouched state matters, as the final check compares against
  // it.
  author::FieldChanges changes;

  auto rect = args::rect4(args, "rect");
  if (!rect) return std::unexpected(rect.error());
  if (*rect) {
    auto placed = widget_rect(document, field, **rect);
    if (!placed) return std::unexpected(placed.error());
    changes.rect = *placed;
  }

  if (has(args, "export_value")) {
    auto text = args::opt_str(args, "export_value");
    if (!text) return std::unexpected(text.error());
    // `widget` is 1-based in the arguments and 0-based in the record, so 2 is stored as 1. The
    // caption below reads the same argument, so giving both texts in one call puts them on the
    // same widget.
    auto widget = automation::forms::widget_arg(args);
    if (!widget) return std::unexpected(widget.error());
    changes.export_value = author::WidgetText{*widget, std::string(**text)};
  }

  if (has(args, "name")) {
    auto name = read_new_name(args);
    if (!name) return std::unexpected(name.error());
    changes.name = std::move(*name);
  }

  auto tooltip = args::opt_str(args, "tooltip");
  if (!tooltip) return std::unexpected(tooltip.error());
  if (*tooltip) changes.tooltip = std::string(**tooltip);

  auto caption = args::opt_str(args, "caption");
  if (!caption) return std::unexpected(caption.error());
  if (*caption) {
    auto widget = automation::forms::widget_arg(args);
    if (!widget) return std::unexpected(widget.error());
    changes.caption = author::WidgetText{*widget, std::string(**caption)};
  }

  // Pointers to members let one loop fill the three switches. An absent key stores an empty
  // optional, which keeps "not given" apart from false.
  for (auto [key, member] : {std::pair{"read_only", &author::FieldChanges::read_only},
                             std::pair{"required", &author::FieldChanges::required},
                             std::pair{"multiline", &author::FieldChanges::multiline}}) {
    auto value = args::opt_bool(args, key);
    if (!value) return std::unexpected(value.error());
    changes.*member = *value;
  }

  auto max_length = args::opt_int(args, "max_length");
  if (!max_length) return std::unexpected(max_length.error());
  if (*max_length) {
    // Negative values must be refused before the cast below, which would turn -1 into a huge
    // unsigned limit.
    if (**max_length < 0) return refuse("max_length must be 0 (no limit) or more");
    // 0 is stored as NoLimit rather than as a length of zero, so 0 removes the limit and 12 sets
    // one of 12.
    changes.max_length = **max_length == 0
                             ? author::MaxLengthChange(author::NoLimit{})
                             : author::MaxLengthChange(static_cast<std::uint64_t>(**max_length));
  }

  if (has(args, "options")) {
    auto options = args::require_str_list(args, "options");
    if (!options) return std::unexpected(options.error());
    // Fills the optional even from an empty list, so a list without entries differs from `options`
    // not being given.
    changes.options.emplace(options->begin(), options->end());
  }

  auto font_size = args::opt_number(args, "font_size");
  if (!font_size) return std::unexpected(font_size.error());
  if (*font_size) {
    // Written so that NaN is refused as well; -0 counts as 0.
    if (!(**font_size >= 0) || !std::isfinite(**font_size)) {
      return refuse("font size must be a finite, non-negative number");
    }
    changes.font_size = **font_size == 0 ? 0.0 : **font_size;
  }

  // Each of these four nested objects has its own reader, whose error is passed on as it is. Only
  // `appearance` is dropped when it sets nothing, so an empty one given alone ends in "nothing to
  // change".
  if (const json* appearance = args::member(args, "appearance")) {
    auto patch = automation::forms::field_appearance(*appearance);
    if (!patch) return std::unexpected(patch.error());
    // An object that changes nothing is no change.
    if (*patch != author::AppearancePatch{}) changes.appearance = std::move(*patch);
  }
  if (const json* format = args::member(args, "format")) {
    auto spec = automation::forms::field_format(*format);
    if (!spec) return std::unexpected(spec.error());
    changes.format = std::move(*spec);
  }
  if (const json* validate = args::member(args, "validate")) {
    auto range = automation::forms::field_validate(*validate);
    if (!range) return std::unexpected(range.error());
    changes.validate = *range;
  }
  if (const json* calculate = args::member(args, "calculate")) {
    auto calculation = automation::forms::field_calculate(*calculate);
    if (!calculation) return std::unexpected(calculation.error());
    changes.calculate = std::move(*calculation);
  }

  auto align = args::opt_str(args, "align");
  if (!align) return std::unexpected(align.error());
  if (*align) {
    // The words are matched exactly, unlike the check styles below, so "Left" is refused. The
    // numbers are those PDF uses for text alignment in /Q.
    const std::string_view word = **align;
    if (word == "left") {
      changes.align = 0;
    } else if (word == "center" || word == "centre") {
      changes.align = 1;
    } else if (word == "right") {
      changes.align = 2;
    } else {
      return refuse(fmt::format("unknown alignment {} (left, center, right)", automation::quoted(word)));
    }
  }

  auto default_value = args::opt_str(args, "default");
  if (!default_value) return std::unexpected(default_value.error());
  if (*default_value) {
    // An empty string asks for the default to be removed; it is not stored as a default that
    // happens to be empty.
    changes.default_value = (*default_value)->empty() ? author::DefaultChange(author::Cleared{})
                                                      : author::DefaultChange(std::string(**default_value));
  }

  auto locked = args::opt_bool(args, "locked");
  if (!locked) return std::unexpected(locked.error());
  changes.locked = *locked;

  if (const json* flags = args::member(args, "flags")) {
    auto list = flag_changes(*flags);
    if (!list) return std::unexpected(list.error());
    changes.flags = std::move(*list);
  }

  auto rotation = args::opt_int(args, "rotation");
  if (!rotation) return std::unexpected(rotation.error());
  if (*rotation) {
    const std::int64_t degrees = **rotation;
    // Angles are not normalised: 360 and -90 are refused rather than read as 0 and 270.
    if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270) {
      return refuse(fmt::format("rotation must be 0, 90, 180 or 270, not {}", degrees));
    }
    // Applies to the first widget, index 0, even when `widget` names another one for a caption or
    // export value in the same call.
    changes.rotation = author::WidgetRotation{0, degrees};
  }

  auto check_style = args::opt_str(args, "check_style");
  if (!check_style) return std::unexpected(check_style.error());
  if (*check_style) {
    const std::optional<author::CheckStyle> style = automation::forms::check_style_of(**check_style);
    if (!style) {
      return refuse(fmt::format("unknown check style {} (check, circle, cross, diamond, square, star)",
                                automation::quoted(**check_style)));
    }
    changes.check_style = static_cast<author::CheckStyle>(*style);
  }

  // Comparing with a fresh record catches a call that names a field but no property, before an
  // edit is made for it.
  if (author::field_props_equal(changes, author::FieldChanges{})) return refuse("nothing to change");
  return changes;
}

// The targets: the one name of `field`, or the names of `fields`.
args::Read<std::pair<std::vector<std::string>, bool>> targets(const json& args) {
  // `widget` only says where one of these two texts goes, so without them it would have no effect
  // and is refused.
  if (has(args, "widget") && !has(args, "caption") && !has(args, "export_value")) {
    return refuse("widget requires caption or export_value");
  }
  const json* field = args::member(args, "field");
  if (field && !field->is_string()) return std::unexpected(args::type_error("field", args::A_STRING));
  const json* fields = args::member(args, "fields");
  // True when both are given and also when neither is, so past this line exactly one of the two
  // pointers is set.
  if ((field != nullptr) == (fields != nullptr)) return refuse("give either field or fields, not both");
  // The flag tells which form the caller used, not how many names there are: `fields` with one
  // name still gives true, and the answer then carries a list.
  if (field) return std::pair{std::vector<std::string>{field->get<std::string>()}, false};

  if (!fields->is_array()) return refuse("fields must be an array of field names");
  // The size is checked before the names are read, so an overlong list is turned away without
  // copying it. At least one name is also what lets later code call front() on the changes.
  if (fields->empty() || fields->size() > kMaxPropsFields) {
    return refuse(fmt::format("fields must contain between 1 and {} names", kMaxPropsFields));
  }
  auto names = args::require_str_list(args, "fields");
  if (!names) return std::unexpected(names.error());
  std::unordered_set<std::string_view> seen;
  seen.reserve(names->size());
  for (std::string_view name : *names) {
    // A repeated name would put two changes of the same field into one batch. The set holds views
    // only, so `names` must stay unchanged while it is in use.
    if (!seen.insert(name).second) {
      return refuse(fmt::format("field {} is listed more than once", automation::quoted(name)));
    }
  }
  // These are tied to a single field or to one of its widgets, so they cannot be shared by a list:
  // one new name, for example, cannot serve two fields.
  for (std::string_view key : {"name", "rect", "rotation", "caption", "export_value", "widget"}) {
    if (has(args, key))
      return refuse(fmt::format("{} applies to one field; use field instead of fields", key));
  }
  return std::pair{std::vector<std::string>(names->begin(), names->end()), true};
}

}  // namespace

std::expected<FieldPropsRequest, ToolError> field_props_request(engine::Session& session, const json& args) {
  auto wanted = targets(args);
  if (!wanted) return std::unexpected(wanted.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  const std::shared_ptr<const fm::Form> form = (*document)->form();
  // Indexes the form once, so that each name is looked up directly instead of searching all fields
  // again.
  const fm::NamePositions positions = fm::name_positions(*form);

  FieldPropsRequest request;
  request.list = wanted->second;
  request.changes.reserve(wanted->first.size());
  // Every property argument but `rect` reads the same for every field, and
  // `rect` is for one field only: the record is read once, for the first.
  std::optional<author::FieldChanges> record;
  for (std::string& name : wanted->first) {
    const auto found = positions.find(name);
    // One unknown name refuses the whole request, even when earlier names were found; no edit has
    // been made at this point.
    if (found == positions.end()) {
      return std::unexpected(ToolError::failed_owned(
          fmt::format("there is no field named {} (see form_fields)", automation::quoted(name))));
    }
    if (!record) {
      // A name can stand for several positions in the form; the first one supplies the widgets
      // against which `rect` is read.
      auto read = read_field_changes(**document, form->fields[found->second.front()], args);
      if (!read) return std::unexpected(read.error());
      record = std::move(*read);
    }
    // Each field gets its own copy of the record. The name is moved out last, after the lookup and
    // the message that need it.
    request.changes.push_back({std::move(name), *record});
  }
  return request;
}

JsonAnswer form_set_props(engine::Session& session, const json& args) {
  auto request = field_props_request(session, args);
  if (!request) return std::unexpected(request.error());
  auto document = documents::resolve_doc(session, args);
  if (!document) return std::unexpected(document.error());
  // Copied out now because the changes are moved into the edit below. front() is valid as a
  // request has at least one change, and a list has no new name since `name` is refused there.
  const std::optional<std::string> new_name = request->changes.front().changes.name;
  // The reading before the change, to match fields by object afterwards.
  const std::shared_ptr<const fm::Form> before = new_name ? (*document)->form() : nullptr;
  std::vector<std::string> names;
  names.reserve(request->changes.size());
  // Copied for the answer, because the edit below takes the changes with their names.
  for (const engine::EditOp::SetFieldProperties& change : request->changes) names.push_back(change.name);

  std::expected<json, ToolError> applied;
  if (request->list) {
    std::vector<engine::EditOp> ops;
    ops.reserve(request->changes.size());
    for (engine::EditOp::SetFieldProperties& change : request->changes) ops.emplace_back(std::move(change));
    // A single batch carries all the changes, so the fields are edited by one call instead of one
    // each.
    applied = documents::apply_edit_tool(session, args,
                                         engine::EditOp::Batch{std::string(kChangeLabel), std::move(ops)});
  } else {
    applied = documents::apply_edit_tool(session, args, std::move(request->changes.front()));
  }
  if (!applied) return std::unexpected(applied.error());
  json answer = std::move(*applied);
  if (request->list) {
    answer["fields"] = std::move(names);
    return answer;
  }
  // Without a rename the name given is still the right one, so the form is not read again and the
  // answer has no `formulas_updated`.
  if (!new_name) {
    answer["field"] = names.front();
    return answer;
  }

  // Resolved again after the edit so that form() gives the new state, while `before` still holds
  // the old one.
  auto after_document = documents::resolve_doc(session, args);
  if (!after_document) return std::unexpected(after_document.error());
  const std::shared_ptr<const fm::Form> after = (*after_document)->form();
  // The renamed field, found again by its object: its name after the change.
  std::string renamed = *new_name;
  // The object links the two readings, as the name is the very thing that changed. If the field is
  // missing from either reading, the requested name is answered instead.
  const auto old = std::ranges::find(before->fields, names.front(), &fm::Field::name);
  if (old != before->fields.end()) {
    const auto now = std::ranges::find(after->fields, old->object, &fm::Field::object);
    if (now != after->fields.end()) renamed = now->name;
  }
  std::vector<std::string> updated = fm::calculations_changed(before->fields, after->fields);
  // The field itself is already reported under `field`, so it is left out of the list of others.
  // The list is answered even when it is empty.
  std::erase(updated, renamed);
  answer["field"] = renamed;
  answer["formulas_updated"] = std::move(updated);
  return answer;
}

}  // namespace vexa::automation::form_tools
