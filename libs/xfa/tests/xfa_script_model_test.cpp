// The script model: node paths and names, repeated instances from the data,
// page areas, values from data and template, scripts, overrides, the limits
// of a build, and refreshing a value after the data changed.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "xfa/parse/template_parser.hpp"
#include "xfa/model/data_path.hpp"
#include "xfa/model/script_model.hpp"
#include "xfa/model/som.hpp"
#include "xfa_pdf_fixture.hpp"

namespace vexa::xfa {
namespace {

// The page set is placed before the body, inside form1. A template that does not parse throws, so
// the test ends there with the parser's message and does not go on with an empty form.
Template parse(std::string_view body, std::string_view page_set = "") {
  auto parsed = parse::parse_template(fmt::format(
      "<template xmlns=\"http://www.xfa.org/schema/xfa-template/3.3/\"><subform name=\"form1\">{}{}</subform>"
      "</template>",
      page_set, body));
  if (!parsed) throw std::runtime_error(parsed.error().fmt());
  return std::move(*parsed);
}

// The content is wrapped in xfa:data, so it has to bring its own form1 element, which becomes
// children[0] of the returned tree.
DataTree data_of(std::string_view content) {
  auto tree = data::parse_datasets(testing::datasets_packet(content));
  if (!tree) throw std::runtime_error("data did not parse");
  return std::move(*tree);
}

// Without data the values can come only from the template, and without overrides presence and
// access do too.
ScriptModel build(const Template& form, const DataTree* data = nullptr, const Overrides& overrides = {}) {
  return script_model(form.root, data, overrides);
}

// Searches depth first, a node before its children, and returns the first match. An unnamed
// subform has the path of its parent, so a shared path finds the parent. The pointer leads into
// the model and is valid only as long as that lives unchanged.
const ScriptNode* find_path(const ScriptNode& node, std::string_view path) {
  if (node.som_path == path) return &node;
  for (const ScriptNode& child : node.children)
    if (const ScriptNode* found = find_path(child, path)) return found;
  return nullptr;
}

// Lists one level only and does not descend, so the tests can compare the direct children of a
// node by their order.
std::vector<std::string> paths_of(const std::vector<ScriptNode>& nodes) {
  std::vector<std::string> out;
  for (const ScriptNode& node : nodes) out.push_back(node.som_path);
  return out;
}

// Counts the node itself as well as its descendants, so the result for the root can be compared
// directly with kMaxModelNodes.
std::uint64_t count_nodes(const ScriptNode& node) {
  std::uint64_t n = 1;
  for (const ScriptNode& child : node.children) n += count_nodes(child);
  return n;
}

TEST(XfaScriptModel, PathsAndNamesOfNamedAndUnnamedNodes) {
  // Mixes named and unnamed nodes of four kinds under one root, so that the indexes of the
  // children below follow the order written here.
  const Template form = parse(
      "<subform name=\"s\"><field name=\"f\"/></subform>"
      "<subform><field name=\"inner\"/></subform>"
      "<field/><field/>"
      "<area><draw name=\"label\"><value><text>Name:</text></value></draw></area>"
      "<draw/>");
  const ScriptModel model = build(form);
  const ScriptNode& root = model.root;
  EXPECT_EQ(root.name, "form1");
  EXPECT_EQ(root.som_path, "form1[0]");
  EXPECT_EQ(root.kind, NodeKind::Subform);
  // Unnamed containers keep a node of their own in the tree, although they add no step to the
  // paths of their children. Hence 6 children, and not a flattened list.
  ASSERT_EQ(root.children.size(), 6u);

  const ScriptNode& s = root.children[0];
  EXPECT_EQ(s.som_path, "form1[0].s[0]");
  ASSERT_EQ(s.children.size(), 1u);
  EXPECT_EQ(s.children[0].som_path, "form1[0].s[0].f[0]");
  EXPECT_EQ(s.children[0].kind, NodeKind::Field);

  // An unnamed subform takes its parent's path; its children skip it.
  const ScriptNode& unnamed = root.children[1];
  EXPECT_EQ(unnamed.name, "#subform");
  EXPECT_EQ(unnamed.som_path, "form1[0]");
  EXPECT_EQ(unnamed.children[0].som_path, "form1[0].inner[0]");

  // Unnamed fields are named "field", each with an index of its own (so
  // that two of them do not stand for one data node).
  EXPECT_EQ(root.children[2].name, "field");
  EXPECT_EQ(root.children[2].som_path, "form1[0].field[0]");
  EXPECT_EQ(root.children[3].som_path, "form1[0].field[1]");

  const ScriptNode& area = root.children[4];
  EXPECT_EQ(area.name, "#area");
  EXPECT_EQ(area.kind, NodeKind::Area);
  // The unnamed area is skipped in the path just like the unnamed subform: label counts as a child
  // of form1.
  EXPECT_EQ(area.children[0].som_path, "form1[0].label[0]");
  EXPECT_EQ(area.children[0].value, "Name:");
  EXPECT_EQ(area.children[0].kind, NodeKind::Draw);
  EXPECT_EQ(root.children[5].name, "draw");

  // Neither attribute is written in the template, so these are the defaults a script sees.
  EXPECT_EQ(s.presence, "visible");
  EXPECT_EQ(s.children[0].access, "open");
  EXPECT_FALSE(model.truncated);
}

// Unnamed subforms are transparent to names: same-named fields in several
// of them are successive instances of one name in the named subform
// around them, and stand for as many data nodes.
TEST(XfaScriptModel, FieldsOfOneNameInUnnamedSubformsCountOnInTheirScope) {
  // The x fields lie at three depths below s, and a fourth is inside the named subform inner.
  // Counting per parent node would give x[0] several times.
  const Template form = parse(
      "<subform name=\"s\">"
      "<subform><field name=\"x\"/><subform><field name=\"x\"/></subform></subform>"
      "<field name=\"x\"/>"
      "<subform name=\"inner\"><subform><field name=\"x\"/></subform></subform>"
      "</subform>");
  const ScriptModel model = build(form);
  const ScriptNode& s = model.root.children.at(0);
  ASSERT_EQ(s.children.size(), 3u);
  EXPECT_EQ(s.children[0].children.at(0).som_path, "form1[0].s[0].x[0]");
  EXPECT_EQ(s.children[0].children.at(1).children.at(0).som_path, "form1[0].s[0].x[1]");
  EXPECT_EQ(s.children[1].som_path, "form1[0].s[0].x[2]");
  // A named subform starts its own count.
  EXPECT_EQ(s.children[2].children.at(0).children.at(0).som_path, "form1[0].s[0].inner[0].x[0]");
  // Each path finds its own field again.
  const Field* second = som::resolve_first(form.root, "form1[0].s[0].x[1]");
  // The lookup by path has to count in the same way as the model does. Comparing it with x[0] and
  // x[2] shows that it does not stop at a neighbour of the same name.
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, som::resolve_first(form.root, "form1[0].s[0].x[0]"));
  EXPECT_NE(second, som::resolve_first(form.root, "form1[0].s[0].x[2]"));
  // Index 1 in the last step leads to the second x element of the data, so each field gets a data
  // node of its own.
  EXPECT_EQ(som::data_path(form.root, "form1[0].s[0].x[1]").back().index, 1u);
}

TEST(XfaScriptModel, RepeatedSubformsFollowTheirDataInstances) {
  struct Case {
    std::string occur;
    int records;
    std::vector<std::string> paths;
  };
  auto rows = [](int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(fmt::format("form1[0].row[{}]", i));
    return out;
  };
  // A maximum of -1 sets no upper bound. Data gives the number of rows up to max, so 3 records
  // with a maximum of 2 give 2 rows. Without records initial decides, but even an initial of 0
  // leaves one row in the model.
  const std::vector<Case> cases = {
      {"<occur max=\"-1\" initial=\"1\"/>", 3, rows(3)},
      // Every data instance, as the layout lays them all out.
      {"<occur max=\"-1\"/>", 80, rows(80)},
      {"<occur max=\"2\"/>", 3, rows(2)},
      {"<occur max=\"-1\" initial=\"2\"/>", 0, rows(2)},
      {"<occur min=\"0\" max=\"-1\" initial=\"0\"/>", 0, rows(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.occur + " with " + std::to_string(c.records) + " records");
    // Each row has exactly one script, so the number of scripts has to equal the number of rows.
    // That shows that scripts are listed for each instance and not once for the template.
    const Template form = parse(fmt::format(
        "<subform name=\"row\">{}<field name=\"item\"><event activity=\"click\"><script>x</script></event>"
        "</field></subform>",
        c.occur));
    std::string records;
    for (int i = 0; i < c.records; ++i) records += fmt::format("<row><item>v{}</item></row>", i);
    const DataTree data = data_of("<form1>" + records + "</form1>");
    const ScriptModel model = build(form, &data);
    EXPECT_EQ(paths_of(model.root.children), c.paths);
    ASSERT_FALSE(model.root.children.empty());
    EXPECT_EQ(model.scripts.size(), c.paths.size());
    // Holds for a single row as well: whether a node is repeatable comes from its occur limits and
    // not from how many instances there are.
    EXPECT_TRUE(model.root.children.back().repeatable);
    // Without records the item has no value to compare.
    if (c.records > 0) {
      const ScriptNode& last = model.root.children.back();
      // With 3 records and a maximum of 2 the last row is row[1] with the value v1, so the surplus
      // record is cut from the end. The last script must belong to that same row.
      EXPECT_EQ(last.index, c.paths.size() - 1);
      EXPECT_EQ(last.children[0].value, fmt::format("v{}", c.paths.size() - 1));
      EXPECT_EQ(model.scripts.back().som_path, last.children[0].som_path);
    }
  }
}

TEST(XfaScriptModel, PageAreasAreAppendedToTheRoot) {
  // Three page areas: one with a name, one without, and one that holds only its content area. The
  // body has a single field, which takes the first place under the root.
  const Template form = parse("<field name=\"f\"/>",
                              "<pageSet><pageArea name=\"P\"><contentArea w=\"100pt\" h=\"100pt\"/>"
                              "<draw name=\"head\"/></pageArea>"
                              "<pageArea><contentArea w=\"100pt\" h=\"100pt\"/><field name=\"n\"/></pageArea>"
                              "<pageArea name=\"Empty\"><contentArea w=\"100pt\" h=\"100pt\"/></pageArea>"
                              "</pageSet>");
  const ScriptModel model = build(form);
  // The field f and two page areas. Empty has nothing to show in the model and is left out.
  ASSERT_EQ(model.root.children.size(), 3u);
  const ScriptNode& named = model.root.children[1];
  // The path starts at the page area itself and not at form1[0], although the node hangs under the
  // root.
  EXPECT_EQ(named.som_path, "P[0]");
  EXPECT_EQ(named.kind, NodeKind::Area);
  EXPECT_EQ(named.children[0].som_path, "P[0].head[0]");
  const ScriptNode& unnamed = model.root.children[2];
  EXPECT_EQ(unnamed.name, "#pageArea");
  // It is the first page area without a name but the second of the set, and the index 1 follows
  // its place in the set.
  EXPECT_EQ(unnamed.som_path, "#pageArea[1]");
  EXPECT_EQ(unnamed.children[0].som_path, "#pageArea[1].n[0]");
}

TEST(XfaScriptModel, FieldValuesFromDataAndTemplate) {
  // Each field stands for one way to a value: a date that fits its picture, one that doesn't, a
  // multiple choice, a template default without data, a default behind blank data, and a group of
  // check boxes.
  const Template form = parse(
      "<field name=\"when\"><ui><dateTimeEdit/></ui><bind><picture>date{DD/MM/YYYY}</picture></bind></field>"
      "<field name=\"other\"><ui><dateTimeEdit/></ui><bind><picture>date{DD/MM/YYYY}</picture></bind></field>"
      "<field name=\"pick\"><ui><choiceList open=\"multiSelect\"/></ui>"
      "<items><text>A</text><text>B</text><text>C</text></items>"
      "<items save=\"1\"><text>a</text><text>b</text><text>c</text></items></field>"
      "<field name=\"plain\"><value><text>  default  </text></value></field>"
      "<field name=\"blank\"><value><text>default</text></value></field>"
      "<field name=\"amount\"><ui><numericEdit/></ui><format><picture>num{z9}</picture></format></field>"
      "<exclGroup name=\"g\"><field name=\"yes\"><ui><checkButton/></ui><items><text>1</text></items></field>"
      "<field name=\"no\"><ui><checkButton/></ui><items><text>2</text></items></field></exclGroup>");
  const DataTree data = data_of(
      "<form1><when>05/03/2024</when><other>2024-13-45</other><pick><value>B</value><value>a</value>"
      "<value>B</value></pick><blank>   </blank><g>1</g></form1>");
  const ScriptModel model = build(form, &data);
  auto value = [&](std::string_view path) {
    const ScriptNode* node = find_path(model.root, path);
    return node ? node->value : std::string("<none>");
  };
  // The data is read with the bind picture, day first, and kept in ISO form: 05/03/2024 is the 5th
  // of March.
  EXPECT_EQ(value("form1[0].when[0]"), "2024-03-05");
  // Text that doesn't fit the picture is passed on unchanged and not dropped.
  EXPECT_EQ(value("form1[0].other[0]"), "2024-13-45");
  // The display text B is turned into its saved value b, and a is a saved value already. The
  // second B adds nothing, so two lines are left, in the order of the data.
  EXPECT_EQ(value("form1[0].pick[0]"), "b\na");
  EXPECT_EQ(value("form1[0].plain[0]"), "default");
  // Data of only spaces counts as no value, so the template's default is shown. The field plain
  // gets its default the same way, trimmed of the spaces around it.
  EXPECT_EQ(value("form1[0].blank[0]"), "default");
  EXPECT_EQ(value("form1[0].g[0]"), "1");
  EXPECT_EQ(value("form1[0].g[0].yes[0]"), "1");
  // The group's value 1 belongs to the item of the first box. The second box would have 2, and its
  // value stays empty.
  EXPECT_EQ(value("form1[0].g[0].no[0]"), "");

  const ScriptNode* amount = find_path(model.root, "form1[0].amount[0]");
  ASSERT_NE(amount, nullptr);
  EXPECT_TRUE(amount->numeric);
  EXPECT_EQ(amount->picture, "num{z9}");
  EXPECT_EQ(find_path(model.root, "form1[0].g[0]")->kind, NodeKind::ExclGroup);
}

TEST(XfaScriptModel, ScriptsInWalkOrderWithTheirActivityAndLanguage) {
  // Covers the defaults along with the order: the change script is blank, one event has no
  // activity, two scripts have no contentType, and the two JavaScript types differ in case.
  const Template form = parse(
      "<subform name=\"s\"><event activity=\"initialize\"><script contentType=\"application/x-JavaScript\">"
      "init()</script></event>"
      "<field name=\"f\"><event activity=\"change\"><script>  </script></event>"
      "<event><script>clicked</script></event>"
      "<calculate><script contentType=\"application/x-javascript\">1+1</script></calculate>"
      "<validate><message><text name=\"scriptTest\">Too big</text></message>"
      "<script>$ lt 10</script></validate></field></subform>");
  const ScriptModel model = build(form);
  // The blank change script is left out, and the other four remain: the subform before its field,
  // then the field's event, calculate and validate.
  ASSERT_EQ(model.scripts.size(), 4u);
  EXPECT_EQ(model.scripts[0],
            (ScriptEntry{"form1[0].s[0]", "initialize", "init()", std::nullopt, ScriptLanguage::JavaScript}));
  // An event without an activity is taken as a click, and a script without a contentType as
  // FormCalc.
  EXPECT_EQ(model.scripts[1],
            (ScriptEntry{"form1[0].s[0].f[0]", "click", "clicked", std::nullopt, ScriptLanguage::FormCalc}));
  EXPECT_EQ(model.scripts[2].activity, "calculate");
  EXPECT_EQ(model.scripts[2].language, ScriptLanguage::JavaScript);
  EXPECT_EQ(model.scripts[3], (ScriptEntry{"form1[0].s[0].f[0]", "validate", "$ lt 10",
                                           std::string("Too big"), ScriptLanguage::FormCalc}));
}

TEST(XfaScriptModel, OverridesWinOverTheTemplateForNodesWithAPath) {
  // f sits in an unnamed subform, so that s and this subform have the same path while only s has
  // it as a name. The field g gets no override.
  const Template form = parse(
      "<subform name=\"s\" presence=\"hidden\"><subform><field name=\"f\" access=\"readOnly\"/></subform>"
      "</subform><field name=\"g\" presence=\"invisible\"/>");
  Overrides overrides;
  overrides.presence["form1[0].s[0]"] = "visible";
  overrides.access["form1[0].s[0].f[0]"] = "open";
  const ScriptModel model = build(form, nullptr, overrides);
  const ScriptNode& s = model.root.children[0];
  EXPECT_EQ(s.presence, "visible");
  // The unnamed subform shares the path but has no name for it.
  EXPECT_EQ(s.children[0].presence, "visible");
  EXPECT_EQ(s.children[0].children[0].access, "open");
  // An override map that lacks a path leaves the template's value in place.
  EXPECT_EQ(model.root.children[1].presence, "invisible");

  const ScriptModel plain = build(form);
  EXPECT_EQ(plain.root.children[0].presence, "hidden");
  EXPECT_EQ(plain.root.children[0].children[0].children[0].access, "readOnly");

  Overrides unnamed;
  // Visible would prove nothing for the unnamed subform, as that is its default as well. With
  // inactive the two nodes differ: s takes the override and the subform that shares its path does
  // not.
  unnamed.presence["form1[0].s[0]"] = "inactive";
  const ScriptModel hidden_parent = build(form, nullptr, unnamed);
  EXPECT_EQ(hidden_parent.root.children[0].presence, "inactive");
  EXPECT_EQ(hidden_parent.root.children[0].children[0].presence, "visible");
}

// Templates built directly: too large to be worth writing as XML.
Template wide_form(std::size_t fields, const std::function<void(Field&, std::size_t)>& shape) {
  // The root is named here because the parser does not run, and the paths start with form1 as in
  // the other tests. The callback shape gets each field after it was named and before it is moved
  // into the root.
  Template form;
  form.root.common.name = "form1";
  form.root.children.reserve(fields);
  for (std::size_t i = 0; i < fields; ++i) {
    Field field;
    field.common.name = fmt::format("f{}", i);
    shape(field, i);
    form.root.children.emplace_back(std::move(field));
  }
  return form;
}

TEST(XfaScriptModel, LimitsOfABuild) {
  {
    SCOPED_TRACE("nodes");
    // 50 instances of a, each with 50 instances of b, each with its fields:
    // 1 + 50 + 2500 + 2500 * fields nodes.
    auto nested = [](int fields) {
      std::string body;
      for (int i = 0; i < fields; ++i) body += fmt::format("<field name=\"f{}\"/>", i);
      return parse("<subform name=\"a\"><occur max=\"-1\"/><subform name=\"b\"><occur max=\"-1\"/>" + body +
                   "</subform></subform>");
    };
    std::string records;
    for (int i = 0; i < 50; ++i) {
      records += "<a>";
      for (int j = 0; j < 50; ++j) records += "<b/>";
      records += "</a>";
    }
    const DataTree data = data_of("<form1>" + records + "</form1>");
    // 80 fields would make 202551 nodes. The build has to stop exactly at the limit, not at the
    // end of a row, and to say so in truncated.
    const ScriptModel model = build(nested(80), &data);
    EXPECT_TRUE(model.truncated);
    EXPECT_EQ(count_nodes(model.root), kMaxModelNodes);
    // 78 fields make 197551 nodes and have to fit. The two cases work only while kMaxModelNodes
    // lies between 197551 and 202550; a change beyond that needs other field counts.
    const ScriptModel fits = build(nested(78), &data);
    EXPECT_FALSE(fits.truncated);
    EXPECT_EQ(count_nodes(fits.root), 1u + 50 + 2500 + 2500 * 78);
  }
  {
    SCOPED_TRACE("scripts");
    auto scripted = [](std::size_t count) {
      return wide_form(count, [](Field& field, std::size_t) {
        field.events.push_back({"click", "x", true});
      });
    };
    // One script more than the limit: exactly the limit is kept, and the flag reports the one left
    // out. A form with just as many scripts as the limit is whole, as the check after it shows.
    const ScriptModel model = build(scripted(kMaxModelScripts + 1));
    EXPECT_TRUE(model.truncated);
    EXPECT_EQ(model.scripts.size(), kMaxModelScripts);
    EXPECT_FALSE(build(scripted(kMaxModelScripts)).truncated);
    // A field without scripts after the limit leaves nothing out.
    Template quiet = scripted(kMaxModelScripts);
    quiet.root.children.emplace_back(Field{});
    EXPECT_FALSE(build(quiet).truncated);
  }
  {
    SCOPED_TRACE("script text");
    // Two scripts of half the limit each still fit, and the few bytes of the third go over it. The
    // number of scripts is far from its own limit here, so only the size of the text can stop the
    // build.
    const std::string big(kMaxModelScriptBytes / 2, 'x');
    const Template form = wide_form(3, [&](Field& field, std::size_t i) {
      field.events.push_back({"click", i == 2 ? std::string("small") : big, true});
    });
    const ScriptModel model = build(form);
    EXPECT_TRUE(model.truncated);
    ASSERT_EQ(model.scripts.size(), 2u);
    EXPECT_EQ(model.scripts[1].som_path, "form1[0].f1[0]");
  }
}

TEST(XfaScriptModel, SetNodeValueRefreshesFieldsFromTheData) {
  // The area a is named and so appears in the path of g, but the data has no element for it: g
  // lies directly under form1 there.
  const Template form = parse(
      "<subform name=\"s\"><field name=\"f\"/><draw name=\"d\"/></subform><area name=\"a\"><field "
      "name=\"g\"/>"
      "</area>");
  DataTree data = data_of("<form1><s><f>old</f></s><g>x</g></form1>");
  ScriptModel model = build(form, &data);
  ASSERT_EQ(find_path(model.root, "form1[0].s[0].f[0]")->value, "old");

  // The indexes lead through form1 and s to f. The model holds its own copy of the value, so it
  // shows "old" until set_node_value reads the data again.
  data.children[0].children[0].children[0].text = "new";
  EXPECT_EQ(set_node_value(model.root, form.root, &data, "form1[0].s[0].f[0]"), NodeUpdate::Changed);
  EXPECT_EQ(find_path(model.root, "form1[0].s[0].f[0]")->value, "new");
  // The data is the same as at the call before, so nothing is reported as changed.
  EXPECT_EQ(set_node_value(model.root, form.root, &data, "form1[0].s[0].f[0]"), NodeUpdate::Unchanged);

  // A field inside an area is reached through it.
  data.children[0].children[1].text = "y";
  EXPECT_EQ(set_node_value(model.root, form.root, &data, "form1[0].a[0].g[0]"), NodeUpdate::Changed);
  EXPECT_EQ(find_path(model.root, "form1[0].a[0].g[0]")->value, "y");

  // The model has only form1[0]. A path into another instance of the root is answered with
  // Unchanged and not with NotInModel.
  EXPECT_EQ(set_node_value(model.root, form.root, &data, "form1[1].s[0].f[0]"), NodeUpdate::Unchanged);
  // The draw and the subform do have nodes in the model, but only a field can be refreshed from
  // the data, so they get the same answer as a path that doesn't exist.
  EXPECT_EQ(set_node_value(model.root, form.root, &data, "form1[0].s[0].d[0]"), NodeUpdate::NotInModel);
  EXPECT_EQ(set_node_value(model.root, form.root, &data, "form1[0].s[0]"), NodeUpdate::NotInModel);
  EXPECT_EQ(set_node_value(model.root, form.root, &data, "form1[0].missing[0]"), NodeUpdate::NotInModel);
}

}  // namespace
}  // namespace vexa::xfa
