/*
 * Checks how the arguments of form_set_props become changes to form fields, in two stages. The
 * first fixture mostly calls field_props_request, which reads the JSON into one FieldChanges
 * record per named field, or refuses it, without touching the document. The second sends whole
 * calls through the dispatcher and reads the effect back from the open document: its fields, its
 * undo stack and its written bytes. Both open small PDFs built in memory, whose objects refer to
 * each other by their place in the list, so inserting an object means renumbering the references.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "automation/forms/props_tools.hpp"
#include "forms/author/redraw.hpp"
#include "edit_test_support.hpp"
#include "testing/pdf_builder.hpp"

namespace vexa::automation {
namespace {

using nlohmann::json;
namespace author = vexa::forms::author;
namespace af = vexa::forms::af;

// Two pages: the first (612 × 792) holds a text field `t`, a check box `c`
// and a push button `b`; the second (300 × 400) a text field `r`. A text
// field `off` is on no page.
std::string props_form() {
  // Each field and its one widget share a single object. Objects are numbered from 1 in the order
  // of the list, so the first widget here is 4 0 R, and the empty appearance stream that both
  // states of the check box use is 8 0 R.
  const auto widget = [](std::string body) { return "<< /Type /Annot /Subtype /Widget " + body + " >>"; };
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 10 0 R] "
      "/DA (/Helv 10 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R] >>",
      widget("/FT /Tx /T (t) /Rect [50 600 150 620] /P 3 0 R"),
      widget(
          "/FT /Btn /T (c) /Rect [50 550 62 562] /AP << /N << /Yes 8 0 R /Off 8 0 R >> >> /AS /Off /P 3 0 R"),
      widget("/FT /Btn /Ff 65536 /T (b) /Rect [50 500 150 520] /P 3 0 R"),
      widget("/FT /Tx /T (off) /Rect [0 0 10 10]"),
      testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 12 12]"),
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Annots [10 0 R] >>",
      widget("/FT /Tx /T (r) /Rect [20 300 120 320] /P 9 0 R"),
  });
}

// Opens props_form afresh for each test and offers two views of a request: single for the record
// it yields, refusal for the reason it is turned down.
class FormPropsToolsTest : public test_support::ToolSessionTest {
 protected:
  // The base fixture is set up first, since the form is then opened through it.
  void SetUp() override {
    ToolSessionTest::SetUp();
    id = open("form.pdf", props_form());
  }

  // The arguments with `doc` added.
  json with_doc(json args) {
    // An existing doc is overwritten, so a test that wants another document has to call
    // field_props_request directly.
    args["doc"] = id;
    return args;
  }

  // The record of a one-field request, or the refusal's text.
  std::variant<author::FieldChanges, std::string> single(json args) {
    // Building the request applies nothing, so many cases can run against the same open form
    // without affecting each other. The refusal's text comes back in the same variant as the
    // record, so a comparison that fails prints why the request was refused.
    auto request = form_tools::field_props_request(session, with_doc(std::move(args)));
    if (!request) return request.error().fmt();
    EXPECT_EQ(request->changes.size(), 1u);
    EXPECT_FALSE(request->list);
    // The expectations above do not stop the function, so the size is tested again before front()
    // is used.
    if (request->changes.size() != 1) return std::string("not one change");
    return request->changes.front().changes;
  }

  // Gives "ok" for an accepted request, which lets one comparison cover both outcomes. The kind is
  // checked too: InvalidArgument for arguments that are wrong in themselves, Failed where the
  // document does not bear them out, as with an unknown field.
  std::string refusal(json args, ToolError::Kind kind = ToolError::Kind::InvalidArgument) {
    auto request = form_tools::field_props_request(session, with_doc(std::move(args)));
    if (request) return "ok";
    EXPECT_EQ(request.error().kind(), kind) << request.error().fmt();
    return request.error().fmt();
  }

  // Set by SetUp to the form each test works on.
  std::uint64_t id = 0;
};

// Covers the checks made before a property is read: exactly one of field and fields, a well-formed
// list, no one-field property with a list, and then that the named fields exist.
TEST_F(FormPropsToolsTest, TheFieldOrFieldsAreCheckedFirst) {
  std::vector<std::string> many;
  // The bound is inclusive, so this makes 1001 names, one above the limit of 1000.
  for (int i = 0; i <= 1000; ++i) many.push_back(fmt::format("f{}", i));
  struct Case {
    json args;
    std::string_view message;
  };
  // Several cases hold two faults to fix which one is reported. A list with both t and c repeated
  // names t, the first repeat met. Rotation also applies to one field, yet name and rect are
  // reported before it, and it is reported before caption. Null counts as absent, so two nulls
  // read like no field at all, and a null tooltip is nothing to change.
  const Case cases[] = {
      {json::object(), "give either field or fields, not both"},
      {{{"tooltip", "x"}}, "give either field or fields, not both"},
      {{{"field", "t"}, {"fields", {"c"}}}, "give either field or fields, not both"},
      {{{"field", nullptr}, {"fields", nullptr}}, "give either field or fields, not both"},
      {{{"field", 5}, {"fields", {"c"}}}, "field must be a string"},
      {{{"field", "t"}, {"widget", 2}}, "widget requires caption or export_value"},
      {{{"fields", {"t"}}, {"widget", 2}, {"tooltip", "x"}}, "widget requires caption or export_value"},
      {{{"fields", "t"}}, "fields must be an array of field names"},
      {{{"fields", json::array()}}, "fields must contain between 1 and 1000 names"},
      {{{"fields", many}}, "fields must contain between 1 and 1000 names"},
      {{{"fields", {"t", 3}}}, "fields must be an array of strings"},
      {{{"fields", {"t", "c", "t", "c"}}}, "field \"t\" is listed more than once"},
      {{{"fields", {"t", "c"}}, {"rotation", 90}, {"name", "x"}},
       "name applies to one field; use field instead of fields"},
      {{{"fields", {"t", "c"}}, {"rotation", 90}, {"rect", {0, 0, 9, 9}}},
       "rect applies to one field; use field instead of fields"},
      {{{"fields", {"t"}}, {"rotation", 90}, {"caption", "x"}},
       "rotation applies to one field; use field instead of fields"},
      {{{"fields", {"t"}}, {"caption", "x"}}, "caption applies to one field; use field instead of fields"},
      {{{"fields", {"t"}}, {"export_value", "x"}, {"widget", 2}},
       "export_value applies to one field; use field instead of fields"},
      // Nothing given at all is refused after the field is found.
      {{{"field", "t"}}, "nothing to change"},
      {{{"field", "t"}, {"flags", json::object()}}, "nothing to change"},
      {{{"field", "t"}, {"appearance", json::object()}, {"tooltip", nullptr}}, "nothing to change"},
      {{{"fields", {"t", "c"}}, {"name", nullptr}, {"rect", nullptr}}, "nothing to change"},
  };
  // The whole message is compared, since its wording is what the caller gets to see.
  for (const Case& c : cases) EXPECT_EQ(refusal(c.args), c.message) << c.args.dump();

  // Each named field must exist; the first missing one is named.
  EXPECT_EQ(refusal({{"field", "nobody"}, {"tooltip", "x"}}, ToolError::Kind::Failed),
            "there is no field named \"nobody\" (see form_fields)");
  // Both the second and the third name are missing; the second is reported, with its quote
  // escaped.
  EXPECT_EQ(refusal({{"fields", {"t", "no\"body", "x"}}, {"tooltip", "x"}}, ToolError::Kind::Failed),
            "there is no field named \"no\\\"body\" (see form_fields)");
  // A field is looked up before its property arguments are read.
  EXPECT_EQ(refusal({{"field", "nobody"}, {"align", "middle"}}, ToolError::Kind::Failed),
            "there is no field named \"nobody\" (see form_fields)");
  // The document comes after the shape of the arguments.
  EXPECT_EQ(form_tools::field_props_request(session, {{"doc", 99}}).error().fmt(),
            "give either field or fields, not both");
  // These arguments are well formed, so now it is the unknown document 99 that refuses the
  // request.
  EXPECT_FALSE(form_tools::field_props_request(session, {{"doc", 99}, {"field", "t"}, {"tooltip", "x"}}));
}

// Every case names the existing field t, so a refusal can come only from the property argument
// itself. What the argument would do to a text field is not asked at this stage.
TEST_F(FormPropsToolsTest, EveryPropertyArgumentIsChecked) {
  // Joined with periods this makes a name of 33 parts, one above the limit of 32.
  std::vector<std::string> parts(33, "p");
  const std::string too_deep = fmt::format("{}", fmt::join(parts, "."));
  struct Case {
    json args;
    std::string_view message;
  };
  // A part made of a space and a tab counts as empty, so "a. \t.b" is refused like "a..b".
  // Integers are judged by JSON type, which is why 90.0 is refused although its value would be
  // allowed. The cases with several bad arguments fix the reading order: for instance rect comes
  // before check_style, tooltip before align, and appearance before format and calculate.
  const Case cases[] = {
      {{{"rect", "x"}}, "rect must be 4 numbers"},
      {{{"rect", {1, 2, 3}}}, "rect must be 4 numbers"},
      {{{"rect", {1, 2, 3, 4, 5}}}, "rect must be 4 numbers"},
      {{{"rect", {0, 0, 2e6, 10}}}, "rect must lie within ±1000000 points"},
      {{{"export_value", 5}}, "export_value must be a string"},
      {{{"export_value", "Yes"}, {"widget", 0}}, "widget must be a positive 1-based index"},
      {{{"export_value", "Yes"}, {"widget", 1.5}}, "widget must be an integer"},
      {{{"name", 5}}, "name must be a string"},
      {{{"name", ""}}, "field names can't be empty, or have an empty part between periods"},
      {{{"name", "a..b"}}, "field names can't be empty, or have an empty part between periods"},
      {{{"name", "a. \t.b"}}, "field names can't be empty, or have an empty part between periods"},
      {{{"name", ".a"}}, "field names can't be empty, or have an empty part between periods"},
      {{{"name", "a."}}, "field names can't be empty, or have an empty part between periods"},
      {{{"name", too_deep}}, "field names can have at most 32 parts"},
      // The number of parts is judged before any part.
      {{{"name", ".." + too_deep}}, "field names can have at most 32 parts"},
      {{{"tooltip", 1}}, "tooltip must be a string"},
      {{{"caption", true}}, "caption must be a string"},
      {{{"caption", "Go"}, {"widget", -1}}, "widget must be a positive 1-based index"},
      {{{"read_only", "yes"}}, "read_only must be true or false"},
      {{{"required", 1}}, "required must be true or false"},
      {{{"multiline", "no"}}, "multiline must be true or false"},
      {{{"max_length", -1}}, "max_length must be 0 (no limit) or more"},
      {{{"max_length", 2.5}}, "max_length must be an integer"},
      {{{"options", "a"}}, "options must be an array of strings"},
      {{{"options", {"a", 1}}}, "options must be an array of strings"},
      {{{"font_size", "12"}}, "font_size must be a number"},
      {{{"font_size", -1}}, "font size must be a finite, non-negative number"},
      {{{"appearance", "none"}}, "appearance must be an object"},
      {{{"appearance", {{"width", 13}}}}, "appearance.width must be between 0 and 12 points"},
      {{{"format", json::object()}},
       "unknown format type  (none, number, percent, date, time, zip, zip4, phone, ssn, mask)"},
      {{{"validate", {{"low", 1}}}}, "unknown key low in validate (min, max)"},
      {{{"calculate", {{"op", "SUM"}, {"fields", {"a"}}}}},
       "unknown op SUM (sum, product, average, min, max)"},
      {{{"calculate", {{"notation", "a */"}}}},
       "the notation can't be stored as written: it is empty, or holds EVCALC or */, or ends in a lone \\"},
      {{{"align", "Center"}}, "unknown alignment \"Center\" (left, center, right)"},
      {{{"align", 1}}, "align must be a string"},
      {{{"default", 0}}, "default must be a string"},
      {{{"locked", "true"}}, "locked must be true or false"},
      {{{"flags", json::array()}}, "flags must be an object of booleans"},
      {{{"flags", {{"comb", 1}}}}, "flags.comb must be true or false"},
      {{{"flags", {{"Comb", true}}}}, "unknown flag \"Comb\""},
      {{{"flags", {{"read_only", true}}}}, "unknown flag \"read_only\""},
      // Members are judged in key order.
      {{{"flags", {{"zz", true}, {"comb", "x"}}}}, "flags.comb must be true or false"},
      {{{"rotation", 45}}, "rotation must be 0, 90, 180 or 270, not 45"},
      {{{"rotation", -90}}, "rotation must be 0, 90, 180 or 270, not -90"},
      {{{"rotation", 90.0}}, "rotation must be an integer"},
      {{{"check_style", "tick"}},
       "unknown check style \"tick\" (check, circle, cross, diamond, square, star)"},
      {{{"check_style", 3}}, "check_style must be a string"},
      // The arguments are read in a fixed order; the first refusal wins.
      {{{"check_style", "x"}, {"rect", "x"}}, "rect must be 4 numbers"},
      {{{"align", "x"}, {"tooltip", 1}}, "tooltip must be a string"},
      {{{"rotation", 1}, {"flags", 1}, {"locked", 1}}, "locked must be true or false"},
      {{{"calculate", 1}, {"format", 1}, {"appearance", 1}}, "appearance must be an object"},
  };
  for (const Case& c : cases) {
    // The case is copied because the table is const, and field is added here so that the table
    // shows just the argument under test.
    json args = c.args;
    args["field"] = "t";
    EXPECT_EQ(refusal(args), c.message) << c.args.dump();
  }
  // A name of 32 parts is accepted.
  EXPECT_EQ(refusal({{"field", "t"},
                     {"name", fmt::format("{}", fmt::join(std::vector<std::string>(32, "p"), "."))}}),
            "ok");
}

