/*
 * Builds creation errors in two shapes, a lone message or a concern with its problem; has_context_
 * decides whether fmt() joins both parts with a colon.
 */
#include <fmt/format.h>

#include "create/create.hpp"

namespace vexa::create {

CreateError CreateError::message(std::string text) {
  CreateError e;
  e.first_ = std::move(text);
  return e;
}

CreateError CreateError::context(std::string concerns, std::string problem) {
  CreateError e;
  e.first_ = std::move(concerns);
  e.second_ = std::move(problem);
  e.has_context_ = true;
  return e;
}

std::string CreateError::fmt() const {
  return has_context_ ? fmt::format("{}: {}", first_, second_) : first_;
}

}  // namespace vexa::create
