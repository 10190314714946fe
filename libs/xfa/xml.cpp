/*
 * Reads XML text into a tree of nodes linked by index, and answers a few questions from the raw
 * text alone. parse first lets lenient_text escape stray '&' and '<', then Builder turns Expat's
 * events into nodes, with the marks of the escapes leading Expat's positions back to the caller's
 * text. Names, values and texts share one character buffer that nodes, attributes and declarations
 * refer to by offset, so a Node and its views are good only as long as their Document. packet_at
 * and xml_nesting do their own tag scanning and therefore also answer for text that Expat would
 * refuse.
 */
#include "xfa/xml.hpp"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "xfa/messages.hpp"

namespace vexa::xfa {

namespace {

// The index of `needle` at or after `from`, or npos.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from) {
  return from > text.size() ? std::string_view::npos : text.find(needle, from);
}

bool starts_at(std::string_view text, std::size_t i, std::string_view prefix) {
  // The subtraction is unsigned, so `i` must not lie past the end of the text; the scans below ask
  // only at an index inside it.
  return text.size() - i >= prefix.size() && text.compare(i, prefix.size(), prefix) == 0;
}

// Plain range checks do not depend on the locale, and a byte of a multi-byte character simply
// fails them.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether the '&' at `i` starts a reference the reader resolves: a
// character reference or one of the five predefined entities (no others
// can be declared, as document type declarations are refused).
bool starts_reference(std::string_view text, std::size_t i) {
  // A reference is short (a code point takes at most seven decimal digits);
  // no more than this is looked at, so that a run of bare '&' costs no
  // more than its length.
  constexpr std::size_t kLongestReference = 12;
  // The semicolon has to be among the twelve characters after the '&'. The largest code point,
  // "&#1114111;", has it as the ninth.
  const std::string_view window = text.substr(i + 1, kLongestReference);
  const std::size_t semicolon = window.find(';');
  if (semicolon == std::string_view::npos) return false;
  const std::string_view body = window.substr(0, semicolon);
  // Only the form is checked: "&#x;" has no digit and counts as bare, while "&#0;" passes here and
  // is left to Expat to refuse.
  if (body.starts_with("#x")) {
    return body.size() > 2 && std::all_of(body.begin() + 2, body.end(), is_hex_digit);
  }
  if (body.starts_with('#')) return body.size() > 1 && std::all_of(body.begin() + 1, body.end(), is_digit);
  return body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos";
}

// Whether the '<' at `i` can start markup: a tag, an end tag, a comment,
// a declaration, a CDATA section or a processing instruction.
bool starts_markup(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return false;
  const char c = text[i + 1];
  // Anything else after the '<' makes it text, as in "a < b" or "<5". Bytes from 0x80 up belong to
  // non-ASCII characters, which may begin a name.
  return is_ascii_letter(c) || c == '_' || c == ':' || c == '/' || c == '!' || c == '?' ||
         static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

namespace xml {

// Copies nothing until the first escape. When `marks` comes back empty, `text` is empty too and
// the caller has to go on with its own text, as parse does.
LenientText lenient_text(std::string_view text) {
  LenientText out;
  std::size_t copied = 0;
  std::size_t shift = 0;
  // Replaces the one character at `at`, after copying what lies between the last escape and it;
  // calls must come with rising `at`. For "a & b" the '&' at 2 becomes five characters, so the
  // shift is 4 and the mark's end is 2 + 1 + 4 = 7, the place of the following blank in the
  // rewritten text.
  auto escape = [&](std::size_t at, std::string_view replacement) {
    if (out.marks.empty() && copied == 0) out.text.reserve(text.size() + 64);
    out.text.append(text.substr(copied, at - copied));
    out.text.append(replacement);
    copied = at + 1;
    shift += replacement.size() - 1;
    out.marks.push_back({at + 1 + shift, shift});
  };
  const std::size_t n = text.size();
  std::size_t i = 0;
  // Skips past `close`, searched from `from`; the rest of the text when it
  // never comes.
  auto skip_past = [&](std::string_view close, std::size_t from) {
    const std::size_t at = find_from(text, close, from);
    i = at == std::string_view::npos ? n : at + close.size();
  };
  while (i < n) {
    const char c = text[i];
    if (c == '&') {
      // A reference that resolves is kept. Only its '&' is stepped over, as the rest of it passes
      // as ordinary characters.
      if (!starts_reference(text, i)) escape(i, "&amp;");
      ++i;
    } else if (c != '<') {
      ++i;
    } else if (!starts_markup(text, i)) {
      escape(i, "&lt;");
      ++i;
    } else if (starts_at(text, i, "<!--")) {
      // In comments, CDATA sections and processing instructions '&' and '<' stand for themselves,
      // and an escape would become part of the content. The search starts behind the opening, so
      // that the dashes of "<!-->" do not also close it.
      skip_past("-->", i + 4);
    } else if (starts_at(text, i, "<![CDATA[")) {
      skip_past("]]>", i + 9);
    } else if (starts_at(text, i, "<?")) {
      skip_past("?>", i + 2);
    } else if (starts_at(text, i, "<!")) {
      // A declaration (which the reader refuses) is left as it is.
      skip_past(">", i + 2);
    } else {
      // A tag: the attribute values are text, their markup characters
      // taken as the characters themselves.
      char quote = 0;
      std::size_t j = i + 1;
      for (; j < n; ++j) {
        const char t = text[j];
        // A '>' inside quotes does not end the tag, so the quote has to be tracked: b="x>y<z"
        // becomes b="x>y&lt;z". Outside quotes nothing is escaped.
        if (quote != 0) {
          if (t == quote) {
            quote = 0;
          } else if (t == '&' && !starts_reference(text, j)) {
            escape(j, "&amp;");
          } else if (t == '<') {
            escape(j, "&lt;");
          }
        } else if (t == '"' || t == '\'') {
          quote = t;
        } else if (t == '>') {
          break;
        }
      }
      // A tag that never closes takes the rest of the text; the escapes already made in it remain.
      i = j < n ? j + 1 : n;
    }
  }
  // The tail behind the last escape is still uncopied. Without escapes the output stays empty.
  if (!out.marks.empty()) out.text.append(text.substr(copied));
  return out;
}

// Follows the open elements up to the offset. Under a root named xdp the answer is the element at
// depth two around the offset, under another root it is the root itself. The scan stops once it
// reaches the offset, so an offset on the '<' of a start tag still counts as before that tag, and
// offset 0 gives nothing.
std::optional<std::string> packet_at(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::string root;
  std::string packet;
  std::size_t depth = 0;
  std::size_t i = 0;
  auto skip_past = [&](std::string_view close, std::size_t from) {
    const std::size_t at = find_from(text, close, from);
    i = at == std::string_view::npos ? text.size() : at + close.size();
  };
  // The local name of the tag at `i`, without its prefix.
  auto tag_name = [&](std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && text[end] != '>' && text[end] != '/' && text[end] != ' ' && text[end] != '\t' &&
           text[end] != '\n' && text[end] != '\r')
      ++end;
    std::string_view name = text.substr(from, end - from);
    // Prefixes are cut off, not resolved to a namespace: "xdp:xdp" and "xdp" both give "xdp".
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    return std::string(name);
  };
  // `root` and `packet` keep their names after their elements have closed, so the depth decides
  // whether the offset is still inside. Between two packets the depth is 1 and there is no answer.
  auto open_packet = [&]() -> std::optional<std::string> {
    if (root.empty()) return std::nullopt;
    if (root != "xdp") return depth >= 1 ? std::optional(root) : std::nullopt;
    if (depth >= 2 && !packet.empty()) return packet;
    return std::nullopt;
  };
  while (i < offset) {
    // A '<' that cannot start markup is passed over as text, as lenient_text does, and so does not
    // upset the depth.
    if (text[i] != '<' || !starts_markup(text, i)) {
      ++i;
      continue;
    }
    if (starts_at(text, i, "<!--")) {
      skip_past("-->", i + 4);
    } else if (starts_at(text, i, "<![CDATA[")) {
      skip_past("]]>", i + 9);
    } else if (starts_at(text, i, "<?")) {
      skip_past("?>", i + 2);
    } else if (starts_at(text, i, "<!")) {
      skip_past(">", i + 2);
    } else if (starts_at(text, i, "</")) {
      skip_past(">", i + 2);
      // The offset inside an end tag still belongs to its element.
      if (i > offset) break;
      // Reached also when the offset is exactly behind the '>', which is already outside the
      // element. An end tag without a start leaves the depth at 0 instead of wrapping it.
      if (depth > 0) --depth;
    } else {
      const std::string name = tag_name(i + 1);
      char quote = 0;
      std::size_t j = i + 1;
      // The last character outside quotes that is not blank; a '/' there marks an empty element.
      // Quoted text is left out, so b="/" does not count as one.
      char last = 0;
      for (; j < text.size(); ++j) {
        const char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
          last = c;
        }
      }
      // Counted before the test for an empty element, so that an offset within "<template/>" still
      // finds it open; the '/' takes the level back afterwards.
      ++depth;
      if (depth == 1) root = name;
      if (depth == 2) packet = name;
      i = j < text.size() ? j + 1 : text.size();
      // The offset inside this tag belongs to its element.
      if (i > offset) break;
      if (last == '/') --depth;
    }
  }
  return open_packet();
}

// Turns an offset in the rewritten text into one in the source. For "a & b" with its mark {7, 4},
// offset 7 gives 3 and offset 2 stays 2. The marks must be ordered by `end`, which the
// left-to-right escaping ensures.
std::size_t LenientText::source_offset(std::size_t offset) const {
  // The last escape that ends at or before the offset gives its shift.
  const auto after = std::upper_bound(marks.begin(), marks.end(), offset,
                                      [](std::size_t at, const Mark& mark) { return at < mark.end; });
  if (after == marks.begin()) return offset;
  const std::size_t shift = std::prev(after)->shift;
  // Marks from lenient_text end beyond their own shift, so 0 is just a floor that keeps the
  // subtraction from wrapping.
  return offset >= shift ? offset - shift : 0;
}

}  // namespace xml

