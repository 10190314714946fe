/*
 * Reads comments from XFDF text and writes them as annotations onto one page of a PDF document.
 * The raw text is scanned for nesting depth, document type declarations and entity references,
 * then parsed by pugixml and held to a node limit. Each recognised element becomes a dictionary,
 * which is renamed, moved by an optional offset and placed on the page, taking over an unlocked
 * comment of the same name if there is one. Reply links come last, when the parents have their
 * objects. A separate entry point uses the same reading steps to measure the comments' bounding
 * box without a document.
 */
#include "organize/xfdf_paste.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <pugixml.hpp>
#include <unordered_map>
#include <utility>

#include "cos/parser.hpp"
#include "pages/page_tree.hpp"

namespace vexa::organize::xfdf {

namespace {

// The program's own XML namespace, whose `keys` attribute carries an
// annotation's private entries as one PDF dictionary.
constexpr std::string_view kPrivateNamespace = "urn:vexa-cli:xfdf-keys";
// Private entries nest at most this deep, counting the value itself.
constexpr std::size_t kMaxPlainDepth = 4;

// The left names must be lower case, since subtype_of lowers the element name before comparing. An
// element not listed here is skipped by both the paste and the box measurement, though it still
// uses up a number in paste_comments.
constexpr std::pair<std::string_view, std::string_view> kSubtypes[] = {
    {"text", "Text"},
    {"freetext", "FreeText"},
    {"line", "Line"},
    {"square", "Square"},
    {"circle", "Circle"},
    {"polygon", "Polygon"},
    {"polyline", "PolyLine"},
    {"highlight", "Highlight"},
    {"underline", "Underline"},
    {"squiggly", "Squiggly"},
    {"strikeout", "StrikeOut"},
    {"stamp", "Stamp"},
    {"caret", "Caret"},
    {"ink", "Ink"},
    {"fileattachment", "FileAttachment"},
    {"sound", "Sound"},
    {"redact", "Redact"},
};

// Each name stands for one bit of /F, so names combine by OR: print and locked give 4 | 128 = 132.
// clean_redaction and place_annotation test some of these bits as bare numbers, which must agree
// with this table.
constexpr std::pair<std::string_view, std::int64_t> kFlags[] = {
    {"invisible", 1}, {"hidden", 2},    {"print", 4},    {"nozoom", 8},         {"norotate", 16},
    {"noview", 32},   {"readonly", 64}, {"locked", 128}, {"togglenoview", 256},
};

// Changes ASCII letters only and ignores the locale, so the bytes of UTF-8 sequences stay as they
// are.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lowered(a) == lowered(b);
}

// The result is a view into the argument and must not outlive it. Text made of blanks alone gives
// an empty view.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Cuts at the first colon, so x:square and square read alike, whatever namespace the prefix is
// bound to.
std::string_view local_name(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The element x:FreeText loses its prefix, is lowered to freetext and gives FreeText.
std::optional<std::string_view> subtype_of(std::string_view element) {
  const std::string name = lowered(local_name(element));
  for (const auto& [xml, pdf] : kSubtypes) {
    if (xml == name) return pdf;
  }
  return std::nullopt;
}

// A whole text read as a decimal number (an optional sign, digits with an
// optional point, an optional exponent; inf, infinity and nan in any case).
std::optional<double> read_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::string_view digits = text;
  // from_chars takes a leading minus but no plus, so the plus is removed by hand. A second sign is
  // refused, or +-5 would read as -5.
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-' || digits.front() == '+') return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be used up: 12pt stops after 12 and gives nothing. A number too large for
  // a double, such as 1e999, sets the error and gives nothing too, while inf is read and left for
  // the caller to judge.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The pieces of a walk over the text that are not markup to look into:
// the position after a comment, CDATA section, processing instruction or
// declaration that starts at `i`, or npos when it is not closed.
struct Skip {
  bool matched = false;
  std::size_t next = 0;  // npos: not closed before the end
  bool declaration = false;
};

Skip skip_special(std::string_view text, std::size_t i) {
  const std::string_view rest = text.substr(i);
  // Looks for the closing mark from behind the opening one and returns the position after it.
  // Starting at 4 for a comment keeps the opening dashes from counting as part of the close. A
  // comment of one letter that starts at 0 closes at 5 and gives 8.
  auto past = [&](std::string_view close, std::size_t from) {
    const auto found = text.find(close, i + from);
    return found == std::string_view::npos ? std::string_view::npos : found + close.size();
  };
  // Order matters: comments and CDATA sections also begin with the two characters tested last, and
  // would be taken for declarations if that test came first.
  if (rest.starts_with("<!--")) return {true, past("-->", 4), false};
  if (rest.starts_with("<![CDATA[")) return {true, past("]]>", 9), false};
  if (rest.starts_with("<?")) return {true, past("?>", 2), false};
  if (rest.starts_with("<!")) return {true, past(">", 2), true};
  return {};
}

// Numeric references are accepted as well: #65 is read in base 10 and #x41 in base 16, both giving
// 65. The digits must fill the body and fit 32 bits. An uppercase X fails, as it is not a decimal
// digit, and so does an ampersand with no semicolon after it.
bool is_predefined_reference(std::string_view text, std::size_t amp) {
  const auto semicolon = text.find(';', amp + 1);
  if (semicolon == std::string_view::npos) return false;
  const std::string_view body = text.substr(amp + 1, semicolon - amp - 1);
  if (body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos") return true;
  if (body.size() >= 2 && body[0] == '#') {
    std::string_view number = body.substr(1);
    int base = 10;
    if (number.front() == 'x') {
      number.remove_prefix(1);
      base = 16;
    }
    if (number.empty()) return false;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, base);
    return error == std::errc() && end == number.data() + number.size();
  }
  return false;
}

// Refuses what the reader must never act on before it parses: a document
// type declaration (with its entity declarations) and references to
// entities other than the five predefined ones.
std::expected<void, std::string> check_declarations(std::string_view text) {
  // A plain tag is stepped over by one character, not as a whole, so the ampersands in its
  // attribute values are checked too.
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '<') {
      const Skip skip = skip_special(text, i);
      if (skip.matched) {
        if (skip.declaration) return std::unexpected("document type declarations are not accepted");
        // The rest of the text belongs to the unclosed construct, so nothing remains to scan.
        // Refusing it is left to the parser in read_xml.
        if (skip.next == std::string_view::npos) return {};
        i = skip.next;
        continue;
      }
    } else if (text[i] == '&' && !is_predefined_reference(text, i)) {
      return std::unexpected("only the predefined entities may be referred to");
    }
    ++i;
  }
  return {};
}

