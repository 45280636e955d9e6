#pragma once
// A value with an optional change hook, so that code can write `Form1->Left = 10;`
// and the owner mirrors the new value to what it drives (a widget, a pixel buffer).
#include <functional>
#include <utility>

namespace vcl {

template <class T>
class Property {
 public:
  using Hook = std::function<void(const T&)>;

  Property() = default;
  explicit Property(T initial) : value_(std::move(initial)) {}
  Property(const Property&) = delete;
  Property& operator=(const Property& other) { return *this = other.value_; }

  // Called after every assignment with the new value.
  void SetHook(Hook hook) { hook_ = std::move(hook); }
  // Sets the value without calling the hook (for owners keeping their own state in step).
  void SetQuietly(T v) { value_ = std::move(v); }

  Property& operator=(T v) {
    value_ = std::move(v);
    if (hook_) hook_(value_);
    return *this;
  }
  operator const T&() const { return value_; }
  const T& get() const { return value_; }

  template <class U>
  Property& operator+=(const U& d) { return *this = value_ + d; }
  template <class U>
  Property& operator-=(const U& d) { return *this = value_ - d; }

 private:
  T value_{};
  Hook hook_;
};

}  // namespace vcl
