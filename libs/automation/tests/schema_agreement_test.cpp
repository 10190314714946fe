// The catalogue's schemas and the handlers read arguments alike: every
// argument a handler reads is a property of its tool's schema, a handler
// asks for no argument its schema leaves optional, the words a handler takes
// are the schema's enum, and a table of good and bad arguments is judged the
// same way by a schema validator and by the handlers.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "automation/arguments.hpp"
#include "automation/catalogue.hpp"
#include "automation/dispatcher.hpp"
#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;

// ---- A validator of the keywords the catalogue's schemas use ----

std::size_t characters(const std::string& text) {
  // Counts code points, not bytes, by leaving out UTF-8 continuation bytes, whose top two bits are
  // 10. An "é" is the bytes C3 A9: C3 is counted, A9 masks to 0x80 and is not, so its length is 1.
  return static_cast<std::size_t>(
      std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// A type word outside this list matches nothing, so a misspelt type in a schema makes values fail
// instead of letting them pass.
bool has_type(const json& value, std::string_view type) {
  if (type == "string") return value.is_string();
  // A float without a fraction counts as an integer, as in JSON Schema: 2.0 passes and 2.5
  // doesn't.
  if (type == "integer") {
    return value.is_number_integer() ||
           (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>());
  }
  if (type == "number") return value.is_number();
  if (type == "boolean") return value.is_boolean();
  if (type == "array") return value.is_array();
  if (type == "object") return value.is_object();
  if (type == "null") return value.is_null();
  return false;
}

// Whether `value` meets `schema`; `why` names the first fault.
bool valid(const json& schema, const json& value, std::string& why, const std::string& at = "") {
  // Returns false so that a check can write its reason and leave in one statement. The path grows
  // as valid calls itself, so a nested fault reads like "decisions[0].page: below the minimum"; at
  // the top level the path is empty and "arguments" stands in. On success why is left untouched.
  const auto fail = [&](std::string_view what) {
    why = fmt::format("{}: {}", at.empty() ? "arguments" : at, what);
    return false;
  };
  if (!schema.is_object()) return true;
  if (auto type = schema.find("type"); type != schema.end()) {
    // A schema may give one type word or a list such as ["string", "null"]; with a list, one match
    // is enough.
    const bool ok =
        type->is_array()
            ? std::ranges::any_of(*type, [&](const json& t) { return has_type(value, t.get<std::string>()); })
            : has_type(value, type->get<std::string>());
    if (!ok) return fail(fmt::format("not of type {}", type->dump()));
  }
  if (auto list = schema.find("enum"); list != schema.end()) {
    // Compares whole JSON values, so case matters: "Title" doesn't match "title".
    if (std::ranges::find(*list, value) == list->end()) return fail("not in the enum");
  }
  // These keywords bind numbers only, so a null that a type list lets in passes them by. The
  // schema is const here, and the const operator[] must not be used with an absent key, which is
  // why contains comes before each lookup.
  if (value.is_number()) {
    const double n = value.get<double>();
    if (schema.contains("minimum") && n < schema["minimum"].get<double>()) return fail("below the minimum");
    if (schema.contains("maximum") && n > schema["maximum"].get<double>()) return fail("above the maximum");
    // The bound itself is refused too: with an exclusive minimum of 0, the value 0 fails and 0.1
    // passes.
    if (schema.contains("exclusiveMinimum") && n <= schema["exclusiveMinimum"].get<double>())
      return fail("not above the exclusive minimum");
  }
  if (value.is_string()) {
    const std::size_t length = characters(value.get<std::string>());
    if (schema.contains("minLength") && length < schema["minLength"].get<std::size_t>())
      return fail("too short");
    if (schema.contains("maxLength") && length > schema["maxLength"].get<std::size_t>())
      return fail("too long");
  }
  if (value.is_array()) {
    if (schema.contains("minItems") && value.size() < schema["minItems"].get<std::size_t>())
      return fail("too few items");
    if (schema.contains("maxItems") && value.size() > schema["maxItems"].get<std::size_t>())
      return fail("too many items");
    // Compares each item with the later ones, so ["convert", "convert"] fails at i = 0, k = 1. The
    // work grows with the square of the length, which is fine for short argument lists.
    if (schema.value("uniqueItems", false)) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        for (std::size_t k = i + 1; k < value.size(); ++k) {
          if (value[i] == value[k]) return fail("items repeat");
        }
      }
    }
    if (auto items = schema.find("items"); items != schema.end()) {
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (!valid(*items, value[i], why, fmt::format("{}[{}]", at, i))) return false;
      }
    }
  }
  if (value.is_object()) {
    const json properties = schema.value("properties", json::object());
    // Looks at presence alone: a required member that is null gets past this loop and is left to
    // its own type check below.
    for (const json& name : schema.value("required", json::array())) {
      if (!value.contains(name.get<std::string>())) return fail(fmt::format("{} is missing", name.dump()));
    }
    for (const auto& [key, member] : value.items()) {
      const std::string where = at.empty() ? key : at + "." + key;
      // A member the schema describes is checked against its own schema, and additionalProperties
      // is consulted just for the others. With no additionalProperties keyword an unknown member
      // is accepted, as JSON Schema has it; false refuses it, and a schema there is applied to its
      // value.
      if (properties.contains(key)) {
        if (!valid(properties[key], member, why, where)) return false;
      } else if (auto extra = schema.find("additionalProperties"); extra != schema.end()) {
        if (extra->is_boolean() && !extra->get<bool>()) return fail(fmt::format("{} is not allowed", key));
        if (extra->is_object() && !valid(*extra, member, why, where)) return false;
      }
    }
  }
  return true;
}

