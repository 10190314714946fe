#include "optimize/passes.hpp"

namespace vexa::optimize {

Result<void> discard_thumbnails(cos::Document&, std::span<const cos::ObjectId>, Report&) { return {}; }
Result<void> discard_alternate_images(cos::Document&, Report&) { return {}; }
Result<void> set_compatibility(cos::Document&, Compatibility) { return {}; }
Result<void> discard_tags(cos::Document&, std::span<const cos::ObjectId>, Report&) { return {}; }
Result<void> discard_print_settings(cos::Document&) { return {}; }

}  // namespace vexa::optimize
