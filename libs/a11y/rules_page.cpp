// The checker's page-content and form rules that read annotations, fonts,
// actions and the form fields of the selected pages: tab order, character
// encoding, multimedia, flicker, scripts, timed responses, links and field
// descriptions; and the scan of what a page draws.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <string_view>

#include "a11y/rules_a.hpp"
#include "fonts/encodings.hpp"

namespace vexa::a11y::detail {

namespace {

// Object number 0 is never a usable object in a PDF, so an id with that number is turned into none
// and the finding then carries the page index alone.
std::optional<cos::ObjectId> page_rules_page_id(const DocumentRuleInput& input, std::uint64_t page) {
  const cos::ObjectId id = input.context.pages[page].id;
  return id.number ? std::optional(id) : std::nullopt;
}

// One annotation with its fields already read out, so that the rules can filter by subtype and
// flag without resolving it again. object is empty when the annotation is written directly in the
// /Annots array, and subtype is empty when the entry is absent.
struct PageAnnotation {
  std::uint64_t page = 0;
  std::optional<cos::ObjectId> object;
  cos::Dictionary dict;
  std::string subtype;
  bool hidden = false;
};

struct PageAnnotations {
  std::vector<PageAnnotation> items;
  // Pages whose /Annots is there but is not an array.
  std::vector<Finding> unread;
};

// Reads the annotations of the selected pages in page order, hidden ones included; a rule that
// wants to skip those tests the flag itself.
PageAnnotations page_rules_annotations(const DocumentRuleInput& input) {
  PageAnnotations found;
  for (std::uint64_t page : input.pages) {
    const cos::Object* value = input.context.pages[page].dictionary.get("Annots");
    if (!value) continue;
    const cos::ObjectPtr annots = input.document.resolve(*value);
    const cos::Array* list = annots->as_array();
    if (!list) {
      // An /Annots that resolves to null counts as absent, as PDF treats a null entry. Another
      // value that is not an array becomes an unread finding, so the rule can report that the page
      // was not examined.
      if (!annots->is_null()) {
        // Page indexes count from zero and messages count from one, so index 0 reads as "page 1".
        found.unread.push_back({page, page_rules_page_id(input, page), std::nullopt,
                                fmt::format("page {}'s annotation list can't be read", page + 1)});
      }
      continue;
    }
    for (const cos::Object& entry : *list) {
      auto dict = input.document.resolve_dictionary(entry);
      if (!dict) continue;
      PageAnnotation annotation;
      annotation.page = page;
      // The reference has to be taken from the array entry, because the resolved dictionary no
      // longer tells which object it came from.
      annotation.object = entry.as_reference();
      annotation.subtype = std::string(dict->get_name("Subtype").value_or(""));
      // A missing /F counts as 0, that is, no flags set and the annotation shown.
      annotation.hidden = (dict->get_integer("F").value_or(0) & kHiddenAnnotationFlag) != 0;
      annotation.dict = std::move(*dict);
      found.items.push_back(std::move(annotation));
    }
  }
  return found;
}

// The element the annotation's /StructParent reaches in the tree.
std::optional<std::size_t> page_rules_element(const DocumentRuleInput& input, const cos::Dictionary& annotation) {
  const auto key = annotation.get_integer("StructParent");
  if (!key) return std::nullopt;
  // The parent tree maps the /StructParent number to a reference to the element. A number the tree
  // lacks, or an entry that is not a reference, such as the arrays used for page content, gives
  // none, and the callers take that as untagged.
  auto found = input.parent_tree.values.find(*key);
  if (found == input.parent_tree.values.end()) return std::nullopt;
  auto ref = found->second.as_reference();
  if (!ref) return std::nullopt;
  return input.walk.find(*ref);
}

Finding page_rules_annotation_finding(const DocumentRuleInput& input, const PageAnnotation& annotation,
                                      std::string message) {
  return {annotation.page, annotation.object, annotation_rect(input.document, annotation.dict), std::move(message)};
}

bool page_rules_multimedia(std::string_view subtype) {
  return subtype == "Screen" || subtype == "RichMedia" || subtype == "Movie" || subtype == "Sound" ||
         subtype == "3D";
}

// Whether the action, or one after it along /Next, runs JavaScript.
bool page_rules_runs_script(const cos::Document& document, const cos::Object& action) {
  // Works through the actions with a stack instead of recursion. The order in which branches are
  // visited does not matter, because a single script anywhere settles the answer.
  std::vector<cos::ObjectPtr> pending{document.resolve(action)};
  std::set<cos::ObjectId> seen;
  // The first action is marked too, so a chain that leads back to it ends. With A's /Next being B
  // and B's /Next being A, the second A is refused and the stack runs empty after two actions.
  if (auto id = action.as_reference()) seen.insert(*id);
  std::size_t followed = 0;
  // The count also bounds chains made of direct objects, which have no id for the seen set to
  // catch. Reaching the limit without a script gives false.
  while (!pending.empty() && followed++ < kMaxActionChain) {
    const cos::ObjectPtr current = pending.back();
    pending.pop_back();
    const cos::Dictionary* dict = current->as_dictionary();
    if (!dict) continue;
    const auto kind = dict->get_name("S");
    if (kind == std::optional<std::string_view>("JavaScript")) return true;
    // A rendition action may carry a script in /JS beside its media operation, so its /S alone
    // does not decide.
    if (kind == std::optional<std::string_view>("Rendition") && dict->contains("JS")) return true;
    const cos::Object* next = dict->get("Next");
    if (!next) continue;
    auto push = [&](const cos::Object& item) {
      if (auto id = item.as_reference()) {
        // This leaves the lambda only: an action already queued is dropped while its siblings are
        // still pushed.
        if (!seen.insert(*id).second) return;
      }
      pending.push_back(document.resolve(item));
    };
    const cos::ObjectPtr resolved = document.resolve(*next);
    if (const cos::Array* items = resolved->as_array()) {
      for (const cos::Object& item : *items) push(item);
    } else {
      // Pushes the unresolved value, since push needs the reference to recognise an action it has
      // met before.
      push(*next);
    }
  }
  return false;
}

// The keys of an additional-actions dictionary whose actions run JavaScript.
std::vector<std::string> page_rules_script_triggers(const cos::Document& document, const cos::Dictionary& dict) {
  std::vector<std::string> keys;
  const cos::Object* value = dict.get("AA");
  if (!value) return keys;
  const auto actions = document.resolve_dictionary(*value);
  if (!actions) return keys;
  // Each key names the event that triggers the action, so the keys that run scripts are kept for
  // the message.
  for (const auto& entry : actions->entries()) {
    if (page_rules_runs_script(document, entry.value)) keys.push_back(entry.key);
  }
  return keys;
}

// Writes the keys as PDF names for a message: A and U become "/A, /U", and an empty list gives an
// empty string.
std::string page_rules_joined(const std::vector<std::string>& keys) {
  std::string text;
  for (const std::string& key : keys) text += (text.empty() ? "/" : ", /") + key;
  return text;
}

// Where the document and its selected pages hold JavaScript and
// multimedia.
struct ActiveContent {
  std::vector<Finding> scripts;
  std::vector<Finding> media;
  std::vector<Finding> unread;
};

// Gathers from the catalog, then the selected pages, then their annotations. The catalog's
// findings are made whatever pages are selected. The three review rules each call this and take
// what they need from the result.
ActiveContent page_rules_active_content(const DocumentRuleInput& input) {
  ActiveContent found;
  const cos::Document& document = input.document;
  // The catalog is dereferenced without a test, so the context must hold one before these rules
  // run.
  const cos::Dictionary& catalog = *input.context.catalog;
  if (const cos::Object* names_value = catalog.get("Names")) {
    // The presence of the /JavaScript name tree is enough for a finding; its entries are not
    // opened.
    if (const auto names = document.resolve_dictionary(*names_value); names && names->contains("JavaScript")) {
      found.scripts.push_back(document_finding("the document holds document-level JavaScript"));
    }
  }
  if (const cos::Object* open = catalog.get("OpenAction"); open && page_rules_runs_script(document, *open)) {
    found.scripts.push_back(document_finding("the document's open action runs JavaScript"));
  }
  if (auto keys = page_rules_script_triggers(document, catalog); !keys.empty()) {
    found.scripts.push_back(document_finding(
        fmt::format("the document's additional actions ({}) run JavaScript", page_rules_joined(keys))));
  }
  for (std::uint64_t page : input.pages) {
    if (auto keys = page_rules_script_triggers(document, input.context.pages[page].dictionary); !keys.empty()) {
      found.scripts.push_back({page, page_rules_page_id(input, page), std::nullopt,
                               fmt::format("page {}'s actions ({}) run JavaScript", page + 1,
                                           page_rules_joined(keys))});
    }
  }
  PageAnnotations annotations = page_rules_annotations(input);
  // The list is moved out here while annotations.items stays in use below; the two vectors are
  // independent.
  found.unread = std::move(annotations.unread);
  for (const PageAnnotation& annotation : annotations.items) {
    const std::string what = annotation.subtype.empty() ? "annotation" : annotation.subtype + " annotation";
    std::vector<std::string> keys;
    if (const cos::Object* action = annotation.dict.get("A"); action && page_rules_runs_script(document, *action)) {
      keys.push_back("A");
    }
    // Adds the /AA triggers after a scripted /A, so that one annotation gives one finding listing
    // its triggers together.
    for (std::string& key : page_rules_script_triggers(document, annotation.dict)) keys.push_back(std::move(key));
    // A widget's field actions (format, keystroke, validate, calculate)
    // live on the field, which may be the widget's parent.
    if (annotation.subtype == "Widget") {
      // Looks one level up, at the immediate parent. When a field has several widgets, a script on
      // that field is reported for each of them.
      if (const cos::Object* parent = annotation.dict.get("Parent")) {
        if (const auto field = document.resolve_dictionary(*parent)) {
          for (std::string& key : page_rules_script_triggers(document, *field)) keys.push_back(std::move(key));
        }
      }
    }
    if (!keys.empty()) {
      found.scripts.push_back(page_rules_annotation_finding(
          input, annotation,
          fmt::format("the {} on page {} runs JavaScript ({})", what, annotation.page + 1, page_rules_joined(keys))));
    }
    // Tested apart from the scripts, so a Screen annotation with a scripted action appears in both
    // lists.
    if (page_rules_multimedia(annotation.subtype)) {
      found.media.push_back(page_rules_annotation_finding(
          input, annotation, fmt::format("the {} on page {} plays media", what, annotation.page + 1)));
    }
  }
  return found;
}

// A manual review of the scripts and media found, with what to look for.
RuleResult page_rules_review(Rule rule, ActiveContent found, bool with_media, std::string_view look_for) {
  RuleFindings findings;
  // The findings go to the manual list rather than the failed one, because the presence of a
  // script or media does not show whether it breaks the rule; a person has to judge.
  for (Finding& finding : found.scripts) findings.manual.push_back(std::move(finding));
  if (with_media) {
    for (Finding& finding : found.media) findings.manual.push_back(std::move(finding));
  }
  // The advice goes last and only when there is something to look at. Adding it to an empty list
  // would ask for a manual review of a document with no scripts or media.
  if (!findings.manual.empty()) findings.manual.push_back(document_finding(std::string(look_for)));
  findings.unread = std::move(found.unread);
  return rule_result_of(rule, std::move(findings));
}

// ---- Fonts ----

constexpr std::array<std::string_view, 14> kPageRulesStandardFonts = {
    "Times-Roman", "Times-Bold", "Times-Italic", "Times-BoldItalic", "Helvetica", "Helvetica-Bold",
    "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier", "Courier-Bold", "Courier-Oblique",
    "Courier-BoldOblique", "Symbol", "ZapfDingbats"};

// The character collections whose CIDs have published Unicode mappings.
constexpr std::array<std::string_view, 4> kPageRulesAdobeOrderings = {"Japan1", "GB1", "CNS1", "Korea1"};

// The font descriptor's /Flags bits, which PDF numbers from 1: Symbolic is bit 3, value 4, and
// Nonsymbolic is bit 6, value 32.
constexpr std::int64_t kPageRulesSymbolicFlag = 1 << 2;
constexpr std::int64_t kPageRulesNonsymbolicFlag = 1 << 5;

// Accepts a string or a name, since /Registry and /Ordering are strings while /BaseFont is a name.
// A missing entry and one of another type both give an empty string, so callers can't tell them
// apart.
std::string page_rules_text(const cos::Document& document, const cos::Dictionary& dict, std::string_view key) {
  const cos::Object* value = dict.get(key);
  if (!value) return {};
  const cos::ObjectPtr resolved = document.resolve(*value);
  if (const cos::StringValue* string = resolved->as_string()) return string->bytes;
  if (auto name = resolved->as_name()) return std::string(*name);
  return {};
}

// Why the font's codes don't map to Unicode, or none when they do.
std::optional<std::string> page_rules_font_gap(const cos::Document& document, const cos::Dictionary& font) {
  // A ToUnicode stream settles the question before the encoding is considered; what it maps is not
  // examined. A /ToUnicode that is a name is not a stream and falls through to the other tests.
  if (const cos::Object* map = font.get("ToUnicode"); map && document.resolve(*map)->as_stream()) {
    return std::nullopt;
  }
  const std::string subtype(font.get_name("Subtype").value_or(""));
  // Composite fonts are decided wholly in this branch, because the tests further down concern
  // single-byte encodings. If a link on the way to /CIDSystemInfo is missing, registry and
  // ordering stay empty and the font is reported.
  if (subtype == "Type0") {
    std::string registry, ordering;
    if (const cos::Object* descendants = font.get("DescendantFonts")) {
      const cos::ObjectPtr list = document.resolve(*descendants);
      if (const cos::Array* items = list->as_array(); items && !items->empty()) {
        if (const auto cid_font = document.resolve_dictionary((*items)[0])) {
          if (const cos::Object* info_value = cid_font->get("CIDSystemInfo")) {
            if (const auto info = document.resolve_dictionary(*info_value)) {
              registry = page_rules_text(document, *info, "Registry");
              ordering = page_rules_text(document, *info, "Ordering");
            }
          }
        }
      }
    }
    // Adobe with Japan1 passes, while Adobe with Identity is reported as "Adobe-Identity":
    // Identity CIDs are just numbers within the font and say nothing of characters.
    if (registry == "Adobe" &&
        std::find(kPageRulesAdobeOrderings.begin(), kPageRulesAdobeOrderings.end(), ordering) !=
            kPageRulesAdobeOrderings.end()) {
      return std::nullopt;
    }
    const std::string collection = registry.empty() ? std::string("unknown") : registry + "-" + ordering;
    return fmt::format("is a composite font of the {} character collection without a ToUnicode map", collection);
  }
  const cos::Object* encoding_value = font.get("Encoding");
  // An encoding that is a name or a dictionary gives the final answer here. The Type 3,
  // standard-font and symbolic tests below are reached only when /Encoding is absent or is
  // something else.
  if (encoding_value) {
    const cos::ObjectPtr encoding = document.resolve(*encoding_value);
    if (auto name = encoding->as_name()) {
      if (fonts::encoding_by_name(*name) || *name == "MacExpertEncoding") return std::nullopt;
      return fmt::format("names the unknown encoding /{}", *name);
    }
    if (const cos::Dictionary* dict = encoding->as_dictionary()) {
      if (const cos::Object* differences_value = dict->get("Differences")) {
        const cos::ObjectPtr differences = document.resolve(*differences_value);
        if (const cos::Array* items = differences->as_array()) {
          // ZapfDingbats has its own glyph names, such as a1, which need a separate table.
          // Matching the end of the name also covers a subset such as "ABCDEF+ZapfDingbats".
          const bool dingbats = page_rules_text(document, font, "BaseFont").ends_with("ZapfDingbats");
          for (const cos::Object& item : *items) {
            // The array mixes codes and names, as in [65 /A /B]. The number 65 is not a name, so
            // it gives none and is skipped.
            auto glyph = item.as_name();
            if (glyph && fonts::glyph_name_text(*glyph, dingbats).empty()) {
              // The first glyph without a Unicode value decides, so the message names that one
              // even if others follow.
              return fmt::format("has no ToUnicode map and its /Differences name the glyph /{}, which has no "
                                 "Unicode value",
                                 *glyph);
            }
          }
        }
      }
      return std::nullopt;
    }
  }
  if (subtype == "Type3") return std::string("is a Type 3 font without a ToUnicode map or a glyph-name encoding");
  std::string base = page_rules_text(document, font, "BaseFont");
  // Drops a subset tag of six letters and a plus sign, so "ABCDEF+Helvetica" becomes "Helvetica".
  // The size test keeps base[6] in range and makes sure some name is left.
  if (base.size() > 7 && base[6] == '+') base.erase(0, 7);
  // This has to come before the flags test: Symbol and ZapfDingbats are symbolic, yet their
  // built-in encodings are published and so can be mapped.
  if (std::find(kPageRulesStandardFonts.begin(), kPageRulesStandardFonts.end(), base) !=
      kPageRulesStandardFonts.end()) {
    return std::nullopt;
  }
  std::int64_t flags = 0;
  if (const cos::Object* descriptor_value = font.get("FontDescriptor")) {
    if (const auto descriptor = document.resolve_dictionary(*descriptor_value)) {
      flags = descriptor->get_integer("Flags").value_or(0);
    }
  }
  // Flags of 4 give a gap, while 32 does not. With both bits set, 36, or with no descriptor, the
  // font is not reported.
  if ((flags & kPageRulesSymbolicFlag) && !(flags & kPageRulesNonsymbolicFlag)) {
    return std::string("is a symbolic font that uses its own encoding and has no ToUnicode map");
  }
  return std::nullopt;
}

// The fonts of a resource dictionary and of the form XObjects it holds,
// each font once.
class FontCollector {
 public:
  explicit FontCollector(const cos::Document& document) : document_(document) {}

