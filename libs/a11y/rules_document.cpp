// The checker's document rules: the accessibility permission, image-only
// pages, the tagged-PDF marks, reading order, primary language, title,
// bookmarks and colour contrast.
#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "a11y/rules_a.hpp"

namespace vexa::a11y::detail {

namespace {

// P bit 10 (extract content for accessibility), and bit 5 (copy or extract
// content), which revision 2 handlers read in its place.
constexpr std::int64_t kAccessibilityBit = 1 << 9;
// Bits are counted from 1 in the names, so bit 5 is 1 << 4 (16) and bit 10 is 1 << 9 (512).
constexpr std::int64_t kExtractBit = 1 << 4;

// A missing key and a value that is no dictionary both give nullopt, so callers can't tell them
// apart.
std::optional<cos::Dictionary> doc_rules_dict_entry(const cos::Document& document, const cos::Dictionary& dict,
                                                    std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (!value) return std::nullopt;
  return document.resolve_dictionary(*value);
}

// Keeps "absent" apart from "false". Callers compare the result with true, so an absent entry
// never counts as set.
std::optional<bool> doc_rules_bool_entry(const cos::Document& document, const cos::Dictionary& dict,
                                         std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (!value) return std::nullopt;
  return document.resolve(*value)->as_bool();
}

// Plain ranges, not std::isalpha, so the answer doesn't depend on the locale or on the sign of
// char.
bool doc_rules_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool doc_rules_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool doc_rules_all(std::string_view text, bool (*test)(char)) {
  // The empty check is needed because all_of is true for an empty range.
  return !text.empty() && std::all_of(text.begin(), text.end(), test);
}
bool doc_rules_alnum(char c) { return doc_rules_ascii_alpha(c) || doc_rules_ascii_digit(c); }

// The namespace URI a prefix is bound to at the element, or empty.
std::string_view doc_rules_prefix_uri(pugi::xml_node node, std::string_view prefix) {
  const std::string attribute = prefix.empty() ? std::string("xmlns") : fmt::format("xmlns:{}", prefix);
  // Walks from the element to its ancestors, so the nearest declaration wins, as XML scoping
  // requires.
  for (; node; node = node.parent()) {
    if (node.type() != pugi::node_element) continue;
    if (const pugi::xml_attribute bound = node.attribute(attribute.c_str())) return bound.value();
  }
  return {};
}

constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";

// A qualified name `prefix:title` whose prefix is bound to Dublin Core
// (or is written "dc" when the packet binds nothing).
bool doc_rules_is_dc_title(pugi::xml_node context, std::string_view qualified) {
  // A name without a prefix is refused, even under a default namespace. "x:title" matches when x
  // is bound to Dublin Core, while "dc:title" doesn't when dc is bound to another URI.
  const std::size_t colon = qualified.find(':');
  if (colon == std::string_view::npos || qualified.substr(colon + 1) != "title") return false;
  const std::string_view prefix = qualified.substr(0, colon);
  const std::string_view uri = doc_rules_prefix_uri(context, prefix);
  return uri == kDublinCore || (uri.empty() && prefix == "dc");
}

// Searches at any depth, because an XMP title usually keeps its text in list items below the title
// element. White space alone doesn't count.
bool doc_rules_has_text(pugi::xml_node node) {
  for (pugi::xml_node item = node.first_child(); item; item = item.next_sibling()) {
    if (item.type() == pugi::node_pcdata || item.type() == pugi::node_cdata) {
      if (!normalised_text(item.value()).empty()) return true;
    } else if (item.type() == pugi::node_element && doc_rules_has_text(item)) {
      return true;
    }
  }
  return false;
}

// Whether the packet holds a non-blank dc:title, as an element or as an
// attribute of a description.
bool doc_rules_xmp_title(const pugi::xml_node& root) {
  bool found = false;
  struct Walker : pugi::xml_tree_walker {
    bool* found;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() != pugi::node_element) return true;
      if (doc_rules_is_dc_title(node, node.name()) && doc_rules_has_text(node)) *found = true;
      // The prefix is looked up from the element that carries the attribute, so a namespace
      // declared on that same element counts.
      for (const pugi::xml_attribute& attribute : node.attributes()) {
        if (doc_rules_is_dc_title(node, attribute.name()) && !normalised_text(attribute.value()).empty()) {
          *found = true;
        }
      }
      // Returning false ends pugixml's traversal, so the walk stops at the first title found.
      return !*found;
    }
  } walker;
  walker.found = &found;
  // traverse is not a const method. The copy is only a handle to the same node, so no tree is
  // duplicated.
  pugi::xml_node copy = root;
  copy.traverse(walker);
  return found;
}

