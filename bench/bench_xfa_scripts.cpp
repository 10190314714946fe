// FormCalc calculate scripts of an XFA form, run as the script session runs
// a FormCalc request (lex, node store from the script model, evaluation),
// without the session's thread hand-over: a generated form of 40 orders,
// each a repeating subform with a subtotal and 8 repeating items of an
// amount and a quantity (680 fields, 1,043 nodes in the store), and 100,000
// calculate scripts, one per subtotal in turn, each summing its order's
// amounts and writing the subtotal:
//
//   $ = Sum(item[*].amount) * 1.2
//
// - Xfa/FormCalcCalculate: a fresh node store per script, as every request
//   of the session builds one;
// - Xfa/FormCalcCalculate/SharedStore: one store for the whole batch (the
//   writes merge into one effect per subtotal).
//
// The items per second are scripts run per second. On a shared 15-core
// machine (three runs): FormCalcCalculate about 8,100 scripts a second
// (123 us each, nearly all of it the copy of the model into the store);
// SharedStore about 155,000 a second (6.4 us each: lexing, the SOM
// resolution of item[*].amount, the sum and the merged write).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <vector>

#include "js/formcalc/eval.hpp"
#include "js/formcalc/syntax.hpp"
#include "js/xfa/node_store.hpp"
#include "js/xfa/script_node.hpp"

namespace {

using namespace vexa;
using js::xfa::NodeClass;
using js::xfa::ScriptNode;

constexpr std::size_t kOrders = 40;
constexpr std::size_t kItemsPerOrder = 8;
constexpr std::int64_t kScripts = 100'000;
constexpr std::string_view kCalculate = "$ = Sum(item[*].amount) * 1.2";

ScriptNode node(NodeClass node_class, std::string name, std::string som, std::uint64_t index = 0) {
  ScriptNode n;
  n.node_class = node_class;
  n.name = std::move(name);
  n.som = std::move(som);
  n.instance_index = index;
  return n;
}

ScriptNode repeating(ScriptNode n) {
  n.repeatable = true;
  n.min_occur = 1;
  return n;
}

ScriptNode order_form() {
  ScriptNode form = node(NodeClass::Subform, "form1", "form1[0]");
  ScriptNode page = node(NodeClass::Subform, "page1", "form1[0].page1[0]");
  for (std::size_t o = 0; o < kOrders; ++o) {
    const std::string order_som = fmt::format("form1[0].page1[0].order[{}]", o);
    ScriptNode order = repeating(node(NodeClass::Subform, "order", order_som, o));
    ScriptNode subtotal = node(NodeClass::Field, "subtotal", order_som + ".subtotal[0]");
    subtotal.numeric = true;
    order.children.push_back(std::move(subtotal));
    for (std::size_t i = 0; i < kItemsPerOrder; ++i) {
      const std::string item_som = fmt::format("{}.item[{}]", order_som, i);
      ScriptNode item = repeating(node(NodeClass::Subform, "item", item_som, i));
      ScriptNode amount = node(NodeClass::Field, "amount", item_som + ".amount[0]");
      amount.value = fmt::format("{}.{:02}", 10 + o + i, (o * 7 + i * 3) % 100);
      amount.numeric = true;
      ScriptNode qty = node(NodeClass::Field, "qty", item_som + ".qty[0]");
      qty.value = std::to_string(1 + i % 3);
      qty.numeric = true;
      item.children.push_back(std::move(amount));
      item.children.push_back(std::move(qty));
      order.children.push_back(std::move(item));
    }
    page.children.push_back(std::move(order));
  }
  form.children.push_back(std::move(page));
  return form;
}

std::vector<std::string> subtotal_paths() {
  std::vector<std::string> paths;
  for (std::size_t o = 0; o < kOrders; ++o)
    paths.push_back(fmt::format("form1[0].page1[0].order[{}].subtotal[0]", o));
  return paths;
}

// One calculate script over `store`, as the session evaluates a request.
bool run_calculate(js::xfa::NodeStore& store, const std::string& path) {
  auto statements = js::formcalc::lex(kCalculate);
  if (!statements) return false;
  js::formcalc::Context context(store);
  context.event_name = "calculate";
  context.node_path = path;
  context.loops_left = 100'000;
  context.max_depth = js::formcalc::nesting_limit(64);
  auto value = js::formcalc::run_script(context, *statements);
  benchmark::DoNotOptimize(value);
  return value.has_value();
}

void BM_FormCalcCalculate(benchmark::State& state) {
  const ScriptNode form = order_form();
  const std::vector<std::string> paths = subtotal_paths();
  std::size_t effects = 0;
  for (auto _ : state) {
    for (std::int64_t k = 0; k < kScripts; ++k) {
      const std::string& path = paths[std::size_t(k) % paths.size()];
      js::xfa::NodeStore store = js::xfa::NodeStore::build(form, path, "Orders", 0, 1);
      if (!run_calculate(store, path)) {
        state.SkipWithError("a calculate script failed");
        return;
      }
      effects += store.effects.size();
    }
  }
  state.SetItemsProcessed(state.iterations() * kScripts);
  state.counters["effects_per_script"] =
      benchmark::Counter(double(effects) / double(state.iterations() * kScripts));
}
BENCHMARK(BM_FormCalcCalculate)->Name("Xfa/FormCalcCalculate")->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FormCalcCalculateSharedStore(benchmark::State& state) {
  const ScriptNode form = order_form();
  const std::vector<std::string> paths = subtotal_paths();
  for (auto _ : state) {
    js::xfa::NodeStore store = js::xfa::NodeStore::build(form, paths[0], "Orders", 0, 1);
    // The script's node of each subtotal, as a fresh store would pick it.
    std::vector<js::xfa::NodeId> subtotals;
    for (js::xfa::NodeId id = 0; id < store.nodes.size(); ++id) {
      if (store.nodes[id].name == "subtotal") subtotals.push_back(id);
    }
    for (std::int64_t k = 0; k < kScripts; ++k) {
      const std::size_t order = std::size_t(k) % paths.size();
      store.this_node = subtotals[order];
      if (!run_calculate(store, paths[order])) {
        state.SkipWithError("a calculate script failed");
        return;
      }
    }
    if (store.effects.size() != paths.size()) state.SkipWithError("the writes did not merge");
  }
  state.SetItemsProcessed(state.iterations() * kScripts);
}
BENCHMARK(BM_FormCalcCalculateSharedStore)
    ->Name("Xfa/FormCalcCalculate/SharedStore")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