  // A font with the page on which it was first met, which is where a finding about it is placed.
  // gap holds the reason from page_rules_font_gap, worded to follow the font's name, or is empty
  // when the codes map to Unicode.
  struct Font {
    std::uint64_t page = 0;
    std::optional<cos::ObjectId> object;
    std::string name;
    std::optional<std::string> gap;
  };
  std::vector<Font> fonts;

  // Meant to be called for page after page on the same collector: the seen sets carry over, so a
  // font shared by several pages is recorded once, under the first of them.
  void collect(std::uint64_t page, const std::optional<cos::Dictionary>& resources, int depth) {
    if (!resources || depth > kMaxFormNesting) return;
    if (const cos::Object* font_value = resources->get("Font")) {
      if (const auto list = document_.resolve_dictionary(*font_value)) {
        for (const auto& entry : list->entries()) {
          const std::optional<cos::ObjectId> id = entry.value.as_reference();
          // A font written directly in the dictionary has no id to compare, so it is recorded each
          // time it is met.
          if (id && !fonts_seen_.insert(*id).second) continue;
          const auto font = document_.resolve_dictionary(entry.value);
          if (!font) continue;
          std::string name = page_rules_text(document_, *font, "BaseFont");
          // Type 3 fonts usually have no /BaseFont, so the resource key, such as F1, stands in to
          // keep the message useful.
          if (name.empty()) name = entry.key;
          fonts.push_back({page, id, std::move(name), page_rules_font_gap(document_, *font)});
        }
      }
    }
    const cos::Object* xobject_value = resources->get("XObject");
    if (!xobject_value) return;
    const auto xobjects = document_.resolve_dictionary(*xobject_value);
    if (!xobjects) return;
    for (const auto& entry : xobjects->entries()) {
      const std::optional<cos::ObjectId> id = entry.value.as_reference();
      // A stream is always an indirect object, so an entry without a reference can't be a form.
      // Marking the id before descending also stops forms that hold each other.
      if (!id || !forms_seen_.insert(*id).second) continue;
      const cos::ObjectPtr form = document_.resolve(entry.value);
      const cos::Stream* stream = form->as_stream();
      if (!stream || stream->dict.get_name("Subtype") != std::optional<std::string_view>("Form")) continue;
      const cos::Object* inner = stream->dict.get("Resources");
      // A form without its own /Resources adds nothing, because the resources it would borrow from
      // around it are collected already.
      collect(page, inner ? document_.resolve_dictionary(*inner) : std::nullopt, depth + 1);
    }
  }

