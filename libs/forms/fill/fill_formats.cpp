#include "forms/fill/fill_formats.hpp"

#include "forms/af/formats.hpp"

namespace vexa::forms::detail {

std::expected<std::string, std::string> check_text(const af::FormatSpec& format, std::string_view field_name,
                                                   std::string_view text) {
  auto checked = af::check_value(format, field_name, text);
  if (!checked) return std::unexpected(std::move(checked.error().message));
  return std::move(*checked);
}

std::optional<std::string> check_range_text(const std::optional<af::Range>& range, std::string_view text) {
  if (std::optional<af::Refusal> refusal = af::check_range(range, text)) return std::move(refusal->message);
  return std::nullopt;
}

}  // namespace vexa::forms::detail
