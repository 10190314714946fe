// The laid-out script form (xfa_script_fixture.hpp) opened in a session as
// an editable document whose scripts run against its template, with
// lookups of a field's values and a data node's text by SOM path, for the
// tests that run XFA edits through Session::apply_edit.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cos/save_options.hpp"
#include "cos/save_writer.hpp"
#include "forms/fields/read.hpp"
#include "session_fixture.hpp"
#include "xfa/data/tree.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/model/field_map.hpp"
#include "xfa/model/packets.hpp"
#include "xfa/model/template.hpp"
#include "xfa_script_fixture.hpp"

namespace vexa::engine::test {

// The laid-out form saved in full, as a file opened again would hold it.
inline std::string laid_out_form_pdf(std::string_view extra_body = "",
                                     std::optional<std::string_view> data = kScriptFormData) {
  ScriptForm form = laid_out_script_form(data, extra_body);
  auto bytes = cos::writer::save_full(form.document, cos::SaveOptions{});
  if (!bytes) throw std::runtime_error(bytes.error().fmt());
  return std::string(bytes->begin(), bytes->end());
}

struct XfaSession : SessionFixture {
  explicit XfaSession(std::string_view extra_body = "") : SessionFixture(laid_out_form_pdf(extra_body)) {
    auto parsed = xfa::read_template(*doc().object_model);
    if (!parsed) throw std::runtime_error(parsed.error().fmt());
    form = std::make_shared<const xfa::Template>(std::move(*parsed));
    doc().scripted_template = form;
  }

  // The AcroForm name of the field that shows the node at `som`.
  std::string name_of(std::string_view som) {
    const xfa::FieldSomMap index = xfa::field_som_map(*doc().object_model);
    const auto found = index.find(std::string(som));
    if (found == index.end()) throw std::runtime_error("no field shows " + std::string(som));
    return found->second;
  }

  std::vector<std::string> values(std::string_view som) {
    const std::string name = name_of(som);
    for (const vexa::forms::Field& field : vexa::forms::read_form(*doc().object_model).fields) {
      if (field.name == name) return field.values;
    }
    ADD_FAILURE() << "no field " << name;
    return {};
  }

  // The text of the data node at `som`, as the document's datasets hold it.
  std::optional<std::string> data(std::string_view som) {
    const std::optional<xfa::DataTree> tree = xfa::read_data(*doc().object_model);
    if (!tree) return std::nullopt;
    return xfa::data::node_text(*tree, xfa::som::data_path(form->root, som));
  }

  std::shared_ptr<const xfa::Template> form;
};

}  // namespace vexa::engine::test
