// The parsed XFA template: a tree of subforms, areas, fields, draws and
// exclusion groups, with the page areas of the form's page set. Plain data
// with public members; every list keeps document order and a parent owns
// its children outright, so copying a template copies the whole tree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "xfa/box.hpp"
#include "xfa/model/field.hpp"
#include "xfa/model/node.hpp"
#include "xfa/model/value.hpp"

namespace vexa::xfa {

struct PageArea;
struct Subform;
struct Area;
struct Draw;
struct ExclGroup;

enum class FormKind : std::uint8_t { Subform = 0, Area = 1, Field = 2, Draw = 3, ExclGroup = 4 };

// One child of a container: the record of its kind, owned.
struct FormNode {
  FormNode(Subform node);    // NOLINT: a node is made from its record
  FormNode(Area node);       // NOLINT
  FormNode(Field node);      // NOLINT
  FormNode(Draw node);       // NOLINT
  FormNode(ExclGroup node);  // NOLINT

  // Alternatives in the order of FormKind.
  std::variant<Box<Subform>, Box<Area>, Box<Field>, Box<Draw>, Box<ExclGroup>> node;

  FormKind kind() const { return static_cast<FormKind>(node.index()); }
  const NodeCommon& common() const;
  NodeCommon& common();
  const std::optional<std::string>& name() const { return common().name; }

  Subform* subform() { return get<Subform>(); }
  const Subform* subform() const { return get<Subform>(); }
  Area* area() { return get<Area>(); }
  const Area* area() const { return get<Area>(); }
  Field* field() { return get<Field>(); }
  const Field* field() const { return get<Field>(); }
  Draw* draw() { return get<Draw>(); }
  const Draw* draw() const { return get<Draw>(); }
  ExclGroup* excl_group() { return get<ExclGroup>(); }
  const ExclGroup* excl_group() const { return get<ExclGroup>(); }

  friend bool operator==(const FormNode&, const FormNode&) = default;

 private:
  template <class T>
  T* get() {
    auto* box = std::get_if<Box<T>>(&node);
    return box ? box->get() : nullptr;
  }
  template <class T>
  const T* get() const {
    auto* box = std::get_if<Box<T>>(&node);
    return box ? box->get() : nullptr;
  }
};

struct Subform {
  NodeCommon common;
  Occur occur;
  std::vector<FormNode> children;
  std::vector<Event> events;
  // Each 0 or more.
  std::vector<double> column_widths;
  std::optional<std::vector<PageArea>> page_set;
  std::optional<std::string> overflow_leader;
  bool break_before = false;
  bool break_after = false;
  LayoutKind layout = LayoutKind::Position;
  // The named scripts of its variables, in document order.
  std::vector<ScriptObject> script_objects;
  friend bool operator==(const Subform&, const Subform&) = default;
};

struct Area {
  NodeCommon common;
  std::vector<FormNode> children;
  friend bool operator==(const Area&, const Area&) = default;
};

struct Draw {
  NodeCommon common;
  Value value;
  friend bool operator==(const Draw&, const Draw&) = default;
};

// Mutually exclusive fields.
struct ExclGroup {
  NodeCommon common;
  std::vector<Field> fields;
  std::vector<Event> events;
  std::optional<std::string> tool_tip;
  LayoutKind layout = LayoutKind::Position;
  friend bool operator==(const ExclGroup&, const ExclGroup&) = default;
};

// A box of a page into which flowed content is poured, in points from the
// page's top-left corner; w and h are at least 1 and at most the page's.
struct ContentArea {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  friend bool operator==(const ContentArea&, const ContentArea&) = default;
};

struct PageArea {
  // Without an occur element: min 0 and no max.
  Occur occur{std::nullopt, 0, 0};
  // Never empty.
  std::vector<ContentArea> content_areas;
  // Fixed content drawn on every page made from this area.
  std::vector<FormNode> children;
  // An empty name stays an empty text.
  std::optional<std::string> name;
  // The page size in points, 1 to 14400, orientation applied.
  double width = 612;
  double height = 792;
  friend bool operator==(const PageArea&, const PageArea&) = default;
};

// A field that shows the page number or the page count.
struct PageNumberField {
  std::string id;
  bool counts_pages = false;
  friend bool operator==(const PageNumberField&, const PageNumberField&) = default;
};

struct Template {
  Subform root;
  std::vector<PageNumberField> page_number_fields;
  // The notices of the property readers, in the order they were pushed.
  std::vector<std::string> notes;
  friend bool operator==(const Template&, const Template&) = default;
};

inline FormNode::FormNode(Subform n) : node(Box<Subform>(std::move(n))) {}
inline FormNode::FormNode(Area n) : node(Box<Area>(std::move(n))) {}
inline FormNode::FormNode(Field n) : node(Box<Field>(std::move(n))) {}
inline FormNode::FormNode(Draw n) : node(Box<Draw>(std::move(n))) {}
inline FormNode::FormNode(ExclGroup n) : node(Box<ExclGroup>(std::move(n))) {}

inline const NodeCommon& FormNode::common() const {
  return std::visit([](const auto& n) -> const NodeCommon& { return n->common; }, node);
}
inline NodeCommon& FormNode::common() {
  return std::visit([](auto& n) -> NodeCommon& { return n->common; }, node);
}

}  // namespace vexa::xfa
