/*
 * Finds the places where a calculation script names fields, and renames a field in them.
 * scan_calc_script is the base: it returns the places sorted by offset, each a literal name, a
 * comma-separated list, a name in the calculation notation, or a mark that names are built at run
 * time. calc_reads reduces the places to distinct names. field_calculation turns them into
 * replacements, applies them from left to right and scans the result again to confirm the names.
 * Offsets are byte positions in the scanned script and hold for that text alone.
 */
#include "forms/af/calc_script.hpp"

#include <algorithm>

#include "cos/utf8.hpp"
#include "forms/af/js_tokens.hpp"
#include "forms/af/literals.hpp"
#include "forms/af/notation.hpp"
#include "forms/fields/text_lists.hpp"

namespace vexa::forms::af {
namespace {

using Kind = NameOccurrence::Kind;

// An index past the end gives false, so callers can look ahead without checking the size first.
bool is_punct(const std::vector<JsToken>& tokens, std::size_t i, char c) {
  return i < tokens.size() && tokens[i].kind == JsToken::Kind::Punct && tokens[i].punct == c;
}
bool is_string(const std::vector<JsToken>& tokens, std::size_t i) {
  return i < tokens.size() && tokens[i].kind == JsToken::Kind::String;
}

NameOccurrence at_token(const JsToken& token, Kind kind, std::string text = {}) {
  return {token.start, token.end, kind, std::move(text)};
}

// The names of an AFSimple_Calculate call at token `at` (the identifier,
// followed by "(").
void scan_simple_calculate(std::string_view script, const std::vector<JsToken>& t, std::size_t at,
                           std::vector<NameOccurrence>& out) {
  const JsToken& ident = t[at];
  // The mark covers the function's identifier, not the argument that could not be read.
  auto run_time = [&] { out.push_back(at_token(ident, Kind::RunTime)); };
  std::size_t i = at + 2;  // after "("
  // The first argument has to be a lone string literal followed by a comma; with anything else the
  // position of the names is unknown.
  if (!is_string(t, i) || !is_punct(t, i + 1, ',')) return run_time();
  i += 2;
  if (is_string(t, i)) {
    if (is_punct(t, i + 1, ')')) {
      out.push_back(at_token(t[i], Kind::NameList, t[i].text));
    } else if (is_punct(t, i + 1, ',')) {
      // More arguments follow the list, so its names are kept and the call is marked as well.
      out.push_back(at_token(t[i], Kind::NameList, t[i].text));
      run_time();
    } else {
      run_time();
    }
    return;
  }
  // The names may stand in `[...]` or in `new Array(...)`; this holds the character that ends
  // whichever list was opened.
  char close = 0;
  if (is_punct(t, i, '[')) {
    close = ']';
    i += 1;
  } else if (i + 2 < t.size() && token_is_word(script, "new", t[i]) &&
             token_is_word(script, "Array", t[i + 1]) && is_punct(t, i + 2, '(')) {
    close = ')';
    i += 3;
  } else {
    return run_time();
  }
  while (i < t.size()) {
    if (is_punct(t, i, ',')) {
      ++i;
      continue;
    }
    if (is_punct(t, i, close)) {
      // Something follows the list, as in `["A"].concat(x)`: the names already found stay, and the
      // call is marked too.
      if (!is_punct(t, i + 1, ')')) run_time();
      return;
    }
    // A literal counts as a name just when it is the whole item. In `["A", "B" + x]`, A is
    // recorded, while B is followed by "+" and leads to the run-time mark.
    if (is_string(t, i) && (i + 1 >= t.size() || is_punct(t, i + 1, ',') || is_punct(t, i + 1, close))) {
      out.push_back(at_token(t[i], Kind::Name, t[i].text));
      ++i;
      continue;
    }
    return run_time();  // an item that is no literal, or a literal in an expression
  }
  run_time();  // the tokens ran out before the list closed
}

}  // namespace

std::vector<NameOccurrence> scan_calc_script(std::string_view script) {
  std::vector<NameOccurrence> out;
  const JsTokens tokens = tokenize_js(script);
  if (auto span = calc_notation_span(script, tokens.comments)) {
    const std::string_view notation = script.substr(span->start, span->end - span->start);
    for (const ArithToken& token : tokenize_arith(notation)) {
      if (token.kind != ArithToken::Kind::Name) continue;
      // Token offsets count from the start of the notation: with a span starting at 10, a name at
      // 3..5 is recorded at 13..15.
      out.push_back({span->start + token.start, span->start + token.end, Kind::NotationName, token.name});
    }
  }
  const std::vector<JsToken>& t = tokens.tokens;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (!is_punct(t, i + 1, '(')) continue;
    // What stands before the identifier is not examined, so a call through an object, such as
    // `this.getField("A")`, is read alike.
    if (token_is_word(script, "getField", t[i])) {
      if (is_string(t, i + 2) && is_punct(t, i + 3, ')')) {
        out.push_back(at_token(t[i + 2], Kind::Name, t[i + 2].text));
      } else {
        // An argument such as `"A" + n` is no single literal, so not even its literal part is
        // recorded.
        out.push_back(at_token(t[i], Kind::RunTime));
      }
    } else if (token_is_word(script, "AFSimple_Calculate", t[i])) {
      scan_simple_calculate(script, t, i, out);
    }
  }
  // Places are not found in offset order: those of the notation are added first, and a run-time
  // mark is added after the names inside its call although its identifier precedes them. Applying
  // edits from left to right depends on this order.
  std::ranges::stable_sort(out, {}, &NameOccurrence::start);
  return out;
}