std::size_t xml_depth(std::string_view text) { return xml_nesting(text).depth; }

// Finds the greatest depth and the position of the first tag that reaches it: "<a><b/><c/></a>"
// gives depth 2 at offset 3. It loops with a counter instead of recursing, so deep input takes no
// call stack. A construct that never closes ends the scan with what was found so far.
XmlNesting xml_nesting(std::string_view text) {
  std::size_t depth = 0;
  XmlNesting deepest;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    // Skips past `close`, searched from `from`; false when it never comes.
    auto skip_past = [&](std::string_view close, std::size_t from) {
      const std::size_t at = find_from(text, close, from);
      if (at == std::string_view::npos) return false;
      i = at + close.size();
      return true;
    };
    if (starts_at(text, i, "<!--")) {
      if (!skip_past("-->", i + 4)) return deepest;
    } else if (starts_at(text, i, "<![CDATA[")) {
      if (!skip_past("]]>", i + 9)) return deepest;
    } else if (starts_at(text, i, "<?")) {
      if (!skip_past("?>", i + 2)) return deepest;
    } else if (starts_at(text, i, "<!")) {
      if (!skip_past(">", i + 2)) return deepest;
    } else if (starts_at(text, i, "</")) {
      if (depth > 0) --depth;
      if (!skip_past(">", i + 2)) return deepest;
    } else {
      // Recorded before the end of the tag is looked for, so empty elements and a last, unclosed
      // tag count as well. The strict comparison keeps the first of several equally deep tags.
      if (depth + 1 > deepest.depth) deepest = {depth + 1, i};
      char quote = 0;
      char last = 0;
      std::size_t j = i + 1;
      for (; j < n; ++j) {
        const char c = text[j];
        if (quote != 0) {
          if (c == quote) quote = 0;
          continue;
        }
        if (c == '"' || c == '\'') {
          quote = c;
          // Marks that a value came last, so that neither the value's content nor a '/' before it
          // is taken for the end of an empty element.
          last = c;
        } else if (c == '>') {
          break;
        } else if (c != '\t' && c != '\n' && c != '\f' && c != '\r' && c != ' ') {
          last = c;
        }
      }
      if (j >= n) return deepest;
      if (last != '/') ++depth;
      i = j + 1;
    }
  }
  return deepest;
}

