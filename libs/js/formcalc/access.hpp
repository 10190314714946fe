// FormCalc's access to the XFA objects of the node store: bare names,
// properties, indexed paths, property writes; and the dispatch of calls to
// declared functions, object methods and built-ins.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "js/formcalc/eval.hpp"

namespace vexa::js::formcalc {

std::optional<Value> lookup_variable(const std::vector<Scope>& scopes, std::string_view name);
Result<Value> root_name(Context& context, std::string_view name);
Result<Value> property(Context& context, Value object, std::string_view name);
Result<std::vector<NodeId>> path_nodes(Context& context, const Expr& path);
Result<Value> index_nodes(Context& context, const Expr& path, const IndexKind& index);
Result<void> set_property(Context& context, Value object, std::string_view name, Value value);

// Every call expression: a declared function, a built-in or a method.
Result<Value> call_method(Context& context, const Expr& callee, Args args);

}  // namespace vexa::js::formcalc
