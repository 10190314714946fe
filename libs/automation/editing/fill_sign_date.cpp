// The day of a clock for date stamps, and the fill_sign_date_format tool
// over the engine's Fill & Sign date settings.
#include "automation/editing/fill_sign_date.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <utility>

#include "automation/arguments.hpp"
#include "cos/save_options.hpp"
#include "cos/utf8.hpp"
#include "engine/forms/fill_sign_dates.hpp"

namespace vexa::automation::dates {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t SECONDS_PER_DAY = 86'400;
// Days are limited to about a million years either side of 1970, so that
// the calendar arithmetic cannot overflow.
constexpr std::int64_t MAX_DAYS = 365'250'000;

// Seconds to add to UTC for local time at `now`.
std::int64_t local_offset(const engine::Session& session, std::int64_t now) {
  if (session.local_offset) return session.local_offset();
  if (session.clock) return 0;
  const std::time_t t = static_cast<std::time_t>(now);
  std::tm parts{};
  if (localtime_r(&t, &parts) == nullptr) return 0;
  return parts.tm_gmtoff;
}

// An optional string argument looked up directly: absent or null is none.
args::Read<std::optional<std::string_view>> string_member(const Json& args, std::string_view name) {
  const Json* value = args::member(args, name);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) return std::unexpected(args::type_error(name, args::A_STRING));
  return std::string_view(value->get_ref<const std::string&>());
}

}  // namespace

CivilDate civil_date(std::int64_t seconds) {
  std::int64_t days = seconds / SECONDS_PER_DAY;
  if (seconds % SECONDS_PER_DAY < 0) --days;
  days = std::clamp(days, -MAX_DAYS, MAX_DAYS);
  CivilDate out;
  out.weekday = static_cast<std::uint32_t>(((days + 4) % 7 + 7) % 7);
  const auto [year, month, day] = cos::civil_from_days(days);
  out.year = static_cast<std::int32_t>(year);
  out.month = static_cast<std::uint32_t>(month);
  out.day = static_cast<std::uint32_t>(day);
  return out;
}

CivilDate local_today(const engine::Session& session) {
  const std::int64_t now = session.now();
  const std::int64_t offset = local_offset(session, now);
  // Saturate rather than overflow for clocks at the ends of the range.
  std::int64_t local = 0;
  if (__builtin_add_overflow(now, offset, &local)) local = offset > 0 ? INT64_MAX : INT64_MIN;
  return civil_date(local);
}

JsonAnswer fill_sign_date_format(engine::Session& session, const Json& args) {
  namespace forms = engine::forms;
  auto format = string_member(args, "format");
  if (!format) return std::unexpected(std::move(format.error()));
  auto language = string_member(args, "language");
  if (!language) return std::unexpected(std::move(language.error()));

  if (*format) {
    if (auto valid = forms::validate_date_format(**format); !valid)
      return std::unexpected(ToolError::invalid(valid.error()));
  }
  // Both arguments are checked before either preference changes.
  if (*language) {
    std::optional<std::string_view> code;
    if (args::ascii_lower(cos::trim_white_space(**language)) != "auto") {
      // The tool names the language as it was given, unquoted.
      if (forms::date_language_table(**language) == nullptr) {
        return std::unexpected(ToolError::invalid(fmt::format(fmt::runtime(forms::msg::kUnknownDateLanguage),
                                                              **language, forms::msg::kDateLanguageCodes)));
      }
      code = **language;
    }
    if (auto set = forms::set_date_language(session, code); !set)
      return std::unexpected(ToolError::invalid(set.error()));
  }
  if (*format) {
    if (auto set = forms::set_date_format(session, **format); !set)
      return std::unexpected(ToolError::invalid(set.error()));
  }

  auto today = forms::date_text(session, std::nullopt, std::nullopt);
  if (!today) return std::unexpected(ToolError::failed_owned(std::move(today.error())));

  Json languages = Json::array();
  for (const forms::LanguageTable* table : forms::kDateLanguages)
    languages.push_back(Json{{"code", table->code}, {"name", table->name}});
  Json presets = Json::array();
  for (std::string_view preset : PRESETS) presets.push_back(preset);
  const forms::LanguageTable* language_table =
      session.date_language ? forms::date_language_table(*session.date_language) : nullptr;
  const std::string_view language_word = language_table ? language_table->code : "auto";
  const std::string_view format_word =
      session.date_format ? std::string_view(*session.date_format) : forms::kDefaultDateFormat;
  Json answer{
      {"format", format_word},
      {"language", language_word},
      {"languages", std::move(languages)},
      {"presets", std::move(presets)},
      {"unwritable", forms::unwritable_characters(*today)},
  };
  answer["today"] = std::move(*today);
  return answer;
}

}  // namespace vexa::automation::dates
