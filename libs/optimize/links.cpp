#include "optimize/passes.hpp"

namespace vexa::optimize {

Result<std::pair<std::uint64_t, std::uint64_t>> remove_invalid_links(cos::Document&,
                                                                     std::span<const cos::ObjectId>) {
  return std::pair<std::uint64_t, std::uint64_t>{0, 0};
}
Result<std::uint64_t> remove_unreferenced_dests(cos::Document&) { return 0; }

}  // namespace vexa::optimize