// The largest metadata packet read.
constexpr std::uint64_t kMaxMetadataBytes = 16u << 20;

// Whether the packet's dc:title has entries and none of them names a
// language of its own (only "x-default" or no xml:lang).
bool doc_rules_xmp_title_without_language(const pugi::xml_node& root) {
  // Gathers two facts over all titles: whether a non-blank entry exists, and whether one names a
  // language. A lone "x-default" entry gives true, adding an "en" entry gives false, and a title
  // without list items gives false.
  struct Walker : pugi::xml_tree_walker {
    bool entries = false;
    bool language = false;
    bool for_each(pugi::xml_node& node) override {
      if (node.type() != pugi::node_element || !doc_rules_is_dc_title(node, node.name())) return true;
      // The leading dot keeps the search below this title; local-name() accepts li under whatever
      // prefix the packet uses.
      for (const pugi::xpath_node& found : node.select_nodes(".//*[local-name()='li']")) {
        const pugi::xml_node item = found.node();
        if (!doc_rules_has_text(item)) continue;
        entries = true;
        const std::string_view lang = item.attribute("xml:lang").value();
        if (!lang.empty() && lang != "x-default") language = true;
      }
      return true;
    }
  } walker;
  pugi::xml_node copy = root;
  copy.traverse(walker);
  return walker.entries && !walker.language;
}


}  // namespace

// The outcome comes from the first non-empty list, but the other lists are still reported. One
// fault and two unread items give Failed with three findings, the fault first.
RuleResult rule_result_of(Rule rule, RuleFindings findings) {
  RuleResult result;
  result.rule = rule;
  if (!findings.failed.empty()) {
    result.outcome = Outcome::Failed;
  } else if (!findings.manual.empty()) {
    result.outcome = Outcome::Manual;
  } else if (!findings.unread.empty()) {
    result.outcome = Outcome::Skipped;
  } else {
    result.outcome = Outcome::Passed;
  }
  for (auto* list : {&findings.failed, &findings.manual, &findings.unread}) {
    for (Finding& finding : *list) result.findings.push_back(std::move(finding));
  }
  return result;
}

// Leaves out the page and object, so the report prints the message without a page number.
Finding document_finding(std::string message) { return {std::nullopt, std::nullopt, std::nullopt, std::move(message)}; }

// Checks the form only, not whether the language exists. "en-US" passes as "en" then "US"; "en-"
// fails on the empty part after the hyphen, and so does an empty tag.
bool valid_language_tag(std::string_view tag) {
  // Language-Tag = Primary-subtag *( "-" Subtag ); Primary-subtag = 1*8ALPHA;
  // Subtag = 1*8(ALPHA / DIGIT). Every tag BCP 47 calls well formed keeps it.
  std::size_t start = 0;
  bool first = true;
  while (true) {
    const std::size_t dash = tag.find('-', start);
    const std::string_view part =
        tag.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
    if (part.empty() || part.size() > 8) return false;
    // Digits are allowed only after the first subtag: "es-419" passes, "4es" doesn't.
    if (!doc_rules_all(part, first ? doc_rules_ascii_alpha : doc_rules_alnum)) return false;
    if (dash == std::string_view::npos) return true;
    first = false;
    start = dash + 1;
  }
}