// Walks the tree with a loop instead of recursion, so its depth costs no stack. Attributes and
// text nodes count as well as elements: an element with one attribute and one empty child makes 3.
// The root itself is not counted.
std::size_t count_nodes(const pugi::xml_node& root) {
  std::size_t count = 0;
  for (pugi::xml_node node = root.first_child(); node;) {
    ++count;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute())
      ++count;
    // Children come before siblings. From a leaf the walk climbs until an ancestor has a next
    // sibling; being back at the root means the whole tree was visited.
    if (node.first_child()) {
      node = node.first_child();
      continue;
    }
    while (node && !node.next_sibling() && node != root) node = node.parent();
    if (!node || node == root) break;
    node = node.next_sibling();
  }
  return count;
}

// The text parsed under the rules above; the reader's refusal as text.
std::expected<void, std::string> read_xml(std::string_view text, pugi::xml_document& document) {
  // Both scans work on the raw text and have to run before load_buffer, so that a refused text
  // does not reach the parser. A text that breaks both rules is reported for its nesting.
  if (auto nesting = check_xml_nesting(text); !nesting) return nesting;
  if (auto declarations = check_declarations(text); !declarations) return declarations;
  // parse_doctype keeps a document type declaration as a node, which the loop below depends on;
  // pugixml drops it without the flag. parse_ws_pcdata keeps text made of blanks, which then
  // counts towards the node limit. parse_eol turns CR LF into LF, and carriage_returns later makes
  // CR of it for the contents.
  constexpr unsigned kOptions = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_wconv_attribute |
                                pugi::parse_eol | pugi::parse_ws_pcdata | pugi::parse_doctype;
  const pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), kOptions, pugi::encoding_utf8);
  if (!result) return std::unexpected(fmt::format("{} at byte {}", result.description(), result.offset));
  // Repeats on the tree what check_declarations does on the text, so the rule does not rest on the
  // text scan alone.
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype)
      return std::unexpected("document type declarations are not accepted");
  }
  // Counting needs the finished tree, so this limit bounds the work after the parse. Exactly
  // kXmlNodeLimit nodes still pass.
  if (count_nodes(document) > kXmlNodeLimit)
    return std::unexpected(fmt::format("the file holds more than {} XML nodes", kXmlNodeLimit));
  return {};
}

pugi::xml_node root_element(const pugi::xml_document& document) {
  for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element) return node;
  }
  return {};
}

// Looks at direct children and returns the first match, or a null node. Unlike in subtype_of, case
// matters here.
pugi::xml_node child_element(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_element && local_name(node.name()) == name) return node;
  }
  return {};
}

// Namespace declarations are passed over, because xmlns:rect has the local name rect and would be
// taken for the attribute. The view points into the parsed document and is valid as long as that
// is. An attribute that is present but empty gives an empty view, not nullopt.
std::optional<std::string_view> attribute(pugi::xml_node element, std::string_view name) {
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view qualified = a.name();
    if (qualified.starts_with("xmlns")) continue;
    if (local_name(qualified) == name) return std::string_view(a.value());
  }
  return std::nullopt;
}

// The namespace a prefix is bound to at the element, or empty.
std::string_view namespace_of(pugi::xml_node element, std::string_view prefix) {
  // The search starts at the element itself and goes outward, so the nearest declaration wins, as
  // XML scoping demands. The document node is not an element and ends it.
  const std::string declaration = fmt::format("xmlns:{}", prefix);
  for (pugi::xml_node node = element; node && node.type() == pugi::node_element; node = node.parent()) {
    if (const pugi::xml_attribute bound = node.attribute(declaration.c_str())) return bound.value();
  }
  return {};
}

// The value of the private-entry attribute: local name `keys` in the
// program's namespace.
std::optional<std::string_view> private_keys_attribute(pugi::xml_node element) {
  // The prefix may be any, since the namespace it is bound to decides. An attribute without a
  // prefix is passed over, because a default namespace does not apply to attributes.
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
    const std::string_view qualified = a.name();
    const auto colon = qualified.find(':');
    if (colon == std::string_view::npos || qualified.substr(colon + 1) != "keys") continue;
    const std::string_view prefix = qualified.substr(0, colon);
    if (prefix == "xmlns") continue;
    if (namespace_of(element, prefix) == kPrivateNamespace) return std::string_view(a.value());
  }
  return std::nullopt;
}

// The content of the element's first child when that child is text.
std::optional<std::string> element_text(pugi::xml_node element) {
  // An empty element, or one that starts with a child element, gives nullopt. Text that follows a
  // nested element is not picked up.
  const pugi::xml_node first = element.first_child();
  if (!first || (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)) return std::nullopt;
  return std::string(first.value());
}

cos::Object real_array(const std::vector<double>& numbers) {
  cos::Array items;
  items.reserve(numbers.size());
  for (const double value : numbers) items.push_back(cos::Object::real(value));
  return cos::Object::array(std::move(items));
}

cos::Object text_string(std::string_view text) { return cos::Object::string(cos::encode_text_string(text)); }