 private:
  const cos::Document& document_;
  std::set<cos::ObjectId> fonts_seen_;
  std::set<cos::ObjectId> forms_seen_;
};

// Reads whether content draws text and images, through the form XObjects
// it draws.
class DrawingScan {
 public:
  // Both references are kept, so the document and the budget must outlive the scan. The budget is
  // shared by the page's content and the forms it draws.
  DrawingScan(const cos::Document& document, cos::StreamBudget& budget) : document_(document), budget_(budget) {}

  // The flags are only ever switched on, so calls nested through forms can add to the same result.
  PageDrawing result;

  void run(const cos::Object& contents, const std::optional<cos::Dictionary>& resources, int depth) {
    cos::Bytes joined;
    for (auto& part : document_.content_bytes(budget_, contents)) {
      // A part that can't be read is recorded and the rest is still scanned, so unreadable may be
      // set together with text or images.
      if (!part) {
        result.unreadable = true;
        continue;
      }
      joined.insert(joined.end(), part->begin(), part->end());
      // The parts of a /Contents array form one content stream, but a token must not run across
      // their boundary. Without the space, a part ending in "Tj" and one starting with "ET" would
      // join as "TjET".
      joined.push_back(' ');
    }
    const content::Content parsed = content::parse(joined);
    for (const content::Operation& operation : parsed.operations) {
      // Once both are found, the remaining operations can't change the answer. The test also ends
      // the outer scans quickly after a nested form has supplied the missing one.
      if (result.text && result.images) return;
      const std::string& op = operation.op;
      if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
        result.text = true;
      } else if (op == "BI") {
        result.images = true;
      } else if (op == "Do" && operation.operands.size() == 1) {
        draw_xobject(operation.operands[0], resources, depth);
      }
    }
  }

