/*
 * Works out the order in which a form's calculated fields run, reports where that order goes wrong
 * and rewrites the /CO array. current() joins the /CO items with the fields read from the
 * document, and both analyse() and set_order() build on its result. analyse() turns what the
 * calculations read into a graph over the positions of that order, then takes the cycles, the
 * early runs and the repaired order from it. The report changes nothing by itself: a new order
 * reaches the document through set_order(), and single references through set_member() and
 * remove_ref(). No state is kept between calls, so positions hold only for the field list they
 * were computed from.
 */
#include "forms/appearance/values.hpp"
#include "forms/fill/calc_order.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <queue>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "forms/font_resources.hpp"
#include "forms/messages.hpp"
#include "forms/fields/object_access.hpp"
#include "forms/fields/read.hpp"
#include "forms/fields/read_scripts.hpp"
#include "forms/writers.hpp"

namespace vexa::forms::calc_order {
namespace {

using detail::dict_of;

// Appends the names not yet in `out`.
void add_new(std::vector<std::string>& out, std::unordered_set<std::string>& seen,
             std::vector<std::string> names) {
  for (std::string& name : names) {
    // The set takes a copy of the name before the string is moved into `out`. The first occurrence
    // fixes the place, so A, B, A comes out as A, B.
    if (seen.insert(name).second) out.push_back(std::move(name));
  }
}

// Joins the names the recognised formula reads with those found in the script, formula names
// first; a name that both mention is kept once, at its first place.
std::vector<std::string> entry_reads(const Field& field) {
  std::vector<std::string> reads;
  std::unordered_set<std::string> seen;
  add_new(reads, seen, formula_reads(field.calculate));
  if (field.scripts.calculate) add_new(reads, seen, detail::script_reads(*field.scripts.calculate));
  return reads;
}

// The positions of the names that equal `name` or lie below it ("name."
// followed by more), in a list sorted by name and then position.
template <class F>
void for_each_under(const std::vector<std::pair<std::string_view, std::size_t>>& sorted,
                    std::string_view name, F&& f) {
  // Compares the name alone, so the search lands on the first of several entries with one name,
  // and these then follow in ascending position.
  const auto by_name = [](const auto& pair, std::string_view n) { return pair.first < n; };
  auto it = std::lower_bound(sorted.begin(), sorted.end(), name, by_name);
  for (; it != sorted.end() && it->first == name; ++it) {
    // A false from the callback ends the whole walk, including the names below; analyse() uses
    // this when its edge budget is spent.
    if (!f(it->second)) return;
  }
  // Names below need a second search because they need not follow the exact matches directly: "-"
  // sorts before ".", so "a-b" stands between "a" and "a.b". The dot is part of the prefix so that
  // "ab" does not count as lying below "a".
  const std::string group = std::string(name) + ".";
  for (it = std::lower_bound(sorted.begin(), sorted.end(), std::string_view(group), by_name);
       it != sorted.end() && it->first.starts_with(group); ++it) {
    if (!f(it->second)) return;
  }
}

// Whether no field is named `name` and none lies below it.
bool missing(const std::vector<std::string_view>& names, std::string_view name) {
  // Both searches need `names` sorted. A group name counts as found: with only "total.net" in the
  // form, "total" is not missing although no field has exactly that name.
  if (std::binary_search(names.begin(), names.end(), name)) return false;
  const std::string group = std::string(name) + ".";
  const auto it = std::lower_bound(names.begin(), names.end(), std::string_view(group));
  return it == names.end() || !it->starts_with(group);
}

// The strongly connected component of every node (Tarjan's algorithm
// with an explicit stack), nodes visited in order and edges in order.
std::vector<std::size_t> components(const std::vector<std::vector<std::size_t>>& edges) {
  constexpr std::size_t kUnvisited = static_cast<std::size_t>(-1);
  const std::size_t n = edges.size();
  std::vector<std::size_t> index(n, kUnvisited);
  // The smallest visit number found so far among the stacked nodes that a node leads to. A node
  // that still has its own number here when its edges are done is the root of a component.
  std::vector<std::size_t> low(n, 0);
  std::vector<std::size_t> component(n, kUnvisited);
  std::vector<bool> on_stack(n, false);
  std::vector<std::size_t> stack;
  // Stands in for recursion, so a long chain of fields reading one another uses heap memory
  // instead of the call stack.
  std::vector<std::pair<std::size_t, std::size_t>> calls;  // node, next edge
  std::size_t counter = 0;
  std::size_t next_component = 0;
  for (std::size_t start = 0; start < n; ++start) {
    if (index[start] != kUnvisited) continue;
    calls.emplace_back(start, 0);
    index[start] = low[start] = counter++;
    stack.push_back(start);
    on_stack[start] = true;
    while (!calls.empty()) {
      // These are references into the last element of `calls` and dangle once it grows or shrinks.
      // That is why `next` is advanced before a push below, and `node` is copied to `done` before
      // the pop.
      auto& [node, next] = calls.back();
      if (next < edges[node].size()) {
        const std::size_t target = edges[node][next++];
        if (index[target] == kUnvisited) {
          index[target] = low[target] = counter++;
          stack.push_back(target);
          on_stack[target] = true;
          calls.emplace_back(target, 0);
        } else if (on_stack[target]) {
          // Only targets still on the stack count. One that has left it belongs to a finished
          // component, and its number would wrongly tie this node to that component.
          low[node] = std::min(low[node], index[target]);
        }
        continue;
      }
      const std::size_t done = node;
      calls.pop_back();
      // Passes the result up to the node that led here, as a recursive version would do after its
      // call returns.
      if (!calls.empty()) low[calls.back().first] = std::min(low[calls.back().first], low[done]);
      // The root and all nodes above it on the stack form one component. If 0 and 1 read each
      // other and 2 reads 0, nodes 1 and 0 are popped together as component 0, and node 2 becomes
      // component 1.
      if (low[done] == index[done]) {
        while (true) {
          const std::size_t member = stack.back();
          stack.pop_back();
          on_stack[member] = false;
          component[member] = next_component;
          if (member == done) break;
        }
        ++next_component;
      }
    }
  }
  return component;
}

// The entries in an order where each runs after the entries it reads in
// other components, smallest position first where there is a choice.
std::vector<std::size_t> fix_order(const std::vector<std::vector<std::size_t>>& edges,
                                   const std::vector<std::size_t>& component) {
  const std::size_t n = edges.size();
  std::vector<std::size_t> prerequisites(n, 0);
  std::vector<std::vector<std::size_t>> waiting(n);
  for (std::size_t reader = 0; reader < n; ++reader) {
    for (std::size_t read : edges[reader]) {
      // Reads inside a component are left out, because the members of a cycle can't each run after
      // the others. Without these edges the graph has no cycles.
      if (component[read] == component[reader]) continue;
      ++prerequisites[reader];
      waiting[read].push_back(reader);
    }
  }
  // The smallest position comes out first, so an order that already works is returned as it is, 0,
  // 1, 2, and fixable() sees no move. If entry 0 reads entry 2 among three entries, the result is
  // 1, 2, 0.
  std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
  for (std::size_t i = 0; i < n; ++i) {
    if (prerequisites[i] == 0) ready.push(i);
  }
  std::vector<std::size_t> order;
  std::vector<bool> placed(n, false);
  order.reserve(n);
  while (!ready.empty()) {
    const std::size_t next = ready.top();
    ready.pop();
    order.push_back(next);
    placed[next] = true;
    for (std::size_t reader : waiting[next]) {
      // An entry becomes ready when the last of its reads has been placed; a duplicate edge would
      // be counted and released the same number of times.
      if (prerequisites[reader] > 0 && --prerequisites[reader] == 0) ready.push(reader);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!placed[i]) order.push_back(i);
  }
  return order;
}

}  // namespace

bool is_calculated(const Field& field) {
  return !std::holds_alternative<af::calc::None>(field.calculate) || field.scripts.calculate.has_value();
}

std::vector<cos::Object> read_co(const cos::Document& document) {
  const appearance::detail::FormDictionary form = appearance::detail::acroform_dict(document);
  if (!form.dict) return {};
  cos::ObjectPtr holder;
  const cos::Object* co = detail::follow_key(document, *form.dict, "CO", holder);
  const cos::Array* items = co ? co->as_array() : nullptr;
  // A /CO that is not an array reads as empty, just like a missing one.
  return items ? *items : std::vector<cos::Object>{};
}

CurrentOrder current(const cos::Document& document, std::span<const Field> fields) {
  RefIndex by_object;
  by_object.reserve(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) by_object.try_emplace(fields[i].object, i);

  CurrentOrder result;
  std::vector<bool> taken(fields.size(), false);
  for (const cos::Object& item : read_co(document)) {
    const std::optional<cos::ObjectId> id = item.as_reference();
    if (!id) {
      result.extra.emplace_back(msg::kNotAReference);
      continue;
    }
    const auto found = by_object.find(ObjRef::of(*id));
    if (found == by_object.end()) {
      result.extra.push_back(msg::reference_label(id->number, id->generation));
      continue;
    }
    const std::size_t i = found->second;
    // A field runs once at most, so for calculated fields A and B the array [A B A] gives the
    // order A, B and one extra label, A.
    if (!is_calculated(fields[i]) || taken[i]) {
      result.extra.push_back(fields[i].name);
      continue;
    }
    taken[i] = true;
    result.order.push_back({i, true});
  }
  // The fields left out follow in field list order. With them the result holds every calculated
  // field exactly once, which set_order() relies on to lose none.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!taken[i] && is_calculated(fields[i])) result.order.push_back({i, false});
  }
  return result;
}