// ---- Values the schemas accept ----

json sample(const json& schema) {
  // Builds one value by recursion over the schema. It aims at a value that valid accepts, but
  // honours just the keywords handled here, so the test that relies on it validates the result
  // first.
  if (!schema.is_object()) return "x";
  // Comes before the type is looked at, because a plain "x" of the right type would not be one of
  // the allowed words.
  if (auto list = schema.find("enum"); list != schema.end() && !list->empty()) return list->front();
  std::string type = "string";
  if (auto given = schema.find("type"); given != schema.end()) {
    if (given->is_string()) {
      type = given->get<std::string>();
    } else {
      // Takes the first type other than null, so ["null", "integer"] yields an integer. If there
      // is none, the type stays "string".
      for (const json& t : *given) {
        if (t != "null") {
          type = t.get<std::string>();
          break;
        }
      }
    }
  }
  if (type == "integer" || type == "number") {
    // Starts at 1, is raised to the lower bounds and then capped by the maximum. A minimum of 72
    // gives 72, an exclusive minimum of 0 gives 1, and a maximum of 0.5 gives 0.5. Capping first
    // would let the raise to a lower bound go past the maximum.
    double n = 1;
    if (schema.contains("minimum")) n = std::max(n, schema["minimum"].get<double>());
    if (schema.contains("exclusiveMinimum")) n = std::max(n, schema["exclusiveMinimum"].get<double>() + 1);
    if (schema.contains("maximum")) n = std::min(n, schema["maximum"].get<double>());
    // Stored as a JSON integer, because a handler may tell 1 from 1.0. Rounding up keeps a
    // fractional lower bound satisfied: 1.5 becomes 2.
    if (type == "integer") return static_cast<std::int64_t>(std::ceil(n));
    return n;
  }
  if (type == "boolean") return false;
  if (type == "array") {
    // Makes at least one item even when the schema asks for none, so that the handler has an item
    // to read.
    const std::size_t count = std::max<std::size_t>(schema.value("minItems", std::size_t{1}), 1);
    json list = json::array();
    const json items = schema.value("items", json::object());
    for (std::size_t i = 0; i < count; ++i) {
      json item = sample(items);
      // Distinct numbers, where the items must not repeat.
      if (item.is_number_integer()) item = item.get<std::int64_t>() + static_cast<std::int64_t>(i);
      list.push_back(std::move(item));
    }
    return list;
  }
  if (type == "object") {
    json object = json::object();
    const json properties = schema.value("properties", json::object());
    for (const json& name : schema.value("required", json::array())) {
      const std::string key = name.get<std::string>();
      // Fills in required members alone. One that is required but not described gets an empty
      // schema, which yields "x".
      object[key] = sample(properties.value(key, json::object()));
    }
    return object;
  }
  // At least one character, even where the schema would accept an empty string.
  std::string text(std::max<std::size_t>(schema.value("minLength", std::size_t{1}), 1), 'x');
  return text;
}

// Returns a copy, so a caller has to keep it in a variable before looping over items(): that view
// refers to the object it was taken from and doesn't keep a temporary alive.
json properties_of(const ToolEntry& row) { return row.input_schema.value("properties", json::object()); }

std::set<std::string> required_of(const ToolEntry& row) {
  std::set<std::string> names;
  for (const json& name : row.input_schema.value("required", json::array()))
    names.insert(name.get<std::string>());
  return names;
}

