// Adding the comments of an XFDF text to a document: each annotation
// element of <annots> becomes a comment on its page (or on the one page a
// paste names), with its popup and its reply link; a file import also sets
// the values of the file's <fields>.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pages/page_tree.hpp"
#include "xfdf/annotation_names.hpp"
#include "xfdf/comment_vocabulary.hpp"
#include "xfdf/placement.hpp"
#include "xfdf/xfdf.hpp"
#include "xfdf/xml.hpp"

namespace vexa::xfdf {

namespace {

// The Unreadable detail of a fixed page outside the document (1-based).
constexpr std::string_view PAGE_NOT_IN_DOCUMENT = "page {} is not in the document";

std::optional<std::string_view> attribute_value(pugi::xml_node element, std::string_view name) {
  const pugi::xml_attribute found = attribute(element, name);
  if (!found) return std::nullopt;
  return std::string_view(found.value());
}

std::string lowered_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A `page` attribute: an optional "+" and digits only, within 64 bits.
std::optional<std::uint64_t> read_page_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Moves the comment's coordinates: its rectangle, quadrilaterals, vertices,
// line, callout and ink paths.
void shift_comment(cos::Dictionary& comment, const Offset& offset) {
  for (const std::string_view key : {"Rect", "QuadPoints", "Vertices", "L", "CL"}) {
    if (const cos::Object* value = comment.get(key)) {
      if (auto moved = shift_numbers(*value, offset.dx, offset.dy))
        comment.set(std::string(key), cos::Object::array(std::move(*moved)));
    }
  }
  if (cos::Object* ink = comment.get("InkList")) {
    if (cos::Array* paths = ink->as_array()) {
      for (cos::Object& path : *paths) {
        if (auto moved = shift_numbers(path, offset.dx, offset.dy))
          path = cos::Object::array(std::move(*moved));
      }
    }
  }
}

// Comments placed by this import that reply to a name, in the order
// placed; a comment placed again under the same id drops its earlier link.
class PendingReplies {
 public:
  void drop(cos::ObjectId id) {
    if (const auto found = at_.find(id); found != at_.end()) {
      replies_[found->second].live = false;
      at_.erase(found);
    }
  }
  void add(cos::ObjectId id, std::string parent) {
    drop(id);
    at_.emplace(id, replies_.size());
    replies_.push_back({id, std::move(parent), true});
  }
  struct Reply {
    cos::ObjectId id;
    std::string parent;
    bool live;
  };
  const std::vector<Reply>& all() const { return replies_; }

