// The page layout driver: the one entry into the layout of an XFA form. It
// prepares the state, starts the first page, flows the root subform, adds
// the pages that page areas' minimum occurrences ask for, enforces the step
// budget and writes the page count into every text that asked for it.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "xfa/data/tree.hpp"
#include "xfa/errors.hpp"
#include "xfa/layout/items.hpp"
#include "xfa/layout/state.hpp"
#include "xfa/model/template.hpp"

namespace vexa::xfa::layout {

// The style the flow starts from: Courier 10, black, scale 1, para values 0,
// top-left alignment, an empty path.
Style root_style();

// US Letter with half-inch margins, used when the template has no page area.
PageArea default_page_area();

// Lays the template (overrides already applied) out with its data.
std::expected<LayoutResult, XfaError> lay_out_pages(const Template& form, const DataTree* data);

// Replaces every page-count placeholder in the texts of the items (also in
// groups) by `count`.
void fill_page_count(std::vector<Item>& items, std::string_view count);

}  // namespace vexa::xfa::layout