// The field off is listed in the form but in no page's annotations, so there is no page height to
// turn a rectangle with.
TEST_F(FormPropsToolsTest, ARectangleNeedsTheFieldOnAReadablePage) {
  EXPECT_EQ(refusal({{"field", "off"}, {"rect", {0, 0, 20, 20}}}, ToolError::Kind::Failed),
            "off is not on a page");
  // Without a rect the field's place does not matter.
  EXPECT_EQ(refusal({{"field", "off"}, {"tooltip", "x"}}), "ok");
}

// The argument gives the rectangle from the top left corner of the page, the record in PDF user
// space with y upward. A y becomes the page height minus y, so the top and bottom edges trade
// places.
TEST_F(FormPropsToolsTest, ARectangleIsTurnedToUserSpaceOfItsWidgetsPage) {
  struct Case {
    json args;
    std::array<double, 4> user;
  };
  // On the first page, 792 points high, 20 and 40 become 772 and 752. The second case gives the
  // opposite corners first and must come out the same. On the second page the same numbers become
  // 400 - 40 = 360 and 400 - 20 = 380, which shows that the height is taken from the field's own
  // page.
  const Case cases[] = {
      {{{"field", "t"}, {"rect", {10, 20, 110, 40}}}, {10, 752, 110, 772}},
      {{{"field", "t"}, {"rect", {110, 40, 10, 20}}}, {10, 752, 110, 772}},
      // `r` lies on the second page, 400 points high.
      {{{"field", "r"}, {"rect", {10, 20, 110, 40}}}, {10, 360, 110, 380}},
  };
  for (const Case& c : cases) {
    const auto changes = single(c.args);
    // The message is evaluated only when the assertion fails, and then the variant does hold the
    // string that std::get asks for.
    ASSERT_TRUE(std::holds_alternative<author::FieldChanges>(changes)) << std::get<std::string>(changes);
    const author::FieldChanges& record = std::get<author::FieldChanges>(changes);
    ASSERT_TRUE(record.rect) << c.args.dump();
    // With no widget argument the rectangle belongs to the first widget, index 0 in the record.
    EXPECT_EQ(record.rect->widget, 0u);
    // The tolerance absorbs rounding in the conversion.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(record.rect->rect[i], c.user[i], 1e-3) << c.args.dump();
    // With the rectangle taken out the record must equal an empty one, so a rect on its own sets
    // nothing else.
    author::FieldChanges rest = record;
    rest.rect.reset();
    EXPECT_TRUE(author::field_props_equal(rest, author::FieldChanges{}));
  }
}