RuleResult permission_flag(const DocumentRuleInput& input) {
  RuleFindings findings;
  const cos::Object* encrypt = input.document.trailer.get("Encrypt");
  // Without encryption nothing restricts extraction, so the rule passes.
  if (!encrypt) return rule_result_of(Rule::PermissionFlag, std::move(findings));
  const auto dict = input.document.resolve_dictionary(*encrypt);
  const cos::Object* p_value = dict ? dict->get("P") : nullptr;
  const auto p = p_value ? input.document.resolve(*p_value)->as_integer() : std::nullopt;
  // Asked before /P, so an unreadable dictionary is not reported as one that lacks its flags.
  if (!dict) {
    findings.unread.push_back(document_finding("the encryption dictionary can't be read"));
  } else if (!p) {
    findings.unread.push_back(document_finding("the encryption dictionary has no permission flags (/P)"));
  } else if (dict->get_integer("R").value_or(2) >= 3) {
    // A missing /R counts as 2 and takes the branch below. With P = 16, only bit 5 is set:
    // revision 3 or later fails here, revision 2 passes.
    if (!(*p & kAccessibilityBit)) {
      findings.failed.push_back(document_finding(
          "the encryption permissions don't let assistive technology extract the content (P bit 10 is clear)"));
    }
  } else if (!(*p & kExtractBit)) {
    findings.failed.push_back(document_finding(
        "the encryption permissions don't let assistive technology extract the content (P bit 5 is clear)"));
  }
  return rule_result_of(Rule::PermissionFlag, std::move(findings));
}

RuleResult image_only(const DocumentRuleInput& input) {
  RuleFindings findings;
  // One budget for all pages, so the limit covers the whole document and not each page.
  cos::StreamBudget budget(kMaxContentBytes);
  for (std::uint64_t page : input.pages) {
    // The selected page numbers index context.pages without a check, so they must lie within it.
    const PageDrawing drawn = page_drawing(input.document, input.context.pages[page].dictionary, budget);
    // A page whose object number is 0 is reported without an object.
    const std::optional<cos::ObjectId> object =
        input.context.pages[page].id.number ? std::optional(input.context.pages[page].id) : std::nullopt;
    // Images without text are a fault even when part of the page was unreadable. Text found
    // anywhere clears the page, and a page with neither images nor text is reported only if
    // something on it couldn't be read.
    if (drawn.images && !drawn.text) {
      findings.failed.push_back(
          {page, object, std::nullopt, fmt::format("page {} shows images but no text", page + 1)});
    } else if (drawn.unreadable && !drawn.text) {
      findings.unread.push_back(
          {page, object, std::nullopt, fmt::format("page {}'s content can't be read", page + 1)});
    }
  }
  return rule_result_of(Rule::ImageOnly, std::move(findings));
}

// The checks are independent, so one document can get several findings. The catalog pointer must
// not be null.
RuleResult tagged_pdf(const DocumentRuleInput& input) {
  RuleFindings findings;
  const cos::Dictionary& catalog = *input.context.catalog;
  const auto mark_info = doc_rules_dict_entry(input.document, catalog, "MarkInfo");
  // Comparing the optional with true makes an absent or non-boolean /Marked fail like a false one;
  // /Suspects below counts only when it is really true.
  if (!mark_info || doc_rules_bool_entry(input.document, *mark_info, "Marked") != true) {
    findings.failed.push_back(document_finding("the catalog's /MarkInfo doesn't set /Marked true"));
  }
  if (mark_info && doc_rules_bool_entry(input.document, *mark_info, "Suspects") == true) {
    findings.failed.push_back(
        document_finding("/MarkInfo sets /Suspects true: the tags may not match the content"));
  }
  if (!input.context.root) {
    findings.failed.push_back(document_finding("the document has no structure tree (/StructTreeRoot)"));
  }
  return rule_result_of(Rule::TaggedPdf, std::move(findings));
}

RuleResult logical_reading_order(const DocumentRuleInput& input) {
  RuleFindings findings;
  // The code can't judge whether the order makes sense, so a tagged document ends as Manual and
  // never as Passed.
  if (input.walk.has_tree) {
    findings.manual.push_back(document_finding("check that the tags give the content in the order it is read"));
  } else {
    findings.failed.push_back(
        document_finding("the document is not tagged, so it gives assistive technology no reading order"));
  }
  return rule_result_of(Rule::LogicalReadingOrder, std::move(findings));
}

