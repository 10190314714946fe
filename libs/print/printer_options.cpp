/*
 * Builds a printer's option list in two passes: the PPD file gives options, choices and labels,
 * then the output of the lpoptions command updates their defaults. The printer name is checked
 * before it becomes part of a path or an argument. Translation runs between the passes and changes
 * only labels and group names, so the second pass can still match options and choices by key. An
 * unreadable PPD leaves the list empty, and a command that gives no result leaves the PPD's own
 * defaults.
 */
#include "print/printer_options.hpp"

#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "cos/utf8.hpp"
#include "print/quarn/job.hpp"
#include "print/quarn/ppd.hpp"

namespace vexa::print {

namespace {

using quarn_print::PrinterOption;

// A file shorter than the limit makes read() set the end and fail bits, which is normal here, so
// only bad() counts as an error. The buffer takes the full limit first and then shrinks to
// gcount(); a longer file is cut at the limit.
std::optional<std::string> read_prefix(const std::filesystem::path& path, std::size_t limit) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes(limit, '\0');
  file.read(bytes.data(), static_cast<std::streamsize>(limit));
  if (file.bad()) return std::nullopt;
  bytes.resize(static_cast<std::size_t>(file.gcount()));
  return bytes;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The language whose lines the PPD holds: primary_REGION, else primary.
std::optional<std::string> translation_language(std::string_view ppd, std::string_view language) {
  const std::string lower = ascii_lower(language);
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Splits at '_' and '-' and drops empty parts, so "pt-BR" and "pt_br" both give pt and br.
  while (start <= lower.size()) {
    std::size_t end = lower.find_first_of("_-", start);
    if (end == std::string::npos) end = lower.size();
    if (end > start) parts.push_back(lower.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  const std::string& primary = parts[0];
  std::optional<std::string> region;
  if (parts.size() > 1) {
    const std::string& second = parts[1];
    // For Chinese a script stands in for the region, since the PPD lines are looked up by region:
    // "zh-Hant" is tried as zh_TW, then as zh. A third part is not looked at.
    if (primary == "zh" && second.size() == 4) {
      if (second == "hans") region = "CN";
      if (second == "hant") region = "TW";
    } else if (second.size() == 2) {
      region = ascii_upper(second);
    }
  }
  std::vector<std::string> candidates;
  if (region) candidates.push_back(primary + "_" + *region);
  candidates.push_back(primary);
  const std::vector<std::string_view> lines = quarn_print::ppd_lines(ppd);
  for (const std::string& candidate : candidates) {
    // The dot ends the language code, so the candidate "pt" does not match a "*pt_BR." line.
    const std::string prefix = "*" + candidate + ".";
    for (const std::string_view line : lines) {
      if (line.starts_with(prefix)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace

void translate_options(std::vector<PrinterOption>& options, std::string_view ppd, std::string_view language) {
  const auto chosen = translation_language(ppd, language);
  if (!chosen || *chosen == "en") return;
  const std::string prefix = "*" + *chosen + ".";

  std::unordered_map<std::string, std::string> keyword_texts;  // option or group keyword
  std::unordered_map<std::string, std::string> group_keywords;  // untranslated label -> keyword
  std::map<std::pair<std::string, std::string>, std::string> choice_texts;
  for (const std::string_view line : quarn_print::ppd_lines(ppd)) {
    if (line.starts_with("*OpenGroup:")) {
      const std::string_view rest = cos::trim_white_space(line.substr(11));
      const std::size_t slash = rest.find('/');
      if (slash == std::string_view::npos) continue;
      group_keywords[std::string(cos::trim_white_space(rest.substr(slash + 1)))] =
          std::string(cos::trim_white_space(rest.substr(0, slash)));
      continue;
    }
    // For German, "*de.Translation InputSlot/Papierquelle: ..." gives the text of option
    // InputSlot, and "*de.InputSlot Tray1/Fach 1: ..." gives the text of its choice Tray1.
    if (!line.starts_with(prefix)) continue;
    const std::string_view rest = line.substr(prefix.size());
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view head = rest.substr(0, colon);
    const std::size_t space = head.find(' ');
    if (space == std::string_view::npos) continue;
    const std::string_view keyword = head.substr(0, space);
    const std::string_view named = head.substr(space + 1);
    const std::size_t slash = named.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view text = cos::trim_white_space(named.substr(slash + 1));
    // An empty text is skipped, so that the untranslated label stays.
    if (text.empty()) continue;
    const std::string name(cos::trim_white_space(named.substr(0, slash)));
    if (keyword == "Translation") {
      keyword_texts[name] = std::string(text);
    } else {
      choice_texts[{std::string(keyword), name}] = std::string(text);
    }
  }

  for (PrinterOption& option : options) {
    if (const auto it = keyword_texts.find(option.key); it != keyword_texts.end()) option.label = it->second;
    // An option carries its group's label but not the keyword, so the lookup goes from label to
    // keyword to translated text.
    if (const auto group = group_keywords.find(option.group); group != group_keywords.end()) {
      if (const auto text = keyword_texts.find(group->second); text != keyword_texts.end()) {
        option.group = text->second;
      }
    }
    for (quarn_print::OptionChoice& choice : option.choices) {
      if (const auto it = choice_texts.find({option.key, choice.key}); it != choice_texts.end()) {
        choice.label = it->second;
      }
    }
  }
}

std::vector<PrinterOption> read_printer_options(std::string_view printer, const quarn_print::Command& command,
                                                std::string_view language,
                                                const std::filesystem::path& ppd_folder,
                                                std::chrono::milliseconds timeout) {
  // The name goes into a file path and an argument list below, so this check must come first. It
  // refuses "..", any slash beyond the one before an instance, and a leading '-' that lpoptions
  // would read as an option.
  if (!quarn_print::is_printer_name(printer)) return {};
  // For "Office/draft" the file is Office.ppd, while lpoptions gets the full name, as an instance
  // can have defaults of its own.
  const std::string_view queue = printer.substr(0, printer.find('/'));

  std::vector<PrinterOption> options;
  if (const auto bytes = read_prefix(ppd_folder / (std::string(queue) + ".ppd"), kMaxPpdBytes)) {
    const std::string text = quarn_print::decode_text(*bytes);
    options = quarn_print::parse_ppd_options(text);
    translate_options(options, text, language);
  }

  quarn_print::Command run = command;
  run.arguments.push_back("-p");
  run.arguments.emplace_back(printer);
  run.arguments.push_back("-l");
  quarn_print::RunLimits limits;
  limits.timeout = timeout;
  limits.max_output = kMaxLpoptionsBytes;
  const auto finished = quarn_print::run_command(run, {}, limits);
  if (!finished) return options;

  // A default is taken over only when the option lists it as a choice; for any other value, such
  // as a custom size, the PPD's default stays.
  for (const quarn_print::OptionDefault& entry : quarn_print::parse_lpoptions(cos::utf8_lossy(finished->out))) {
    for (PrinterOption& option : options) {
      if (option.key != entry.key) continue;
      for (const quarn_print::OptionChoice& choice : option.choices) {
        if (choice.key == entry.default_choice) option.default_choice = choice.key;
      }
      break;
    }
  }
  return options;
}

}  // namespace vexa::print