namespace xml {

// Builds a Document from Expat's events. Text that arrives in pieces (runs
// of characters, references, CDATA sections) becomes one text node as long
// as no other node comes between the pieces.
class Builder {
 public:
  // `source` is what Expat reads: the text, or its lenient rewriting, whose
  // positions `lenient` maps back to those of the text.
  Builder(Document& doc, std::string_view text, std::string_view source, const LenientText& lenient,
          const Limits& limits)
      : doc_(doc), text_(text), source_(source), lenient_(lenient), limits_(limits) {}

  // Fills the document in one pass and serves for a single run: the parser is freed on return,
  // while `parser_` keeps its old value.
  std::expected<void, XmlError> run() {
    // The encoding given here overrides the document's declaration: the text
    // has already been decoded to UTF-8.
    parser_ = XML_ParserCreateNS("UTF-8", kSeparator);
    if (parser_ == nullptr) return std::unexpected(XmlError{"the XML reader could not start"});
    const std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> owner(parser_, &XML_ParserFree);
    // Makes Expat add the prefix to the names it reports, which is the three-part form split_name
    // takes apart.
    XML_SetReturnNSTriplet(parser_, 1);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &Builder::on_start, &Builder::on_end);
    XML_SetCharacterDataHandler(parser_, &Builder::on_text);
    XML_SetCdataSectionHandler(parser_, &Builder::on_cdata_start, &Builder::on_cdata_end);
    XML_SetCommentHandler(parser_, &Builder::on_comment);
    XML_SetProcessingInstructionHandler(parser_, &Builder::on_pi);
    XML_SetStartNamespaceDeclHandler(parser_, &Builder::on_namespace);
    XML_SetStartDoctypeDeclHandler(parser_, &Builder::on_doctype);
    XML_SetEntityDeclHandler(parser_, &Builder::on_entity);

