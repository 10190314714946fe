/*
 * Turns form fields into the snapshots a script run reads, and turns the snapshots it leaves into
 * a list of changes. In run_javascript, the display computed from a field's first widget goes into
 * its snapshot, the run works on the snapshots, and the comparison afterwards pairs old and new by
 * field name. Nothing here writes to the document or keeps state between calls; the caller applies
 * the changes as an edit.
 */
#include "engine/scripts/script_fields.hpp"

#include <string_view>
#include <unordered_map>

namespace vexa::engine::scripts {

namespace {

namespace fm = vexa::forms;

// Annotation flags (/F) that decide what a script sees as the display.
constexpr std::int64_t kHiddenFlag = 2;
constexpr std::int64_t kPrintFlag = 4;
constexpr std::int64_t kNoViewFlag = 32;

js::FieldKind snapshot_kind(fm::FieldKind kind) {
  switch (kind) {
    case fm::FieldKind::Text:
      return js::FieldKind::Text;
    case fm::FieldKind::CheckBox:
      return js::FieldKind::CheckBox;
    case fm::FieldKind::Radio:
      return js::FieldKind::RadioButton;
    case fm::FieldKind::PushButton:
      return js::FieldKind::Button;
    case fm::FieldKind::Combo:
      return js::FieldKind::ComboBox;
    case fm::FieldKind::List:
      return js::FieldKind::ListBox;
    case fm::FieldKind::Signature:
      return js::FieldKind::Signature;
  }
  // Reached only by a value outside the cases above. With no default label, a compiler can warn
  // when a new kind lacks its case.
  return js::FieldKind::Text;
}

fm::FlagChange flag_change(bool before, bool after) {
  if (before == after) return fm::FlagChange::Keep;
  return after ? fm::FlagChange::Set : fm::FlagChange::Clear;
}

}  // namespace

js::FieldSnapshot field_snapshot(const fm::Field& field, std::uint32_t display) {
  js::FieldSnapshot snapshot;
  snapshot.char_limit = field.max_length;
  snapshot.name = field.name;
  snapshot.value = field.values;
  snapshot.default_value = field.default_values;
  if (field.kind == fm::FieldKind::CheckBox || field.kind == fm::FieldKind::Radio) {
    for (const fm::Widget& widget : field.widgets) {
      if (widget.on_state) snapshot.items.emplace_back(*widget.on_state, *widget.on_state);
    }
  } else {
    snapshot.items.reserve(field.options.size());
    for (const fm::FieldOption& option : field.options)
      snapshot.items.emplace_back(option.value, option.label);
  }
  snapshot.display = display;
  snapshot.read_only = (field.flags & fm::flag::ReadOnly) != 0;
  snapshot.required = (field.flags & fm::flag::Required) != 0;
  snapshot.kind = static_cast<std::uint8_t>(snapshot_kind(field.kind));
  return snapshot;
}

std::uint32_t field_display(const cos::Document& model, std::span<const fm::Widget> widgets) {
  if (widgets.empty()) return static_cast<std::uint32_t>(js::FieldDisplay::Visible);
  const fm::ObjRef first = widgets.front().object;
  const cos::ObjectPtr object = model.get_object(first.num, first.generation);
  const cos::Dictionary* dict = object ? object->as_dictionary() : nullptr;
  if (!dict && object && object->as_stream()) dict = &object->as_stream()->dict;
  // A missing /F and an explicit 0 differ: the first becomes 4 and ends as Visible, the second
  // passes every test below and ends as NoPrint.
  const std::int64_t flags = dict ? dict->get_integer("F").value_or(kPrintFlag) : kPrintFlag;
  // The order of the tests settles combined flags: 6 (2 + 4) is Hidden although Print is set, and
  // 36 (32 + 4) is NoView.
  if (flags & kHiddenFlag) return static_cast<std::uint32_t>(js::FieldDisplay::Hidden);
  if (flags & kNoViewFlag) return static_cast<std::uint32_t>(js::FieldDisplay::NoView);
  if (flags & kPrintFlag) return static_cast<std::uint32_t>(js::FieldDisplay::Visible);
  return static_cast<std::uint32_t>(js::FieldDisplay::NoPrint);
}

std::vector<fm::FieldChange> field_changes(std::span<const js::FieldSnapshot> before,
                                           std::span<const js::FieldSnapshot> after) {
  std::vector<fm::FieldChange> changes;
  if (after.empty()) return changes;
  // The keys are views into the names held by `before`, which must stay unchanged while the map is
  // in use.
  std::unordered_map<std::string_view, const js::FieldSnapshot*> first_of;
  first_of.reserve(before.size());
  for (const js::FieldSnapshot& snapshot : before) first_of.try_emplace(snapshot.name, &snapshot);

  for (const js::FieldSnapshot& now : after) {
    const auto found = first_of.find(now.name);
    if (found == first_of.end()) continue;
    const js::FieldSnapshot& was = *found->second;
    fm::FieldChange change;
    change.name = now.name;
    // An unset value means no change, so a value the script emptied is still recorded, as an empty
    // one. A password field that run_javascript blanked beforehand compares equal unless the
    // script wrote to it.
    if (now.value != was.value) change.value = now.value;
    if (now.display != was.display) change.display = now.display;
    change.read_only = flag_change(was.read_only, now.read_only);
    change.required = flag_change(was.required, now.required);
    const bool changed = change.value || change.display || change.read_only != fm::FlagChange::Keep ||
                         change.required != fm::FlagChange::Keep;
    // Unchanged fields are left out, so a run that altered none gives an empty list and
    // run_javascript adds no field edit.
    if (changed) changes.push_back(std::move(change));
  }
  return changes;
}

}  // namespace vexa::engine::scripts
