#include "optimize/passes.hpp"

namespace vexa::optimize {

Result<std::uint64_t> remove_unused_xobjects(cos::Document&, std::span<const cos::ObjectId>,
                                             const ProgressFn&) {
  return 0;
}

}  // namespace vexa::optimize