 private:
  // Follows one Do operator to the XObject it names. A name that can't be found in the resources
  // leaves the result as it was.
  void draw_xobject(const cos::Object& operand, const std::optional<cos::Dictionary>& resources, int depth) {
    const auto name = operand.as_name();
    if (!name || !resources) return;
    const cos::Object* xobject_value = resources->get("XObject");
    if (!xobject_value) return;
    const auto xobjects = document_.resolve_dictionary(*xobject_value);
    const cos::Object* entry = xobjects ? xobjects->get(*name) : nullptr;
    if (!entry) return;
    const cos::ObjectPtr target = document_.resolve(*entry);
    const cos::Stream* stream = target->as_stream();
    if (!stream) return;
    const auto subtype = stream->dict.get_name("Subtype");
    if (subtype == std::optional<std::string_view>("Image")) {
      result.images = true;
      return;
    }
    if (subtype != std::optional<std::string_view>("Form") || depth >= kMaxFormNesting) return;
    const auto id = entry->as_reference();
    // Refuses a form that is already open further up: if A draws B and B draws A, the second A
    // returns here.
    if (id && !drawing_.insert(*id).second) return;
    const cos::Object* inner = stream->dict.get("Resources");
    // A form without /Resources is read with those of the content that draws it, so the names
    // inside it can still be looked up.
    run(*entry, inner ? document_.resolve_dictionary(*inner) : resources, depth + 1);
    // The id is released once the form is done, since the set holds only the forms now open. A
    // form drawn twice in a row is scanned both times.
    if (id) drawing_.erase(*id);
  }

