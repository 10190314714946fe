// Which Type 3 glyphs page, form and appearance content shows.
#include "redact/type3.hpp"

namespace vexa::redact {

// Folds the font, form and owner ids into one hash, each step multiplying by 31 so that the order
// of the ids counts. A state without a font starts from 0, leaving form and owner to decide the
// value.
std::size_t FormVisitHash::operator()(const FormVisit& visit) const {
  const cos::ObjectIdHash hash;
  std::size_t h = visit.state.font ? hash(*visit.state.font) : 0;
  h = h * 31 + hash(visit.form);
  return h * 31 + hash(visit.owner);
}

void record_glyph_use(const GlyphNameTables&, GlyphUse&, const Type3FontState&, cos::BytesView) {}

std::expected<void, cos::Error> scan_glyph_use(GlyphUseWalk&, std::span<const cos::Bytes>, cos::ObjectId,
                                               const cos::Dictionary&, Type3FontState, std::size_t) {
  return std::unexpected(refusal("Type 3 glyph use is not available yet"));
}

}  // namespace vexa::redact