// Each case compares the whole record, so it shows both that the argument arrived and that no
// other property was set along with it.
TEST_F(FormPropsToolsTest, ArgumentsBecomeOneRecord) {
  // Makes an expected value from an empty record by setting what the case names, wrapped in the
  // variant that single returns so the two compare directly.
  const auto record = [](auto set) {
    author::FieldChanges changes;
    set(changes);
    return std::variant<author::FieldChanges, std::string>(changes);
  };
  using C = author::FieldChanges;
  struct Case {
    json args;
    std::variant<author::FieldChanges, std::string> expected;
  };
  // The widget argument counts from 1 and the record from 0: widget 2 becomes 1, widget 3 becomes
  // 2, and no widget means 0. It is not held against the field here, as c and b have one widget
  // each and the higher numbers still pass.
  const Case cases[] = {
      {{{"field", "c"}, {"export_value", "Ja"}}, record([](C& c) {
         c.export_value = author::WidgetText{0, "Ja"};
       })},
      {{{"field", "c"}, {"export_value", ""}, {"widget", 2}}, record([](C& c) {
         // An empty export value is recorded as given text, not treated as an absent argument.
         c.export_value = author::WidgetText{1, ""};
       })},
      {{{"field", "b"}, {"caption", "Go"}, {"widget", 3}}, record([](C& c) {
         c.caption = author::WidgetText{2, "Go"};
       })},
      {{{"field", "b"}, {"caption", ""}}, record([](C& c) {
         // The same holds for a caption: the empty text is kept, and would replace the old caption
         // with nothing.
         c.caption = author::WidgetText{0, ""};
       })},
      {{{"field", "t"}, {"name", "Top.t 2"}}, record([](C& c) { c.name = "Top.t 2"; })},
      {{{"field", "t"}, {"tooltip", ""}}, record([](C& c) { c.tooltip = ""; })},
      {{{"field", "t"}, {"read_only", false}, {"required", true}, {"multiline", true}}, record([](C& c) {
         // False is a change in its own right. The record tells it apart from a flag the call does
         // not mention, which stays unset.
         c.read_only = false;
         c.required = true;
         c.multiline = true;
       })},
      {{{"field", "t"}, {"max_length", 0}}, record([](C& c) { c.max_length = author::NoLimit{}; })},
      {{{"field", "t"}, {"max_length", 10}}, record([](C& c) { c.max_length = std::uint64_t{10}; })},
      {{{"field", "t"}, {"options", json::array()}}, record([](C& c) { c.options.emplace(); })},
      {{{"field", "t"}, {"options", {"b", "a", "b"}}}, record([](C& c) {
         // The options keep their order and their repeats. The empty list in the case above is
         // also a change, recorded as an empty vector and not as an unset one. In the same way a
         // max_length of 0 becomes NoLimit and an empty default becomes Cleared.
         c.options = std::vector<std::string>{"b", "a", "b"};
       })},
      {{{"field", "t"}, {"font_size", 0}}, record([](C& c) { c.font_size = 0.0; })},
      {{{"field", "t"}, {"font_size", 9.5}}, record([](C& c) { c.font_size = 9.5; })},
      {{{"field", "t"}, {"appearance", {{"fill", "none"}}}},
       record([](C& c) { c.appearance = author::AppearancePatch{.fill = author::colour::None{}}; })},
      {{{"field", "t"}, {"format", "none"}}, record([](C& c) { c.format = af::format::None{}; })},
      {{{"field", "t"}, {"format", {{"type", "zip"}}}},
       record([](C& c) { c.format = af::format::Special{0}; })},
      // "none" takes the range off: given, without a range.
      {{{"field", "t"}, {"validate", "none"}}, record([](C& c) { c.validate.emplace(); })},
      {{{"field", "t"}, {"validate", {{"max", 9}}}}, record([](C& c) {
         // A range may be open at one end: a missing min stays nullopt and is not read as 0. There
         // are two levels of optional here, the outer for whether validate was given and the inner
         // for whether there is a range.
         c.validate = std::optional<af::Range>(af::Range{std::nullopt, 9});
       })},
      {{{"field", "t"}, {"calculate", "none"}}, record([](C& c) { c.calculate = af::calc::None{}; })},
      {{{"field", "t"}, {"calculate", {{"notation", "a+b"}}}},
       record([](C& c) { c.calculate = af::calc::Notation{"a+b"}; })},
      {{{"field", "t"}, {"align", "left"}}, record([](C& c) { c.align = 0; })},
      {{{"field", "t"}, {"align", "center"}}, record([](C& c) { c.align = 1; })},
      {{{"field", "t"}, {"align", "centre"}}, record([](C& c) { c.align = 1; })},
      {{{"field", "t"}, {"align", "right"}}, record([](C& c) { c.align = 2; })},
      {{{"field", "t"}, {"default", ""}}, record([](C& c) { c.default_value = author::Cleared{}; })},
      {{{"field", "t"}, {"default", "x"}}, record([](C& c) { c.default_value = std::string("x"); })},
      {{{"field", "t"}, {"locked", false}}, record([](C& c) { c.locked = false; })},
      {{{"field", "t"}, {"rotation", 270}}, record([](C& c) {
         // The angle is kept as given, in degrees, beside the index of the first widget.
         c.rotation = author::WidgetRotation{0, 270};
       })},
      {{{"field", "t"}, {"rotation", 0}}, record([](C& c) {
         // A rotation of 0 is recorded like the other angles, so a turned widget can be set
         // upright again.
         c.rotation = author::WidgetRotation{0, 0};
       })},
      {{{"field", "c"}, {"check_style", "STAR"}},
       record([](C& c) { c.check_style = author::CheckStyle::Star; })},
      {{{"field", "c"}, {"check_style", "circle"}},
       record([](C& c) { c.check_style = author::CheckStyle::Circle; })},
      // Null counts as absent.
      {{{"field", "t"}, {"tooltip", nullptr}, {"rect", nullptr}, {"widget", nullptr}, {"required", false}},
       record([](C& c) { c.required = false; })},
  };
  // A refused case fails here too, because its text is held by the other alternative of the
  // variant.
  for (const Case& c : cases) EXPECT_EQ(single(c.args), c.expected) << c.args.dump();
}

