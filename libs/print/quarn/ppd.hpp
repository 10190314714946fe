// Reading a CUPS printer's job options: the option blocks, choices, groups
// and defaults of its PPD file, and the current defaults that
// `lpoptions -l` lists. Pure functions: no program runs, no file is read.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vexa::quarn_print {

struct OptionChoice {
  std::string key;
  std::string label;
  friend bool operator==(const OptionChoice&, const OptionChoice&) = default;
};

struct PrinterOption {
  std::string key;
  std::string label;
  std::string group;
  std::vector<OptionChoice> choices;
  std::string default_choice;
  friend bool operator==(const PrinterOption&, const PrinterOption&) = default;
};

struct OptionDefault {
  std::string key;
  std::string default_choice;
  friend bool operator==(const OptionDefault&, const OptionDefault&) = default;
};

inline constexpr std::size_t kMaxOptions = 400;
inline constexpr std::size_t kMaxChoices = 400;
inline constexpr std::size_t kMaxLabelChars = 256;

// The bytes as UTF-8 when they are valid, else read as ISO 8859-1.
std::string decode_text(std::string_view bytes);
// "Name/Text" as (keyword, label): both trimmed, the label the keyword when
// empty; without '/' both are the whole text trimmed.
std::pair<std::string, std::string> split_name(std::string_view text);

// The lines of a PPD or listing at line feeds, every carriage return at a
// line's end removed, empty lines left out.
std::vector<std::string_view> ppd_lines(std::string_view text);

std::vector<PrinterOption> parse_ppd_options(std::string_view ppd);
std::vector<OptionDefault> parse_lpoptions(std::string_view listing);

// The first `count` characters (Unicode scalar values) of a UTF-8 text.
std::string cut_chars(std::string_view text, std::size_t count);

}  // namespace vexa::quarn_print
