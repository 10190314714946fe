// One XFA event script at a time: handed as a request to the form's script
// session, its answer carried into the batch. Everything an answer holds is
// data: values go through the field and data rules of the batch, presence
// and access words are checked against the words the form knows, rows are
// counted against the script model, and host actions other than a beep are
// kept only for a click.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/forms/form_script_host.hpp"
#include "engine/scripts/script_batch.hpp"
#include "engine/scripts/script_messages.hpp"
#include "engine/scripts/script_paths.hpp"
#include "forms/fields/values.hpp"
#include "xfa/data/dates/pictures.hpp"
#include "xfa/model/data_path.hpp"

namespace vexa::engine::scripts {
namespace {

// The start-up wait of a session thread, in per-form seconds.
constexpr std::uint64_t kStartWaitFactor = 10;
// How deep the search for a row's parent goes into the script model.
constexpr std::size_t kMaxParentDepth = 64;

constexpr std::string_view kCalculateEvent = "calculate";
constexpr std::array<std::string_view, 4> kPresenceWords = {"visible", "hidden", "invisible", "inactive"};
constexpr std::array<std::string_view, 4> kAccessWords = {"open", "protected", "readOnly", "nonInteractive"};

// The deadline multiplier and engine limits of an event: the events a user
// starts get more room than the form's own.
struct EventBudget {
  std::uint64_t multiplier = 1;
  std::uint64_t loops = 100'000;
  std::uint64_t depth = 64;
};

EventBudget budget_for(std::string_view event) {
  if (event == "click" || event == "enter" || event == "exit" || event == "change")
    return {3, 1'000'000, 256};
  return {};
}

// Whether the batch's time is used up: whole seconds first, then the
// sub-second part, so that no product can overflow.
bool time_used_up(const ScriptBatch& batch) {
  using namespace std::chrono;
  const auto elapsed = std::max(steady_clock::now() - batch.started, steady_clock::duration::zero());
  const auto whole = duration_cast<seconds>(elapsed);
  const auto seconds_elapsed = static_cast<std::uint64_t>(whole.count());
  const auto nanos_elapsed = static_cast<std::uint64_t>(duration_cast<nanoseconds>(elapsed - whole).count());
  const std::uint64_t limit_seconds = batch.limit_ms / 1000;
  const std::uint64_t limit_nanos = batch.limit_ms % 1000 * 1'000'000;
  return seconds_elapsed > limit_seconds ||
         (seconds_elapsed == limit_seconds && nanos_elapsed >= limit_nanos);
}

bool skipped_by_gate(const ScriptBatch& batch) {
  return batch.scripts_run >= kMaxBatchScripts || time_used_up(batch) || batch.context->ran_too_long;
}

template <class List, class Item>
void push_limited(ScriptBatch& batch, List& list, std::size_t limit, Item item) {
  if (list.size() < limit) {
    list.push_back(std::move(item));
  } else {
    ++batch.dropped;
  }
}

void push_console(ScriptBatch& batch, std::string line) {
  push_limited(batch, batch.context->change.console, kMaxConsoleLines, std::move(line));
}

void push_notice(ScriptBatch& batch, std::string notice) {
  push_limited(batch, batch.context->change.notices, kMaxNotices, std::move(notice));
}

// Host requests have no limit of their own: an answer holds few effects.
void push_request(ScriptBatch& batch, const js::HostRequest& request) {
  batch.context->change.host_requests.push_back(request);
}

// The node that holds rows: the root, or the first node below it in
// pre-order with that SOM path that is not a field.
const xfa::ScriptNode* find_below(const std::vector<xfa::ScriptNode>& nodes, std::string_view som,
                                  std::size_t depth) {
  if (depth > kMaxParentDepth) return nullptr;
  for (const xfa::ScriptNode& node : nodes) {
    if (node.som_path == som && node.kind != xfa::NodeKind::Field) return &node;
    if (const xfa::ScriptNode* found = find_below(node.children, som, depth + 1)) return found;
  }
  return nullptr;
}

const xfa::ScriptNode* find_row_parent(const xfa::ScriptNode& root, std::string_view som) {
  if (som.empty() || (som == root.som_path && root.kind != xfa::NodeKind::Field)) return &root;
  return find_below(root.children, som, 1);
}

// Rows by (parent SOM text, row name) for the row effects of one answer.
using RowCounts = std::map<std::pair<std::string, std::string>, std::uint64_t>;

// The node a row effect addresses: its parent's data path and SOM text,
// its own name and index. None when the path names no node.
struct InstanceTarget {
  xfa::som::Path parent;
  std::string parent_som;
  std::string name;
  std::uint64_t index = 0;
};

std::optional<InstanceTarget> resolve_instance(const xfa::Template& form, std::string_view som_path) {
  xfa::som::Path path = xfa::som::data_path(form.root, som_path);
  if (path.empty()) return std::nullopt;
  InstanceTarget target;
  target.name = std::move(path.back().name);
  target.index = path.back().index;
  path.pop_back();
  target.parent = std::move(path);
  const std::size_t dot = som_path.rfind('.');
  if (dot != std::string_view::npos) target.parent_som = std::string(som_path.substr(0, dot));
  return target;
}

RowCounts count_rows(ScriptBatch& batch, const std::vector<js::xfa::Effect>& effects) {
  RowCounts counts;
  const xfa::ScriptModel* model = nullptr;
  for (const js::xfa::Effect& effect : effects) {
    const std::string* som = nullptr;
    if (const auto* added = std::get_if<js::xfa::effect::InstanceAdded>(&effect)) som = &added->som;
    if (const auto* removed = std::get_if<js::xfa::effect::InstanceRemoved>(&effect)) som = &removed->som;
    if (som == nullptr) continue;
    std::optional<InstanceTarget> target = resolve_instance(*batch.form, *som);
    if (!target) continue;
    auto key = std::make_pair(std::move(target->parent_som), std::move(target->name));
    if (counts.contains(key)) continue;
    if (model == nullptr) model = &ensure_script_state(batch);
    std::uint64_t count = 0;
    if (const xfa::ScriptNode* parent = find_row_parent(model->root, key.first)) {
      count = static_cast<std::uint64_t>(std::ranges::count_if(
          parent->children, [&](const xfa::ScriptNode& child) { return child.name == key.second; }));
    }
    counts.emplace(std::move(key), count);
  }
  return counts;
}

// What one answer's effects do to the batch; `relayout` is set when the
// form's shape changed or the script asked for a layout.
class EffectRunner {
 public:
  EffectRunner(ScriptBatch& batch, const xfa::ScriptEntry& entry, RowCounts rows)
      : batch_(batch), entry_(entry), rows_(std::move(rows)) {}