namespace {

// The properties dictionary of a BDC operand: inline, or named in the
// resources' /Properties.
std::optional<cos::Dictionary> doc_rules_bdc_properties(const cos::Document& document,
                                                        const std::optional<cos::Dictionary>& resources,
                                                        const cos::Object& operand) {
  // An inline dictionary needs no resources. A name is looked up step by step, and a missing link
  // in that chain gives nullopt, which the caller treats as a sequence without properties.
  if (const cos::Dictionary* dict = operand.as_dictionary()) return *dict;
  const auto name = operand.as_name();
  if (!name || !resources) return std::nullopt;
  const cos::Object* properties = resources->get("Properties");
  const auto list = properties ? document.resolve_dictionary(*properties) : std::nullopt;
  const cos::Object* entry = list ? list->get(*name) : nullptr;
  return entry ? document.resolve_dictionary(*entry) : std::nullopt;
}

// Absent and Invalid are kept apart because an absent /Lang inherits silently, while an invalid
// one is reported.
enum class DocRulesLang : std::uint8_t { Absent, Valid, Invalid };

DocRulesLang doc_rules_lang_of(const cos::Document& document, const cos::Dictionary& dict,
                               std::string* value = nullptr) {
  // Presence is tested first, so a /Lang that is no text string, or is empty, counts as Invalid
  // and not as Absent.
  if (!dict.contains("Lang")) return DocRulesLang::Absent;
  const auto language = text_string_entry(document, dict, "Lang");
  // Filled for an invalid tag too, so the finding can quote it; it stays unchanged when the entry
  // is no text string.
  if (value && language) *value = *language;
  return language && !language->empty() && valid_language_tag(*language) ? DocRulesLang::Valid
                                                                          : DocRulesLang::Invalid;
}

// The MCIDs of a page's marked content that a /Lang of the content itself
// gives a language (its own properties, or a sequence around it), and the
// invalid /Lang values met on the way.
struct DocRulesContentLanguages {
  std::set<std::int64_t> covered;
  std::vector<std::string> invalid;
};

// Replays the page's marked-content operators with a stack of open sequences. Take MCID 3 without
// a /Lang around an inner sequence with /Lang "en": text shown only in the inner one leaves 3
// covered, but one Tj directly in the outer one makes its text bare, and 3 is left out.
DocRulesContentLanguages doc_rules_content_languages(const cos::Document& document, const cos::Dictionary& page,
                                                     cos::StreamBudget& budget) {
  DocRulesContentLanguages found;
  const auto resources = page_resources(document, page);
  const content::Content content = page_content(document, page, budget);
  // A sequence has a language when its properties or a sequence around it
  // give one; a sequence with an MCID also counts as having one when all
  // the text it shows lies in inner sequences that have one.
  struct Open {
    bool covered = false;
    std::optional<std::int64_t> mcid;
    bool bare_text = false;
  };
  std::vector<Open> stack;
  for (const content::Operation& op : content.operations) {
    // Read before the push, so a new sequence starts with the coverage of the one around it.
    const bool outer = !stack.empty() && stack.back().covered;
    if (op.op == "BDC" || op.op == "BMC") {
      Open entry{outer, std::nullopt, false};
      if (op.op == "BDC" && op.operands.size() >= 2) {
        if (auto properties = doc_rules_bdc_properties(document, resources, op.operands[1])) {
          std::string value;
          switch (doc_rules_lang_of(document, *properties, &value)) {
            case DocRulesLang::Valid:
              entry.covered = true;
              break;
            case DocRulesLang::Invalid:
              // Only recorded: coverage inherited from an outer sequence stays.
              found.invalid.push_back(value);
              break;
            case DocRulesLang::Absent:
              break;
          }
          entry.mcid = properties->get_integer("MCID");
        }
      }
      // Pushed even when the operands or properties are unusable, so that the next EMC closes this
      // sequence and not the one around it.
      stack.push_back(entry);
    } else if (op.op == "EMC") {
      // An EMC without an open sequence is ignored.
      if (stack.empty()) continue;
      const Open entry = stack.back();
      stack.pop_back();
      // A sequence that shows no bare text counts as covered, so one that only draws an image
      // needs no language.
      if (entry.mcid && (entry.covered || !entry.bare_text)) found.covered.insert(*entry.mcid);
      // Text without a language also belongs to the sequence around it, so the mark is passed
      // outwards as each one closes.
      if (entry.bare_text && !stack.empty() && !stack.back().covered) stack.back().bare_text = true;
    } else if (op.op == "Tj" || op.op == "TJ" || op.op == "'" || op.op == "\"") {
      // Text outside every sequence has no MCID to charge and is passed over.
      if (!stack.empty() && !stack.back().covered) stack.back().bare_text = true;
    }
  }
  // A sequence never closed by EMC isn't added, so its MCID counts as having no language.
  return found;
}

}  // namespace

