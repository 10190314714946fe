// The texts of the form operations' Invalid errors, in one place.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vexa::forms::msg {

// `number` is 1-based.
inline std::string page_does_not_exist(std::uint64_t number) {
  return fmt::format("page {} does not exist", number);
}
inline std::string not_on_a_page(std::string_view name) { return fmt::format("{} is not on a page", name); }
inline constexpr std::string_view kNoSuchPage = "no such page";
inline constexpr std::string_view kPageHasNoAnnotations = "the page has no annotations";

}  // namespace vexa::forms::msg
