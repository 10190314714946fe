#include "optimize/passes.hpp"

namespace vexa::optimize {

Result<void> reencode_lzw_streams(cos::Document&, const ProgressFn&, WorkBudget&, Report&) { return {}; }
Result<void> flate_unencoded_streams(cos::Document&, Report&) { return {}; }

}  // namespace vexa::optimize
