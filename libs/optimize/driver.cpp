#include "optimize/optimize.hpp"
#include "optimize/passes.hpp"

namespace vexa::optimize {

Result<Report> optimize_document(cos::Document&, const Options&, const ProgressFn&) { return Report{}; }

}  // namespace vexa::optimize
