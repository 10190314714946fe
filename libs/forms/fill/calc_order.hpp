// The calculation order of a form (/AcroForm /CO): the order in which the
// calculated fields run (those /CO lists, in its order, then the ones it
// leaves out), its analysis (what each calculation reads, names that lead
// nowhere, fields that run before the fields they read, cycles, fields /CO
// leaves out) with a repaired order, and the changes to /CO.
//
// A field is calculated when it has a calculation recognised natively or a
// custom calculate script. Positions are indexes into the field list as
// forms::read_form gives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cos/document.hpp"
#include "cos/object.hpp"
#include "forms/fields/model.hpp"

namespace vexa::forms::calc_order {

// Edges of the read graph the analysis follows, over all entries.
inline constexpr std::size_t kMaxReadEdges = 1'048'576;

struct OrderItem {
  std::size_t field = 0;
  bool listed = false;  // /CO names the field
  friend bool operator==(const OrderItem&, const OrderItem&) = default;
};

struct CurrentOrder {
  std::vector<OrderItem> order;  // every calculated field once
  // One label per /CO item that calculates nothing: the field's name (no
  // calculation, or named a second time), "{} {} R" for an object that is
  // no field, "not a reference".
  std::vector<std::string> extra;
};

namespace issue {
struct MissingField {  // the calculation reads a name no field has, nor fields below it
  std::string name;
  friend bool operator==(const MissingField&, const MissingField&) = default;
};
struct RunsTooEarly {  // it reads this calculated field, which runs later
  std::string name;
  friend bool operator==(const RunsTooEarly&, const RunsTooEarly&) = default;
};
struct Cycle {  // it reads these calculated fields, which read it back
  std::vector<std::string> names;
  friend bool operator==(const Cycle&, const Cycle&) = default;
};
struct NotInOrder {  // /CO does not list it
  friend bool operator==(const NotInOrder&, const NotInOrder&) = default;
};
struct BuiltNames {  // its script also reads fields by names built while it runs
  friend bool operator==(const BuiltNames&, const BuiltNames&) = default;
};
}  // namespace issue
using Issue = std::variant<issue::MissingField, issue::RunsTooEarly, issue::Cycle,
                             issue::NotInOrder, issue::BuiltNames>;

struct Entry {
  std::string name;
  std::vector<std::string> reads;
  std::vector<Issue> issues;
  ObjRef field;
  bool listed = false;
  friend bool operator==(const Entry&, const Entry&) = default;
};

struct Report {
  std::vector<Entry> entries;          // one per item of the current order
  std::vector<std::string> extra;      // the current order's labels
  std::vector<std::size_t> fix_order;  // a permutation of the entries' positions
  friend bool operator==(const Report&, const Report&) = default;
};

// Whether a field has a calculation.
bool is_calculated(const Field& field);

// Copies of the items of /Root/AcroForm/CO; empty when there is none.
std::vector<cos::Object> read_co(const cos::Document& document);

CurrentOrder current(const cos::Document& document, std::span<const Field> fields);

// The field names a recognised calculation reads, each once, in order.
std::vector<std::string> formula_reads(const af::Calculation& calculation);

Report analyse(const cos::Document& document, std::span<const Field> fields);

// The entries' names in fix order.
std::vector<std::string> report_names(const Report& report);

// Whether fixing would change /CO: it has extra items, leaves out a
// calculated field, or runs one before a field it reads.
bool fixable(const Report& report);

// Writes /CO as the calculated fields of these names (a name as often as
// there are calculated fields of that name), then the others in current
// order. Nothing is written when a name fails.
std::expected<void, FormError> set_order(cos::Document& document, std::span<const std::string> names);

// Puts the reference into /CO (appended) or takes every item equal to it out.
std::expected<void, FormError> set_member(cos::Document& document, std::uint32_t number,
                                          std::uint16_t generation, bool member);

// Writes /CO into the form dictionary as a direct array, or removes it
// when there are no items.
std::expected<void, FormError> write_co(cos::Document& document, std::span<const cos::Object> items);

// Takes the reference out of /CO where /CO is kept; an array left empty
// stays.
std::expected<void, FormError> remove_ref(cos::Document& document, std::uint32_t number,
                                          std::uint16_t generation);

}  // namespace vexa::forms::calc_order