    // The tree's texts never take more room than the source; the nodes are
    // about as many as the tags, which one quick count finds.
    doc_.chars_.reserve(source_.size());
    const auto tags = static_cast<std::size_t>(std::count(source_.begin(), source_.end(), '<'));
    // The node limit also caps the reservation, so a text full of '<' cannot claim more room than
    // its nodes may use. The extra one is the root.
    doc_.nodes_.reserve(std::min(tags, limits_.max_nodes) + 1);

    Document::NodeData root;
    root.kind = NodeKind::Root;
    root.end = static_cast<std::uint32_t>(text_.size());
    doc_.nodes_.push_back(root);
    current_ = 0;

    // Handed over whole and marked as final, so Expat also reports elements left open at the end.
    const XML_Status status = XML_Parse(parser_, source_.data(), static_cast<int>(source_.size()), XML_TRUE);
    // Comes before the status check, since a parser stopped by `fail` also returns an error, and
    // that one would hide the real reason.
    if (failure_) return std::unexpected(XmlError{std::move(*failure_)});
    if (status != XML_STATUS_OK) {
      const std::size_t at = std::min(text_position(XML_GetCurrentByteIndex(parser_)), text_.size());
      // Expat counts columns from 0.
      std::uint64_t column = XML_GetCurrentColumnNumber(parser_) + 1;
      if (!lenient_.marks.empty()) {
        // The escapes moved the columns; the line is the text's own.
        const std::size_t line_start = text_.rfind('\n', at == 0 ? 0 : at - 1);
        column = at - (line_start == std::string_view::npos || at == 0 ? 0 : line_start + 1) + 1;
      }
      return std::unexpected(XmlError{msg::xml_syntax(XML_ErrorString(XML_GetErrorCode(parser_)),
                                                      XML_GetCurrentLineNumber(parser_), column),
                                      at});
    }
    if (!lenient_.marks.empty()) {
      doc_.bare_markup_ = lenient_.marks.size();
      // The mark's end leads back to the place after the escaped character, so one less is the
      // character: for "a & b", 7 gives 3 and then 2.
      doc_.first_bare_markup_ = lenient_.source_offset(lenient_.marks.front().end) - 1;
    }
    return {};
  }