// A name's bytes from its XFDF text, where "#XX" stands for one byte (the
// form the comment copy writes names in).
std::string name_bytes(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned value = 0;
    // Both digits must be there and be hexadecimal: A#20B becomes A B, while A#2 and A#2G stay as
    // written.
    if (text[i] == '#' && i + 2 < text.size()) {
      const auto [end, error] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
      if (error == std::errc() && end == text.data() + i + 3) {
        bytes += static_cast<char>(value);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  return bytes;
}

// Whether a private value is plain data (no stream, no reference, nested
// at most four deep) and nothing that a viewer could run: no dictionary
// with an action, a script or a JavaScript type.
bool is_inert_value(const cos::Object& value, std::size_t depth) {
  switch (value.kind()) {
    case cos::Kind::Stream:
    case cos::Kind::Reference:
      return false;
    case cos::Kind::Name:
      return value.as_name() != "JavaScript";
    case cos::Kind::Array:
      // The depth starts at 0 for the entry's own value. Four nested arrays pass, the innermost at
      // depth 3, and a number inside it passes at depth 4; a fifth array would be at depth 4 and
      // is refused.
      if (depth >= kMaxPlainDepth) return false;
      return std::all_of(value.as_array()->begin(), value.as_array()->end(),
                         [&](const cos::Object& item) { return is_inert_value(item, depth + 1); });
    case cos::Kind::Dictionary: {
      if (depth >= kMaxPlainDepth) return false;
      const auto& entries = value.as_dictionary()->entries();
      return std::all_of(entries.begin(), entries.end(), [&](const cos::Dictionary::Entry& entry) {
        // The key alone decides here, whatever its value. A JavaScript type is caught by the Name
        // case instead, under whichever key it stands.
        if (entry.key == "A" || entry.key == "AA" || entry.key == "JS") return false;
        return is_inert_value(entry.value, depth + 1);
      });
    }
    default:
      return true;
  }
}

// Private data that is too long, unreadable or not a dictionary is dropped without an error, so it
// does not stop the paste. Refusal below works per entry: one that holds a reference is left out
// while its neighbours are kept.
void add_private_entries(cos::Dictionary& dict, std::string_view keys) {
  if (keys.size() > kMaxPrivateKeys) return;
  cos::parser::Lexer lexer(cos::as_bytes(keys));
  auto parsed = cos::parser::parse_object(lexer);
  if (!parsed) return;
  const cos::Dictionary* entries = parsed->as_dictionary();
  if (!entries) return;
  for (const cos::Dictionary::Entry& entry : entries->entries()) {
    if (entry.key.size() <= 1 || !entry.key.starts_with("SV")) continue;
    // A key that is already present keeps its value, so private data can add entries but not
    // overwrite them.
    if (!is_inert_value(entry.value, 0) || dict.contains(entry.key)) continue;
    dict.set(entry.key, entry.value);
  }
}

// Text with each CR LF pair, then each remaining LF, as one CR.
std::string carriage_returns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The pair has to be tested before the lone LF, or CR LF would turn into two CRs. A CR on its
    // own passes through unchanged.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += '\r';
      ++i;
    } else if (text[i] == '\n') {
      out += '\r';
    } else {
      out += text[i];
    }
  }
  return out;
}