  const cos::Document& document_;
  cos::StreamBudget& budget_;
  // The forms being drawn, so that a form drawing itself ends.
  std::set<cos::ObjectId> drawing_;
};

}  // namespace

// A page without /Contents gives the default result, as nothing is drawn.
PageDrawing page_drawing(const cos::Document& document, const cos::Dictionary& page, cos::StreamBudget& budget) {
  DrawingScan scan(document, budget);
  if (const cos::Object* contents = page.get("Contents")) scan.run(*contents, page_resources(document, page), 0);
  return scan.result;
}

RuleResult tab_order(const DocumentRuleInput& input) {
  RuleFindings findings;
  PageAnnotations annotations = page_rules_annotations(input);
  findings.unread = std::move(annotations.unread);
  // The set reduces the annotations to their pages, so a page with ten annotations gives one
  // finding and a page with none is not tested.
  std::set<std::uint64_t> pages;
  for (const PageAnnotation& annotation : annotations.items) pages.insert(annotation.page);
  for (std::uint64_t page : pages) {
    const auto tabs = input.context.pages[page].dictionary.get_name("Tabs");
    // The comparison is with an optional, so a missing /Tabs fails it as well; the message below
    // then tells a missing entry from another order.
    if (tabs == std::optional<std::string_view>("S")) continue;
    findings.failed.push_back(
        {page, page_rules_page_id(input, page), std::nullopt,
         tabs ? fmt::format("page {} has annotations and tabs in /{} order rather than the structure order (/Tabs /S)",
                            page + 1, *tabs)
              : fmt::format("page {} has annotations but no structure tab order (/Tabs /S)", page + 1)});
  }
  return rule_result_of(Rule::TabOrder, std::move(findings));
}

