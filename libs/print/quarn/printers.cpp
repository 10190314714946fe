/*
 * Finds the printers by running lpstat twice and merging what it prints. The detailed listing
 * gives names, descriptions and the default; the plain destination listing adds names the first
 * one lacks. Parsing matches English words, which is why both runs get their command from
 * lpstat_command, where the locale is set. If the first run gives no result the list is empty; if
 * only the second gives none, the detailed listing stands alone.
 */
#include "print/quarn/printers.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "cos/utf8.hpp"
#include "print/quarn/log.hpp"
#include "print/quarn/ppd.hpp"

namespace vexa::quarn_print {

namespace {

constexpr std::string_view kDefaultPrefix = "system default destination:";

// The length of the white space a text starts with.
std::size_t leading_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    bool valid = false;
    const std::size_t next = i + cos::decode_utf8(text, i, cp, valid);
    if (!valid || !cos::is_white_space(cp)) break;
    i = next;
  }
  return i;
}

}  // namespace

// Unlike ppd_lines, this keeps empty lines between others and takes only one carriage return off a
// line's end. The views point into the text.
std::vector<std::string_view> listing_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!last || !line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

Command lpstat_command(std::vector<std::string> arguments) {
  // The C locale keeps "printer", "Description:" and "system default destination:" as the parsers
  // expect them; in a translated listing they would not be found.
  return Command{"lpstat", std::move(arguments), {{"LC_ALL", "C"}, {"LANG", "C"}, {"SOFTWARE", "Quarn"}}};
}

std::optional<std::string> default_destination(std::string_view listing) {
  for (const std::string_view line : listing_lines(listing)) {
    if (line.size() >= kDefaultPrefix.size() && line.starts_with(kDefaultPrefix)) {
      return std::string(cos::trim_white_space(line.substr(kDefaultPrefix.size())));
    }
  }
  return std::nullopt;
}

std::vector<Printer> parse_printers(std::string_view detailed) {
  // Read from the whole listing first, since the default line may come after the printers.
  const std::optional<std::string> default_name = default_destination(detailed);
  std::vector<Printer> printers;
  // Set once the latest printer has its description, so that a later Description line does not
  // replace it; each new printer clears it.
  bool described = false;
  for (const std::string_view line : listing_lines(detailed)) {
    if (line.starts_with("printer ")) {
      const std::string_view rest = line.substr(8);
      const std::size_t skip = leading_space(rest);
      std::size_t end = skip;
      while (end < rest.size()) {
        // The name runs to the next white space: "printer Office is idle." gives Office.
        const std::size_t space = leading_space(rest.substr(end));
        if (space > 0) break;
        char32_t cp = 0;
        bool valid = false;
        end += cos::decode_utf8(rest, end, cp, valid);
      }
      if (end == skip) continue;
      Printer printer;
      printer.name = std::string(rest.substr(skip, end - skip));
      printer.is_default = default_name && *default_name == printer.name;
      printers.push_back(std::move(printer));
      described = false;
      continue;
    }
    const std::size_t indent = leading_space(line);
    if (indent > 0 && !described) {
      const std::string_view rest = line.substr(indent);
      if (rest.size() >= 12 && rest.starts_with("Description:") && !printers.empty()) {
        printers.back().description =
            cut_chars(cos::trim_white_space(rest.substr(12)), kMaxDescriptionChars);
        described = true;
      }
    }
  }
  return printers;
}

std::vector<std::string> parse_destinations(std::string_view listing) {
  std::vector<std::string> names;
  for (const std::string_view line : listing_lines(listing)) {
    const std::string_view name = cos::trim_white_space(line);
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

std::vector<Printer> parse_lpstat_output(std::string_view detailed, std::optional<std::string_view> destinations) {
  std::vector<Printer> printers = parse_printers(detailed);
  if (!destinations) return printers;
  const std::optional<std::string> default_name = default_destination(detailed);
  std::unordered_set<std::string> seen;
  for (const Printer& printer : printers) seen.insert(printer.name);
  for (std::string& name : parse_destinations(*destinations)) {
    // insert() reports false for a name already listed, which also drops repeats within the
    // destinations. Printers added here have no description.
    if (!seen.insert(name).second) continue;
    Printer printer;
    // The comparison must come before the next line moves the name away.
    printer.is_default = default_name && *default_name == name;
    printer.name = std::move(name);
    printers.push_back(std::move(printer));
  }
  return printers;
}

std::vector<Printer> list_printers() {
  const RunLimits limits;
  auto detailed = run_command(lpstat_command({"-l", "-p", "-d"}), {}, limits);
  if (!detailed) {
    log(LogLevel::Warning,
        fmt::format("no printers: lpstat could not run ({}); install the CUPS client tools", detailed.error().message()));
    return {};
  }
  // A failing exit status does not end the search: whatever was printed is still parsed. Asking
  // log_enabled first means the message is built only when a sink is there to take it.
  if (!detailed->succeeded() && log_enabled(LogLevel::Info)) {
    const std::string err = cos::utf8_lossy(detailed->err);
    log(LogLevel::Info,
        fmt::format("lpstat -p -d exited with {}: {}", detailed->status_text(), cos::trim_white_space(err)));
  }
  const std::string listing = cos::utf8_lossy(detailed->out);
  auto destinations = run_command(lpstat_command({"-e"}), {}, limits);
  if (!destinations) return parse_lpstat_output(listing, std::nullopt);
  const std::string names = cos::utf8_lossy(destinations->out);
  return parse_lpstat_output(listing, names);
}

}  // namespace vexa::quarn_print
