#pragma once
// Helpers that several of the form data tests use alike.

#include <string>
#include <string_view>
#include <vector>

#include "cos/document.hpp"
#include "forms/fields/read.hpp"

namespace vexa::xfdf {

// The values of the form's field `name`, or "<no field>".
inline std::vector<std::string> values_of(const cos::Document& doc, std::string_view name) {
  for (const forms::Field& field : forms::read_form(doc).fields) {
    if (field.name == name) return field.values;
  }
  return {"<no field>"};
}

}  // namespace vexa::xfdf