 private:
  std::vector<Reply> replies_;
  std::unordered_map<cos::ObjectId, std::size_t, cos::ObjectIdHash> at_;
};

// A reply's parent is a comment this import placed under its name, else
// the document's comment of that /NM, else the one the export named so.
std::expected<void, cos::Error> link_replies(cos::Document& document, const PendingReplies& pending,
                                             const std::unordered_map<std::string, cos::ObjectId>& names,
                                             std::span<const DerivedName> derived) {
  std::optional<std::unordered_map<NameKey, cos::ObjectId, NameKeyHash>> derived_ids;
  std::optional<std::unordered_map<std::string, cos::ObjectId>> document_names;
  for (const PendingReplies::Reply& reply : pending.all()) {
    if (!reply.live) continue;
    std::optional<cos::ObjectId> parent;
    if (const auto found = names.find(reply.parent); found != names.end()) {
      parent = found->second;
    } else {
      if (!document_names) document_names = annotations_by_nm(document);
      if (const auto found_in_document = document_names->find(reply.parent);
          found_in_document != document_names->end()) {
        parent = found_in_document->second;
      } else {
        if (!derived_ids) {
          derived_ids.emplace();
          for (const DerivedName& entry : derived)
            if (entry.reference) derived_ids->try_emplace(entry.name.key(), *entry.reference);
        }
        if (const auto found_derived = derived_ids->find(name_key(reply.parent));
            found_derived != derived_ids->end())
          parent = found_derived->second;
      }
    }
    // A comment is never its own reply: the link would make a cycle.
    if (!parent || *parent == reply.id) continue;
    const cos::ObjectPtr object = document.get_object(reply.id.number, reply.id.generation);
    cos::Object updated;
    if (const cos::Dictionary* dict = object->as_dictionary()) {
      cos::Dictionary linked = *dict;
      linked.set("IRT", cos::Object::reference(*parent));
      updated = cos::Object::dictionary(std::move(linked));
    } else if (const cos::Stream* stream = object->as_stream()) {
      cos::Stream linked = *stream;
      linked.dict.set("IRT", cos::Object::reference(*parent));
      updated = cos::Object::stream(std::move(linked));
    } else {
      return std::unexpected(cos::Error::not_dictionary(reply.id));
    }
    if (auto stored = document.replace_object(reply.id.number, reply.id.generation, std::move(updated));
        !stored)
      return stored;
  }
  return {};
}

}  // namespace

std::optional<cos::Array> shift_numbers(const cos::Object& value, double dx, double dy) {
  const cos::Array* items = value.as_array();
  if (!items) return std::nullopt;
  cos::Array shifted;
  shifted.reserve(items->size());
  for (std::size_t i = 0; i < items->size(); ++i) {
    const cos::Object& item = (*items)[i];
    if (!item.is_number()) return std::nullopt;
    shifted.push_back(cos::Object::real(*item.as_number() + (i % 2 == 0 ? dx : dy)));
  }
  return shifted;
}

Result<ImportSummary> import_xfdf(cos::Document& document, std::string_view text,
                                  std::optional<std::size_t> fixed_page, std::string_view name_prefix,
                                  std::optional<Offset> offset) {
  // An empty prefix is no prefix: comments keep the names the text gives.
  const bool renaming = !name_prefix.empty();
  // A move by a number that is not finite would write numbers no reader
  // accepts: it counts as no move.
  if (offset && !(std::isfinite(offset->dx) && std::isfinite(offset->dy))) offset.reset();
  if (auto nesting = check_xml_nesting(text); !nesting) return std::unexpected(nesting.error());
  auto tree = read_xml(text);
  if (!tree) return std::unexpected(ExchangeError::unreadable(tree.error()));
  const pugi::xml_node root = (*tree)->root();
  if (!root || local_name(root.name()) != ROOT_ELEMENT)
    return std::unexpected(ExchangeError::not_form_data());

  const std::shared_ptr<const pages::PageIndex> page_list = pages::page_index(document);
  const std::size_t page_count = page_list->pages.size();
  if (fixed_page && *fixed_page >= page_count)
    return std::unexpected(
        ExchangeError::unreadable(fmt::format(fmt::runtime(PAGE_NOT_IN_DOCUMENT), *fixed_page + 1)));

  ImportSummary summary;
  if (const pugi::xml_node annots = child_element(root, ANNOTS_ELEMENT)) {
    auto element_name = [&](std::size_t n) { return fmt::format("{}-{}", name_prefix, n); };
    // Pasted comments get names of their own, and replies are linked among
    // them by those names: the first element carrying a name gives it.
    std::unordered_map<std::string, std::string> renamed;
    if (renaming) {
      std::size_t n = 0;
      for (pugi::xml_node element = annots.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element) continue;
        ++n;
        if (const auto name = attribute_value(element, attr::NAME))
          renamed.try_emplace(std::string(*name), element_name(n));
      }
    }

    // A file import replaces the comments it was exported from, also those
    // the export named.
    CommentPlacer placer(document, !fixed_page && !renaming && !offset);
    std::unordered_map<std::string, cos::ObjectId> names;
    PendingReplies pending;
    // Every element counts for the numbering, imported or not.
    std::size_t n = 0;
    auto place_all = [&]() -> std::expected<void, cos::Error> {
      for (pugi::xml_node element = annots.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element) continue;
        ++n;
        const auto subtype = subtype_for_element(lowered_ascii(local_name(element.name())));
        if (!subtype) continue;
        std::size_t page = 0;
        if (fixed_page) {
          page = *fixed_page;
        } else {
          const auto given = attribute_value(element, attr::PAGE);
          const auto number = given && !given->empty() ? read_page_number(*given) : std::nullopt;
          if (!number || *number >= page_count) continue;
          page = static_cast<std::size_t>(*number);
        }
        const cos::ObjectId page_id = page_list->pages[page].id;
        std::optional<cos::Dictionary> comment = read_annotation(element, *subtype, page_id);
        if (!comment) continue;
        if (renaming) comment->set("NM", cos::Object::string(cos::encode_text_string(element_name(n))));
        if (offset) shift_comment(*comment, *offset);

        auto id = placer.place(page_id, std::move(*comment));
        if (!id) return std::unexpected(id.error());
        pending.drop(*id);
        if (renaming) {
          names[element_name(n)] = *id;
        } else if (const auto name = attribute_value(element, attr::NAME)) {
          names[std::string(*name)] = *id;
        }
        if (const auto parent = attribute_value(element, attr::IN_REPLY_TO)) {
          if (!renaming) {
            pending.add(*id, std::string(*parent));
          } else if (const auto found = renamed.find(std::string(*parent)); found != renamed.end()) {
            pending.add(*id, found->second);
          }
        }
        if (const pugi::xml_node popup = child_element(element, child::POPUP)) {
          const auto rect_text = attribute_value(popup, attr::RECT);
          const std::vector<double> numbers =
              rect_text ? parse_number_list(*rect_text) : std::vector<double>{};
          if (numbers.size() == 4) {
            Rect rect{numbers[0], numbers[1], numbers[2], numbers[3]};
            if (offset) {
              rect[0] += offset->dx;
              rect[2] += offset->dx;
              rect[1] += offset->dy;
              rect[3] += offset->dy;
            }
            const bool open = attribute_value(popup, attr::OPEN) == OPEN_YES;
            if (auto made = placer.add_popup(page_id, *id, rect, open); !made) return made;
          }
        }
        ++summary.comments;
      }
      return {};
    };
    auto placed = place_all();
    // The pages list what was placed, also when a placement failed part way.
    auto listed = placer.finish();
    if (!placed) return std::unexpected(ExchangeError::from_cos(placed.error()));
    if (!listed) return std::unexpected(ExchangeError::from_cos(listed.error()));
    if (auto linked = link_replies(document, pending, names, placer.derived_names()); !linked)
      return std::unexpected(ExchangeError::from_cos(linked.error()));
  }

  if (!fixed_page && !renaming && !offset) {
    if (const pugi::xml_node fields = find_fields_element(root)) {
      std::vector<DataField> records;
      if (auto read = read_xfdf_fields(fields, 1, "", records); !read) return std::unexpected(read.error());
      set_imported_values(document, records, summary);
    }
  }
  return summary;
}

Result<ImportSummary> paste_comments(cos::Document& document, std::string_view text, std::size_t page,
                                     std::string_view name_prefix, std::optional<Offset> offset) {
  if (offset && !(std::isfinite(offset->dx) && std::isfinite(offset->dy))) offset.reset();
  return import_xfdf(document, text, page, name_prefix, offset);
}

}  // namespace vexa::xfdf