std::optional<std::string> next_new_name(NameSet& seen, std::span<const std::string> pieces,
                                         std::size_t& position) {
  // The position moves past every piece examined, so the next call resumes there. Pieces A, B, A
  // give A, then B, then none.
  while (position < pieces.size()) {
    const std::string& piece = pieces[position++];
    if (seen.insert(piece).second) return piece;
  }
  return std::nullopt;
}

std::vector<std::string> calc_reads_of(std::span<const NameOccurrence> occurrences) {
  std::vector<std::string> out;
  // One set serves all the places, so a name read in several of them is listed once, where it
  // first appears.
  NameSet seen;
  for (const NameOccurrence& occurrence : occurrences) {
    const std::vector<std::string> pieces = split_commas(occurrence);
    std::size_t position = 0;
    while (auto name = next_new_name(seen, pieces, position)) out.push_back(std::move(*name));
  }
  return out;
}

std::vector<std::string> calc_reads(std::string_view script) {
  return calc_reads_of(scan_calc_script(script));
}

// When this is true, calc_reads may be incomplete, since run-time places contribute no names to
// it.
bool reads_built_names(std::string_view script) {
  return std::ranges::any_of(scan_calc_script(script),
                             [](const NameOccurrence& o) { return o.kind == Kind::RunTime; });
}

}  // namespace vexa::forms::af

namespace vexa::forms {

std::vector<std::string> split_commas(const af::NameOccurrence& occurrence) {
  using Kind = af::NameOccurrence::Kind;
  switch (occurrence.kind) {
    case Kind::NameList: {
      std::vector<std::string> pieces;
      std::string_view rest = occurrence.text;
      while (auto piece = str_split_next_owned(rest, ',')) pieces.push_back(std::move(*piece));
      return pieces;
    }
    case Kind::RunTime:
      return {};
    case Kind::Name:
    case Kind::NotationName:
      return {occurrence.text};
  }
  return {};
}

}  // namespace vexa::forms

