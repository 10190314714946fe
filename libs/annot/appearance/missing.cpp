#include "annot/appearance/missing.hpp"

namespace vexa::annot {

std::optional<cos::Document> draw_missing_appearances(const cos::Document&, AppearanceCache&) {
  return std::nullopt;
}

}  // namespace vexa::annot

namespace vexa::annot::appearance {

std::optional<cos::Stream> foreign_stamp(const cos::Dictionary&) { return std::nullopt; }

}  // namespace vexa::annot::appearance