// Works in memory and touches no document; the page is needed for the /P reference alone. Without
// a rect of four numbers the result is nullopt and the caller skips the element.
std::optional<cos::Dictionary> read_annotation(pugi::xml_node element, std::string_view subtype,
                                               cos::ObjectId page) {
  const std::optional<std::string_view> rect_text = attribute(element, "rect");
  if (!rect_text) return std::nullopt;
  const std::vector<double> rect = parse_number_list(*rect_text);
  if (rect.size() != 4) return std::nullopt;

  cos::Dictionary dict;
  dict.set("Type", cos::Object::name("Annot"));
  dict.set("Subtype", cos::Object::name(subtype));
  dict.set("P", cos::Object::reference(page));
  dict.set("Rect", real_array(rect));
  static constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
      {"name", "NM"},
      {"title", "T"},
      {"subject", "Subj"},
      {"date", "M"},
      {"creationdate", "CreationDate"},
      {"state", "State"},
      {"statemodel", "StateModel"},
  };
  for (const auto& [name, key] : kTexts) {
    if (const auto value = attribute(element, name)) dict.set(std::string(key), text_string(*value));
  }
  // A value other than group, even an unknown one, gives /R.
  if (const auto reply_type = attribute(element, "replyType"))
    dict.set("RT", cos::Object::name(equals_ignoring_case(*reply_type, "group") ? "Group" : "R"));
  if (const auto icon = attribute(element, "icon")) dict.set("Name", cos::Object::name(name_bytes(*icon)));

  std::int64_t flags = 0;
  // A missing attribute counts as print, so /F is 4. An empty one yields a single empty piece that
  // matches no name, so /F is 0. Unknown names add nothing.
  const std::string_view flag_text = attribute(element, "flags").value_or("print");
  for (std::size_t start = 0; start <= flag_text.size();) {
    auto comma = flag_text.find(',', start);
    if (comma == std::string_view::npos) comma = flag_text.size();
    const std::string_view piece = trimmed(flag_text.substr(start, comma - start));
    for (const auto& [name, bit] : kFlags) {
      if (equals_ignoring_case(piece, name)) flags |= bit;
    }
    start = comma + 1;
  }
  dict.set("F", cos::Object::integer(flags));

  if (const auto colour = attribute(element, "color")) {
    if (const auto rgb = parse_color(*colour)) dict.set("C", real_array({(*rgb)[0], (*rgb)[1], (*rgb)[2]}));
  }
  if (const auto colour = attribute(element, "interior-color")) {
    if (const auto rgb = parse_color(*colour)) dict.set("IC", real_array({(*rgb)[0], (*rgb)[1], (*rgb)[2]}));
  }
  if (const auto opacity = attribute(element, "opacity")) {
    // NaN has to be refused first, because clamp would hand it on. Infinity needs no test, since
    // clamp makes it 1.
    if (const auto value = read_number(*opacity); value && !std::isnan(*value))
      dict.set("CA", cos::Object::real(std::clamp(*value, 0.0, 1.0)));
  }
  if (const auto width = attribute(element, "width")) {
    if (const auto value = read_number(*width)) {
      cos::Dictionary border;
      // A readable but unusable width still writes a border: -2, nan and inf each give width 0.
      // Text that is not a number leaves /BS out.
      const double w = std::isnan(*value) || *value < 0 ? 0.0 : *value;
      border.set("W", cos::Object::real(std::isfinite(w) ? w : 0.0));
      border.set("S", cos::Object::name("S"));
      dict.set("BS", cos::Object::dictionary(std::move(border)));
    }
  }
  if (const auto coords = attribute(element, "coords"))
    dict.set("QuadPoints", real_array(parse_number_list(*coords)));
  const auto start = attribute(element, "start");
  const auto end = attribute(element, "end");
  if (start && end) {
    const std::vector<double> a = parse_number_list(*start);
    const std::vector<double> b = parse_number_list(*end);
    // The line is put together from two attributes, so each must hold one point: 10,20 and 30,40
    // give [10 20 30 40].
    if (a.size() == 2 && b.size() == 2) dict.set("L", real_array({a[0], a[1], b[0], b[1]}));
  }
  const auto head = attribute(element, "head");
  const auto tail = attribute(element, "tail");
  if (head || tail) {
    // The array needs both ends, head first, so an end that was not given is filled in as None.
    cos::Array endings{cos::Object::name(head ? *head : "None"), cos::Object::name(tail ? *tail : "None")};
    dict.set("LE", cos::Object::array(std::move(endings)));
  }
  const auto intent = attribute(element, "intent");
  if (intent && !intent->empty()) dict.set("IT", cos::Object::name(*intent));
  if (attribute(element, "style") == std::optional<std::string_view>("cloudy")) {
    double intensity = 1;
    if (const auto given = attribute(element, "intensity")) {
      // An intensity that is missing, unreadable or infinite stays at 1. Others are clamped below,
      // so 5 becomes 2.
      if (const auto value = read_number(*given); value && std::isfinite(*value)) intensity = *value;
    }
    cos::Dictionary effect;
    effect.set("S", cos::Object::name("C"));
    effect.set("I", cos::Object::real(std::clamp(intensity, 0.0, 2.0)));
    dict.set("BE", cos::Object::dictionary(std::move(effect)));
  }
  // Has to follow the /LE and /IT steps above, because it overrides them. With a callout of two or
  // three points /LE is a single name taken from head, not an array, and a tail alone leaves no
  // /LE. The fringe is read only along with such a callout.
  if (const auto callout_text = attribute(element, "callout")) {
    const std::vector<double> callout = parse_number_list(*callout_text);
    if (callout.size() == 4 || callout.size() == 6) {
      dict.set("CL", real_array(callout));
      if (const auto fringe_text = attribute(element, "fringe")) {
        const std::vector<double> fringe = parse_number_list(*fringe_text);
        if (fringe.size() == 4) dict.set("RD", real_array(fringe));
      }
      dict.set("IT", cos::Object::name(intent ? *intent : "FreeTextCallout"));
      if (head)
        dict.set("LE", cos::Object::name(*head));
      else
        dict.remove("LE");
    }
  }

  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = local_name(child.name());
    if (name == "inklist") {
      cos::Array paths;
      for (pugi::xml_node gesture = child.first_child(); gesture; gesture = gesture.next_sibling()) {
        if (gesture.type() != pugi::node_element || local_name(gesture.name()) != "gesture") continue;
        std::vector<double> numbers;
        const std::string text = element_text(gesture).value_or("");
        // Each point is parsed by itself, because parse_number_list returns an empty list on an
        // infinite or NaN number. The text 1,2;inf,4;5,6 thus keeps [1 2 5 6] instead of losing
        // the whole stroke.
        for (std::size_t from = 0; from <= text.size();) {
          auto semicolon = text.find(';', from);
          if (semicolon == std::string::npos) semicolon = text.size();
          for (const double value : parse_number_list(std::string_view(text).substr(from, semicolon - from)))
            numbers.push_back(value);
          from = semicolon + 1;
        }
        paths.push_back(real_array(numbers));
      }
      dict.set("InkList", cos::Object::array(std::move(paths)));
    } else if (name == "defaultappearance") {
      dict.set("DA", cos::Object::string(element_text(child).value_or("")));
    } else if (name == "contents") {
      dict.set("Contents", text_string(carriage_returns(element_text(child).value_or(""))));
    } else if (name == "vertices") {
      std::vector<double> numbers = parse_number_list(element_text(child).value_or(""));
      // A last x without its y is dropped, so seven numbers make three points. This keeps the
      // alternation of x and y that shift_numbers counts on.
      if (numbers.size() % 2) numbers.pop_back();
      if (numbers.size() >= 2) dict.set("Vertices", real_array(numbers));
    }
  }
  // Runs after the other entries are set, so that the contains test in add_private_entries can see
  // them.
  if (const auto keys = private_keys_attribute(element)) add_private_entries(dict, *keys);
  // Nothing above writes an action; private entries are inert. Clearing the
  // keys again keeps that true whatever the reading rules become.
  dict.remove("A");
  dict.remove("AA");
  return dict;
}