// A Simple calculation carries its list of names, while for a Notation they are extracted from its
// text. Any other alternative gives an empty list.
std::vector<std::string> formula_reads(const af::Calculation& calculation) {
  std::vector<std::string> reads;
  std::unordered_set<std::string> seen;
  if (const auto* simple = std::get_if<af::calc::Simple>(&calculation)) {
    add_new(reads, seen, simple->fields);
  } else if (const auto* notation = std::get_if<af::calc::Notation>(&calculation)) {
    add_new(reads, seen, detail::notation_names(notation->text));
  }
  return reads;
}

// The positions in `entries`, `edges`, `component` and `fix_order` are all places in the current
// order, not indexes into `fields`; order.order[i].field leads from one to the other.
Report analyse(const cos::Document& document, std::span<const Field> fields) {
  const CurrentOrder order = current(document, fields);
  Report report;
  report.extra = order.extra;
  const std::size_t n = order.order.size();
  report.entries.reserve(n);
  for (const OrderItem& item : order.order) {
    const Field& field = fields[item.field];
    report.entries.push_back({field.name, entry_reads(field), {}, field.object, item.listed});
  }

  // The read graph: an edge from each entry to every entry its reads name.
  std::vector<std::pair<std::string_view, std::size_t>> by_name;
  by_name.reserve(n);
  // The views point at the names inside report.entries, so no entry may be added, removed or
  // renamed while `by_name` is in use.
  for (std::size_t i = 0; i < n; ++i) by_name.emplace_back(report.entries[i].name, i);
  std::ranges::sort(by_name);
  std::vector<std::vector<std::size_t>> edges(n);
  std::size_t budget = kMaxReadEdges;
  for (std::size_t i = 0; i < n && budget > 0; ++i) {
    for (const std::string& read : report.entries[i].reads) {
      for_each_under(by_name, read, [&](std::size_t target) {
        // The budget is shared by all entries and counts matches before duplicates are dropped, so
        // group names that cover many fields can't make the graph grow without limit. Once it is
        // spent, no further edges are added.
        if (budget == 0) return false;
        --budget;
        edges[i].push_back(target);
        return true;
      });
      if (budget == 0) break;
    }
  }
  for (auto& targets : edges) {
    // One field can match two reads, such as "a" and "a.b". After this step each target occurs
    // once, and the issues below come out in position order without repeats.
    std::ranges::sort(targets);
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
  }

  // Taken from all fields, not just the calculated ones: reading a plain input field is normal and
  // must not be reported as missing.
  std::vector<std::string_view> all_names;
  all_names.reserve(fields.size());
  for (const Field& f : fields) all_names.push_back(f.name);
  std::ranges::sort(all_names);

  const std::vector<std::size_t> component = components(edges);
  for (std::size_t i = 0; i < n; ++i) {
    Entry& entry = report.entries[i];
    const Field& field = fields[order.order[i].field];
    for (const std::string& read : entry.reads) {
      if (missing(all_names, read)) entry.issues.emplace_back(issue::MissingField{read});
    }
    issue::Cycle cycle;
    for (std::size_t target : edges[i]) {
      // An entry that reads itself has an edge to its own position and is reported as a cycle with
      // its own name. Members of a cycle get no RunsTooEarly, since no order could satisfy them
      // all.
      if (component[target] == component[i]) {
        cycle.names.push_back(report.entries[target].name);
      } else if (target > i) {
        entry.issues.emplace_back(issue::RunsTooEarly{report.entries[target].name});
      }
    }
    if (!cycle.names.empty()) entry.issues.emplace_back(std::move(cycle));
    if (!entry.listed) entry.issues.emplace_back(issue::NotInOrder{});
    if (field.scripts.calculate && detail::script_builds_names(*field.scripts.calculate)) {
      entry.issues.emplace_back(issue::BuiltNames{});
    }
  }
  report.fix_order = fix_order(edges, component);
  return report;
}

