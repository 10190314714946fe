// Forms for the filling tests: a one-page form of given field objects, the
// readers the tests look at the results with, and a script host that
// answers from a table and records the runs it was asked for.
#pragma once

#include <fmt/format.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cos/document.hpp"
#include "forms/fields/model.hpp"
#include "forms/fields/read.hpp"
#include "forms/fill/script_host.hpp"
#include "forms/tests/form_fixture.hpp"
#include "testing/object_fixture.hpp"

namespace vexa::forms::testing {

inline constexpr std::string_view kHelvFont =
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

// A one-page form: the field objects numbered from 10 (field dictionaries
// with or without widgets of their own), /Fields listing those of `roots`
// (all of them when empty), the page's /Annots listing `annots` (the
// listed roots when empty), Helv in /DR (object 9), `form_extra` in the
// AcroForm dictionary and `extra` objects beside them.
inline cos::Document fill_form(const std::vector<std::string>& fields, std::vector<std::uint32_t> roots = {},
                               std::vector<std::uint32_t> annots = {}, std::string_view form_extra = "",
                               std::vector<Obj> extra = {}) {
  std::vector<Obj> objects = std::move(extra);
  for (std::size_t i = 0; i < fields.size(); ++i)
    objects.push_back({static_cast<std::uint32_t>(10 + i), fields[i]});
  if (roots.empty()) {
    for (std::size_t i = 0; i < fields.size(); ++i) roots.push_back(static_cast<std::uint32_t>(10 + i));
  }
  if (annots.empty()) annots = roots;
  std::string root_refs;
  for (std::uint32_t n : roots) root_refs += fmt::format("{} 0 R ", n);
  std::string annot_refs;
  for (std::uint32_t n : annots) annot_refs += fmt::format("{} 0 R ", n);
  objects.push_back({9, std::string(kHelvFont)});
  return form_document(
      fmt::format("/AcroForm << /Fields [{}] /DR << /Font << /Helv 9 0 R >> >> /DA (/Helv 0 Tf 0 g) {} >>",
                  root_refs, form_extra),
      {annot_refs}, std::move(objects));
}

// A widget annotation dictionary (also a merged field) with these entries.
inline std::string widget(std::string_view entries, std::string_view rect = "[50 700 250 720]") {
  return fmt::format("<< /Type /Annot /Subtype /Widget /P 3 0 R /Rect {} {} >>", rect, entries);
}

inline cos::Dictionary dict_at(const cos::Document& doc, std::uint32_t number) {
  const cos::ObjectPtr object = doc.get_object(number, 0);
  if (const cos::Dictionary* dict = object->as_dictionary()) return *dict;
  if (const cos::Stream* stream = object->as_stream()) return stream->dict;
  return {};
}

// The key of object `number` as the file writes it; "<none>" when absent.
inline std::string key_at(const cos::Document& doc, std::uint32_t number, std::string_view key) {
  return vexa::testing::objects::written(dict_at(doc, number).get(key));
}

// The decoded content of the normal appearance stream of a text widget.
inline std::string normal_content(const cos::Document& doc, std::uint32_t number) {
  const cos::Dictionary dict = dict_at(doc, number);
  const cos::Object* ap = dict.get("AP");
  if (!ap) return "<no AP>";
  const cos::ObjectPtr ap_value = doc.resolve(*ap);
  if (!ap_value->as_dictionary() || !ap_value->as_dictionary()->get("N")) return "<no N>";
  const cos::ObjectPtr n = doc.resolve(*ap_value->as_dictionary()->get("N"));
  if (!n->as_stream()) return "<not a stream>";
  auto bytes = n->as_stream()->decode(1 << 20);
  return bytes ? std::string(cos::as_chars(*bytes)) : "<undecodable>";
}

// A script host that answers each run with the outcome its rule gives
// (the value unchanged when there is no rule) and records every run as
// "Event:script:value".
class TableHost final : public ScriptHost {
 public:
  using Rule = std::function<std::optional<ScriptOutcome>(ScriptEventKind, std::string_view script,
                                                          std::string_view value)>;
  explicit TableHost(Rule rule = {}, Rule try_rule = {})
      : rule_(std::move(rule)), try_rule_(std::move(try_rule)) {}

  ScriptOutcome run(ScriptEventKind kind, std::string_view script, const Field&, std::string_view value,
                    std::span<const Field>) override {
    runs.push_back(fmt::format("{}:{}:{}", event_name(kind), script, value));
    if (rule_) {
      if (std::optional<ScriptOutcome> outcome = rule_(kind, script, value)) return *outcome;
    }
    return ScriptOutcome::unchanged(value);
  }
  std::optional<ScriptOutcome> try_run(ScriptEventKind kind, std::string_view script, const Field&,
                                       std::string_view value, std::span<const Field>) override {
    runs.push_back(fmt::format("try {}:{}:{}", event_name(kind), script, value));
    return try_rule_ ? try_rule_(kind, script, value) : std::nullopt;
  }

  std::vector<std::string> runs;

 private:
  Rule rule_;
  Rule try_rule_;
};

}  // namespace vexa::forms::testing

namespace vexa::forms::testing {

// The text as a literal PDF string, parentheses and backslashes escaped.
inline std::string pdf_string(std::string_view text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// "/AA << /{trigger} << /S /JavaScript /JS (script) >> >>"
inline std::string script_aa(std::string_view trigger, std::string_view script) {
  return fmt::format("/AA << /{} << /S /JavaScript /JS {} >> >>", trigger, pdf_string(script));
}

// The value texts of the first field of the name as read now; "<no field>"
// alone when there is none.
inline std::vector<std::string> values_of(const cos::Document& doc, std::string_view name) {
  for (const Field& field : read_form(doc).fields) {
    if (field.name == name) return field.values;
  }
  return {"<no field>"};
}

}  // namespace vexa::forms::testing