// Even positions are moved as x and odd ones as y: [10 20 30 40] moved by 5 and -5 becomes [15 15
// 35 35]. One item that is not a number gives nullopt, and the caller then keeps the old array
// whole rather than half moved.
std::optional<cos::Object> shift_numbers(const cos::Object& value, double dx, double dy) {
  const cos::Array* items = value.as_array();
  if (!items) return std::nullopt;
  cos::Array shifted;
  shifted.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    const cos::Object& item = (*items)[i];
    if (!item.is_number()) return std::nullopt;
    shifted.push_back(cos::Object::real(*item.as_number() + (i % 2 ? dy : dx)));
  }
  return cos::Object::array(std::move(shifted));
}

void shift(cos::Dictionary& dict, const Offset& offset) {
  // These keys hold flat lists of page coordinates. /RD is not among them: it holds distances from
  // the rectangle's edges, which a move does not change.
  for (const std::string_view key : {"Rect", "QuadPoints", "Vertices", "L", "CL"}) {
    if (const cos::Object* value = dict.get(key)) {
      if (auto moved = shift_numbers(*value, offset.dx, offset.dy))
        dict.set(std::string(key), std::move(*moved));
    }
  }
  // /InkList is an array of arrays, which shift_numbers would refuse as a whole, so each stroke is
  // moved separately and in place.
  if (cos::Object* ink = dict.get("InkList")) {
    if (cos::Array* paths = ink->as_array()) {
      for (cos::Object& path : *paths) {
        if (auto moved = shift_numbers(path, offset.dx, offset.dy)) path = std::move(*moved);
      }
    }
  }
}

// For a stream this is the stream's dictionary. The result points into the object and is not a
// copy.
const cos::Dictionary* dictionary_of(const cos::ObjectPtr& value) {
  if (!value) return nullptr;
  if (const cos::Dictionary* dict = value->as_dictionary()) return dict;
  if (const cos::Stream* stream = value->as_stream()) return &stream->dict;
  return nullptr;
}

// /F may be a reference, so it is resolved first. A missing or non-integer value gives nullopt,
// which place_annotation treats as not locked.
std::optional<std::int64_t> flags_value(const cos::Document& document, const cos::Dictionary& dict) {
  const cos::Object* value = dict.get("F");
  if (!value) return std::nullopt;
  const cos::ObjectPtr resolved = document.resolve(*value);
  return resolved ? resolved->as_integral() : std::nullopt;
}

// Redaction marks stay visible and keep an area: hiding flags and
// opacities go, and quadrilaterals that are missing or degenerate are made
// from the rectangle.
void clean_redaction(cos::Dictionary& dict) {
  if (const cos::Object* flags = dict.get("F")) {
    // The bits 1, 2 and 32 are invisible, hidden and noview in kFlags. A value of 38 (32 + 4 + 2)
    // becomes 4, so print survives.
    if (const auto value = flags->as_integral(); value && (*value & (1 | 2 | 32)))
      dict.set("F", cos::Object::integer(*value & ~std::int64_t{1 | 2 | 32}));
  }
  dict.remove("CA");
  dict.remove("ca");
  bool usable = false;
  if (const cos::Object* quads = dict.get("QuadPoints"); quads && quads->as_array()) {
    const cos::Array& q = *quads->as_array();
    // A quadrilateral takes eight numbers: lists of 8 or 16 pass, 0 or 12 fail. The checks that
    // follow can only turn usable off again.
    usable = !q.empty() && q.size() % 8 == 0;
    std::vector<double> n;
    for (const cos::Object& item : q) {
      const auto value = item.as_number();
      if (!item.is_number() || !value || !std::isfinite(*value)) {
        usable = false;
        break;
      }
      n.push_back(*value);
    }
    // Each equation tests whether three of the four corners lie on one line. All four hold when
    // the quadrilateral has collapsed to a line or a point, and one such quadrilateral makes the
    // whole list unusable.
    for (std::size_t i = 0; usable && i + 8 <= n.size(); i += 8) {
      const double x1 = n[i], y1 = n[i + 1], x2 = n[i + 2], y2 = n[i + 3];
      const double x3 = n[i + 4], y3 = n[i + 5], x4 = n[i + 6], y4 = n[i + 7];
      const bool degenerate =
          (x2 - x1) * (y3 - y1) == (y2 - y1) * (x3 - x1) && (y4 - y2) * (x3 - x2) == (x4 - x2) * (y3 - y2) &&
          (x2 - x1) * (y4 - y1) == (y2 - y1) * (x4 - x1) && (x3 - x1) * (y4 - y1) == (y3 - y1) * (x4 - x1);
      if (degenerate) usable = false;
    }
  }
  if (usable) return;
  const cos::Object* rect = dict.get("Rect");
  const cos::Array* r = rect ? rect->as_array() : nullptr;
  // Without four finite numbers there is no rectangle to build from, so the unusable /QuadPoints
  // is removed rather than kept.
  if (!r || r->size() != 4 || !std::all_of(r->begin(), r->end(), [](const cos::Object& item) {
        return item.is_number() && std::isfinite(*item.as_number());
      })) {
    dict.remove("QuadPoints");
    return;
  }
  // The rectangle may name its corners in either order, so they are sorted first. [30 40 10 20]
  // gives x from 10 to 30 and y from 20 to 40, and the list 10 40 30 40 10 20 30 20: top left, top
  // right, bottom left, bottom right.
  const double x0 = std::min(*(*r)[0].as_number(), *(*r)[2].as_number());
  const double x1 = std::max(*(*r)[0].as_number(), *(*r)[2].as_number());
  const double y0 = std::min(*(*r)[1].as_number(), *(*r)[3].as_number());
  const double y1 = std::max(*(*r)[1].as_number(), *(*r)[3].as_number());
  dict.set("QuadPoints", real_array({x0, y1, x1, y1, x0, y0, x1, y0}));
}

