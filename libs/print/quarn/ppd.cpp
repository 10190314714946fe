/*
 * Parses PPD text and lpoptions listings line by line into plain records. parse_ppd_options works
 * as a small state machine: a group line sets the current group, an OpenUI line starts an option,
 * the lines after it fill in choices and the default, and CloseUI stores the option if it passes
 * the filters. Labels are cut by UTF-8 characters, so raw bytes go through decode_text first.
 * Lines that do not fit are skipped without a report.
 */
#include "print/quarn/ppd.hpp"

#include <optional>

#include "cos/utf8.hpp"
#include "print/quarn/job.hpp"

namespace vexa::quarn_print {

namespace {

std::string_view trim(std::string_view text) { return cos::trim_white_space(text); }

}  // namespace

// The views point into the text, which must outlive them.
std::vector<std::string_view> ppd_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    while (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string cut_chars(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  std::size_t seen = 0;
  while (i < text.size() && seen < count) {
    char32_t cp = 0;
    bool valid = false;
    i += cos::decode_utf8(text, i, cp, valid);
    ++seen;
  }
  return std::string(text.substr(0, i));
}

std::string decode_text(std::string_view bytes) {
  if (cos::is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() * 2);
  // ISO 8859-1 byte values equal their code points, so 0xE9 becomes C3 A9, and two output bytes
  // per input byte are enough. Without the cast, a signed char would make such bytes negative.
  for (const char c : bytes) cos::append_utf8(out, static_cast<unsigned char>(c));
  return out;
}

std::pair<std::string, std::string> split_name(std::string_view text) {
  // Only the first slash splits: "A4/DIN A4" gives A4 and "DIN A4", and further slashes stay in
  // the label.
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) {
    const std::string whole(trim(text));
    return {whole, whole};
  }
  std::string keyword(trim(text.substr(0, slash)));
  std::string label(trim(text.substr(slash + 1)));
  if (label.empty()) label = keyword;
  return {std::move(keyword), std::move(label)};
}

std::vector<PrinterOption> parse_ppd_options(std::string_view ppd) {
  std::string group_keyword;
  std::string group_label;
  std::optional<PrinterOption> open;
  std::vector<PrinterOption> options;

  for (const std::string_view line : ppd_lines(ppd)) {
    if (line.size() >= 11 && line.starts_with("*OpenGroup:")) {
      auto [keyword, label] = split_name(line.substr(11));
      // The keyword is kept beside the label because CloseUI tests the keyword, while options
      // carry the label.
      group_keyword = std::move(keyword);
      group_label = cut_chars(label, kMaxLabelChars);
      continue;
    }
    if (line.size() >= 11 && line.starts_with("*CloseGroup")) {
      group_keyword.clear();
      group_label.clear();
      continue;
    }
    if (line.size() >= 7 && line.starts_with("*OpenUI")) {
      const std::string_view rest = trim(line.substr(7));
      const std::size_t colon = rest.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view name = trim(rest.substr(0, colon));
      while (name.starts_with('*')) name.remove_prefix(1);
      auto [keyword, label] = split_name(name);
      // An option still open here had no CloseUI and is dropped. If the new keyword is no valid
      // token, open stays empty and the block's lines are passed over.
      open.reset();
      if (is_option_token(keyword)) {
        PrinterOption option;
        option.key = std::move(keyword);
        option.label = cut_chars(label, kMaxLabelChars);
        option.group = group_label;
        open = std::move(option);
      }
      continue;
    }
    if (line.size() >= 8 && line.starts_with("*CloseUI")) {
      if (open && !open->choices.empty() && group_keyword != "InstallableOptions" &&
          !is_reserved_option(open->key) && options.size() < kMaxOptions) {
        options.push_back(std::move(*open));
      }
      open.reset();
      continue;
    }
    if (!open || !line.starts_with('*')) continue;
    const std::string& key = open->key;
    const std::string_view body = line.substr(1);
    // The colon right after the key keeps "*DefaultInputSlotX:" from setting the default of
    // InputSlot. Each test also guards the next substr, which throws when its start lies past the
    // end.
    if (body.starts_with("Default") && body.substr(7).starts_with(key) &&
        body.substr(7 + key.size()).starts_with(':')) {
      open->default_choice = std::string(trim(body.substr(7 + key.size() + 1)));
      continue;
    }
    if (body.starts_with(key) && body.substr(key.size()).starts_with(' ')) {
      std::string_view choice = body.substr(key.size() + 1);
      // The cut at the colon comes before split_name looks for a slash: in "*InputSlot Tray1:
      // <</MediaPosition 0>>" the first slash belongs to the code, not to a label.
      if (const std::size_t colon = choice.find(':'); colon != std::string_view::npos) {
        choice = choice.substr(0, colon);
      }
      auto [choice_key, choice_label] = split_name(choice);
      if (!is_option_token(choice_key) || open->choices.size() >= kMaxChoices) continue;
      bool repeated = false;
      for (const OptionChoice& existing : open->choices) repeated = repeated || existing.key == choice_key;
      // The first of several choices with the same key wins.
      if (repeated) continue;
      open->choices.push_back(OptionChoice{std::move(choice_key), cut_chars(choice_label, kMaxLabelChars)});
    }
  }

  for (PrinterOption& option : options) {
    bool listed = false;
    for (const OptionChoice& choice : option.choices) listed = listed || choice.key == option.default_choice;
    // The default may be missing or name a choice that was not kept; the first choice then takes
    // its place. front() exists because CloseUI stores no option without choices.
    if (!listed) option.default_choice = option.choices.front().key;
  }
  return options;
}

std::vector<OptionDefault> parse_lpoptions(std::string_view listing) {
  std::vector<OptionDefault> defaults;
  std::size_t start = 0;
  while (start < listing.size()) {
    std::size_t end = listing.find('\n', start);
    if (end == std::string_view::npos) end = listing.size();
    std::string_view line = listing.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string key = split_name(line.substr(0, colon)).first;
    std::string_view rest = line.substr(colon + 1);
    std::optional<std::string> marked;
    std::size_t i = 0;
    // In "InputSlot/Media Source: Auto *Tray1 Tray2" the star marks the current value, giving
    // InputSlot with Tray1. The first starred word ends the search, and a line without one gives
    // no entry.
    while (i < rest.size() && !marked) {
      while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t' || rest[i] == '\v' || rest[i] == '\f')) ++i;
      std::size_t j = i;
      while (j < rest.size() && !(rest[j] == ' ' || rest[j] == '\t' || rest[j] == '\v' || rest[j] == '\f')) ++j;
      const std::string_view word = rest.substr(i, j - i);
      if (word.starts_with('*')) marked = std::string(word.substr(1));
      i = j;
    }
    if (!marked) continue;
    defaults.push_back(OptionDefault{std::move(key), std::move(*marked)});
  }
  return defaults;
}

}  // namespace vexa::quarn_print