 private:
  // XML 1.0 does not allow this character in a document, so it cannot occur within a name or URI.
  static constexpr char kSeparator = '\x01';
  using Span = Document::Span;

  static Builder& self(void* user) { return *static_cast<Builder*>(user); }

  // Keeps the first reason when called again. The stop is final, not a pause to resume from.
  void fail(std::string text) {
    if (!failure_) failure_ = std::move(text);
    XML_StopParser(parser_, XML_FALSE);
  }
  // Expat may still deliver some events after a stop, so handlers that build the tree ask this
  // first.
  bool stopped() const { return failure_.has_value(); }

  // Positions are those of the text, not of its lenient rewriting.
  std::size_t text_position(XML_Index index) const {
    // Expat answers -1 when it has no position, which is taken as 0.
    const auto at = static_cast<std::size_t>(std::max<XML_Index>(index, 0));
    return lenient_.marks.empty() ? at : lenient_.source_offset(at);
  }
  std::uint32_t here() const {
    return static_cast<std::uint32_t>(text_position(XML_GetCurrentByteIndex(parser_)));
  }
  std::uint32_t here_end() const {
    return static_cast<std::uint32_t>(
        text_position(XML_GetCurrentByteIndex(parser_) + XML_GetCurrentByteCount(parser_)));
  }

  // Spans hold offset and size, not pointers, and so stay right when the buffer grows and moves.
  Span store(std::string_view s) {
    Span span{static_cast<std::uint32_t>(doc_.chars_.size()), static_cast<std::uint32_t>(s.size())};
    doc_.chars_.append(s);
    return span;
  }
  // Names, URIs and prefixes repeat over the whole document; each is kept once.
  Span intern(std::string_view s) {
    if (s.empty()) return {};
    auto it = interned_.find(s);
    if (it != interned_.end()) return it->second;
    const Span span = store(s);
    // The key is a copy, as `s` may view memory of Expat's that does not outlast the event.
    interned_.emplace(std::string(s), span);
    return span;
  }

  // Appends a node under the current element; false (and stopped) past the limit.
  bool add_node(Document::NodeData data) {
    // The root is in `nodes_` but does not count toward the limit.
    if (doc_.nodes_.size() - 1 >= limits_.max_nodes) {
      fail(msg::xml_too_many_nodes(limits_.max_nodes));
      return false;
    }
    const auto index = static_cast<std::uint32_t>(doc_.nodes_.size());
    data.parent = current_;
    Document::NodeData& parent = doc_.nodes_[current_];
    if (parent.last_child == Document::kNone) {
      parent.first_child = index;
    } else {
      doc_.nodes_[parent.last_child].next_sibling = index;
      data.prev_sibling = parent.last_child;
    }
    parent.last_child = index;
    // This may move the vector, so the `parent` reference must not be used after it.
    doc_.nodes_.push_back(data);
    return true;
  }

  // Splits Expat's "uri SEP local SEP prefix" name.
  struct Name {
    std::string_view uri, local, prefix;
  };
  static Name split_name(std::string_view full) {
    const std::size_t a = full.find(kSeparator);
    // Without a separator the name is in no namespace; with just one it has a URI but no prefix.
    // The parts are views into `full`.
    if (a == std::string_view::npos) return {{}, full, {}};
    const std::size_t b = full.find(kSeparator, a + 1);
    if (b == std::string_view::npos) return {full.substr(0, a), full.substr(a + 1), {}};
    return {full.substr(0, a), full.substr(a + 1, b - a - 1), full.substr(b + 1)};
  }

