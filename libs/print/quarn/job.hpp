// Handing a print-ready document to the spooler: the job record, the `lp`
// argument list built from it, the submission and the cleaning of lp's
// reply; and the option-token and reserved-key rules that the printer
// options share.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::quarn_print {

enum class Sides : std::uint8_t { OneSided, TwoSidedLongEdge, TwoSidedShortEdge };

struct JobOptions {
  // None: the spooler's default destination.
  std::optional<std::string> printer;
  std::uint32_t copies = 1;
  std::string title;
  bool collate = false;
  // None: nothing is said and the printer's own setting applies.
  std::optional<Sides> sides;
  bool monochrome = false;
  bool fit_to_page = false;
  std::vector<std::pair<std::string, std::string>> options;
};

inline constexpr std::uint32_t kMaxCopies = 999;
inline constexpr std::size_t kMaxTokenBytes = 64;
// How long lp may take: a minute, and a second more for every 4 MiB of the
// document, so that a large job on a slow spooler is not cut off.
inline constexpr std::chrono::milliseconds kJobTimeout{60'000};
inline constexpr std::size_t kJobBytesPerExtraSecond = 4u << 20;

// 1 to 64 bytes of 0x21..0x7E, none of '"', '/', ':' and '='.
bool is_option_token(std::string_view text);
// Keys the job sets by its own fields or the paper: never free options.
bool is_reserved_option(std::string_view key);
// A destination name, with an optional "/instance": each part 1 to 64
// bytes of 0x21..0x7E without '"', '/', ':', '=' and '\', not "." or "..",
// and the whole not beginning with '-'.
bool is_printer_name(std::string_view name);

// The arguments of lp, without the program name.
std::vector<std::string> job_arguments(const JobOptions& job);

// lp's reply trimmed, without a trailing "(0 file(s))".
std::string clean_job_reply(std::string_view out);

// Submits one job; the reply text, or the message of the failure.
std::expected<std::string, std::string> submit_job(std::span<const std::uint8_t> document, const JobOptions& job);
// The same with a time limit of the caller's (tests).
std::expected<std::string, std::string> submit_job(std::span<const std::uint8_t> document, const JobOptions& job,
                                                   std::chrono::milliseconds timeout);

}  // namespace vexa::quarn_print
