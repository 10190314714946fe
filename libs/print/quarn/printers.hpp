// Printer discovery: the destinations the spooler lists (`lpstat`), with
// their descriptions and the default one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "print/quarn/process.hpp"

namespace vexa::quarn_print {

struct Printer {
  std::string name;
  std::string description;
  bool is_default = false;
  std::optional<bool> two_sided;
  friend bool operator==(const Printer&, const Printer&) = default;
};

inline constexpr std::size_t kMaxDescriptionChars = 256;

// lpstat with the arguments, in the C locale.
Command lpstat_command(std::vector<std::string> arguments);

// The printers of `lpstat -l -p -d`, then the further destinations of
// `lpstat -e`; empty when lpstat cannot run. Never fails.
std::vector<Printer> list_printers();

std::vector<Printer> parse_lpstat_output(std::string_view detailed, std::optional<std::string_view> destinations);
std::vector<Printer> parse_printers(std::string_view detailed);
std::vector<std::string> parse_destinations(std::string_view listing);
std::optional<std::string> default_destination(std::string_view listing);

// The lines of a listing: cut at line feeds, one carriage return removed
// at each end, a last line without a line feed kept when not empty.
std::vector<std::string_view> listing_lines(std::string_view text);

}  // namespace vexa::quarn_print