  static void on_start(void* user, const XML_Char* name, const XML_Char** atts) {
    Builder& b = self(user);
    if (b.stopped()) return;
    b.open_text_ = false;
    // `depth_` counts the elements already open: with a limit of 2, a third nested one is refused.
    if (b.depth_ >= b.limits_.max_nesting) {
      b.fail(msg::xml_too_deep(b.limits_.max_nesting));
      return;
    }
    Document::NodeData data;
    data.kind = NodeKind::Element;
    data.start = b.here();
    data.end = b.here_end();
    const Name n = split_name(name);
    data.name = b.intern(n.local);
    data.uri = b.intern(n.uri);
    data.prefix = b.intern(n.prefix);
    data.first_attribute = static_cast<std::uint32_t>(b.doc_.attributes_.size());
    // Expat passes names and values in turn, ended by a null pointer.
    for (const XML_Char** a = atts; *a != nullptr; a += 2) {
      const Name an = split_name(a[0]);
      b.doc_.attributes_.push_back(
          {b.intern(an.local), b.intern(an.uri), b.intern(an.prefix), b.store(a[1])});
    }
    data.attribute_count = static_cast<std::uint32_t>(b.doc_.attributes_.size()) - data.first_attribute;
    // Expat reports an element's namespace declarations before its start, so those added since the
    // previous start tag belong to this one.
    data.first_decl = b.pending_decls_first_;
    data.decl_count = static_cast<std::uint32_t>(b.doc_.decls_.size()) - b.pending_decls_first_;
    b.pending_decls_first_ = static_cast<std::uint32_t>(b.doc_.decls_.size());
    if (!b.add_node(data)) return;
    b.current_ = static_cast<std::uint32_t>(b.doc_.nodes_.size() - 1);
    ++b.depth_;
  }

  static void on_end(void* user, const XML_Char*) {
    Builder& b = self(user);
    if (b.stopped()) return;
    // Text after the end tag belongs to the parent and must not extend a node inside this element.
    b.open_text_ = false;
    Document::NodeData& element = b.doc_.nodes_[b.current_];
    // The end of an empty-element tag is its start tag, which has no bytes of its own.
    if (XML_GetCurrentByteCount(b.parser_) > 0) element.end = b.here_end();
    b.current_ = element.parent;
    --b.depth_;
  }

  // Extends the open text node to `end` with `text`, or starts one at `start`.
  void add_text(std::string_view text, std::uint32_t start, std::uint32_t end) {
    if (open_text_) {
      // The open text is the last node, because each handler that adds another node clears
      // `open_text_` first. So "a&amp;b" ends up as one node, though it may come in several
      // pieces.
      Document::NodeData& node = doc_.nodes_.back();
      // The text of one node stays contiguous: it is the last thing stored.
      doc_.chars_.append(text);
      node.text.size += static_cast<std::uint32_t>(text.size());
      node.end = end;
      return;
    }
    Document::NodeData data;
    data.kind = NodeKind::Text;
    data.start = start;
    data.end = end;
    data.text = store(text);
    if (add_node(data)) open_text_ = true;
  }

  static void on_text(void* user, const XML_Char* s, int len) {
    Builder& b = self(user);
    if (b.stopped()) return;
    b.add_text(std::string_view(s, static_cast<std::size_t>(len)), b.here(), b.here_end());
  }
  static void on_cdata_start(void* user) {
    Builder& b = self(user);
    if (b.stopped()) return;
    // An empty piece stretches the node's range over the opening mark, as on_cdata_end does for
    // the closing one. An empty CDATA section thus still makes a text node.
    b.add_text({}, b.here(), b.here_end());
  }
  static void on_cdata_end(void* user) {
    Builder& b = self(user);
    if (b.stopped()) return;
    b.add_text({}, b.here(), b.here_end());
  }

