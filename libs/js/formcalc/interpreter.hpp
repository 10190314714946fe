// Pieces the evaluator, the object access and the method calls share but
// that no other part of the program needs: result unwrapping, ASCII case
// folding, variable lookup without copies, and id lists under the list
// limit.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "js/formcalc/eval.hpp"

namespace vexa::js::formcalc::detail {

// Unwraps a Result inside a function that returns a Result: passes the error
// on, else binds the value.
#define VEXA_FC_TRY(name, expr)                                                   \
  auto name##_result_ = (expr);                                                   \
  if (!name##_result_) return std::unexpected(std::move(name##_result_.error())); \
  auto name = std::move(*name##_result_)

// The same for a Result<void>.
#define VEXA_FC_CHECK(expr)                                                       \
  do {                                                                            \
    auto check_result_ = (expr);                                                  \
    if (!check_result_) return std::unexpected(std::move(check_result_.error())); \
  } while (false)

inline std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// ASCII letters A to Z lowered; every other byte kept.
std::string ascii_lower(std::string_view text);
// Whether `text` equals `lower` (already lower case) with ASCII letters of
// `text` lowered.
bool ascii_iequals(std::string_view text, std::string_view lower);

// The value bound to exactly `name` in the innermost scope that has it.
const Value* find_variable(const std::vector<Scope>& scopes, const std::string& name);

// The value of a bare name (`root_name`) for a name already held as a
// string, so variable lookups need no temporary key.
Result<Value> name_value(Context& context, const std::string& name);

// Appends the ids not yet seen, one step for the batch; "a list is too long"
// before an append that would pass the limit.
Result<void> append_ids(Context& context, std::vector<NodeId>& result, std::unordered_set<NodeId>& seen,
                        std::span<const NodeId> new_ids);

// A value of node ids under the list limit, checked before the list is
// made.
Result<Value> node_list(std::span<const NodeId> ids, bool as_list);

// A whole number from a finite, non-negative double: the fraction cut,
// saturating at the largest value.
std::uint64_t whole_count(double number);

}  // namespace vexa::js::formcalc::detail
