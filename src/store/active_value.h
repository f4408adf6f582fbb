// ActiveValue<T>: one column of a change set, in one of three states: Set (a value to write),
// Unchanged (the stored value, not written) or NotSet (no value). A plain value type.
#pragma once

#include <utility>

namespace karvelo::store {

enum class ActiveState { kSet, kUnchanged, kNotSet };

template <typename T>
class ActiveValue {
 public:
  ActiveValue() = default;  // NotSet

  static ActiveValue set(T value) { return ActiveValue(ActiveState::kSet, std::move(value)); }
  static ActiveValue unchanged(T value) {
    return ActiveValue(ActiveState::kUnchanged, std::move(value));
  }

  ActiveState state() const { return state_; }
  bool has_value() const { return state_ != ActiveState::kNotSet; }
  // Precondition: has_value().
  const T& value() const { return value_; }

  bool operator==(const ActiveValue&) const = default;

 private:
  ActiveValue(ActiveState state, T value) : state_(state), value_(std::move(value)) {}

  ActiveState state_ = ActiveState::kNotSet;
  T value_{};
};

}  // namespace karvelo::store
