/*
 * Turns rich text markup into paragraphs of styled runs. A recursive walk hands each element a
 * style derived from its parent's and adds runs to the last open paragraph, while p and br
 * elements open new ones. A list kept beside the paragraphs records which were opened by a break.
 * When the walk is done, that list decides which blank paragraphs are kept as empty lines and
 * which are dropped.
 */
#include "xfa/parse/rich_text.hpp"

#include <algorithm>

#include "xfa/parse/elements.hpp"
#include "xfa/parse/style.hpp"
#include "xfa/words.hpp"

namespace vexa::xfa::parse {

namespace {

// Both members are views into the style text, so a declaration must not outlive it.
struct Declaration {
  std::string_view name;
  std::string_view value;
};

// The declarations of a style attribute that have a ":", names and values trimmed.
std::vector<Declaration> declarations(std::string_view style) {
  std::vector<Declaration> out;
  std::size_t start = 0;
  // The start may equal the size after a final ";". That last piece is empty, has no colon and is
  // dropped.
  while (start <= style.size()) {
    const std::size_t semi = style.find(';', start);
    const std::string_view piece =
        style.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    // Splits at the first colon only, so a value may contain further ones.
    const std::size_t colon = piece.find(':');
    if (colon != std::string_view::npos)
      out.push_back({trim(piece.substr(0, colon)), trim(piece.substr(colon + 1))});
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

// An embedded object counts as content even with no text, while blank text does not.
bool has_content(const RichRun& run) { return run.embed.has_value() || !trim(run.text).empty(); }
bool has_content(const RichParagraph& p) {
  return std::ranges::any_of(p.runs, [](const RichRun& r) { return has_content(r); });
}

RichRun run_of(std::string text, const RichStyle& style) {
  RichRun run;
  run.text = std::move(text);
  run.link = style.link;
  run.size = style.size;
  run.horizontal_scale = style.horizontal_scale;
  run.weight = style.weight;
  run.posture = style.posture;
  run.underline = style.underline;
  return run;
}

// The two lists must grow together, since they are later read with one index.
void open_paragraph(std::vector<RichParagraph>& paragraphs, std::vector<bool>& opened_by_break, HAlign align,
                    bool by_break) {
  paragraphs.push_back(RichParagraph{{}, align});
  opened_by_break.push_back(by_break);
}

bool is_bold_weight(std::string_view value) {
  if (value == "bold") return true;
  // Other words, such as "bolder", are no count and read as not bold.
  const std::optional<std::uint64_t> number = read_count(value);
  return number && *number >= 600;
}

}  // namespace

RichStyle css_style(const RichStyle& parent, std::optional<std::string_view> style) {
  // Starts from the parent's style, so whatever is not declared is inherited. Of repeated
  // declarations the last one wins.
  RichStyle out = parent;
  if (!style) return out;
  for (const Declaration& d : declarations(*style)) {
    if (d.name == "font-size") {
      const std::optional<double> size = measurement(d.value);
      // A size that is unreadable or not positive clears the inherited size instead of keeping it.
      out.size = size && *size > 0 ? size : std::nullopt;
    } else if (d.name == "font-style") {
      out.posture = d.value == "italic" || d.value == "oblique" ? Toggle::On : Toggle::Off;
    } else if (d.name == "font-weight") {
      out.weight = is_bold_weight(d.value) ? Toggle::On : Toggle::Off;
    } else if (d.name == "text-decoration") {
      // Searches within the value, as it may list several decorations, such as "underline
      // line-through".
      out.underline = d.value.find("underline") != std::string_view::npos ? Toggle::On : Toggle::Off;
    } else if (d.name == "xfa-font-horizontal-scale") {
      out.horizontal_scale = percentage(d.value);
    }
  }
  return out;
}

void push_run(std::vector<RichParagraph>& paragraphs, std::vector<bool>& opened_by_break, RichRun run) {
  // Text may come before any p or br, and then it needs a paragraph to go into.
  if (paragraphs.empty()) open_paragraph(paragraphs, opened_by_break, HAlign::Unspecified, false);
  paragraphs.back().runs.push_back(std::move(run));
}

void rich_node(const xml::Node& element, const RichStyle& style, std::vector<RichParagraph>& paragraphs,
               std::vector<bool>& opened_by_break, std::size_t depth) {
  if (depth > kMaxRichDepth) return;
  for (xml::Node n = element.first_child(); n; n = n.next_sibling()) {
    if (n.is_text()) {
      // Blank text is kept as a run, since it may be the space between two words in differently
      // styled elements.
      if (!n.text().empty()) push_run(paragraphs, opened_by_break, run_of(std::string(n.text()), style));
      continue;
    }
    if (!n.is_element()) continue;
    const std::string_view name = n.local_name();
    if (name == "p") {
      const std::optional<std::string_view> style_text = n.attribute("style");
      HAlign align = HAlign::Unspecified;
      if (style_text) {
        for (const Declaration& d : declarations(*style_text)) {
          if (d.name != "text-align") continue;
          align = h_align(d.value);
          // The first alignment that is recognised wins, so an unknown one before it does no harm.
          if (align != HAlign::Unspecified) break;
        }
      }
      open_paragraph(paragraphs, opened_by_break, align, false);
      rich_node(n, css_style(style, style_text), paragraphs, opened_by_break, depth + 1);
      // Text after the paragraph starts one of its own.
      open_paragraph(paragraphs, opened_by_break, HAlign::Unspecified, false);
    } else if (name == "br") {
      // The flag keeps an empty line alive: "a", two breaks and "b" give three paragraphs, the
      // middle one empty.
      open_paragraph(paragraphs, opened_by_break, HAlign::Unspecified, true);
    } else if (name == "span" || name == "font" || name == "div" || name == "a" || name == "b" ||
               name == "i" || name == "u") {
      // The element's own meaning wins over its style attribute.
      RichStyle child = css_style(style, n.attribute("style"));
      if (name == "a") {
        if (auto href = n.attribute("href")) {
          const std::string_view link = trim(*href);
          // A blank href keeps the link inherited from an outer element.
          if (!link.empty()) child.link = std::string(link);
        }
      } else if (name == "b") {
        child.weight = Toggle::On;
      } else if (name == "i") {
        child.posture = Toggle::On;
      } else if (name == "u") {
        child.underline = Toggle::On;
      }
      if (auto embed = n.attribute("embed")) {
        std::string_view reference = *embed;
        while (reference.starts_with('#')) reference.remove_prefix(1);
        // The embedded object becomes a run without text, placed ahead of the element's own
        // content, which is still read below.
        RichRun run = run_of({}, child);
        run.embed = std::string(reference);
        push_run(paragraphs, opened_by_break, std::move(run));
      }
      rich_node(n, child, paragraphs, opened_by_break, depth + 1);
    } else {
      // An unknown element is transparent: its text is kept in the surrounding style, and its
      // style attribute is not read.
      rich_node(n, style, paragraphs, opened_by_break, depth + 1);
    }
  }
}

std::vector<RichParagraph> rich_text(const xml::Node& element) {
  std::vector<RichParagraph> paragraphs;
  std::vector<bool> opened_by_break;
  if (!element) return paragraphs;
  rich_node(element, RichStyle{}, paragraphs, opened_by_break, 0);
  std::vector<RichParagraph> kept;
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    // Drops blank paragraphs unless a break opened them, such as the one opened after every p. The
    // loop below then removes blank ones at the end, whatever opened them, so "a" followed by a
    // break gives one paragraph.
    if (opened_by_break[i] || has_content(paragraphs[i])) kept.push_back(std::move(paragraphs[i]));
  }
  while (!kept.empty() && !has_content(kept.back())) kept.pop_back();
  return kept;
}

}  // namespace vexa::xfa::parse
