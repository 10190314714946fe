// Whether optional content is hidden in the document's default
// configuration: a group through the off set, a membership dictionary
// through its groups, policy and visibility expression.
#include "redact/sanitize/optional_content.hpp"

#include <algorithm>
#include <optional>

namespace vexa::redact::optional_content {

namespace {

// The smallest and largest arrays of a visibility expression: the operator
// name and 1 to 4096 operands.
constexpr std::size_t kMinExpressionArray = 2;
// One element for the operator plus 4096 operands.
constexpr std::size_t kMaxExpressionArray = 4097;

const cos::Dictionary* dictionary_of(const cos::Object& value) {
  if (const cos::Dictionary* d = value.as_dictionary()) return d;
  if (const cos::Stream* s = value.as_stream()) return &s->dict;
  return nullptr;
}

bool is_type(const cos::Dictionary& dict, std::string_view type) {
  const cos::Object* value = dict.get("Type");
  return value != nullptr && value->is_name(type);
}

// Leaves the visiting set when the walk step that entered it returns, so
// that only cycles along the current path count.
class Visit {
 public:
  // Copying is ruled out below because a second object would erase the same id again, while the
  // walk may still be inside it.
  Visit(IdSet& visiting, std::optional<cos::ObjectId> id) : visiting_(visiting), id_(id) {}
  Visit(const Visit&) = delete;
  Visit& operator=(const Visit&) = delete;
  // Erases the id just when this object inserted it. A failed enter() must leave the entry of the
  // ancestor in place, or the cycle would go unnoticed on the next pass.
  ~Visit() {
    if (entered_) visiting_.erase(*id_);
  }
  // False when the id is already on the path.
  bool enter() {
    // A value written in place has no id to record; the depth and operand limits still bound the
    // walk through it.
    if (!id_) return true;
    if (!visiting_.insert(*id_).second) return false;
    entered_ = true;
    return true;
  }