// Returns a copy, so changes to it take effect only through store_page.
std::expected<cos::Dictionary, Error> page_dictionary(const cos::Document& document, cos::ObjectId page) {
  const cos::ObjectPtr value = document.get_object(page.number, page.generation);
  const cos::Dictionary* dict = dictionary_of(value);
  if (!dict) return std::unexpected(Error::cos(cos::Error::not_dictionary(page)));
  return *dict;
}

std::expected<void, Error> store_page(cos::Document& document, cos::ObjectId page,
                                      const cos::Dictionary& dict) {
  const cos::ObjectPtr value = document.get_object(page.number, page.generation);
  cos::Object stored = cos::Object::dictionary(dict);
  // A page object that is a stream keeps its data; just its dictionary is exchanged.
  if (value && value->as_stream()) {
    cos::Stream stream = *value->as_stream();
    stream.dict = dict;
    stored = cos::Object::stream(std::move(stream));
  }
  if (auto replaced = document.replace_object(page.number, page.generation, std::move(stored)); !replaced)
    return std::unexpected(Error::cos(replaced.error()));
  return {};
}

// Puts the comment on the page: a same-named, unlocked comment of the page
// (listed by reference) gives up its place and its object; otherwise the
// comment is a new object. Its appearance is drawn and it is listed last.
std::expected<cos::ObjectId, Error> place_annotation(cos::Document& document, cos::ObjectId page,
                                                     cos::Dictionary comment, const DrawAppearance& draw) {
  // By now paste_comments has applied the offset, so quadrilaterals made from the rectangle land
  // at the moved position.
  if (comment.get_name("Subtype") == "Redact") clean_redaction(comment);
  std::optional<std::string> name;
  // Names are compared as decoded text, so the same name matches even if the two strings are
  // encoded differently.
  if (const cos::Object* nm = comment.get("NM"); nm && nm->as_string())
    name = cos::decode_text_string(nm->as_string()->bytes);

  auto page_dict = page_dictionary(document, page);
  if (!page_dict) return std::unexpected(page_dict.error());
  cos::Array list;
  if (const cos::Object* annots = page_dict->get("Annots")) {
    // /Annots may be a reference to the array, hence the resolve. If there is no array, the list
    // starts empty.
    const cos::ObjectPtr resolved = document.resolve(*annots);
    if (resolved && resolved->as_array()) list = *resolved->as_array();
  }
  std::vector<cos::ObjectId> replaced;
  bool kept_same_name = false;
  cos::Array kept;
  for (cos::Object& element : list) {
    const auto reference = element.as_reference();
    const cos::ObjectPtr value = reference ? document.resolve(element) : nullptr;
    const cos::Dictionary* existing = dictionary_of(value);
    // Only a reference to a dictionary can be replaced, and only if the new comment has a name.
    // Other entries are kept in their order.
    if (!reference || !existing || !name) {
      kept.push_back(std::move(element));
      continue;
    }
    const cos::Object* nm = existing->get("NM");
    const cos::ObjectPtr nm_value = nm ? document.resolve(*nm) : nullptr;
    if (!nm_value || !nm_value->as_string() ||
        cos::decode_text_string(nm_value->as_string()->bytes) != *name) {
      kept.push_back(std::move(element));
      continue;
    }
    const auto flags = flags_value(document, *existing);
    const auto subtype = existing->get_name("Subtype");
    // Bit 128 is locked in kFlags. Locked annotations, form fields (Widget or /FT) and redaction
    // marks stay on the page even when the name matches.
    if ((flags && (*flags & 128)) || subtype == "Widget" || subtype == "Redact" || existing->contains("FT")) {
      kept_same_name = true;
      kept.push_back(std::move(element));
      continue;
    }
    replaced.push_back(*reference);
  }
  // The annotation that stays keeps the name, so the new comment gives its own up and the two do
  // not share one.
  if (kept_same_name) comment.remove("NM");
  if (!replaced.empty()) {
    // The popup windows of replaced comments leave the list as well. The new comment may take over
    // the parent's object ID, and an old popup would then belong to it.
    std::erase_if(kept, [&](const cos::Object& element) {
      const auto reference = element.as_reference();
      if (!reference) return false;
      const cos::Dictionary* popup = dictionary_of(document.resolve(element));
      if (!popup || popup->get_name("Subtype") != "Popup") return false;
      const auto parent = popup->get("Parent") ? popup->get("Parent")->as_reference() : std::nullopt;
      return parent && std::find(replaced.begin(), replaced.end(), *parent) != replaced.end();
    });
  }
  cos::ObjectId id;
  // Reusing the first ID keeps references from elsewhere, such as the /IRT of a reply, pointing at
  // the comment. Further comments of that name just leave the page's list.
  if (!replaced.empty()) {
    id = replaced.front();
    document.set_object(id.number, id.generation, cos::Object::dictionary(std::move(comment)));
  } else {
    id = document.add_object(cos::Object::dictionary(std::move(comment)));
  }
  if (draw) draw(document, id);
  kept.push_back(cos::Object::reference(id));

  // draw is given the document and may change the page, so the page is read again. Writing back
  // the earlier copy would undo such a change.
  auto fresh_page = page_dictionary(document, page);
  if (!fresh_page) return std::unexpected(fresh_page.error());
  // The array is written directly into the page even if it was a reference before; add_popup
  // counts on finding it there.
  fresh_page->set("Annots", cos::Object::array(std::move(kept)));
  if (auto stored = store_page(document, page, *fresh_page); !stored) return std::unexpected(stored.error());
  return id;
}

