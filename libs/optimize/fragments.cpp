#include "optimize/passes.hpp"

namespace vexa::optimize {

Result<std::uint64_t> merge_fragments(cos::Document&, cos::ObjectId, Report&, const ProgressFn&,
                                      WorkBudget&) {
  return 0;
}

}  // namespace vexa::optimize