std::vector<std::string> report_names(const Report& report) {
  std::vector<std::string> names;
  for (std::size_t position : report.fix_order) {
    // A Report is a plain struct that a caller can build or alter, so positions outside the
    // entries are skipped.
    if (position < report.entries.size()) names.push_back(report.entries[position].name);
  }
  return names;
}

bool fixable(const Report& report) {
  if (!report.extra.empty()) return true;
  if (std::ranges::any_of(report.entries, [](const Entry& e) { return !e.listed; })) return true;
  // Any entry out of its place means that the repair would move something; an order of 1, 2, 0 is
  // found at its first element.
  for (std::size_t i = 0; i < report.fix_order.size(); ++i) {
    if (report.fix_order[i] != i) return true;
  }
  return false;
}

std::expected<void, FormError> set_order(cos::Document& document, std::span<const std::string> names) {
  const Form form = read_form(document);
  const CurrentOrder order = current(document, form.fields);
  // Calculated fields can share a name, so each name has a queue of field positions and each
  // mention takes the next one in current order. The keys are views into form.fields, which has to
  // stay unchanged while the map lives.
  std::unordered_map<std::string_view, std::deque<std::size_t>> calculated;
  for (const OrderItem& item : order.order) calculated[form.fields[item.field].name].push_back(item.field);

  std::vector<bool> placed(form.fields.size(), false);
  std::vector<cos::Object> items;
  for (const std::string& name : names) {
    const auto found = calculated.find(name);
    if (found == calculated.end()) {
      const bool exists = std::ranges::any_of(form.fields, [&](const Field& f) { return f.name == name; });
      return std::unexpected(exists ? FormError::invalid(msg::has_no_calculation(name))
                                    : FormError::no_such_field(name));
    }
    // A used-up queue stays in the map, which tells a name given too often from one that was never
    // there. With a single calculated field "sum", the list sum, sum fails at its second item.
    if (found->second.empty()) return std::unexpected(FormError::invalid(msg::in_order_twice(name)));
    const std::size_t field = found->second.front();
    found->second.pop_front();
    placed[field] = true;
    items.push_back(cos::Object::reference(form.fields[field].object.id()));
  }
  // Fields the caller did not name keep their order behind the named ones: A, B, C with only C
  // named gives C, A, B. The extra items of the old /CO drop out, as the new list is built from
  // calculated fields alone.
  for (const OrderItem& item : order.order) {
    if (!placed[item.field]) items.push_back(cos::Object::reference(form.fields[item.field].object.id()));
  }
  return write_co(document, items);
}

