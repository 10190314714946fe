// Review services over a document's form: the analysis of its calculation
// order.
#pragma once

#include "engine/session.hpp"
#include "forms/calc_order.hpp"

namespace vexa::engine::review {

// The calculation order of the document's form with its issues; an empty
// report for a document without an object model.
vexa::forms::calc_order::Report calculation_order(const OpenDocument& document);

}  // namespace vexa::engine::review