  bool relayout = false;

  std::expected<void, std::string> operator()(const js::xfa::effect::ValueChanged& e) {
    apply_values(batch_, e.som, e.value);
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::PresenceChanged& e) {
    set_override(batch_.overrides.presence, kPresenceWords, e.som, e.presence);
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::AccessChanged& e) {
    set_override(batch_.overrides.access, kAccessWords, e.som, e.access);
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::InstanceAdded& e) {
    change_rows(e.som, true);
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::InstanceRemoved& e) {
    change_rows(e.som, false);
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::ShowMessage& e) {
    push_message_box(batch_, e.message);
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::ResetData& e) {
    return reset_data(e.names);
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::ShowPanel& e) {
    if (click_only(msg::kActionSidePanel)) push_request(batch_, js::HostRequest::show_panel(e.panel));
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::Print&) {
    if (click_only(msg::kActionPrint)) push_request(batch_, js::HostRequest::print());
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::SaveAs&) {
    if (click_only(msg::kActionSave)) push_request(batch_, js::HostRequest::save_as());
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::LaunchUrl& e) {
    if (click_only(msg::kActionOpenLink)) push_request(batch_, js::HostRequest::launch_url(e.url));
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::SetFocus& e) {
    if (!click_only(msg::kActionMoveFocus)) return {};
    const xfa::FieldSomMap& index = som_field_index(batch_);
    if (const auto found = index.find(e.target); found != index.end())
      push_request(batch_, js::HostRequest::set_focus(found->second));
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::Beep&) {
    push_request(batch_, js::HostRequest::beep());
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::MenuItem& e) {
    if (click_only(msg::kActionMenuItem)) push_request(batch_, js::HostRequest::menu_item(e.name));
    return {};
  }
  std::expected<void, std::string> operator()(const js::xfa::effect::Recalculate&) { return {}; }
  std::expected<void, std::string> operator()(const js::xfa::effect::Relayout&) {
    relayout = true;
    return {};
  }