// The tool's arguments: its required properties, or every property, each
// with a value its schema accepts (`doc` the open document).
json arguments_for(const ToolEntry& row, bool every) {
  json args = json::object();
  const std::set<std::string> required = required_of(row);
  const json properties = properties_of(row);
  for (const auto& [name, schema] : properties.items()) {
    // The document id isn't sampled from the schema, because it must match the one document that
    // run opens in its fresh session, taken here to be 1.
    if (every || required.contains(name)) args[name] = name == "doc" ? json(1) : sample(schema);
  }
  return args;
}

// ---- Running a handler on a fresh session ----

// Two pages of text, a filled text field, a check box, a note and a link.
std::string fixture_pdf() {
  // The references rely on position: the first string is object 1, the second object 2, and so on,
  // which makes the pages 3 and 4, the fields 5 and 6, the font 8 and the shared content stream
  // 11. A new object belongs at the end; put in the middle, it would shift the numbers after it.
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R] >> /Outlines 9 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 8 0 R >> >> "
      "/Contents 11 0 R /Annots [5 0 R 6 0 R 7 0 R 12 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 8 0 R >> >> "
      "/Contents 11 0 R >>",
      "<< /FT /Tx /T (name) /V (Ann) /Subtype /Widget /Rect [50 700 250 720] /P 3 0 R >>",
      "<< /FT /Btn /T (agree) /V /Off /AS /Off /Subtype /Widget /Rect [50 650 70 670] /P 3 0 R "
      "/AP << /N << /Yes 13 0 R /Off 13 0 R >> >> >>",
      "<< /Type /Annot /Subtype /Text /Rect [300 700 320 720] /Contents (Look) /T (Rev) /NM (n1) /P 3 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /Outlines /First 10 0 R /Last 10 0 R /Count 1 >>",
      "<< /Title (Start) /Parent 9 0 R /Dest [3 0 R /Fit] >>",
      testing::stream("BT /F1 24 Tf 72 600 Td (Hello there, world) Tj ET"),
      "<< /Type /Annot /Subtype /Link /Rect [72 590 300 630] /A << /S /URI /URI (https://example.com) >> >>",
      testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 20 20] "),
  });
}

// What one call left behind: the names of the arguments the handler looked up, and its output or
// error.
struct Outcome {
  std::set<std::string> read;
  std::expected<ToolOutput, ToolError> outcome;
};

// Each call gets its own folder and session, so edits, saved files or a closed document from one
// call can't change the result of the next. Paths in the arguments are given relative to the
// session root, as "form.pdf" is here.
Outcome run(std::string_view tool, const json& args) {
  test_support::TempFolder folder;
  engine::Session session;
  session.root = folder.path();
  folder.write("form.pdf", fixture_pdf());
  EXPECT_TRUE(dispatch::call_tool(session, "doc_open", json{{"path", "form.pdf"}}).has_value());
  // Made after doc_open, so that the path read by that call isn't among the names, and from the
  // same args object that is then passed to the tool.
  const args::ReadLog log(args);
  auto outcome = dispatch::call_tool(session, tool, args);
  // The names are collected once the call is over, whether it succeeded or failed.
  return Outcome{log.names(), std::move(outcome)};
}

// True for an error of kind InvalidArgument alone. A call that fails for another reason, such as a
// missing object, counts as having taken its arguments.
bool refused(const Outcome& run) {
  return !run.outcome && run.outcome.error().kind() == ToolError::Kind::InvalidArgument;
}

// Gives "ok" for a success, so callers can search the text without first asking whether there was
// an error.
std::string message_of(const Outcome& run) {
  return run.outcome ? std::string("ok") : run.outcome.error().fmt();
}

// The tools checked: those with a handler.
std::vector<const ToolEntry*> served_rows() {
  // Holds pointers to the catalogue's own rows, not copies, so they are good for as long as the
  // catalogue stays unchanged.
  std::vector<const ToolEntry*> rows;
  for (const ToolEntry& row : tools::CATALOGUE) {
    if (dispatch::has_handler(row.name)) rows.push_back(&row);
  }
  return rows;
}