// A flag in the record is a bit mask and the state that bit is to take. Names that say the
// opposite of their bit are turned round while the arguments are read.
TEST_F(FormPropsToolsTest, FlagNamesSetTheirBits) {
  struct Case {
    std::string_view name;
    std::uint32_t mask;
    bool inverted;
  };
  // PDF counts flag positions from 1, so password at position 14 is 1u << 13. The bits behind
  // spell_check and scroll forbid the thing, hence inverted. The names rich_text and
  // radios_in_unison share a bit because PDF gives it one meaning for text fields and another for
  // buttons.
  const Case cases[] = {
      {"password", 1u << 13, false},
      {"sort", 1u << 19, false},
      {"editable", 1u << 18, false},
      {"file_select", 1u << 20, false},
      {"multi_select", 1u << 21, false},
      {"spell_check", 1u << 22, true},
      {"scroll", 1u << 23, true},
      {"comb", 1u << 24, false},
      {"rich_text", 1u << 25, false},
      {"radios_in_unison", 1u << 25, false},
      {"commit_immediately", 1u << 26, false},
  };
  for (const Case& c : cases) {
    for (bool on : {true, false}) {
      author::FieldChanges expected;
      // Unequal means the bit is set: scroll true gives true != true, so the bit is cleared, while
      // password true gives true != false, so it is set.
      expected.flags.push_back({c.mask, on != c.inverted});
      EXPECT_EQ(single({{"field", "t"}, {"flags", {{c.name, on}}}}),
                (std::variant<author::FieldChanges, std::string>(expected)))
          << c.name << " " << on;
    }
  }
  // Several flags come in key order.
  author::FieldChanges expected;
  // The JSON object sorts its keys: comb, radios_in_unison, scroll, spell_check. The order written
  // in the call is lost. Scroll true clears its bit and spell_check false sets its own.
  expected.flags = {{1u << 24, true}, {1u << 25, true}, {1u << 23, false}, {1u << 22, true}};
  EXPECT_EQ(
      single({{"field", "t"},
              {"flags",
               {{"spell_check", false}, {"scroll", true}, {"comb", true}, {"radios_in_unison", true}}}}),
      (std::variant<author::FieldChanges, std::string>(expected)));
}