  static void on_comment(void* user, const XML_Char* data) {
    Builder& b = self(user);
    if (b.stopped()) return;
    b.open_text_ = false;
    Document::NodeData node;
    node.kind = NodeKind::Comment;
    node.start = b.here();
    node.end = b.here_end();
    node.text = b.store(data);
    b.add_node(node);
  }

  static void on_pi(void* user, const XML_Char* target, const XML_Char* data) {
    Builder& b = self(user);
    if (b.stopped()) return;
    b.open_text_ = false;
    Document::NodeData node;
    node.kind = NodeKind::ProcessingInstruction;
    node.start = b.here();
    node.end = b.here_end();
    node.name = b.intern(target);
    node.text = b.store(data);
    b.add_node(node);
  }

  static void on_namespace(void* user, const XML_Char* prefix, const XML_Char* uri) {
    Builder& b = self(user);
    if (b.stopped()) return;
    // Interning may append to the character buffer, so open text has to be closed before it or its
    // next piece would no longer be contiguous.
    b.open_text_ = false;
    Document::DeclData decl;
    // Tells the default declaration, which has no prefix. A null URI, as for xmlns="", leaves the
    // URI empty.
    decl.has_prefix = prefix != nullptr;
    if (prefix != nullptr) decl.prefix = b.intern(prefix);
    if (uri != nullptr) decl.uri = b.intern(uri);
    b.doc_.decls_.push_back(decl);
  }

  static void on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    // Stops at the opening of the declaration, before any entity in it could be declared and
    // expanded.
    self(user).fail(std::string(msg::kXmlDoctype));
  }
  static void on_entity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                        const XML_Char*, const XML_Char*, const XML_Char*) {
    self(user).fail(std::string(msg::kXmlEntity));
  }

  Document& doc_;
  std::string_view text_;
  std::string_view source_;
  const LenientText& lenient_;
  Limits limits_;
  XML_Parser parser_ = nullptr;
  // Index of the innermost open element, the parent of the next node; 0 is the root.
  std::uint32_t current_ = 0;
  std::size_t depth_ = 0;
  // True while the last node is text that the next piece may extend.
  bool open_text_ = false;
  // Index in the document's declarations of the first one not yet given to an element.
  std::uint32_t pending_decls_first_ = 0;
  std::optional<std::string> failure_;
  // Looked up by string_view, without making a string for each name.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, Span, NameHash, std::equal_to<>> interned_;
};

std::expected<Document, XmlError> parse(std::string_view text, const Limits& limits) {
  if (text.size() > kMaxTextBytes)
    return std::unexpected(XmlError{msg::xml_too_large(text.size(), kMaxTextBytes)});
  Document doc;
  const LenientText lenient = lenient_text(text);
  // The lenient text is empty when nothing was escaped. `lenient` has to outlive the builder,
  // which keeps a reference to it.
  const std::string_view source = lenient.marks.empty() ? text : std::string_view(lenient.text);
  Builder builder(doc, text, source, lenient, limits);
  // Expat itself refuses a text without a root element.
  if (auto done = builder.run(); !done) return std::unexpected(std::move(done.error()));
  return doc;
}

Node Document::root_element() const {
  // Comments and processing instructions may stand before the root element.
  for (Node n = root().first_child(); n; n = n.next_sibling()) {
    if (n.is_element()) return n;
  }
  return {};
}

// The accessors go through `doc_` unchecked, so an empty handle, such as first_child gives for a
// childless node, has to be tested for first.
NodeKind Node::kind() const { return doc_->nodes_[index_].kind; }
// Offsets into the text given to parse, even when Expat read the rewritten one.
std::size_t Node::start() const { return doc_->nodes_[index_].start; }
std::size_t Node::end() const { return doc_->nodes_[index_].end; }
// For a processing instruction this is its target.
std::string_view Node::local_name() const { return doc_->view(doc_->nodes_[index_].name); }
std::string_view Node::namespace_uri() const { return doc_->view(doc_->nodes_[index_].uri); }
std::string_view Node::prefix() const { return doc_->view(doc_->nodes_[index_].prefix); }
// Set for text, comments and processing instructions; an element's text is in its child nodes.
std::string_view Node::text() const { return doc_->view(doc_->nodes_[index_].text); }