RuleResult primary_language(const DocumentRuleInput& input) {
  RuleFindings findings;
  const cos::Dictionary& catalog = *input.context.catalog;
  const auto language = text_string_entry(input.document, catalog, "Lang");
  // Kept apart from the value, so a /Lang that can't be read as text is reported as such and not
  // as missing.
  const bool catalog_names_one = catalog.contains("Lang");
  if (!catalog_names_one) {
    // Checked below: the tags or the content may give every part its language.
  } else if (!language) {
    findings.failed.push_back(document_finding("the catalog's /Lang is not a text string"));
  } else if (language->empty()) {
    findings.failed.push_back(document_finding("the catalog's /Lang is empty"));
  } else if (!valid_language_tag(*language)) {
    findings.failed.push_back(
        document_finding(fmt::format("the primary language \"{}\" is not a language tag", *language)));
  }

  // A /Lang of a structure element must be a language tag too; it gives the
  // element and everything under it its language.
  const auto& tags = input.walk.tags;
  // One flag per tag, filled in a single pass. Parents must come before their kids in tags, since
  // a parent listed later would still read as not covered.
  std::vector<bool> covered(tags.size(), false);
  for (std::size_t i = 0; i < tags.size(); ++i) {
    std::string value;
    const DocRulesLang own = doc_rules_lang_of(input.document, *tags[i].dict, &value);
    if (own == DocRulesLang::Invalid) {
      findings.failed.push_back({tags[i].page, tags[i].id, std::nullopt,
                                 fmt::format("the {} element's /Lang \"{}\" is not a language tag", tags[i].type,
                                             value)});
    }
    // An element with an invalid /Lang of its own still takes its parent's coverage, though the
    // invalid value has been reported.
    covered[i] = own == DocRulesLang::Valid || (tags[i].parent && covered[*tags[i].parent]);
  }
  // Any catalog /Lang ends the rule here, even an invalid one, whose fault is already in the
  // findings.
  if (catalog_names_one) return rule_result_of(Rule::PrimaryLanguage, std::move(findings));

  // Without a document language, every piece of tagged content needs one
  // from its tags or from its own marked-content properties.
  std::map<std::uint64_t, std::vector<std::int64_t>> open;  // page -> MCIDs without a language
  std::size_t unplaced = 0;
  // Annotations and fields the tags refer to take the language of their element.
  for (std::size_t i = 0; i < tags.size(); ++i) {
    // Counts elements, not objects: an uncovered element that refers to three annotations adds
    // one.
    if (tags[i].object_kids > 0 && !covered[i]) ++unplaced;
  }
  for (const WalkedContent& piece : input.walk.content) {
    if (piece.owner && covered[*piece.owner]) continue;
    // Only content in the page's own stream can be looked up by the page scan. MCIDs inside a form
    // XObject are numbered for that stream and could be mistaken for the page's, so they count as
    // without a language at once.
    if (piece.page && !piece.in_xobject && *piece.page < input.context.pages.size()) {
      open[*piece.page].push_back(piece.mcid);
    } else {
      ++unplaced;
    }
  }
  std::size_t without = unplaced;
  // Shared by all pages scanned below; the metadata further down has a budget of its own.
  cos::StreamBudget budget(kMaxContentBytes);
  for (const auto& [page, mcids] : open) {
    const DocRulesContentLanguages found =
        doc_rules_content_languages(input.document, input.context.pages[page].dictionary, budget);
    for (const std::string& value : found.invalid) {
      findings.failed.push_back({page, std::nullopt, std::nullopt,
                                 fmt::format("marked content on page {} has the /Lang \"{}\", which is not a "
                                             "language tag",
                                             page + 1, value)});
    }
    // If MCIDs 0, 1 and 2 are open and the scan covers only 1, this adds 2.
    for (std::int64_t mcid : mcids) without += found.covered.contains(mcid) ? 0 : 1;
  }
  if (catalog.contains("Metadata")) {
    cos::StreamBudget metadata_budget(kMaxMetadataBytes);
    // The parts are tested in order: exactly one, decoded, and parsed as XML. Metadata that fails
    // a test is skipped without a finding from this rule.
    const auto parts = input.document.content_bytes(metadata_budget, *catalog.get("Metadata"));
    pugi::xml_document xml;
    if (parts.size() == 1 && parts[0] &&
        xml.load_buffer(parts[0]->data(), parts[0]->size(), pugi::parse_default | pugi::parse_ws_pcdata) &&
        doc_rules_xmp_title_without_language(xml)) {
      // A fault of its own, added even when the tags give all content a language.
      findings.failed.push_back(document_finding(
          "the catalog names no primary language (/Lang), and the metadata's title (dc:title) names none"));
    }
  }
  // Without tagged content nothing could supply a language, so the missing catalog entry is itself
  // the fault. The message then leaves out the count, even if elements with annotations were
  // counted.
  if (input.walk.content.empty() || without > 0) {
    findings.failed.push_back(document_finding(
        input.walk.content.empty()
            ? std::string("the catalog names no primary language (/Lang)")
            : fmt::format("the catalog names no primary language (/Lang), and {} tagged content item(s) get none "
                          "from their tags",
                          without)));
  }
  return rule_result_of(Rule::PrimaryLanguage, std::move(findings));
}

