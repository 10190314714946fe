// Walking resources for patterns that are unsafe to redact.
#include "redact/pattern_walk.hpp"

namespace vexa::redact {

// Answers every walk and check with PatternProblem::NotReadable, whatever it is given. Neither the
// document nor the walk state is read or changed, so the result does not depend on earlier calls,
// and check_decode_parms carries the same problem as its unexpected value instead of returning an
// object.
PatternVerdict walk_resources(WalkState&, const cos::Document&, const cos::Object&, bool, std::size_t) {
  return PatternProblem::NotReadable;
}
PatternVerdict walk_value(WalkState&, const cos::Document&, const cos::Object&, bool, std::size_t) {
  return PatternProblem::NotReadable;
}
PatternVerdict walk_dictionary(WalkState&, const cos::Document&, const cos::Dictionary&, bool, bool,
                               std::size_t) {
  return PatternProblem::NotReadable;
}
PatternVerdict check_stream_content(WalkState&, const cos::Document&, const cos::Stream&) {
  return PatternProblem::NotReadable;
}
std::expected<cos::Object, PatternProblem> check_decode_parms(const cos::Document&, const cos::Object&) {
  return std::unexpected(PatternProblem::NotReadable);
}

}  // namespace vexa::redact