RuleResult character_encoding(const DocumentRuleInput& input) {
  RuleFindings findings;
  // One collector serves the whole selection, which is what keeps a shared font from being
  // reported on page after page.
  FontCollector collector(input.document);
  for (std::uint64_t page : input.pages) {
    collector.collect(page, page_resources(input.document, input.context.pages[page].dictionary), 0);
  }
  for (const FontCollector::Font& font : collector.fonts) {
    if (!font.gap) continue;
    findings.failed.push_back({font.page, font.object, std::nullopt,
                               fmt::format("the font {} on page {} {}", font.name, font.page + 1, *font.gap)});
  }
  return rule_result_of(Rule::CharacterEncoding, std::move(findings));
}

RuleResult tagged_multimedia(const DocumentRuleInput& input) {
  RuleFindings findings;
  PageAnnotations annotations = page_rules_annotations(input);
  findings.unread = std::move(annotations.unread);
  for (const PageAnnotation& annotation : annotations.items) {
    // Being reachable in the structure tree is enough here; the type of the element is not tested,
    // unlike in navigation_links.
    if (!page_rules_multimedia(annotation.subtype) || page_rules_element(input, annotation.dict)) continue;
    findings.failed.push_back(page_rules_annotation_finding(
        input, annotation,
        fmt::format("the {} annotation on page {} is not tagged", annotation.subtype, annotation.page + 1)));
  }
  return rule_result_of(Rule::TaggedMultimedia, std::move(findings));
}