std::expected<void, Error> add_popup(cos::Document& document, cos::ObjectId page, cos::ObjectId parent,
                                     const std::vector<double>& rect, bool open) {
  cos::Dictionary popup;
  popup.set("Type", cos::Object::name("Annot"));
  popup.set("Subtype", cos::Object::name("Popup"));
  popup.set("Rect", real_array(rect));
  popup.set("Parent", cos::Object::reference(parent));
  popup.set("Open", cos::Object::boolean(open));
  // The popup needs its object ID before the comment can point to it. The link then runs both
  // ways: /Parent in the popup and /Popup in the comment.
  const cos::ObjectId id = document.add_object(cos::Object::dictionary(std::move(popup)));

  const cos::Dictionary* owner = dictionary_of(document.get_object(parent.number, parent.generation));
  if (!owner) return std::unexpected(Error::cos(cos::Error::not_dictionary(parent)));
  cos::Dictionary linked = *owner;
  linked.set("Popup", cos::Object::reference(id));
  if (auto stored =
          document.replace_object(parent.number, parent.generation, cos::Object::dictionary(linked));
      !stored)
    return std::unexpected(Error::cos(stored.error()));

  auto page_dict = page_dictionary(document, page);
  if (!page_dict) return std::unexpected(page_dict.error());
  if (cos::Object* annots = page_dict->get("Annots"); annots && annots->as_array()) {
    annots->as_array()->push_back(cos::Object::reference(id));
    return store_page(document, page, *page_dict);
  }
  return {};
}

Error unreadable(std::string_view text) {
  return Error::other(fmt::format("the file can't be read: {}", text));
}

}  // namespace

bool looks_like_xfdf(std::string_view text) {
  // A quick look at the raw text without parsing it. Both tags must appear without a namespace
  // prefix to be found.
  if (text.find("<annots") == std::string_view::npos) return false;
  const auto start = text.find("<xfdf");
  if (start == std::string_view::npos) return false;
  // Characters before it: every byte that does not continue a UTF-8
  // sequence starts one.
  std::size_t characters = 0;
  for (std::size_t i = 0; i < start; ++i) {
    // Continuation bytes have the form 10xxxxxx, which the mask turns into 0x80. The two bytes C3
    // A9 thus count as one character, and so do the three bytes of a byte order mark.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++characters;
  }
  return characters < kSniffCharacters;
}

// Counts levels from the tags alone and does not compare their names. An outer element with two
// children side by side gives 2, not 3, since the first child's end brings the depth back to 1.
std::expected<void, std::string> check_xml_nesting(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (const Skip skip = skip_special(text, i); skip.matched) {
      // Text that breaks off inside a construct ends the scan, but the depth reached so far is
      // still judged below.
      if (skip.next == std::string_view::npos) break;
      i = skip.next;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '/') {
      const auto close = text.find('>', i);
      if (close == std::string_view::npos) break;
      // A closing tag too many leaves the depth at 0; without the test the unsigned counter would
      // wrap round.
      if (depth > 0) --depth;
      i = close + 1;
      continue;
    }
    const std::size_t level = depth + 1;
    // Recorded before it is known whether the tag closes itself, so an empty element counts as a
    // level too.
    deepest = std::max(deepest, level);
    char quote = 0;
    char last = 0;
    std::size_t j = i + 1;
    for (; j < text.size(); ++j) {
      const char c = text[j];
      // Inside quotes a > does not end the tag and a slash is not remembered in last, so an
      // attribute value cannot pass for a self-closing tag.
      if (quote) {
        if (c == quote) quote = 0;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
      if (c == '>') break;
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') last = c;
    }
    if (j >= text.size()) break;
    // A slash as the last unquoted, non-blank character marks an empty element, which opens no
    // level for what follows.
    if (last != '/') depth = level;
    i = j + 1;
  }
  if (deepest > kXmlNestingLimit)
    return std::unexpected(fmt::format("the file nests XML elements {} deep, past the {} the reader accepts",
                                       deepest, kXmlNestingLimit));
  return {};
}

// Runs of separators make empty pieces, which are skipped, as are unreadable ones; a single
// infinite or NaN number empties the whole result. So 1,x,2 gives two numbers and 1,inf,2 gives
// none, and callers that need a fixed shape must test the count.
std::vector<double> parse_number_list(std::string_view text) {
  std::vector<double> numbers;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find_first_of(",; ", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = trimmed(text.substr(start, end - start));
    if (!piece.empty()) {
      if (const auto value = read_number(piece)) {
        if (!std::isfinite(*value)) return {};
        numbers.push_back(*value);
      }
    }
    start = end + 1;
  }
  return numbers;
}

std::optional<std::array<double, 3>> parse_color(std::string_view text) {
  std::string_view rest = trimmed(text);
  while (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  // Exactly six digits are needed, so the short form #fff is refused.
  if (rest.size() != 6) return std::nullopt;
  std::array<double, 3> rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    unsigned value = 0;
    const char* first = rest.data() + 2 * i;
    // Two digits make one channel, scaled to the range 0 to 1: ff8000 gives 1, about 0.502 (128 /
    // 255) and 0. Testing end refuses a pair like 1g, which from_chars would otherwise read as 1.
    const auto [end, error] = std::from_chars(first, first + 2, value, 16);
    if (error != std::errc() || end != first + 2) return std::nullopt;
    rgb[i] = value / 255.0;
  }
  return rgb;
}

// Unreadable text and text without a measurable comment both give nullopt. Replies and elements
// without a rect of four numbers do not widen the box.
std::optional<std::array<double, 4>> parse_pasted_comments(std::string_view text) {
  pugi::xml_document document;
  if (!read_xml(text, document)) return std::nullopt;
  const pugi::xml_node root = root_element(document);
  if (!root || local_name(root.name()) != "xfdf") return std::nullopt;
  const pugi::xml_node annots = child_element(root, "annots");
  if (!annots) return std::nullopt;
  std::optional<std::array<double, 4>> box;
  for (pugi::xml_node element = annots.first_child(); element; element = element.next_sibling()) {
    if (element.type() != pugi::node_element || !subtype_of(element.name())) continue;
    if (attribute(element, "inreplyto")) continue;
    const auto rect_text = attribute(element, "rect");
    if (!rect_text) continue;
    const std::vector<double> n = parse_number_list(*rect_text);
    if (n.size() != 4) continue;
    const std::array<double, 4> rect{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]),
                                     std::max(n[1], n[3])};
    // The corners of each rectangle are already sorted, so the union takes the smaller of the
    // first two values and the larger of the last two. 10,10,20,20 and 15,5,30,12 give 10,5,30,20.
    if (!box) {
      box = rect;
    } else {
      (*box)[0] = std::min((*box)[0], rect[0]);
      (*box)[1] = std::min((*box)[1], rect[1]);
      (*box)[2] = std::max((*box)[2], rect[2]);
      (*box)[3] = std::max((*box)[3], rect[3]);
    }
  }
  return box;
}