std::optional<std::string_view> Node::attribute(std::string_view name) const {
  const auto& n = doc_->nodes_[index_];
  for (std::uint32_t i = 0; i < n.attribute_count; ++i) {
    const auto& a = doc_->attributes_[n.first_attribute + i];
    // Only the local name is compared, and the first match wins: with x:id="1" id="2", asking for
    // "id" gives "1". An empty value is returned as such, unlike a missing attribute.
    if (doc_->view(a.name) == name) return doc_->view(a.value);
  }
  return std::nullopt;
}

std::vector<Attribute> Node::attributes() const {
  const auto& n = doc_->nodes_[index_];
  std::vector<Attribute> out;
  out.reserve(n.attribute_count);
  for (std::uint32_t i = 0; i < n.attribute_count; ++i) {
    const auto& a = doc_->attributes_[n.first_attribute + i];
    out.push_back({doc_->view(a.name), doc_->view(a.uri), doc_->view(a.prefix), doc_->view(a.value)});
  }
  return out;
}

std::vector<NamespaceDecl> Node::namespace_declarations() const {
  const auto& n = doc_->nodes_[index_];
  std::vector<NamespaceDecl> out;
  for (std::uint32_t i = 0; i < n.decl_count; ++i) {
    const auto& d = doc_->decls_[n.first_decl + i];
    out.push_back({d.has_prefix ? std::optional(doc_->view(d.prefix)) : std::nullopt, doc_->view(d.uri)});
  }
  return out;
}

// Walks from the node outward, so an inner declaration hides an outer one with the same prefix:
// when p is bound to u1 outside and u2 inside, only u2 is listed. Two default declarations compare
// equal as well, and xmlns="" stays in the list with an empty URI.
std::vector<NamespaceDecl> Node::namespaces_in_scope() const {
  std::vector<NamespaceDecl> out;
  for (Node n = *this; n; n = n.parent()) {
    for (const NamespaceDecl& d : n.namespace_declarations()) {
      bool hidden = false;
      for (const NamespaceDecl& seen : out) hidden = hidden || seen.prefix == d.prefix;
      if (!hidden) out.push_back(d);
    }
  }
  return out;
}

namespace {
// Has to equal Document::kNone, the mark of an unset link that add_node tests for.
constexpr std::uint32_t kNoNode = UINT32_MAX;
}

Node Node::parent() const {
  const std::uint32_t i = doc_->nodes_[index_].parent;
  return i == kNoNode ? Node() : Node(doc_, i);
}
Node Node::first_child() const {
  const std::uint32_t i = doc_->nodes_[index_].first_child;
  return i == kNoNode ? Node() : Node(doc_, i);
}
Node Node::last_child() const {
  const std::uint32_t i = doc_->nodes_[index_].last_child;
  return i == kNoNode ? Node() : Node(doc_, i);
}
Node Node::next_sibling() const {
  const std::uint32_t i = doc_->nodes_[index_].next_sibling;
  return i == kNoNode ? Node() : Node(doc_, i);
}
Node Node::prev_sibling() const {
  const std::uint32_t i = doc_->nodes_[index_].prev_sibling;
  return i == kNoNode ? Node() : Node(doc_, i);
}
// Passes over text, comments and processing instructions; the handle is empty when no element is
// left.
Node Node::first_element() const {
  Node n = first_child();
  while (n && !n.is_element()) n = n.next_sibling();
  return n;
}
Node Node::next_element() const {
  Node n = next_sibling();
  while (n && !n.is_element()) n = n.next_sibling();
  return n;
}

}  // namespace xml
}  // namespace vexa::xfa