 private:
  // A host action is the user's to start: only a click may ask for it.
  bool click_only(std::string_view action) {
    if (entry_.activity == "click") return true;
    push_console(batch_, fmt::format(msg::kClickOnly, entry_.som_path, entry_.activity, action));
    return false;
  }

  template <std::size_t N>
  void set_override(std::map<std::string, std::string>& map, const std::array<std::string_view, N>& words,
                    const std::string& som, const std::string& word) {
    if (std::ranges::find(words, word) == words.end()) return;
    const auto found = map.find(som);
    if (found != map.end() && found->second == word) return;
    // The record keeps only so many paths; a path it could not keep would
    // change the scripts' view of the form but not the form.
    if (found == map.end() && map.size() >= xfa::kMaxOverrideEntries) return;
    map.insert_or_assign(som, word);
    batch_.overrides_changed = true;
    ++batch_.objects_changed;
    batch_.model.reset();
    relayout = true;
  }

  void change_rows(const std::string& som, bool add) {
    std::optional<InstanceTarget> target = resolve_instance(*batch_.form, som);
    if (!target) return;
    std::uint64_t& count = rows_[std::make_pair(target->parent_som, target->name)];
    if (add) {
      count = count + 1;
      const std::uint64_t wanted = std::max(count, target->index + 1);
      record_data_change(batch_, xfa::data::AddInstances{std::move(target->parent), target->name, wanted});
    } else {
      count = count == 0 ? 0 : count - 1;
      xfa::som::Path row = std::move(target->parent);
      row.push_back({target->name, target->index});
      record_data_change(batch_, xfa::data::RemoveInstance{std::move(row)});
    }
    ++batch_.rows_changed;
    relayout = true;
  }

  std::expected<void, std::string> reset_data(const std::vector<std::string>& paths) {
    if (auto committed = commit_changes(batch_); !committed) return committed;
    const xfa::FieldSomMap& index = som_field_index(batch_);
    std::optional<std::vector<std::string>> names;
    if (!paths.empty()) {
      names = fields_matching_paths(index, paths);
      if (names->empty()) return {};
    }
    const std::optional<std::span<const std::string>> listed =
        names ? std::optional<std::span<const std::string>>(*names) : std::nullopt;
    if (auto reset = vexa::forms::reset_fields(batch_.document, listed); !reset)
      return std::unexpected(reset.error().fmt());
    batch_.field_list.reset();
    const std::unordered_map<std::string, FieldFacts>& facts = field_list(batch_);

    // Paths in order, so that the data changes come in one order whatever
    // the map's.
    std::unordered_set<std::string_view> reset_names;
    if (names) reset_names.insert(names->begin(), names->end());
    std::vector<std::pair<std::string_view, std::string_view>> reset_paths;
    for (const auto& [som, name] : index) {
      if (names && !reset_names.contains(name)) continue;
      reset_paths.emplace_back(som, name);
    }
    std::ranges::sort(reset_paths);
    xfa::som::DataPathIndex data_paths(batch_.form->root);
    for (const auto& [som, name] : reset_paths) {
      const auto fact = facts.find(std::string(name));
      if (fact == facts.end()) continue;
      const vexa::forms::FieldKind kind = fact->second.kind;
      if (kind == vexa::forms::FieldKind::PushButton || kind == vexa::forms::FieldKind::Signature) continue;
      std::string text;
      if (kind == vexa::forms::FieldKind::CheckBox) {
        if (!fact->second.values.empty()) text = fact->second.on_value;
      } else {
        text = fmt::format("{}", fmt::join(fact->second.values, "\n"));
      }
      xfa::som::Path path = data_paths.data_path(som);
      std::optional<std::string> current =
          batch_.data ? xfa::data::node_text(*batch_.data, path) : std::nullopt;
      if (current.value_or(std::string()) == text) continue;
      record_data_change(batch_, xfa::data::SetValue{std::move(path), std::move(text)});
      ++batch_.values_changed;
    }
    batch_.model.reset();
    return {};
  }

