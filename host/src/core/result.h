#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tallyfern {

// The message a failed operation reports; it travels to the page unchanged.
struct Error {
  std::string message;
};

// A value or an error message. Failures travel as values so that nothing
// throws across a thread hop or a GLib callback.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
  // A Status (Result<std::monostate>) is a success by default.
  Result() requires std::is_same_v<T, std::monostate> : state_(std::in_place_index<0>) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only meaningful when ok().
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  // Only meaningful when !ok().
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

using Status = Result<std::monostate>;

}  // namespace tallyfern
