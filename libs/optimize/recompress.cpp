#include "optimize/passes.hpp"

namespace vexa::optimize {

Result<void> recompress_images(cos::Document&, std::span<const cos::ObjectId>, const Options&, Report&,
                               const ProgressFn&, WorkBudget&) {
  return {};
}

}  // namespace vexa::optimize
