// The script objects of an XFA JavaScript run: node objects (views of the
// run's node store by node id), inert objects, resolver functions, node
// lists and instance managers; the host, layout, event, app, console and
// util objects; and the cell through which every native reaches the store.
// Internal: engine types throughout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "js/engine_api.hpp"
#include "js/xfa/node_store.hpp"

namespace vexa::js::xfa {

// ---- The store of the run --------------------------------------------------

// The run's node store in the context's data. Readers share it, a writer
// has it alone; no native calls script code while it holds a borrow.
struct StoreCell {
  NodeStore store;
  std::size_t readers = 0;
  bool writer = false;
};

// A shared borrow, released when it goes.
class StoreRead {
 public:
  explicit StoreRead(StoreCell& cell) : cell_(&cell) { ++cell.readers; }
  StoreRead(StoreRead&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
  StoreRead& operator=(StoreRead&&) = delete;
  ~StoreRead() {
    if (cell_) --cell_->readers;
  }
  const NodeStore& operator*() const { return cell_->store; }
  const NodeStore* operator->() const { return &cell_->store; }

 private:
  StoreCell* cell_;
};

// The exclusive borrow, released when it goes.
class StoreWrite {
 public:
  explicit StoreWrite(StoreCell& cell) : cell_(&cell) { cell.writer = true; }
  StoreWrite(StoreWrite&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
  StoreWrite& operator=(StoreWrite&&) = delete;
  ~StoreWrite() {
    if (cell_) cell_->writer = false;
  }
  NodeStore& operator*() const { return cell_->store; }
  NodeStore* operator->() const { return &cell_->store; }

 private:
  StoreCell* cell_;
};

// The cell of the run, or the TypeError "the XFA script host is not set up"
// when the context holds none.
engine::Result<StoreCell*> host_store(JSContext* cx);
// Borrows of the store. A borrow that conflicts with one still held ends the
// run with an internal error (no native ever holds one across script code).
engine::Result<StoreRead> read_store(JSContext* cx);
engine::Result<StoreWrite> write_store(JSContext* cx);
// Records a host effect through the store's push_effect.
bool record_effect(JSContext* cx, Effect effect);

// ---- Object kinds ------------------------------------------------------------

// A view of one node (a proxy whose get, has and set go to the store). Null
// with an exception pending.
JSObject* make_node_object(JSContext* cx, NodeId id);
// The node id a value stands for: an object whose "__xfaNode" reads as a
// finite number that is not negative; else the TypeError "not an XFA node".
engine::Result<NodeId> node_index_of(JSContext* cx, JS::HandleValue value);
// As node_index_of, but none (nothing pending) for a value that is no node;
// Pending only when reading the property threw or the run stopped.
engine::Result<std::optional<NodeId>> node_id_in(JSContext* cx, JS::HandleValue value);
// What an inert object knows of the part it stands for: the element's name
// (its className), and for a ui the element the template's ui holds (the
// className of its oneOfChild); empty when unknown.
struct InertClass {
  std::string class_name;
  std::string one_of_child;
  // The member the stand-in was read as: what a call of it answers depends
  // on it (see make_inert_object).
  std::string member;
  // What its name reads (a node made by createNode); a stand-in otherwise.
  std::string name;
};
// A stand-in for the parts of a node the store does not model. It is
// callable: a call answers by the member it was read as (the argument for
// append and insert, undefined for remove, false for isPropertySpecified,
// the empty text for the members that give a text), else another stand-in.
JSObject* make_inert_object(JSContext* cx, const InertClass& names = {});
// xfa.datasets: a stand-in whose `data` is the node object `data`.
JSObject* make_datasets_object(JSContext* cx, JS::HandleObject data);
// resolveNode (many false) or resolveNodes (many true) from `start`.
JSObject* make_resolver(JSContext* cx, NodeId start, bool many);
// An object with `length`, `item(i)`, `namedItem(name)`, `append(node)`,
// `insert(node, before)` and `remove(node)` over the ids. `owner` is the
// node whose children the list holds (its `nodes`); the changes of a list
// without one change nothing.
JSObject* make_node_list(JSContext* cx, std::span<const NodeId> ids, std::optional<NodeId> owner = {});
// The instance manager of the children named `name` under `parent`.
JSObject* make_instance_manager(JSContext* cx, NodeId parent, std::string_view name);

// A node id read back from a number held by a script object: truncated
// toward zero, NaN and negative numbers as 0, 2^64 and above as the largest.
NodeId saturated_id(double number);

// One native for every member that does nothing and answers undefined.
bool nothing(JSContext* cx, JS::CallArgs& args);
// recalculate and remerge (of xfa and of every node): record Recalculate or
// Relayout and answer undefined, whatever the arguments.
bool record_recalculate(JSContext* cx, JS::CallArgs& args);
bool record_relayout(JSContext* cx, JS::CallArgs& args);

// ---- The run's objects beside xfa ------------------------------------------

// The request's event texts.
struct EventTexts {
  std::string_view name;
  std::string_view new_text;
  std::string_view prev_text;
  std::string_view change;
};

// xfa.host, xfa.layout and xfa.event (`target` is the script's node object).
// Null with an exception pending.
JSObject* make_host_object(JSContext* cx);
JSObject* make_layout_object(JSContext* cx);
JSObject* make_event_object(JSContext* cx, const EventTexts& texts, JS::HandleObject target);
// The globals app, console and util of the run, defined on `global` in that
// order. False with an exception pending.
bool define_app_console_util(JSContext* cx, JS::HandleObject global);

}  // namespace vexa::js::xfa