  ScriptBatch& batch_;
  const xfa::ScriptEntry& entry_;
  RowCounts rows_;
};

}  // namespace

js::xfa::ScriptNode copy_script_model(const xfa::ScriptNode& node) {
  js::xfa::ScriptNode copy;
  copy.max_occur = node.max_occur;
  copy.name = node.name;
  copy.som = node.som_path;
  copy.value = node.value;
  copy.presence = node.presence;
  copy.access = node.access;
  copy.children.reserve(node.children.size());
  for (const xfa::ScriptNode& child : node.children) copy.children.push_back(copy_script_model(child));
  if (node.picture) copy.formatted = xfa::data::format_value(*node.picture, node.value);
  copy.min_occur = node.min_occur;
  copy.instance_index = node.index;
  copy.numeric = node.numeric;
  copy.repeatable = node.repeatable;
  copy.ui_element = node.ui_element;
  for (const xfa::ScriptObject& object : node.script_objects) {
    copy.script_objects.push_back(
        {object.name, object.script,
         static_cast<std::uint8_t>(object.formcalc ? xfa::ScriptLanguage::FormCalc
                                                   : xfa::ScriptLanguage::JavaScript),
         object.plain_value});
  }
  // The session numbers the kinds from 1; a kind it does not know is none.
  const auto kind = static_cast<std::uint8_t>(node.kind);
  copy.node_class = kind <= static_cast<std::uint8_t>(xfa::NodeKind::Area)
                        ? static_cast<js::xfa::NodeClass>(kind + 1)
                        : js::xfa::NodeClass::None;
  return copy;
}

void push_message_box(ScriptBatch& batch, js::Message message) {
  push_limited(batch, batch.context->change.messages, kMaxMessageBoxes, std::move(message));
}

EventResult run_field_event(ScriptBatch& batch, const xfa::ScriptEntry& entry, std::string_view change_text,
                            std::string_view prev_text) {
  if (skipped_by_gate(batch)) {
    ++batch.scripts_skipped;
    return NotRun{};
  }
  ++batch.scripts_run;
  ScriptContext& context = *batch.context;

  js::xfa::SessionRequest request;
  const xfa::ScriptModel& model = ensure_script_state(batch);
  if (!batch.session_model)
    batch.session_model = std::make_shared<const js::xfa::ScriptNode>(copy_script_model(model.root));
  request.model = batch.session_model;
  request.source = entry.source;
  request.event = entry.activity;
  request.node_path = entry.som_path;
  request.new_text = std::string(change_text);
  request.prev_text = std::string(prev_text);
  const EventBudget budget = budget_for(entry.activity);
  request.deadline = {budget.multiplier * context.seconds, 0};
  request.loop_limit = budget.loops;
  request.recursion_limit = budget.depth;
  request.language = static_cast<std::uint8_t>(entry.language);

  // A JavaScript calculation may answer as it did before, when nothing it
  // read changed since.
  CalculationRecord* const record =
      entry.activity == kCalculateEvent && entry.language == xfa::ScriptLanguage::JavaScript
          ? batch.calculations.get()
          : nullptr;
  std::optional<js::xfa::SessionAnswer> kept;
  if (record != nullptr) kept = record->find(request, context.page_count);
  js::xfa::SessionAnswer answer;
  if (kept) {
    ++batch.answers_reused;
    answer = std::move(*kept);
  } else {
    if (!batch.session) {
      batch.session.emplace();
      batch.session->page_count = context.page_count;
      batch.session->start_timeout = {kStartWaitFactor * context.seconds, 0};
    }
    std::optional<js::xfa::SessionRequest> asked;
    if (record != nullptr) asked = request;
    answer = js::xfa::start_session(*batch.session, std::move(request));
    if (answer.abandoned) {
      // A script that passed its deadline, or a session that failed: no
      // further script of this context runs.
      context.ran_too_long = true;
      batch.session.reset();
    } else if (asked) {
      record->keep(*asked, context.page_count, answer);
    }
  }

  for (const std::string& line : answer.console) push_console(batch, line);
  for (const std::string& message : answer.notices)
    push_notice(batch, fmt::format(msg::kScriptNotice, entry.som_path, entry.activity, message));
  if (answer.error)
    push_notice(batch,
                fmt::format(fmt::runtime(answer.stopped_by_limit ? msg::kScriptUndone : msg::kScriptNotice),
                            entry.som_path, entry.activity, *answer.error));
  // A script stopped for a limit changes nothing: it was cut off at some
  // arbitrary point (a thousand rows into a loop, say).
  if (answer.stopped_by_limit) answer.effects.clear();

  EffectRunner runner(batch, entry, count_rows(batch, answer.effects));
  for (const js::xfa::Effect& effect : answer.effects) {
    if (auto done = std::visit(runner, effect); !done) return std::move(done.error());
  }
  if (runner.relayout) {
    if (auto laid_out = relayout_after_scripts(batch); !laid_out) return std::move(laid_out.error());
  }
  return answer;
}

bool value_refused(const EventResult& result) {
  if (std::holds_alternative<NotRun>(result)) return false;
  const auto* answer = std::get_if<js::xfa::SessionAnswer>(&result);
  return answer == nullptr || answer->error || answer->abandoned || answer->result_bool == false;
}

std::optional<std::string> failure_notice(const EventResult& result, const xfa::ScriptEntry& entry) {
  if (const auto* error = std::get_if<std::string>(&result)) return *error;
  const auto* answer = std::get_if<js::xfa::SessionAnswer>(&result);
  if (answer == nullptr) return std::nullopt;
  if (answer->error)
    return fmt::format(fmt::runtime(answer->stopped_by_limit ? msg::kScriptUndone : msg::kScriptNotice),
                       entry.som_path, entry.activity, *answer->error);
  if (answer->abandoned) return fmt::format(msg::kScriptAbandoned, entry.som_path, entry.activity);
  return std::nullopt;
}

bool ends_run(const EventResult& result) {
  if (std::holds_alternative<std::string>(result)) return true;
  const auto* answer = std::get_if<js::xfa::SessionAnswer>(&result);
  return answer != nullptr && answer->abandoned;
}

std::expected<void, std::string> run_calculations(ScriptBatch& batch) {
  std::vector<xfa::ScriptEntry> calculations;
  for (const xfa::ScriptEntry& entry : ensure_script_state(batch).scripts) {
    if (entry.activity == kCalculateEvent) calculations.push_back(entry);
  }
  for (const xfa::ScriptEntry& entry : calculations) {
    EventResult result = run_field_event(batch, entry, {});
    if (auto* error = std::get_if<std::string>(&result)) return std::unexpected(std::move(*error));
    const auto* answer = std::get_if<js::xfa::SessionAnswer>(&result);
    if (answer == nullptr || answer->error || !answer->result) continue;
    // A script that assigned its own node keeps that value over what it
    // returned.
    const bool assigned_itself = std::ranges::any_of(answer->effects, [&](const js::xfa::Effect& effect) {
      const auto* set = std::get_if<js::xfa::effect::ValueChanged>(&effect);
      return set != nullptr && set->som == entry.som_path;
    });
    if (!assigned_itself) apply_values(batch, entry.som_path, *answer->result);
  }
  return {};
}

}  // namespace vexa::engine::scripts