namespace vexa::forms::read {
namespace {

// A name written for the notation: a backslash before white space, before
// the operator characters and the backslash, and before a first character
// that would start a number.
std::string notation_name(std::string_view name) {
  std::string out;
  bool first = true;
  std::size_t i = 0;
  while (i < name.size()) {
    char32_t c;
    bool valid;
    const std::size_t n = cos::decode_utf8(name, i, c, valid);
    const bool escape = cos::is_white_space(c) || c == '+' || c == '-' || c == '*' || c == '/' || c == '(' ||
                        c == ')' || c == '\\' || (first && ((c >= '0' && c <= '9') || c == '.'));
    if (escape) out += '\\';
    out.append(name.substr(i, n));
    i += n;
    first = false;
  }
  return out;
}

// A names string with the pieces naming the old field renamed, or none
// when no piece names it.
std::optional<std::string> renamed_list(std::string_view list, std::string_view old_name,
                                        std::string_view new_name) {
  // The pieces keep their surrounding white space, so that a rename leaves the list's layout
  // alone: B to C in `A, B` gives `A, C`.
  std::vector<std::string_view> pieces;
  std::size_t from = 0;
  while (true) {
    const std::size_t cut = list.find(',', from);
    pieces.push_back(list.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from));
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  bool named = false;
  std::string out;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    if (k) out += ',';
    const std::string_view piece = pieces[k];
    if (cos::trim_white_space(piece) == old_name) {
      named = true;
      // The trimmed piece equals the old name, so the search succeeds and finds it just after the
      // leading white space.
      const std::size_t at = piece.find(old_name);
      out.append(piece.substr(0, at));
      out.append(new_name);
      out.append(piece.substr(at + old_name.size()));
    } else {
      out.append(piece);
    }
  }
  if (!named) return std::nullopt;
  return out;
}

}  // namespace

std::vector<Replacement> rename_replacements(std::span<const af::NameOccurrence> occurrences,
                                             std::string_view old_name, std::string_view new_name) {
  using Kind = af::NameOccurrence::Kind;
  std::vector<Replacement> out;
  for (const af::NameOccurrence& o : occurrences) {
    switch (o.kind) {
      case Kind::Name:
        // The place spans the whole literal, quotes included, so the replacement is a newly quoted
        // string. Notation names are escaped instead.
        if (o.text == old_name) out.push_back({o.start, o.end, js_quote(new_name)});
        break;
      case Kind::NameList:
        if (auto list = renamed_list(o.text, old_name, new_name))
          out.push_back({o.start, o.end, js_quote(*list)});
        break;
      case Kind::NotationName:
        if (o.text == old_name) out.push_back({o.start, o.end, notation_name(new_name)});
        break;
      case Kind::RunTime:
        break;
    }
  }
  return out;
}

namespace {

// Every name the places read, in place order, repeats kept.
std::vector<std::string> names_in_order(std::span<const af::NameOccurrence> occurrences) {
  std::vector<std::string> out;
  for (const af::NameOccurrence& occurrence : occurrences) {
    for (std::string& name : split_commas(occurrence)) out.push_back(std::move(name));
  }
  return out;
}

bool on_boundary(std::string_view text, std::size_t at) {
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so an offset pointing at one would cut
  // that character in two.
  return at <= text.size() && (at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80);
}

}  // namespace

std::optional<std::string> field_calculation(std::string_view script, std::string_view old_name,
                                             std::string_view new_name) {
  const std::vector<af::NameOccurrence> occurrences = af::scan_calc_script(script);
  const std::vector<Replacement> edits = rename_replacements(occurrences, old_name, new_name);
  if (edits.empty()) return std::nullopt;

  std::string out;
  out.reserve(script.size() + edits.size() * new_name.size());
  std::size_t copied = 0;
  for (const Replacement& edit : edits) {
    // An edit that overlaps the previous one or splits a character is skipped. The old name then
    // remains in the script, and the comparison below rejects the result if the two names differ.
    if (edit.start < copied || edit.end < edit.start || !on_boundary(script, edit.start) ||
        !on_boundary(script, edit.end)) {
      continue;
    }
    out.append(script.substr(copied, edit.start - copied));
    out.append(edit.text);
    copied = edit.end;
  }
  out.append(script.substr(copied));

  // The names must read back as before, in the same order and number, with just the old one
  // exchanged. A new name `X,Y` put into a name list would read back as two names, so the rename
  // is refused.
  std::vector<std::string> expected = names_in_order(occurrences);
  for (std::string& name : expected) {
    if (name == old_name) name = std::string(new_name);
  }
  if (names_in_order(af::scan_calc_script(out)) != expected) return std::nullopt;
  return out;
}

}  // namespace vexa::forms::read
