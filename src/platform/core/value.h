#pragma once
// An untyped value: what event payloads and messages carry. Reading it as a
// type it does not hold throws InvalidCastError. Every value has a text form.
#include <any>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/errors.h"

namespace gb {

std::string demangle(const char* mangledName);
template <class T>
std::string typeName() {
  return demangle(typeid(T).name());
}

// Text form of common types; others show their type name.
template <class T>
std::string valueText(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return v ? "True" : "False";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v;
  } else if constexpr (std::is_arithmetic_v<T>) {
    std::ostringstream s;
    s << v;
    return s.str();
  } else if constexpr (std::is_same_v<T, glm::vec3>) {
    std::ostringstream s;
    s << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return s.str();
  } else if constexpr (std::is_same_v<T, glm::vec2>) {
    std::ostringstream s;
    s << "(" << v.x << ", " << v.y << ")";
    return s.str();
  } else if constexpr (requires { v.valueText(); }) {
    return v.valueText();
  } else {
    return typeName<T>();
  }
}

class Value {
 public:
  Value() = default;
  template <class T, class D = std::decay_t<T>,
            class = std::enable_if_t<!std::is_same_v<D, Value>>>
  Value(T&& v) : v_(normalize(std::forward<T>(v))) {
    using N = decltype(normalize(std::forward<T>(v)));
    text_ = [](const std::any& a) { return valueText(std::any_cast<const N&>(a)); };
  }

  bool hasValue() const { return v_.has_value(); }
  template <class T>
  bool is() const {
    return v_.type() == typeid(T);
  }
  // The held value, or InvalidCastError naming both types.
  template <class T>
  const T& as() const {
    if (const T* p = std::any_cast<T>(&v_)) return *p;
    throw InvalidCastError("Specified cast is not valid: a " + heldTypeName() + " read as " +
                           typeName<T>());
  }
  template <class T>
  T& as() {
    if (T* p = std::any_cast<T>(&v_)) return *p;
    throw InvalidCastError("Specified cast is not valid: a " + heldTypeName() + " read as " +
                           typeName<T>());
  }
  std::string heldTypeName() const { return v_.has_value() ? demangle(v_.type().name()) : "null"; }
  std::string toString() const { return v_.has_value() ? text_(v_) : "null"; }

 private:
  // String literals become std::string so that as<std::string>() works.
  template <class T>
  static auto normalize(T&& v) {
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
      return std::string(v);
    } else {
      return D(std::forward<T>(v));
    }
  }
  std::any v_;
  std::string (*text_)(const std::any&) = nullptr;
};

// The shared argument array of an event: one object for all handlers.
using Values = std::vector<Value>;

}  // namespace gb