// The three fields differ in kind, and one lies on no page, yet for properties that a list may
// carry they get equal records in the order the names were given.
TEST_F(FormPropsToolsTest, AListGivesEveryFieldTheSameRecord) {
  auto request = form_tools::field_props_request(
      session, with_doc({{"fields", {"c", "t", "off"}}, {"read_only", true}, {"tooltip", "Fill me"}}));
  ASSERT_TRUE(request) << request.error().fmt();
  // This mark tells a list from a single field, and the answer follows the same split: fields for
  // a list, field for one.
  EXPECT_TRUE(request->list);
  author::FieldChanges expected;
  expected.read_only = true;
  expected.tooltip = "Fill me";
  ASSERT_EQ(request->changes.size(), 3u);
  const std::vector<std::string> names{"c", "t", "off"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(request->changes[i].name, names[i]);
    EXPECT_EQ(request->changes[i].changes, expected) << names[i];
  }
}

// Runs the longest list allowed, first as a request and then as a real change, and expects a
// single undo step for all of it.
TEST_F(FormPropsToolsTest, AListOfAThousandFieldsIsOneStep) {
  // The catalog and the page stay empty for now: both need the references to all the fields, which
  // the loop collects. Their places must be held so that the fields start at object 4.
  std::vector<std::string> objects{"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", ""};
  std::string refs;
  json names = json::array();
  for (int i = 0; i < 1000; ++i) {
    refs += fmt::format("{} 0 R ", 4 + i);
    names.push_back(fmt::format("f{}", i));
    // The widgets form a grid of 10 columns and 100 rows, each 50 by 6 points. The last one, f999,
    // spans x 505 to 555 and y 713 to 719, so the whole grid fits the 612 by 792 page.
    objects.push_back(
        fmt::format("<< /Type /Annot /Subtype /Widget /FT /Tx /T (f{}) /Rect [{} {} {} {}] /P 3 0 R >>", i,
                    10 + (i % 10) * 55, 20 + (i / 10) * 7, 60 + (i % 10) * 55, 26 + (i / 10) * 7));
  }
  // The same references serve as the form's fields and as the page's annotations, as each object
  // is both.
  objects[0] = fmt::format("<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [{}] >> >>", refs);
  objects[2] = fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [{}] >>", refs);
  const std::uint64_t big = open("big.pdf", testing::make_pdf(objects));

  const json args{{"doc", big}, {"fields", names}, {"required", true}};
  auto request = form_tools::field_props_request(session, args);
  ASSERT_TRUE(request) << request.error().fmt();
  EXPECT_EQ(request->changes.size(), 1000u);
  EXPECT_EQ(request->changes.back().name, "f999");

  const std::size_t undo_before = session.find(big)->undo_stack.size();
  auto answer = form_tools::form_set_props(session, args);
  ASSERT_TRUE(answer) << answer.error().fmt();
  EXPECT_EQ(answer->at("fields"), names);
  EXPECT_FALSE(answer->contains("field"));
  // One step for a thousand fields means that one undo takes the whole call back.
  EXPECT_EQ(session.find(big)->undo_stack.size(), undo_before + 1);
  EXPECT_EQ(undo_label(big), "Change field properties");
}