// The words listed in a refusal's last parentheses: "unknown x \"y\" (a, b,
// c)" lists a, b and c.
std::set<std::string> listed_words(const std::string& message) {
  std::set<std::string> words;
  // Both searches run from the end, so earlier parentheses in the message don't matter. Without a
  // well-formed pair the set stays empty, which the caller takes as no list.
  const std::size_t open = message.rfind('(');
  const std::size_t close = message.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return words;
  std::string inside = message.substr(open + 1, close - open - 1);
  // A label before the list ("supported: a, b") is not one of its words.
  if (const std::size_t colon = inside.find(": "); colon != std::string::npos && colon < inside.find(", ")) {
    // In "supported: a, b" the colon is at 9 and the first ", " at 12, so 11 characters go and "a,
    // b" is left. A colon after the first comma belongs to a word and stays.
    inside.erase(0, colon + 2);
  }
  // For "a, b" the first round takes "a" and moves start to 3, the second finds no further comma,
  // takes "b" and moves start to 6, past the end. Empty parentheses give a single empty word.
  for (std::size_t start = 0; start <= inside.size();) {
    std::size_t comma = inside.find(", ", start);
    if (comma == std::string::npos) comma = inside.size();
    words.insert(inside.substr(start, comma - start));
    start = comma + 2;
  }
  return words;
}

// ---- The checks ----

TEST(SchemaAgreement, HandlersReadOnlyTheirSchemasPropertiesAndAskForNoOptionalOne) {
  // Faults are collected instead of asserted one by one, so a single run reports on all the tools.
  std::vector<std::string> faults;
  for (const ToolEntry* row : served_rows()) {
    const json properties = properties_of(*row);
    const std::set<std::string> required = required_of(*row);
    // The two passes catch different things. With required arguments alone, a handler that insists
    // on an optional one says so; with every property given, it gets into branches that read
    // further arguments.
    for (const bool every : {false, true}) {
      const json args = arguments_for(*row, every);
      std::string why;
      // Checks the sample itself first: if the schema refused these arguments, the handler's
      // verdict on them would prove nothing about agreement. ASSERT ends the test here for that
      // reason.
      ASSERT_TRUE(valid(row->input_schema, args, why)) << row->name << ": " << why << " " << args;
      const Outcome done = run(row->name, args);
      // Uses the names even when the call failed, since a read before the failure is still a read.
      for (const std::string& name : done.read) {
        if (!properties.contains(name)) {
          faults.push_back(fmt::format("{} reads {}, which its schema lacks", row->name, name));
        }
      }
      // "missing argument X" for an X the schema leaves optional.
      const std::string message = message_of(done);
      constexpr std::string_view kMissing = "missing argument ";
      if (refused(done) && message.starts_with(kMissing)) {
        // Everything after the prefix is taken as the name, so "missing argument path" gives
        // "path". This depends on the handlers ending the message there.
        const std::string name = message.substr(kMissing.size());
        if (!required.contains(name)) {
          faults.push_back(fmt::format("{} asks for {}, which its schema leaves optional", row->name, name));
        }
      }
    }
  }
  std::ranges::sort(faults);
  // The two passes can report the same fault twice. std::unique removes equal neighbours only, so
  // the sort has to come first.
  faults.erase(std::unique(faults.begin(), faults.end()), faults.end());
  EXPECT_TRUE(faults.empty()) << fmt::format("{}", fmt::join(faults, "\n"));
}

