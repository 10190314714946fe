// Writing a text edit back into a page's content by splicing: only the byte
// ranges of the operations an edit replaces or deletes are rewritten, every
// other operation keeps its exact bytes, and every content stream of the
// page stays a stream of its own (one byte string per stream comes back, as
// many as were joined).
//
// New operations are written with Operation::write, preceded by a line feed
// when the byte before them is not white space. Operations meant for the
// index equal to the number of operations are appended after the last
// stream's last byte; an index beyond that places nothing.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "content/content.hpp"
#include "cos/object.hpp"
#include "edit/page_content.hpp"

namespace vexa::edit {

// Operation index -> the operations that take its place (an empty list
// deletes it).
using OperationReplacements = std::unordered_map<std::uint64_t, std::vector<content::Operation>>;
// Operation indexes to delete; indexes that name no operation are ignored.
using DroppedOperations = std::unordered_set<std::uint64_t>;

// Replaces each operation named in the map by its list.
std::vector<cos::Bytes> emit_content_by_operation(const JoinedContent& joined,
                                                  std::span<const content::Operation> operations,
                                                  OperationReplacements replacements);

// Deletes the dropped operations and writes `inserted` at `insert_at`: in
// place of that operation when it is dropped, else just before it.
std::vector<cos::Bytes> emit_content_insert(const JoinedContent& joined,
                                            std::span<const content::Operation> operations,
                                            std::uint64_t insert_at, std::vector<content::Operation> inserted,
                                            const DroppedOperations& dropped);

// Deletes the dropped operations and writes `inserted` in place of the
// operation at `insert_at`, whether or not it is named among the dropped;
// the operations `before` names for another index are written in front of
// it (whether it stays or goes).
std::vector<cos::Bytes> emit_content_replace(const JoinedContent& joined,
                                             std::span<const content::Operation> operations,
                                             std::uint64_t insert_at,
                                             std::vector<content::Operation> inserted,
                                             const DroppedOperations& dropped,
                                             OperationReplacements before = {});

}  // namespace vexa::edit