std::expected<std::size_t, Error> paste_comments(cos::Document& document, std::string_view text,
                                                 std::uint64_t page, std::string_view prefix,
                                                 std::optional<Offset> offset, const DrawAppearance& draw) {
  // An offset with an infinite or NaN part is dropped whole, and the comments land where their
  // text puts them.
  if (offset && !(std::isfinite(offset->dx) && std::isfinite(offset->dy))) offset.reset();
  pugi::xml_document xml;
  if (auto read = read_xml(text, xml); !read) return std::unexpected(unreadable(read.error()));
  const pugi::xml_node root = root_element(xml);
  if (!root || local_name(root.name()) != "xfdf")
    return std::unexpected(Error::other("this file isn't XFDF, FDF, XML or text form data"));
  const std::vector<pages::PageEntry> page_list = pages::list(document);
  // The page index counts from 0, the number in the message from 1.
  if (page >= page_list.size())
    return std::unexpected(unreadable(fmt::format("page {} is not in the document", page + 1)));
  const cos::ObjectId page_id = page_list[page].id;
  const pugi::xml_node annots = child_element(root, "annots");
  // XFDF without an annots element is not an error: nothing is added and the document is left as
  // it was.
  if (!annots) return 0;

  // Every element child counts for the numbering, imported or not.
  std::unordered_map<std::string, std::string> renamed;
  {
    // Maps old names to new ones before anything is placed, so that a reply can name a comment
    // that comes later in the text. When two elements share a name, try_emplace keeps the first.
    std::size_t n = 0;
    for (pugi::xml_node element = annots.first_child(); element; element = element.next_sibling()) {
      if (element.type() != pugi::node_element) continue;
      ++n;
      if (const auto name = attribute(element, "name"))
        renamed.try_emplace(std::string(*name), fmt::format("{}-{}", prefix, n));
    }
  }

  std::unordered_map<std::string, cos::ObjectId> placed;
  std::vector<std::pair<cos::ObjectId, std::string>> replies;
  std::size_t added = 0;
  std::size_t n = 0;
  for (pugi::xml_node element = annots.first_child(); element; element = element.next_sibling()) {
    if (element.type() != pugi::node_element) continue;
    // Counts before each skip below, to stay in step with the numbering pass above. If the second
    // of three elements is unknown, the new names end in 1 and 3.
    ++n;
    const auto subtype = subtype_of(element.name());
    if (!subtype) continue;
    std::optional<cos::Dictionary> dict = read_annotation(element, *subtype, page_id);
    if (!dict) continue;
    const std::string new_name = fmt::format("{}-{}", prefix, n);
    // Replaces the name read from the text. place_annotation compares this one with the page's
    // comments, so pasting again with the same prefix can take over the earlier comments instead
    // of adding to them.
    dict->set("NM", text_string(new_name));
    if (offset) shift(*dict, *offset);
    auto id = place_annotation(document, page_id, std::move(*dict), draw);
    if (!id) return std::unexpected(id.error());
    // If place_annotation reused an object for which a reply was waiting, that reply went with the
    // overwritten comment and must not be linked.
    std::erase_if(replies, [&](const auto& reply) { return reply.first == *id; });
    placed[new_name] = *id;
    if (const auto parent = attribute(element, "inreplyto")) {
      // A parent that is not in this text gives no link; the reply is still pasted as a comment.
      if (const auto found = renamed.find(std::string(*parent)); found != renamed.end())
        replies.emplace_back(*id, found->second);
    }
    if (const pugi::xml_node popup = child_element(element, "popup")) {
      std::vector<double> rect;
      if (const auto rect_text = attribute(popup, "rect")) rect = parse_number_list(*rect_text);
      if (rect.size() == 4) {
        if (offset) {
          // The popup's rectangle is not part of the comment's dictionary, so shift has not moved
          // it.
          rect[0] += offset->dx;
          rect[2] += offset->dx;
          rect[1] += offset->dy;
          rect[3] += offset->dy;
        }
        const bool open = attribute(popup, "open") == std::optional<std::string_view>("yes");
        if (auto made = add_popup(document, page_id, *id, rect, open); !made)
          return std::unexpected(made.error());
      }
    }
    ++added;
  }

  for (const auto& [reply, parent_name] : replies) {
    // A parent that was skipped, for instance for want of a rect, has a new name but no object, so
    // its replies stay unlinked.
    const auto parent = placed.find(parent_name);
    // A comment is never its own reply.
    if (parent == placed.end() || parent->second == reply) continue;
    // The object is read anew, because add_popup and draw may have changed it since it was placed;
    // an older copy would lose the /Popup link.
    const cos::Dictionary* dict = dictionary_of(document.get_object(reply.number, reply.generation));
    if (!dict) return std::unexpected(Error::cos(cos::Error::not_dictionary(reply)));
    cos::Dictionary linked = *dict;
    linked.set("IRT", cos::Object::reference(parent->second));
    if (auto stored =
            document.replace_object(reply.number, reply.generation, cos::Object::dictionary(linked));
        !stored)
      return std::unexpected(Error::cos(stored.error()));
  }
  return added;
}

}  // namespace vexa::organize::xfdf