 private:
  IdSet& visiting_;
  std::optional<cos::ObjectId> id_;
  bool entered_ = false;
};

bool is_off(const IdSet& set, cos::ObjectId id) { return set.contains(id); }

// The groups a membership dictionary lists in /OCGs.
std::vector<cos::ObjectId> member_groups(const cos::Document& document, const cos::Dictionary& membership) {
  const cos::Object* ocgs = membership.get("OCGs");
  if (ocgs == nullptr) return {};
  const cos::ObjectPtr resolved = document.resolve(*ocgs);
  // The array is tried before the single reference, since /OCGs may itself be a reference to an
  // array, whose id is no group.
  if (const cos::Array* items = resolved->as_array()) return reference_ids(*items);
  if (auto id = ocgs->as_reference()) return {*id};
  return {};
}

// Whether the policy /P hides content whose listed groups are on or off as
// given.
bool policy_hides(const cos::Document& document, const cos::Dictionary& membership, bool any_on,
                  bool all_on) {
  const cos::Object* policy = membership.get("P");
  // A missing policy acts as AnyOn. With one group on and one off, AnyOn and AnyOff show the
  // content, AllOn and AllOff hide it.
  if (policy == nullptr) return !any_on;
  const std::optional<std::string> name = name_bytes(*document.resolve(*policy));
  if (name == "AnyOn") return !any_on;
  if (name == "AllOn") return !all_on;
  if (name == "AnyOff") return all_on;
  if (name == "AllOff") return any_on;
  // An unreadable or unknown policy takes the strict reading and hides unless all groups are on.
  return !all_on;
}

}  // namespace

// Answers for a reference come from the cache, then the off set, then the membership dictionary.
// When the answer is visible, the off groups it rests on are added to the kept set, so the same
// call also decides which groups must survive.
bool is_hidden(interp::RewriteContext& context, const cos::Document& document, const cos::Object& value) {
  if (!context.remove_hidden_layers) return false;
  interp::OptionalContentCaches& caches = context.optional_content;
  const std::optional<cos::ObjectId> id = value.as_reference();
  if (id) {
    if (auto cached = caches.answers.find(*id); cached != caches.answers.end()) return cached->second;
    if (is_off(caches.off, *id)) {
      caches.answers.emplace(*id, true);
      return true;
    }
  }
  const cos::ObjectPtr resolved = document.resolve(value);
  const cos::Dictionary* membership = dictionary_of(*resolved);
  // Anything but a membership dictionary counts as visible here, including a group that is on;
  // groups that are off were answered above.
  if (membership == nullptr || !is_type(*membership, "OCMD")) return false;

  const std::vector<cos::ObjectId> groups = member_groups(document, *membership);
  const bool any_off = std::ranges::any_of(groups, [&](cos::ObjectId g) { return is_off(caches.off, g); });
  // For an empty list this is true as well, which is why the policy is consulted below only when
  // groups are listed.
  const bool all_off = std::ranges::all_of(groups, [&](cos::ObjectId g) { return is_off(caches.off, g); });
  const cos::Object* expression = membership->get("VE");

  bool hidden = false;
  // A visibility expression takes precedence over the policy; the listed groups then matter only
  // if it cannot be decided.
  if (expression != nullptr) {
    IdSet visiting;
    std::uint64_t budget = kMaxOperands;
    switch (eval_ve(context, document, *expression, 0, visiting, budget)) {
      case Visibility::Off:
        hidden = true;
        break;
      case Visibility::On:
        hidden = false;
        break;
      // In doubt the content is hidden as soon as an off group is listed or the expression may
      // refer to one.
      case Visibility::Undecidable: {
        if (any_off) {
          hidden = true;
        } else {
          // The second walk needs its own path set and budget, because the first may have stopped
          // by using up its operands.
          IdSet fresh;
          std::uint64_t fresh_budget = kMaxOperands;
          hidden = ve_mentions_off(context, document, *expression, 0, fresh, fresh_budget);
        }
        break;
      }
    }
  } else if (!groups.empty()) {
    // Both arguments are negated: some group is on when not all are off, and all are on when none
    // is off.
    hidden = policy_hides(document, *membership, !all_off, !any_off);
  }

  // Visible content can still depend on a group that is off, for instance through /Not. Dropping
  // that group would change what the remaining dictionary means.
  if (!hidden) {
    for (cos::ObjectId g : groups) {
      if (is_off(caches.off, g)) caches.kept.insert(g);
    }
    if (expression != nullptr) {
      IdSet visiting;
      IdSet collected;
      std::uint64_t budget = kMaxOperands;
      if (collect_ve_groups(document, *expression, caches.off, 0, visiting, budget, collected)) {
        caches.kept.insert(collected.begin(), collected.end());
      } else {
        // An expression that cannot be read fully may name any off group, so all of them are kept.
        caches.kept.insert(caches.off.begin(), caches.off.end());
      }
    }
  }
  if (id) caches.answers.emplace(*id, hidden);
  return hidden;
}

// Walks the expression recursively with one budget shared by all branches, so it bounds the nodes
// visited in total rather than per level. Depth 64 is still evaluated, 65 is not.
Visibility eval_ve(interp::RewriteContext& context, const cos::Document& document,
                   const cos::Object& expression, std::size_t depth, IdSet& visiting, std::uint64_t& budget) {
  if (depth > kMaxDepth || budget == 0) return Visibility::Undecidable;
  --budget;
  const std::optional<cos::ObjectId> id = expression.as_reference();
  Visit visit(visiting, id);
  if (!visit.enter()) return Visibility::Undecidable;

  const cos::ObjectPtr resolved = document.resolve(expression);
  if (const cos::Dictionary* dict = dictionary_of(*resolved)) {
    // A group counts only when reached by reference, because the off set is keyed by object id.
    if (id && is_type(*dict, "OCG")) {
      return is_off(context.optional_content.off, *id) ? Visibility::Off : Visibility::On;
    }
    return Visibility::Undecidable;
  }
  const cos::Array* items = resolved->as_array();
  if (items == nullptr || items->size() < kMinExpressionArray || items->size() > kMaxExpressionArray) {
    return Visibility::Undecidable;
  }
  const std::optional<std::string_view> op = items->front().as_name();
  if (!op) return Visibility::Undecidable;
  const std::span<const cos::Object> operands = std::span(*items).subspan(1);
  if (*op == "Or" || *op == "And") {
    const bool is_or = *op == "Or";
    bool any_on = false;
    bool all_on = true;
    // There is no early exit on a decided result: an undecidable operand spoils the whole
    // expression, even an /Or that already has a group on. With one operand on and one off, /Or
    // gives On and /And gives Off.
    for (const cos::Object& operand : operands) {
      const Visibility v = eval_ve(context, document, operand, depth + 1, visiting, budget);
      if (v == Visibility::Undecidable) return Visibility::Undecidable;
      any_on = any_on || v == Visibility::On;
      all_on = all_on && v == Visibility::On;
    }
    return (is_or ? any_on : all_on) ? Visibility::On : Visibility::Off;
  }
  if (*op == "Not" && operands.size() == 1) {
    switch (eval_ve(context, document, operands.front(), depth + 1, visiting, budget)) {
      case Visibility::On:
        return Visibility::Off;
      case Visibility::Off:
        return Visibility::On;
      case Visibility::Undecidable:
        return Visibility::Undecidable;
    }
  }
  return Visibility::Undecidable;
}

// A looser walk than eval_ve, for expressions that one gave up on. It ignores operators and arity
// and answers true whenever it has to stop early, so false means the full walk found no off group.
bool ve_mentions_off(interp::RewriteContext& context, const cos::Document& document,
                     const cos::Object& expression, std::size_t depth, IdSet& visiting,
                     std::uint64_t& budget) {
  if (depth > kMaxDepth || budget == 0) return true;
  --budget;
  const std::optional<cos::ObjectId> id = expression.as_reference();
  if (id && is_off(context.optional_content.off, *id)) return true;
  Visit visit(visiting, id);
  if (!visit.enter()) return true;

  const cos::ObjectPtr resolved = document.resolve(expression);
  if (const cos::Array* items = resolved->as_array()) {
    // The operator name is visited like an operand; it is neither array nor dictionary and gives
    // false.
    return std::ranges::any_of(*items, [&](const cos::Object& item) {
      return ve_mentions_off(context, document, item, depth + 1, visiting, budget);
    });
  }
  if (const cos::Dictionary* dict = dictionary_of(*resolved)) {
    if (id && is_type(*dict, "OCG")) return is_off(context.optional_content.off, *id);
    return true;
  }
  return false;
}

// Unlike eval_ve it works out no result, so an /Or is followed through all its operands. On false
// the collected set may be partly filled and must not be used by itself. A group named twice is no
// cycle, since it leaves the path after each visit.
bool collect_ve_groups(const cos::Document& document, const cos::Object& expression, const IdSet& off,
                       std::size_t depth, IdSet& visiting, std::uint64_t& budget, IdSet& collected) {
  if (depth > kMaxDepth || budget == 0) return false;
  --budget;
  const std::optional<cos::ObjectId> id = expression.as_reference();
  Visit visit(visiting, id);
  if (!visit.enter()) return false;

  const cos::ObjectPtr resolved = document.resolve(expression);
  if (const cos::Dictionary* dict = dictionary_of(*resolved)) {
    if (!id || !is_type(*dict, "OCG")) return false;
    if (is_off(off, *id)) collected.insert(*id);
    return true;
  }
  const cos::Array* items = resolved->as_array();
  if (items == nullptr || items->empty()) return false;
  const std::optional<std::string_view> op = items->front().as_name();
  if (!op) return false;
  const std::span<const cos::Object> operands = std::span(*items).subspan(1);
  // Repeats the shapes eval_ve accepts; the two must be changed together, or an expression could
  // be evaluated while its groups are not collected.
  const bool well_formed =
      ((*op == "Or" || *op == "And") && !operands.empty() && operands.size() <= kMaxExpressionArray - 1) ||
      (*op == "Not" && operands.size() == 1);
  if (!well_formed) return false;
  // Holds pointers to this call's arguments, so it must not be stored beyond the call.
  const VeWalk walk{&document, &off, depth, &visiting, &budget, &collected};
  return all_operands(walk, operands);
}

bool all_operands(const VeWalk& walk, std::span<const cos::Object> operands) {
  return std::ranges::all_of(operands, [&](const cos::Object& operand) {
    return collect_ve_groups(*walk.document, operand, *walk.off, walk.depth + 1, *walk.visiting, *walk.budget,
                             *walk.collected);
  });
}

}  // namespace vexa::redact::optional_content