// An answer for one field carries its name under field. The formulas_updated entry belongs to
// renames, so a change of tooltip leaves it out.
TEST_F(FormPropsToolsTest, OneFieldIsAnsweredByItsName) {
  auto answer = form_tools::form_set_props(session, with_doc({{"field", "t"}, {"tooltip", "Your name"}}));
  ASSERT_TRUE(answer) << answer.error().fmt();
  EXPECT_EQ(answer->at("field"), "t");
  EXPECT_FALSE(answer->contains("formulas_updated"));
  EXPECT_FALSE(answer->contains("fields"));
  EXPECT_EQ(undo_label(id), "Change field properties");
  // A refused call changes nothing and adds no undo step.
  const std::size_t undo_before = session.find(id)->undo_stack.size();
  // The unknown alignment is found while the arguments are read, before an edit begins.
  EXPECT_FALSE(form_tools::form_set_props(session, with_doc({{"field", "t"}, {"align", "middle"}})));
  EXPECT_EQ(session.find(id)->undo_stack.size(), undo_before);
}

// ---- Through the dispatcher, against the document ----

// Text fields a (4 0 R, value 2) and b (5 0 R, value 3, locked when
// `locked_b`), a total (6 0 R) that sums a and b, and a check box c
// (7 0 R), all on one page.
std::string calculated_form(bool locked_b = false) {
  // Every widget names its page in /P. The total is stored as 5, which already agrees with 2 + 3,
  // so a later change of that value must come from a recalculation.
  const auto widget = [](std::string body) { return "<< /Type /Annot /Subtype /Widget /P 3 0 R " + body + " >>"; };
  return testing::make_pdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R] /CO [6 0 R] "
      "/DA (/Helv 10 Tf 0 g) >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
      widget("/FT /Tx /T (a) /V (2) /Rect [50 700 150 720]"),
      widget(std::string("/FT /Tx /T (b) /V (3) /Rect [50 650 150 670]") + (locked_b ? " /F 132" : "")),
      widget("/FT /Tx /T (total) /V (5) /Rect [50 600 150 620] "
             "/AA << /C << /S /JavaScript /JS (AFSimple_Calculate\\(\"SUM\", new Array\\(\"a\", \"b\"\\)\\);) >> >>"),
      widget("/FT /Btn /T (c) /Rect [50 550 62 562] /AP << /N << /Yes 8 0 R /Off 8 0 R >> >> /AS /Off"),
      testing::stream("", "/Type /XObject /Subtype /Form /BBox [0 0 12 12]"),
  });
}

