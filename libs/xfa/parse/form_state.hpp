// The two passes that finish a parsed template: the saved state of an
// earlier filling (presence, access and caption texts) copied onto the
// nodes, and the list of the fields that show page numbers.
#pragma once

#include <cstddef>
#include <vector>

#include "xfa/model/template.hpp"
#include "xfa/xml.hpp"

namespace vexa::xfa::parse {

// Applies the saved form state found among the children of the document's
// root element, if there is one, to the template's root subform.
void apply_saved_state(const xml::Node& root_element, Subform& root);
void apply_form_state(std::vector<FormNode>& nodes, const xml::Node& state, std::size_t depth);

void page_number_fields(const std::vector<FormNode>& nodes, std::vector<PageNumberField>& result,
                        std::size_t depth);
// The page-number fields of the tree below the root subform, in walk order.
std::vector<PageNumberField> page_number_fields(const Subform& root);

}  // namespace vexa::xfa::parse