TEST(SchemaAgreement, HandlersTakeTheWordsOfTheSchemasEnums) {
  // Must be a word that no enum holds and that no message would contain by chance, since the
  // message is searched for it below.
  constexpr std::string_view kBogus = "zz-no-such-word";
  std::vector<std::string> faults;
  for (const ToolEntry* row : served_rows()) {
    const json properties = properties_of(*row);
    for (const auto& [name, schema] : properties.items()) {
      // A word, or a list of words.
      const bool list = schema.value("type", json()) == "array";
      const json& words =
          list ? schema.value("items", json::object()).value("enum", json()) : schema.value("enum", json());
      // Leaves out properties without an enum and enums that aren't of words. Only the first entry
      // is looked at, so an enum has to be of strings throughout for the conversions below.
      if (!words.is_array() || words.empty() || !words.front().is_string()) continue;
      // Starts from the required arguments and sets just the one under test, wrapped in an array
      // when the property takes a list. For a list property the word "odd" is thus passed as
      // ["odd"].
      const auto with = [&](const json& word) {
        json args = arguments_for(*row, false);
        args[name] = list ? json::array({word}) : word;
        return args;
      };
      for (const json& word : words) {
        const Outcome done = run(row->name, with(word));
        const std::string message = message_of(done);
        // A good word may still be refused because it needs another argument, and that is no
        // disagreement. Only a message that starts with "unknown" and contains the word itself
        // counts as refusing the word.
        if (refused(done) && message.starts_with("unknown") &&
            message.find(word.get<std::string>()) != std::string::npos) {
          faults.push_back(fmt::format("{} refuses {} {}: {}", row->name, name, word.dump(), message));
        }
      }
      const Outcome bogus = run(row->name, with(kBogus));
      // Success with the made-up word means the handler ignores it or accepts anything. There is
      // no refusal to read then, hence the continue.
      if (bogus.outcome) {
        faults.push_back(
            fmt::format("{} takes {} {}, which is not in its schema's enum", row->name, name, kBogus));
        continue;
      }
      // A refusal that lists the words it takes lists the schema's.
      const std::string message = message_of(bogus);
      // Goes on only if the refusal is about the made-up word. A complaint about some other
      // argument could list words that have nothing to do with this enum.
      if (refused(bogus) && message.find(kBogus) != std::string::npos) {
        const std::set<std::string> listed = listed_words(message);
        // A note in parentheses ("see ...") lists no words.
        std::set<std::string> expected;
        for (const json& word : words) expected.insert(word.get<std::string>());
        // A single entry is treated as a note, two or more as a list. Both sides are sets, so the
        // order in which the words are listed doesn't matter.
        if (listed.size() > 1 && listed != expected) {
          faults.push_back(fmt::format("{} lists {} as ({}), its schema as ({})", row->name, name,
                                       fmt::join(listed, ", "), fmt::join(expected, ", ")));
        }
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << fmt::format("{}", fmt::join(faults, "\n"));
}

// The shortest text of a bound, as a message writes it ("600", "0.5").
std::string bound_text(const json& bound) {
  const double n = bound.get<double>();
  // A whole number is written without a fraction even if the schema stores it as 600.0. The limit
  // of 1e15 keeps the conversion well within the range of std::int64_t.
  if (std::trunc(n) == n && std::abs(n) < 1e15) return fmt::format("{}", static_cast<std::int64_t>(n));
  return fmt::format("{}", n);
}

// A number just outside each bound a schema sets is refused as an argument,
// with a message that names the bound, before the handler does any work
// with it; the tools checked, each with arguments it would otherwise run
// with (whichever step or layout reads the number).
TEST(SchemaAgreement, ValuesOutsideTheSchemasBoundsAreRefusedNamingTheBound) {
  struct Checked {
    std::string tool;
    json base;
    std::set<std::string> only;  // the properties checked; none: every one
  };
  // Each base should be complete enough to run, so that the probed number is the only thing left
  // to refuse. Comparing document 1 with itself gives doc_compare its second document without
  // opening another.
  const std::vector<Checked> tools_checked = {
      {"doc_print", {{"doc", 1}, {"path", "print.pdf"}}, {}},
      {"doc_batch", {{"paths", {"form.pdf"}}, {"out_dir", "out"}, {"steps", {"convert", "ocr", "optimize"}}}, {}},
      {"ocr_recognize_files", {{"paths", {"form.pdf"}}, {"folder", "out"}}, {}},
      {"ocr_words", {{"doc", 1}}, {}},
      {"ocr_recognize", {{"doc", 1}}, {}},
      {"ocr_export_tables", {{"doc", 1}, {"pages", {1}}, {"out", "tables.xlsx"}}, {}},
      {"doc_compare", {{"doc", 1}, {"other", 1}}, {}},
      {"text_find", {{"doc", 1}, {"query", "Hello"}}, {}},
      {"doc_export_images", {{"doc", 1}, {"folder", "images"}}, {"dpi", "quality"}},
      {"doc_create", {{"from", "images"}, {"paths", {"form.pdf"}}}, {"dpi"}},
      {"page_transition_set", {{"doc", 1}, {"style", "Fade"}}, {"scale", "duration"}},
      {"doc_background", {{"doc", 1}, {"color", "#cccccc"}}, {"scale", "opacity"}},
      {"doc_watermark", {{"doc", 1}, {"text", "DRAFT"}}, {"scale"}},
  };
  std::vector<std::string> faults;
  for (const auto& [tool, base, only] : tools_checked) {
    const ToolEntry* row = tools::find_tool(tool);
    ASSERT_NE(row, nullptr) << tool;
    const json properties = properties_of(*row);
    for (const auto& [name, schema] : properties.items()) {
      // Document ids ("no open document ..."), and a page whose range is the
      // document's ("... is out of range: the document has N pages").
      if (name == "doc" || name == "other" || name == "start_page") continue;
      if (!only.empty() && !only.contains(name)) continue;
      // Goes on with schemas that have a single type word; a list of types is passed over.
      if (!schema.is_object() || !schema.contains("type") || !schema["type"].is_string()) continue;
      const std::string type = schema["type"].get<std::string>();
      if (type != "integer" && type != "number") continue;
      struct Probe {
        json value;
        json bound;
      };
      // Takes the value one step outside each bound: a minimum of 1 and a maximum of 10 give 0 and
      // 11. An exclusive minimum is its own probe, because the bound itself is already outside.
      std::vector<Probe> probes;
      if (schema.contains("minimum")) probes.push_back({schema["minimum"].get<double>() - 1, schema["minimum"]});
      if (schema.contains("exclusiveMinimum")) probes.push_back({schema["exclusiveMinimum"], schema["exclusiveMinimum"]});
      if (schema.contains("maximum")) probes.push_back({schema["maximum"].get<double>() + 1, schema["maximum"]});
      for (Probe& probe : probes) {
        // The subtraction and addition above produce a double. Put back as a JSON integer, the
        // value can't be refused for its type in place of its range.
        if (type == "integer") probe.value = static_cast<std::int64_t>(probe.value.get<double>());
        json args = base;
        // Changes one argument at a time, replacing the base's own value if it has one, so that a
        // refusal can be put down to this number.
        args[name] = probe.value;
        const Outcome done = run(row->name, args);
        const std::string message = message_of(done);
        if (!refused(done)) {
          faults.push_back(fmt::format("{} takes {} {} ({})", row->name, name, probe.value.dump(), message));
        } else if (message.find(bound_text(probe.bound)) == std::string::npos) {
          // Refusing isn't enough: the message has to contain the bound as bound_text writes it,
          // so a caller learns the limit from it.
          faults.push_back(fmt::format("{} refuses {} {} without naming {}: {}", row->name, name,
                                       probe.value.dump(), bound_text(probe.bound), message));
        }
      }
    }
  }
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << fmt::format("{}", fmt::join(faults, "\n"));
}

// Good and bad arguments: the schema and the handler judge each alike (a
// handler may still fail a call for other reasons, but never refuses good
// arguments as arguments, nor takes bad ones).
TEST(SchemaAgreement, GoodAndBadArgumentsAreJudgedAlike) {
  struct Case {
    std::string tool;
    json args;
    bool good;
  };
  // In these braces a list of pairs with string keys becomes an object and any other list an
  // array: {{"name", "Bob"}} is an object, {"H1"} an array of one word. An empty array is spelled
  // json::array().
  const std::vector<Case> cases = {
      {"text_extract", {{"doc", 1}, {"max_bytes", 10}, {"start_page", 2}, {"offset", 3}}, true},
      {"text_extract", {{"doc", 1}, {"max_bytes", 0}}, false},
      {"text_extract", {{"doc", 1}, {"offset", -1}}, false},
      {"text_extract", {{"doc", 1}, {"start_page", 0}}, false},
      {"text_extract", {{"doc", 1}, {"pages", json::array()}}, false},
      {"text_find", {{"doc", 1}, {"query", "Hello"}, {"limit", 1}}, true},
      {"text_find", {{"doc", 1}, {"query", ""}}, false},
      {"doc_info", {{"doc", 1}, {"limit", 2}, {"start", 1}}, true},
      {"doc_info", {{"doc", 1}, {"limit", 0}}, false},
      {"doc_info", {{"doc", 1}, {"start", -1}}, false},
      {"doc_info", {{"doc", "1"}}, false},
      {"doc_export_data", {{"doc", 1}, {"path", "d.xfdf"}}, true},
      {"doc_export_data", {{"doc", 1}, {"path", "d.csv"}, {"what", "fields"}}, true},
      {"doc_export_data", {{"doc", 1}, {"path", "d.xfdf"}, {"what", "comments"}}, true},
      {"doc_export_data", {{"doc", 1}, {"path", "d.xfdf"}, {"what", "some"}}, false},
      {"page_rotate", {{"doc", 1}, {"degrees", 90}, {"subset", "odd"}}, true},
      {"page_rotate", {{"doc", 1}, {"degrees", 90}, {"subset", "third"}}, false},
      {"page_rotate", {{"doc", 1}, {"degrees", 90}, {"orientation", "portrait"}}, true},
      {"page_rotate", {{"doc", 1}, {"degrees", 90}, {"orientation", "square"}}, false},
      {"form_fill", {{"doc", 1}, {"values", {{"name", "Bob"}}}}, true},
      {"form_fill", {{"doc", 1}, {"values", "Bob"}}, false},
      {"doc_save", {{"doc", 1}, {"path", "copy.pdf"}, {"full", true}}, true},
      {"doc_save", {{"doc", 1}, {"full", "yes"}}, false},
      {"doc_close", {{"doc", 1}, {"discard_changes", 1}}, false},
      {"accessibility_tags", {{"doc", 1}, {"limit", 1000}, {"offset", 0}}, true},
      {"accessibility_tags", {{"doc", 1}, {"types", {"H1"}}, {"pages", {5}}, {"max_depth", 0}}, true},
      {"accessibility_tags", {{"doc", 1}, {"limit", 0}}, false},
      {"accessibility_tags", {{"doc", 1}, {"limit", 1001}}, false},
      {"accessibility_tags", {{"doc", 1}, {"offset", -1}}, false},
      {"accessibility_tags", {{"doc", 1}, {"max_depth", -1}}, false},
      {"accessibility_tags", {{"doc", 1}, {"pages", {0}}}, false},
      {"accessibility_tags", {{"doc", 1}, {"types", "H1"}}, false},
      {"accessibility_fix", {{"doc", 1}, {"rule", "title"}, {"value", "Report"}}, true},
      {"accessibility_fix", {{"doc", 1}, {"rule", "Title"}}, false},
      {"accessibility_fix", {{"doc", 1}, {"rule", "title"}, {"value", 5}}, false},
      {"accessibility_review_save",
       {{"doc", 1},
        {"path", "review.json"},
        {"decisions", {{{"rule", "title"}, {"decision", "accepted"}, {"page", 2}, {"note", "ok"}}}},
        {"replace", true}},
       true},
      {"accessibility_review_save", {{"doc", 1}, {"path", "review.json"}, {"decisions", json::array()}}, true},
      {"accessibility_review_save",
       {{"doc", 1}, {"path", "review.json"}, {"decisions", {{{"rule", "title"}, {"decision", "maybe"}}}}},
       false},
      {"accessibility_review_save",
       {{"doc", 1}, {"path", "review.json"}, {"decisions", {{{"rule", "title"}, {"decision", "skipped"}, {"page", 0}}}}},
       false},
      {"accessibility_review_save",
       {{"doc", 1}, {"path", "review.json"}, {"decisions", {{{"rule", "title"}, {"decision", "skipped"}, {"who", "me"}}}}},
       false},
      {"accessibility_review_save",
       {{"doc", 1}, {"path", "review.json"}, {"decisions", {{{"rule", "title"}, {"decision", "skipped"}, {"note", 7}}}}},
       false},
      {"accessibility_review_save", {{"doc", 1}, {"path", "review.json"}, {"decisions", "all"}}, false},
      {"accessibility_review_load", {{"doc", 1}, {"path", "review.json"}}, true},
      {"accessibility_review_load", {{"doc", 1}, {"path", 5}}, false},
      {"accessibility_review_record", {{"before", 1}, {"after", 2}, {"path", "r.json"}, {"all", true}}, true},
      {"accessibility_review_record", {{"before", 0}, {"after", 2}, {"path", "r.json"}}, false},
      {"accessibility_review_html", {{"before", 1}, {"after", 0}, {"path", "r.html"}}, false},
      {"accessibility_tag_content", {{"doc", 1}, {"object", 8}, {"generation", 0}}, true},
      {"accessibility_tag_content", {{"doc", 1}, {"object", 8}, {"generation", 65536}}, false},
      {"accessibility_set_alt", {{"doc", 1}, {"figure", 3}, {"alt", "A chart"}}, true},
      {"accessibility_set_alt", {{"doc", 1}, {"figure", 3}, {"decorative", "yes"}}, false},
      {"accessibility_set_alt", {{"doc", 1}, {"figure", 3}, {"alt", 5}}, false},
      {"accessibility_move_tag",
       {{"doc", 1},
        {"object", 3},
        {"generation", 0},
        {"anchor", 4},
        {"anchor_generation", 0},
        {"placement", "after"}},
       true},
      {"accessibility_move_tag",
       {{"doc", 1},
        {"object", 3},
        {"generation", 0},
        {"anchor", 4},
        {"anchor_generation", 0},
        {"placement", "Before"}},
       false},
      {"accessibility_move_tag",
       {{"doc", 1},
        {"object", 3},
        {"generation", 0},
        {"anchor", 4},
        {"anchor_generation", 65536},
        {"placement", "after"}},
       false},
      {"accessibility_set_tag_property",
       {{"doc", 1}, {"object", 3}, {"generation", 0}, {"property", "title"}},
       true},
      {"accessibility_set_tag_property",
       {{"doc", 1}, {"object", 3}, {"generation", 0}, {"property", "alt"}},
       false},
      {"accessibility_set_tag_property",
       {{"doc", 1}, {"object", 3}, {"generation", 0}, {"property", "title"}, {"value", 5}},
       false},
      {"accessibility_mark_tag_artifact", {{"doc", 1}, {"object", 3}, {"generation", -1}}, false},
      {"accessibility_autotag_preview", {{"doc", 1}, {"page", 1}}, true},
      {"accessibility_autotag_preview", {{"doc", 1}, {"page", 0}}, false},
      {"accessibility_find_untagged", {{"doc", 1}, {"pages", {2}}}, true},
      {"accessibility_find_untagged", {{"doc", 1}, {"pages", json::array()}}, false},
      {"pdfa_verify", {{"doc", 1}}, true},
      {"pdfa_verify", {{"doc", 1}, {"level", "3b"}}, true},
      {"pdfa_verify", {{"doc", 1}, {"level", "1b"}}, false},
      {"pdfa_convert", {{"doc", 1}, {"level", "2b"}}, true},
      {"pdfa_convert", {{"level", "2b"}}, false},
      {"accessibility_check", {{"doc", 1}, {"rules", {"tagged-pdf"}}, {"categories", {"document"}}}, true},
      {"accessibility_check", {{"doc", 1}, {"categories", {"form"}}}, false},
      {"accessibility_check", {{"doc", 1}, {"all", "yes"}}, false},
      {"accessibility_check", {{"doc", 1}, {"pages", {0}}}, false},
      {"accessibility_report", {{"doc", 1}, {"path", "report.html"}, {"all", true}}, true},
      {"accessibility_report", {{"doc", 1}, {"path", 5}}, false},
      {"accessibility_report", {{"doc", 1}, {"path", "report.html"}, {"rules", {3}}}, false},
      {"doc_print", {{"doc", 1}, {"path", "print.pdf"}, {"layout", "multiple"}, {"per_sheet", 4}}, true},
      {"doc_print", {{"doc", 1}, {"path", "print.pdf"}, {"copies", 0}}, false},
      {"doc_print", {{"doc", 1}, {"path", "print.pdf"}, {"layout", "custom"}, {"scale", 0}}, false},
      {"doc_print", {{"doc", 1}, {"path", "print.pdf"}, {"per_sheet", 2.5}}, false},
      {"doc_compare", {{"doc", 1}, {"other", 1}, {"start", 0}, {"limit", 1}}, true},
      {"doc_compare", {{"doc", 1}, {"other", 1}, {"start", -1}}, false},
      {"doc_compare", {{"doc", 1}, {"other", 1}, {"limit", 0}}, false},
      {"doc_compare_report", {{"doc", 1}, {"other", 1}, {"path", "report.pdf"}}, true},
      {"doc_compare_report", {{"doc", 1}, {"other", 1}}, false},
      {"doc_export_office", {{"doc", 1}, {"path", "out.md"}}, true},
      {"doc_export_office", {{"doc", 1}, {"path", "out.md"}, {"images", "no"}}, false},
      {"doc_batch", {{"paths", {"form.pdf"}}, {"out_dir", "out"}, {"steps", {"optimize"}}, {"quality", 0}}, false},
      {"doc_batch", {{"paths", {"form.pdf"}}, {"out_dir", "out"}, {"steps", {"convert"}}, {"jobs", 257}}, false},
      {"doc_batch", {{"paths", {"form.pdf"}}, {"out_dir", "out"}, {"steps", {"convert", "convert"}}}, false},
      {"ocr_recognize_files", {{"paths", {"form.pdf"}}, {"folder", "out"}, {"dpi", 601}}, false},
      {"ocr_recognize_files", {{"paths", json::array()}, {"folder", "out"}}, false},
      {"ocr_words", {{"doc", 1}, {"dpi", 50}}, false},
      {"action_run", {{"paths", json::array()}, {"folder", "out"}}, false},
      {"text_find", {{"doc", 1}, {"query", "Hello"}, {"skip", -1}}, false},
  };
  for (const Case& c : cases) {
    // Names the tool and its arguments in a failure, since the cases share the same lines below.
    SCOPED_TRACE(c.tool + " " + c.args.dump());
    const ToolEntry* row = tools::find_tool(c.tool);
    ASSERT_NE(row, nullptr);
    std::string why;
    // Schema and handler are each held against the expected verdict, not against each other, so a
    // mistake they share shows up as well.
    EXPECT_EQ(valid(row->input_schema, c.args, why), c.good) << why;
    const Outcome done = run(c.tool, c.args);
    // Asks only whether the arguments were refused as arguments. The good case of
    // accessibility_review_record names a document 2 although run opens just one; it passes as
    // long as its error is of another kind than InvalidArgument.
    EXPECT_EQ(refused(done), !c.good) << message_of(done);
  }
}

}  // namespace
}  // namespace vexa::automation