// Looks at the document after a call, either as a whole through its bytes or one field at a time
// through the parsed form.
class FormSetPropsToolTest : public test_support::ToolSessionTest {
 protected:
  // The document written in full: equal models give equal bytes.
  std::string bytes(std::uint64_t doc) {
    // A failed write is reported as a test failure and gives an empty string, so the error is not
    // dereferenced as if it were data.
    auto written = session.document_bytes(doc);
    EXPECT_TRUE(written) << (written ? "" : written.error().fmt());
    return written ? std::string((*written)->begin(), (*written)->end()) : std::string();
  }
  // Gives a reference into the field list of the open document. The tests look a field up anew for
  // each check, so they read the form as it stands after the latest edit.
  const vexa::forms::Field& field(std::uint64_t doc, std::string_view name) {
    const auto& fields = session.find(doc)->form()->fields;
    const auto found = std::ranges::find(fields, name, &vexa::forms::Field::name);
    EXPECT_NE(found, fields.end()) << name;
    return *found;
  }
};

// A calculation refers to its inputs by name, so renaming an input has to rewrite it, or the total
// would look for a field that is gone.
TEST_F(FormSetPropsToolTest, ARenameAnswersTheFormulasItUpdated) {
  const std::uint64_t doc = open("form.pdf", calculated_form());
  const json answer =
      test_support::call_json(session, "form_set_props", {{"doc", doc}, {"field", "a"}, {"name", "price"}});
  // The answer uses the new name, the one a following call has to give.
  EXPECT_EQ(answer.at("field"), "price");
  EXPECT_EQ(answer.at("formulas_updated"), json({"total"}));
  // Just the renamed input changes: the list a, b becomes price, b, and the operation stays a sum.
  EXPECT_EQ(field(doc, "total").calculate,
            (vexa::forms::af::Calculation{af::calc::Simple{af::CalcOp::Sum, {"price", "b"}}}));
  EXPECT_EQ(undo_label(doc), "Change field properties");

  // A rename that no calculation reads updates none.
  const json other =
      test_support::call_json(session, "form_set_props", {{"doc", doc}, {"field", "c"}, {"name", "agree"}});
  EXPECT_EQ(other.at("field"), "agree");
  // After a rename the entry is present even when empty, unlike in the answer to a call that
  // renames nothing.
  EXPECT_EQ(other.at("formulas_updated"), json::array());
}

