#include "engine/form_review.hpp"

namespace vexa::engine::review {

vexa::forms::calc_order::Report calculation_order(const OpenDocument& document) {
  if (!document.object_model) return {};
  return vexa::forms::calc_order::analyse(*document.object_model, document.form()->fields);
}

}  // namespace vexa::engine::review