std::expected<void, FormError> set_member(cos::Document& document, std::uint32_t number,
                                          std::uint16_t generation, bool member) {
  const cos::ObjectId id{number, generation};
  std::vector<cos::Object> items = read_co(document);
  // An item that is no reference yields an empty optional, which equals no id, so such items are
  // neither matched nor erased.
  const auto is_it = [&](const cos::Object& item) { return item.as_reference() == id; };
  const bool present = std::ranges::any_of(items, is_it);
  // Leaves the document untouched when it is already as asked; this also keeps a repeated add from
  // putting in a duplicate.
  if (present == member) return {};
  if (member) {
    items.push_back(cos::Object::reference(id));
  } else {
    std::erase_if(items, is_it);
  }
  return write_co(document, items);
}

std::expected<void, FormError> write_co(cos::Document& document, std::span<const cos::Object> items) {
  // The result names the object whose dictionary receives /CO; an error ends the call before that
  // entry is touched.
  const auto form = author::default_font_resources(document);
  if (!form) return std::unexpected(form.error());
  auto stored = edit_dictionary(document, form->num, form->generation, [&](cos::Dictionary& dict) {
    if (items.empty()) {
      dict.remove("CO");
    } else {
      dict_set(dict, "CO", cos::Object::array(cos::Array(items.begin(), items.end())));
    }
  });
  if (!stored) return std::unexpected(FormError::object(std::move(stored.error())));
  return {};
}