RuleResult screen_flicker(const DocumentRuleInput& input) {
  return page_rules_review(Rule::ScreenFlicker, page_rules_active_content(input), true,
                           "check that nothing flashes more than three times a second");
}

RuleResult scripts(const DocumentRuleInput& input) {
  // Passing false leaves out the media findings, which would not concern a rule about scripts.
  return page_rules_review(Rule::Scripts, page_rules_active_content(input), false,
                           "check that the scripts work with the keyboard and assistive technology");
}

RuleResult timed_responses(const DocumentRuleInput& input) {
  return page_rules_review(Rule::TimedResponses, page_rules_active_content(input), true,
                           "check that nothing asks for an answer within a time limit");
}

// Whether the element's own /K holds an object reference to the object.
bool page_rules_references(const cos::Document& document, const cos::Dictionary& element, cos::ObjectId object) {
  const cos::Object* kids_value = element.get("K");
  if (!kids_value) return false;
  // An object reference counts only if its /Type is OBJR and its /Obj is a reference to this very
  // object; marked-content numbers and child elements in /K don't match.
  auto names = [&](const cos::Object& kid) {
    const auto objr = document.resolve_dictionary(kid);
    if (!objr || objr->get_name("Type") != std::optional<std::string_view>("OBJR")) return false;
    return objr->get_reference("Obj") == std::optional<cos::ObjectId>(object);
  };
  const cos::ObjectPtr kids = document.resolve(*kids_value);
  if (const cos::Array* items = kids->as_array()) {
    return std::any_of(items->begin(), items->end(), names);
  }
  // /K may hold a single kid instead of an array, and that kid gets the same test.
  return names(*kids_value);
}

