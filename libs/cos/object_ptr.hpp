// The shared handle to a document's object, and what a temporary handle
// lends. A resolved value that was not a reference is a fresh copy owned by
// nothing but the handle that resolve() answers, so a pointer into it dies
// with that handle; a cached object may die with it too, when the cache lets
// go of it. A handle held in a name reads as a plain shared pointer. A
// temporary handle (`document.resolve(x)->...`, `*document.resolve(x)`)
// lends nothing that outlives it: its `->` answers the parts of the value
// (a string, an array, a dictionary, a stream) as Held parts that keep the
// object alive and do not turn into plain pointers, and its `*` a copy.
// So `const StringValue* s = document.resolve(x)->as_string();` does not
// compile, while `auto s = document.resolve(x)->as_string();` keeps the
// object as long as `s`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cos/object.hpp"

namespace vexa::cos {

// A part of an object together with a share of the object that holds it.
// Reads like a pointer to the part; a temporary one dereferences to a copy
// and lends no plain pointer.
template <class T>
class Held {
 public:
  Held() = default;
  Held(std::nullptr_t) {}
  Held(std::shared_ptr<const Object> owner, const T* part)
      : owner_(part ? std::move(owner) : nullptr), part_(part) {}

  explicit operator bool() const { return part_ != nullptr; }
  const T* operator->() const { return part_; }
  const T& operator*() const& { return *part_; }
  T operator*() const&& { return *part_; }
  const T* get() const& { return part_; }
  const T* get() const&& = delete;
  friend bool operator==(const Held& held, std::nullptr_t) { return held.part_ == nullptr; }

 private:
  std::shared_ptr<const Object> owner_;
  const T* part_ = nullptr;
};

// The readers of an object reached through a temporary handle: the values
// as Object answers them, the parts as Held parts, a name as a copy.
class HeldObject {
 public:
  explicit HeldObject(std::shared_ptr<const Object> object) : object_(std::move(object)) {}

  Kind kind() const { return object_->kind(); }
  bool is_null() const { return object_->is_null(); }
  bool is_number() const { return object_->is_number(); }
  bool is_name(std::string_view bytes) const { return object_->is_name(bytes); }
  std::optional<bool> as_bool() const { return object_->as_bool(); }
  std::optional<std::int64_t> as_integer() const { return object_->as_integer(); }
  std::optional<double> as_real() const { return object_->as_real(); }
  std::optional<double> as_number() const { return object_->as_number(); }
  std::optional<std::int64_t> as_integral() const { return object_->as_integral(); }
  std::optional<ObjectId> as_reference() const { return object_->as_reference(); }
  std::optional<std::string> as_name() const {
    const auto name = object_->as_name();
    return name ? std::optional<std::string>(std::string(*name)) : std::nullopt;
  }
  Held<StringValue> as_string() const { return {object_, object_->as_string()}; }
  Held<Array> as_array() const { return {object_, object_->as_array()}; }
  Held<Dictionary> as_dictionary() const { return {object_, object_->as_dictionary()}; }
  Held<Stream> as_stream() const { return {object_, object_->as_stream()}; }
  Object clone() const { return object_->clone(); }

 private:
  std::shared_ptr<const Object> object_;
};

// A shared, read-only object of a document.
class ObjectPtr : public std::shared_ptr<const Object> {
  using Base = std::shared_ptr<const Object>;

 public:
  // What `->` of a temporary handle answers: the object's readers, holding it.
  class Arrow {
   public:
    explicit Arrow(const Base& object) : object_(object) {}
    const HeldObject* operator->() const { return &object_; }

   private:
    HeldObject object_;
  };

  using Base::Base;
  ObjectPtr(Base base) noexcept : Base(std::move(base)) {}

  const Object* operator->() const& noexcept { return get(); }
  Arrow operator->() const&& { return Arrow(*this); }
  const Object& operator*() const& noexcept { return *get(); }
  Object operator*() const&& { return *get(); }
};

}  // namespace vexa::cos
