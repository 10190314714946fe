// A script batch over the laid-out script form (xfa_script_fixture.hpp)
// and the context it shares, with lookups of what the scripts changed, for
// the tests of field events, calculations and the end of a batch.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/scripts/script_batch.hpp"
#include "forms/fields/read.hpp"
#include "xfa/data/tree.hpp"
#include "xfa_script_fixture.hpp"

namespace vexa::engine::scripts::test {

using engine::test::kScriptFormData;

// The batch and its context; neither moves once made, since the batch
// points at the context.
class BatchFixture {
 public:
  explicit BatchFixture(std::string_view extra_body = "", std::string_view data = kScriptFormData)
      : batch(make_batch(engine::test::laid_out_script_form(data, extra_body), context_)) {}
  BatchFixture(const BatchFixture&) = delete;
  BatchFixture& operator=(const BatchFixture&) = delete;

  ScriptContext& context() { return context_; }
  FormEffects& change() { return context_.change; }

 private:
  static ScriptBatch make_batch(engine::test::ScriptForm laid_out, ScriptContext& context) {
    context.seconds = 1;
    context.page_count = 1;
    // The batch's own time is far longer than any script's budget, so that
    // on a loaded machine a script stopped for its budget is still run and
    // answers, rather than being skipped because the batch ran out first.
    return open_batch(std::move(laid_out.document), std::move(laid_out.form), context, 60'000);
  }

  ScriptContext context_;

 public:
  ScriptBatch batch;
};

inline xfa::ScriptEntry script(std::string som_path, std::string activity, std::string source,
                               xfa::ScriptLanguage language = xfa::ScriptLanguage::JavaScript) {
  return {std::move(som_path), std::move(activity), std::move(source), std::nullopt, language};
}

// The values of the field that shows the node at `som`, as the batch's
// document holds them; none when no field shows it.
inline std::optional<std::vector<std::string>> field_values(ScriptBatch& batch, std::string_view som) {
  const xfa::FieldSomMap& index = som_field_index(batch);
  const auto name = index.find(std::string(som));
  if (name == index.end()) return std::nullopt;
  for (const vexa::forms::Field& field : vexa::forms::read_form(batch.document).fields) {
    if (field.name == name->second) return field.values;
  }
  return std::nullopt;
}

// The text of the data node at a SOM path of the form, as the batch sees
// the data.
inline std::optional<std::string> data_value(const ScriptBatch& batch, std::string_view som) {
  if (!batch.data) return std::nullopt;
  return xfa::data::node_text(*batch.data, xfa::som::data_path(batch.form->root, som));
}

}  // namespace vexa::engine::scripts::test