RuleResult navigation_links(const DocumentRuleInput& input) {
  RuleFindings findings;
  PageAnnotations annotations = page_rules_annotations(input);
  findings.unread = std::move(annotations.unread);
  for (const PageAnnotation& annotation : annotations.items) {
    if (annotation.subtype != "Link" || annotation.hidden) continue;
    const auto element = page_rules_element(input, annotation.dict);
    std::string problem;
    // The order of the tests matters: the element must exist before its type is read, and its type
    // must be Link before its kids are searched. The first test that fails words the one finding
    // for the link.
    if (!element) {
      problem = "is not tagged";
    } else if (input.walk.tags[*element].type != "Link") {
      // A link written directly in /Annots has no id that an OBJR could point to, so it fails here
      // without a search.
      problem = fmt::format("is tagged {} rather than Link", input.walk.tags[*element].type);
    } else if (!annotation.object ||
               !page_rules_references(input.document, *input.walk.tags[*element].dict, *annotation.object)) {
      problem = "is in a Link element without an object reference (OBJR) to it";
    } else {
      continue;
    }
    findings.failed.push_back(page_rules_annotation_finding(
        input, annotation, fmt::format("the link on page {} {}", annotation.page + 1, problem)));
  }
  return rule_result_of(Rule::NavigationLinks, std::move(findings));
}

RuleResult field_descriptions(const DocumentRuleInput& input) {
  RuleFindings findings;
  PageAnnotations annotations = page_rules_annotations(input);
  findings.unread = std::move(annotations.unread);
  for (const PageAnnotation& annotation : annotations.items) {
    if (annotation.subtype != "Widget" || annotation.hidden) continue;
    // The widget, then the fields above it: the description stands on the
    // field, which is the widget itself or its parent.
    bool described = false;
    // Partial names gathered on the way up, for the message about a field without a description.
    std::vector<std::string> names;
    std::set<cos::ObjectId> seen;
    std::optional<cos::Dictionary> field = annotation.dict;
    // Ends at the first description, at a field without a parent reference, at a parent already
    // visited, at one that does not resolve to a dictionary, or at the depth limit.
    for (std::size_t depth = 0; field && depth < kMaxFieldDepth; ++depth) {
      // A /TU that is empty after normalising does not count as a description, and the search goes
      // on to the parent.
      if (const auto text = text_string_entry(input.document, *field, "TU"); text && !normalised_text(*text).empty()) {
        described = true;
        break;
      }
      // The walk goes from the widget upwards while the full name reads from the top down, so each
      // part goes in front: "city" and then its parent "address" give "address.city".
      if (const auto part = text_string_entry(input.document, *field, "T")) names.insert(names.begin(), *part);
      const cos::Object* parent = field->get("Parent");
      const auto parent_id = parent ? parent->as_reference() : std::nullopt;
      if (!parent_id || !seen.insert(*parent_id).second) break;
      field = input.document.resolve_dictionary(*parent);
    }
    if (described) continue;
    std::string name;
    for (const std::string& part : names) name += (name.empty() ? "" : ".") + part;
    findings.failed.push_back(page_rules_annotation_finding(
        input, annotation,
        name.empty() ? fmt::format("the form field on page {} has no description (/TU)", annotation.page + 1)
                     : fmt::format("the form field \"{}\" on page {} has no description (/TU)", name,
                                   annotation.page + 1)));
  }
  return rule_result_of(Rule::FieldDescriptions, std::move(findings));
}

}  // namespace vexa::a11y::detail
