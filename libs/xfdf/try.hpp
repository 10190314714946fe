// Unwrapping results inside functions that return a Result: the error is
// returned as it is, the value bound to a name.
#pragma once

#include <expected>
#include <utility>

// Returns the error of a Result<void> (or any result whose value is not
// needed).
#define VEXA_XFDF_CHECK(expr)                                   \
  do {                                                          \
    if (auto check_result_ = (expr); !check_result_) {          \
      return std::unexpected(std::move(check_result_).error()); \
    }                                                           \
  } while (0)

// Returns the error, or binds the value to `name`.
#define VEXA_XFDF_TRY(name, expr)                              \
  auto name##_result_ = (expr);                                \
  if (!name##_result_) {                                       \
    return std::unexpected(std::move(name##_result_).error()); \
  }                                                            \
  auto name = std::move(*name##_result_)