// Edits the array in place instead of going through write_co(). A document without a catalog, form
// or /CO holds nothing to take out, and that counts as success.
std::expected<void, FormError> remove_ref(cos::Document& document, std::uint32_t number,
                                          std::uint16_t generation) {
  const std::optional<cos::ObjectId> root = document.trailer.get_reference("Root");
  if (!root) return {};
  const cos::ObjectPtr catalog_holder = document.get_object(root->number, root->generation);
  const cos::Dictionary* catalog = dict_of(catalog_holder);
  if (!catalog) return {};
  const cos::Object* form_value = catalog->get("AcroForm");
  cos::ObjectPtr form_holder;
  const cos::Dictionary* form = dict_of(detail::follow(document, form_value, form_holder));
  if (!form) return {};
  const cos::Object* co_value = form->get("CO");
  cos::ObjectPtr co_holder;
  const cos::Object* co = detail::follow(document, co_value, co_holder);
  const cos::Array* old = co ? co->as_array() : nullptr;
  if (!old) return {};

  const cos::ObjectId id{number, generation};
  cos::Array items;
  for (const cos::Object& item : *old) {
    if (item.as_reference() != id) items.push_back(item);
  }
  // An equal size means that no item matched, so nothing is written.
  if (items.size() == old->size()) return {};

  // The unresolved values decide where the write goes: an array that is an object of its own is
  // replaced under its number, else a form dictionary with its own number takes the new array.
  if (const auto co_id = co_value->as_reference()) {
    set_object(document, co_id->number, co_id->generation, cos::Object::array(std::move(items)));
    return {};
  }
  if (const auto form_id = form_value->as_reference()) {
    auto stored = store_co(document, form_id->number, form_id->generation, items);
    if (!stored) return std::unexpected(FormError::object(std::move(stored.error())));
    return {};
  }
  // Here the form dictionary sits directly in the catalog, so an altered copy is stored back
  // through the catalog's object number.
  cos::Dictionary copy = *form;
  dict_set(copy, "CO", cos::Object::array(std::move(items)));
  auto stored = store_acroform(document, root->number, root->generation, copy);
  if (!stored) return std::unexpected(FormError::object(std::move(stored.error())));
  return {};
}

}  // namespace vexa::forms::calc_order
