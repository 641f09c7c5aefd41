#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace tallyfern::backend {

// What a bound value is, so that an engine with typed parameters can name the
// type of a NULL too.
enum class ValueKind { unknown, integer, real, text, blob };

// Bytes bound as a BLOB (bytea on PostgreSQL) rather than as text, so that
// they need not be valid UTF-8 and come back unchanged.
struct Blob {
  std::string_view bytes;
};

// One prepared statement. Values are bound by position (from 1); columns are
// read by index (from 0) after step() returned true. The engine behind it is
// SQLite or PostgreSQL; the calls are the same.
class Statement {
 public:
  // One engine's side of a statement.
  class Engine {
   public:
    virtual ~Engine() = default;
    virtual void bind_null(int index, ValueKind kind) = 0;
    virtual void bind_int64(int index, std::int64_t value) = 0;
    virtual void bind_real(int index, double value) = 0;
    virtual void bind_text(int index, std::string_view value) = 0;
    virtual void bind_blob(int index, std::string_view bytes) = 0;
    virtual bool step() = 0;
    virtual bool is_null(int column) const = 0;
    virtual std::int64_t int64(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual std::string text(int column) const = 0;
    virtual std::string blob(int column) const = 0;
    // Called instead of destruction when a lent engine's statement ends.
    virtual void give_back() {}
  };

  explicit Statement(std::unique_ptr<Engine> engine) : engine_(engine.release(), Release{}) {}
  // Lends an engine that its connection keeps, such as a cached statement;
  // it is given back when this ends.
  explicit Statement(Engine& lent) : engine_(&lent, Release{true}) {}

  Statement& bind(int index, std::nullptr_t) {
    engine_->bind_null(index, ValueKind::unknown);
    return *this;
  }
  Statement& bind(int index, std::int64_t value) {
    engine_->bind_int64(index, value);
    return *this;
  }
  Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
  Statement& bind(int index, double value) {
    engine_->bind_real(index, value);
    return *this;
  }
  Statement& bind(int index, std::string_view value) {
    engine_->bind_text(index, value);
    return *this;
  }
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, Blob value) {
    engine_->bind_blob(index, value.bytes);
    return *this;
  }
  template <typename T>
  Statement& bind(int index, const std::optional<T>& value) {
    if (value) return bind(index, *value);
    engine_->bind_null(index, kind_of<T>());
    return *this;
  }
  // Binds the values to ?1, ?2, ... in order.
  template <typename... Values>
  Statement& bind_all(const Values&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // True when a row is ready; false when the statement is done.
  bool step() { return engine_->step(); }
  // Steps until done (for writes).
  void run() {
    while (step()) {
    }
  }

  bool is_null(int column) const { return engine_->is_null(column); }
  std::int64_t int64(int column) const { return engine_->int64(column); }
  double real(int column) const { return engine_->real(column); }
  std::string text(int column) const { return engine_->text(column); }
  std::string blob(int column) const { return engine_->blob(column); }

 private:
  template <typename T>
  static constexpr ValueKind kind_of() {
    if constexpr (std::is_integral_v<T>) return ValueKind::integer;
    if constexpr (std::is_floating_point_v<T>) return ValueKind::real;
    if constexpr (std::is_convertible_v<T, std::string_view>) return ValueKind::text;
    return ValueKind::unknown;
  }

  // Deletes an engine of the statement's own; gives a lent one back.
  struct Release {
    bool lent = false;
    void operator()(Engine* engine) const {
      if (lent) {
        engine->give_back();
      } else {
        std::default_delete<Engine>()(engine);
      }
    }
  };

  std::unique_ptr<Engine, Release> engine_;
};

}  // namespace tallyfern::backend