RuleResult title(const DocumentRuleInput& input) {
  RuleFindings findings;
  const cos::Dictionary& catalog = *input.context.catalog;
  bool has_title = false;
  if (const auto info = doc_rules_dict_entry(input.document, input.document.trailer, "Info")) {
    const auto text = text_string_entry(input.document, *info, "Title");
    // A title of only white space counts as none, and the metadata is then tried.
    has_title = text && !normalised_text(*text).empty();
  }
  // The metadata is read only when Info gives no title, so unreadable metadata goes unreported in
  // a document titled there.
  if (!has_title && catalog.contains("Metadata")) {
    cos::StreamBudget budget(kMaxMetadataBytes);
    const auto parts = input.document.content_bytes(budget, *catalog.get("Metadata"));
    pugi::xml_document xml;
    if (parts.size() != 1 || !parts[0] ||
        !xml.load_buffer(parts[0]->data(), parts[0]->size(), pugi::parse_default | pugi::parse_ws_pcdata)) {
      findings.unread.push_back(document_finding("the XMP metadata can't be read"));
    } else {
      has_title = doc_rules_xmp_title(xml);
    }
  }
  // Unreadable metadata might hold a title, so its absence isn't claimed then; the finding stays
  // under unread.
  if (!has_title && findings.unread.empty()) {
    findings.failed.push_back(document_finding("the document has no title (Info /Title or XMP dc:title)"));
  }
  const auto preferences = doc_rules_dict_entry(input.document, catalog, "ViewerPreferences");
  // Checked whether or not a title was found, so a titled document can still fail, and this fault
  // outranks unreadable metadata in the outcome.
  if (!preferences || doc_rules_bool_entry(input.document, *preferences, "DisplayDocTitle") != true) {
    findings.failed.push_back(document_finding(
        "the viewer preferences don't show the title in the window (/DisplayDocTitle is not true)"));
  }
  return rule_result_of(Rule::Title, std::move(findings));
}

RuleResult bookmarks(const DocumentRuleInput& input) {
  RuleFindings findings;
  const std::uint64_t pages = input.context.pages.size();
  // Strictly more: 20 pages pass without a look at the outlines, 21 need them.
  if (pages > kBookmarkPageThreshold) {
    const auto outlines = doc_rules_dict_entry(input.document, *input.context.catalog, "Outlines");
    // An /Outlines dictionary alone isn't enough. Its /First must lead to a dictionary, so an
    // empty outline counts as no bookmarks.
    const bool listed = outlines && outlines->get("First") &&
                        input.document.resolve_dictionary(*outlines->get("First")).has_value();
    if (!listed) {
      findings.failed.push_back(document_finding(
          fmt::format("the document has {} pages and no bookmarks (more than {} pages need them)", pages,
                      kBookmarkPageThreshold)));
    }
  }
  return rule_result_of(Rule::Bookmarks, std::move(findings));
}

// No colours are measured, so the result is Manual for every document. The parameter is unnamed
// because it isn't used; it keeps the signature the other rules have.
RuleResult color_contrast(const DocumentRuleInput&) {
  RuleFindings findings;
  findings.manual.push_back(
      document_finding("compare the colours of the text with its background (at least 4.5:1 for body text)"));
  return rule_result_of(Rule::ColorContrast, std::move(findings));
}

}  // namespace vexa::a11y::detail