// Follows a list through to the document: the named fields change together, the others stay as
// they were, and a calculation given this way also runs.
TEST_F(FormSetPropsToolTest, AListOfFieldsChangesEveryFieldInOneStep) {
  const std::uint64_t doc = open("form.pdf", calculated_form());
  const json answer = test_support::call_json(
      session, "form_set_props",
      {{"doc", doc}, {"fields", {"a", "b", "total"}}, {"read_only", true}, {"tooltip", "Amount"}});
  EXPECT_EQ(answer.at("fields"), json({"a", "b", "total"}));
  for (std::string_view name : {"a", "b", "total"}) {
    // The mask picks out the one bit, so other flags of the field do not matter to the check.
    EXPECT_EQ(field(doc, name).flags & vexa::forms::flag::ReadOnly, vexa::forms::flag::ReadOnly) << name;
    EXPECT_EQ(field(doc, name).tooltip, "Amount") << name;
  }
  // The check box was not in the list and still has no tooltip at all, which differs from an empty
  // one.
  EXPECT_EQ(field(doc, "c").tooltip, std::nullopt);
  // Counted before the second call, so this is the one step of the three-field change.
  EXPECT_EQ(session.find(doc)->undo_stack.size(), 1u);

  // A list with a calculation recalculates once the list is changed.
  const json calculated = test_support::call_json(
      session, "form_set_props",
      {{"doc", doc}, {"fields", {"total"}}, {"calculate", {{"op", "product"}, {"fields", {"a", "b"}}}}});
  // A list of one name is still answered as a list.
  EXPECT_EQ(calculated.at("fields"), json({"total"}));
  // The product of a and b is 2 * 3 = 6, where the file held the sum 5. The value changed without
  // a call to fill the field.
  EXPECT_EQ(field(doc, "total").values, std::vector<std::string>{"6"});
}

// A list is applied as a whole or not at all, so a single locked field stops the change for its
// neighbours as well.
TEST_F(FormSetPropsToolTest, ALockedFieldRefusesTheWholeList) {
  const std::uint64_t doc = open("form.pdf", calculated_form(true));
  // Taken before the refused calls, to compare with the document after them.
  const std::string before = bytes(doc);
  EXPECT_EQ(test_support::call_error(session, "form_set_props",
                                     {{"doc", doc}, {"fields", {"a", "b", "total"}}, {"required", true}}),
            "b is locked: unlock it first");
  // A field named on its own is refused with the same words as one in a list.
  EXPECT_EQ(test_support::call_error(session, "form_set_props", {{"doc", doc}, {"field", "b"}, {"tooltip", "x"}}),
            "b is locked: unlock it first");
  // No label means that there is no step to undo.
  EXPECT_TRUE(undo_label(doc).is_null());
  // Equal bytes cover the whole written document. The loop below looks at the parsed form as well,
  // where a stands before the locked b in the list and would show a change made too early.
  EXPECT_EQ(bytes(doc), before);
  for (std::string_view name : {"a", "b", "total"}) {
    EXPECT_EQ(field(doc, name).flags & vexa::forms::flag::Required, 0u) << name;
  }

  // Unlocking in the same call lets it through.
  EXPECT_EQ(test_support::call_error(session, "form_set_props",
                                     {{"doc", doc}, {"fields", {"a", "b"}}, {"required", true}, {"locked", false}}),
            "ok");
  // The new lock state counts for the call that sets it, so b takes the other change too, and its
  // widget stays unlocked afterwards.
  EXPECT_EQ(field(doc, "b").flags & vexa::forms::flag::Required, vexa::forms::flag::Required);
  EXPECT_FALSE(field(doc, "b").widgets.at(0).locked);
}

// Checks the style twice, as it is read back from the document and as the appearance that viewers
// draw.
TEST_F(FormSetPropsToolTest, ACheckStyleIsWrittenAndDrawn) {
  const std::uint64_t doc = open("form.pdf", calculated_form());
  const json answer =
      test_support::call_json(session, "form_set_props", {{"doc", doc}, {"field", "c"}, {"check_style", "star"}});
  EXPECT_EQ(answer.at("field"), "c");
  // Fetched after the call, so the lookups below see the edited objects.
  const cos::Document& model = *session.find(doc)->object_model;
  EXPECT_EQ(vexa::forms::field_check_style(model, field(doc, "c")), author::CheckStyle::Star);
  // The on state is drawn anew, no longer the stream the file gave.
  const cos::ObjectPtr widget = model.get_object(7, 0);
  // The appearance entry is resolved first because it may be a reference to another object and not
  // a dictionary in place.
  const cos::ObjectPtr ap = model.resolve(*widget->as_dictionary()->get("AP"));
  // The file used object 8 for both states. A different number under Yes shows that the on state
  // now has a stream of its own.
  EXPECT_NE(ap->as_dictionary()->get("N")->as_dictionary()->get("Yes")->as_reference()->number, 8u);

  // The style name is valid, but a is a text field. The whole call refuses it for its kind, which
  // the cases on argument reading do not cover.
  EXPECT_EQ(test_support::call_error(session, "form_set_props", {{"doc", doc}, {"field", "a"}, {"check_style", "star"}}),
            "only check boxes and radio buttons have a check style");
}

}  // namespace
}  // namespace vexa::automation
