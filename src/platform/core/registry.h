#pragma once
// The component registry: a factory and the content fields of every
// component type, by type name. Templates create components through it and
// load their fields; instantiating a live object copies the same fields.
//
//   GB_COMPONENT(MyMover, "MyMover", [](gb::Fields<MyMover>& f) {
//     f.add("speed", &MyMover::speed);
//     f.add("target", &MyMover::target);   // Ref<SceneObject>: {"ref": "path"}
//   });
//
// Field values in content (FieldIO below): bool, integers, floats, strings,
// vectors and colours as arrays ([r,g,b,a] 0..1 or "#rrggbb[aa]"), rotations
// as Euler degrees [x,y,z], lists as arrays, references as {"ref": "a/b"}
// (a path of names from the template's root; "" is the root itself).
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/errors.h"
#include "platform/core/math.h"
#include "platform/core/object.h"
#include "platform/core/scene_object.h"

namespace gb {

using Json = nlohmann::json;
class Engine;

// Where a field is being read from, for error messages and references.
struct LoadContext {
  Engine* engine = nullptr;
  std::string file;
  std::string objectPath;
  std::string field;
  // Resolves a reference path once the whole tree exists. `assign` gets the
  // object at the path (never null) and returns false when it lacks what the
  // field needs (then the load fails with `what`).
  std::function<void(const std::string& path, std::function<bool(SceneObject&)> assign,
                     std::string what)>
      deferRef;

  [[noreturn]] void fail(const std::string& message) const;
};

// A number as short text for messages: 100000, 0.5.
std::string shortNumber(double v);

// Maps ids of copied objects to their copies (instantiating a live object).
using RefRemap = std::unordered_map<uint64_t, Object*>;
inline uint64_t remapKey(ObjectId id) {
  return (static_cast<uint64_t>(id.index) << 32) | id.generation;
}

template <class M, class Enable = void>
struct FieldIO;

struct FieldInfo {
  std::string name;
  std::function<void(Component&, const Json&, LoadContext&)> read;
  std::function<void(Component& dst, const Component& src, const RefRemap&)> copy;
};

template <class T>
class Fields {
 public:
  explicit Fields(std::vector<FieldInfo>& out) : out_(out) {}

  template <class M>
  Fields& add(const std::string& name, M T::*member) {
    return add<M>(name, [member](T& t) -> M& { return t.*member; });
  }
  // A field reached through an accessor, e.g. a member of a settings struct.
  template <class M, class F>
  Fields& add(const std::string& name, F accessor) {
    FieldInfo fi;
    fi.name = name;
    fi.read = [accessor](Component& c, const Json& j, LoadContext& ctx) {
      FieldIO<M>::read(j, accessor(static_cast<T&>(c)), ctx);
    };
    fi.copy = [accessor](Component& d, const Component& s, const RefRemap& map) {
      T& src = const_cast<T&>(static_cast<const T&>(s));
      FieldIO<M>::copy(accessor(static_cast<T&>(d)), accessor(src), map);
    };
    out_.push_back(std::move(fi));
    return *this;
  }
  // A number or vector field whose every value must lie in [lo, hi] (sizes,
  // masses, counts: a negative or huge one is a content fault, not a shape,
  // and the physics, layout and effects behind it have no sense for it).
  template <class M>
  Fields& add(const std::string& name, M T::*member, double lo, double hi) {
    return add<M>(
        name, [member](T& t) -> M& { return t.*member; }, lo, hi);
  }
  template <class M, class F>
  Fields& add(const std::string& name, F accessor, double lo, double hi) {
    FieldInfo fi;
    fi.name = name;
    fi.read = [accessor, lo, hi](Component& c, const Json& j, LoadContext& ctx) {
      M v{};
      FieldIO<M>::read(j, v, ctx);
      bool in = true;
      if constexpr (std::is_arithmetic_v<M>) {
        in = static_cast<double>(v) >= lo && static_cast<double>(v) <= hi;
      } else {
        static_assert(sizeof(M) % sizeof(float) == 0, "a float or a vector of floats");
        const float* p = reinterpret_cast<const float*>(&v);
        for (size_t i = 0; i < sizeof(M) / sizeof(float); ++i) in = in && p[i] >= lo && p[i] <= hi;
      }
      if (!in) ctx.fail("must be from " + shortNumber(lo) + " to " + shortNumber(hi));
      accessor(static_cast<T&>(c)) = v;
    };
    fi.copy = [accessor](Component& d, const Component& s, const RefRemap&) {
      T& src = const_cast<T&>(static_cast<const T&>(s));
      accessor(static_cast<T&>(d)) = accessor(src);
    };
    out_.push_back(std::move(fi));
    return *this;
  }
  // Every field of a registered base type.
  template <class Base>
  Fields& inherit();

 private:
  std::vector<FieldInfo>& out_;
};

struct ComponentType {
  std::string name;
  std::type_index type = typeid(void);
  std::function<std::unique_ptr<Component>()> create;
  std::function<void(std::vector<FieldInfo>&)> describe;
  // Built on first use, so that registration order across files is free.
  const std::vector<FieldInfo>& fields() const;
  const FieldInfo* field(const std::string& n) const;

 private:
  mutable bool built_ = false;
  mutable std::vector<FieldInfo> fields_;
};

class ComponentRegistry {
 public:
  static ComponentRegistry& instance();

  template <class T, class D>
  bool add(const std::string& name, D describe) {
    static_assert(std::is_base_of_v<Component, T>);
    auto t = std::make_unique<ComponentType>();
    t->name = name;
    t->type = typeid(T);
    t->create = [] { return std::unique_ptr<Component>(new T()); };
    t->describe = [describe](std::vector<FieldInfo>& out) {
      Fields<T> f(out);
      describe(f);
    };
    insert(std::move(t));
    return true;
  }
  template <class T>
  bool add(const std::string& name) {
    return add<T>(name, [](Fields<T>&) {});
  }

  const ComponentType* find(const std::string& name) const;
  const ComponentType* find(const std::type_info& type) const;
  std::vector<std::string> names() const;

 private:
  void insert(std::unique_ptr<ComponentType> t);
  std::unordered_map<std::string, std::unique_ptr<ComponentType>> byName_;
  std::unordered_map<std::type_index, ComponentType*> byType_;
};

template <class T>
template <class Base>
Fields<T>& Fields<T>::inherit() {
  static_assert(std::is_base_of_v<Base, T>);
  const ComponentType* b = ComponentRegistry::instance().find(typeid(Base));
  GB_ASSERT(b != nullptr);
  // Base field functions cast Component& to Base&, which is valid for a T.
  for (const FieldInfo& fi : b->fields()) out_.push_back(fi);
  return *this;
}

#define GB_CAT2(a, b) a##b
#define GB_CAT(a, b) GB_CAT2(a, b)
// Registers a component type under a content name, with its fields.
#define GB_COMPONENT(Type, Name, ...)                             \
  [[maybe_unused]] static const bool GB_CAT(gb_registered_, __COUNTER__) = \
      ::gb::ComponentRegistry::instance().add<Type>(Name, ##__VA_ARGS__)

// ---------------------------------------------------------------------------
// FieldIO: reading content values into fields, and copying fields.
// ---------------------------------------------------------------------------
const char* jsonTypeName(const Json& j);

template <class M>
struct FieldIO<M, std::enable_if_t<std::is_same_v<M, bool>>> {
  static void read(const Json& j, M& out, LoadContext& ctx) {
    if (!j.is_boolean()) ctx.fail(std::string("expected true or false, got ") + jsonTypeName(j));
    out = j.get<bool>();
  }
  static void copy(M& d, const M& s, const RefRemap&) { d = s; }
};

// A JSON integer within [lo, hi]; fails naming the range otherwise (the
// library's own conversion would wrap it).
int64_t readInteger(const Json& j, int64_t lo, int64_t hi, LoadContext& ctx);
// A JSON number that fits a float; the library's conversion of a larger
// double is undefined.
float readFloat(const Json& j, LoadContext& ctx);

template <class M>
struct FieldIO<M, std::enable_if_t<std::is_integral_v<M> && !std::is_same_v<M, bool>>> {
  static void read(const Json& j, M& out, LoadContext& ctx) {
    constexpr int64_t lo = static_cast<int64_t>(std::numeric_limits<M>::min());
    constexpr int64_t hi = std::numeric_limits<M>::max() > static_cast<uint64_t>(INT64_MAX)
                               ? INT64_MAX
                               : static_cast<int64_t>(std::numeric_limits<M>::max());
    out = static_cast<M>(readInteger(j, lo, hi, ctx));
  }
  static void copy(M& d, const M& s, const RefRemap&) { d = s; }
};

template <class M>
struct FieldIO<M, std::enable_if_t<std::is_floating_point_v<M>>> {
  static void read(const Json& j, M& out, LoadContext& ctx) {
    if (!j.is_number()) ctx.fail(std::string("expected a number, got ") + jsonTypeName(j));
    out = static_cast<M>(readFloat(j, ctx));
  }
  static void copy(M& d, const M& s, const RefRemap&) { d = s; }
};

// Enumerations are stored as their integer value.
template <class M>
struct FieldIO<M, std::enable_if_t<std::is_enum_v<M>>> {
  static void read(const Json& j, M& out, LoadContext& ctx) {
    if (!j.is_number_integer())
      ctx.fail(std::string("expected an integer, got ") + jsonTypeName(j));
    out = static_cast<M>(readInteger(j, INT32_MIN, INT32_MAX, ctx));
  }
  static void copy(M& d, const M& s, const RefRemap&) { d = s; }
};

template <>
struct FieldIO<std::string> {
  static void read(const Json& j, std::string& out, LoadContext& ctx);
  static void copy(std::string& d, const std::string& s, const RefRemap&) { d = s; }
};

template <>
struct FieldIO<Vec2> {
  static void read(const Json& j, Vec2& out, LoadContext& ctx);
  static void copy(Vec2& d, const Vec2& s, const RefRemap&) { d = s; }
};
template <>
struct FieldIO<Vec3> {
  static void read(const Json& j, Vec3& out, LoadContext& ctx);
  static void copy(Vec3& d, const Vec3& s, const RefRemap&) { d = s; }
};
// Vec4 doubles as Color: [r,g,b,a], [r,g,b] (alpha 1) or "#rrggbb[aa]".
template <>
struct FieldIO<Vec4> {
  static void read(const Json& j, Vec4& out, LoadContext& ctx);
  static void copy(Vec4& d, const Vec4& s, const RefRemap&) { d = s; }
};
template <>
struct FieldIO<Quat> {
  static void read(const Json& j, Quat& out, LoadContext& ctx);
  static void copy(Quat& d, const Quat& s, const RefRemap&) { d = s; }
};

template <class E>
struct FieldIO<std::vector<E>> {
  static void read(const Json& j, std::vector<E>& out, LoadContext& ctx) {
    if (!j.is_array()) ctx.fail(std::string("expected an array, got ") + jsonTypeName(j));
    out.clear();
    out.resize(j.size());
    std::string base = ctx.field;
    for (size_t i = 0; i < j.size(); ++i) {
      ctx.field = base + "[" + std::to_string(i) + "]";
      FieldIO<E>::read(j[i], out[i], ctx);
    }
    ctx.field = base;
  }
  static void copy(std::vector<E>& d, const std::vector<E>& s, const RefRemap& map) {
    d.resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) FieldIO<E>::copy(d[i], s[i], map);
  }
};

// An optional value: absent until the content names it; null clears it.
template <class E>
struct FieldIO<std::optional<E>> {
  static void read(const Json& j, std::optional<E>& out, LoadContext& ctx) {
    if (j.is_null()) {
      out.reset();
      return;
    }
    E value{};
    FieldIO<E>::read(j, value, ctx);
    out = std::move(value);
  }
  static void copy(std::optional<E>& d, const std::optional<E>& s, const RefRemap& map) {
    if (!s) {
      d.reset();
      return;
    }
    if (!d) d.emplace();
    FieldIO<E>::copy(*d, *s, map);
  }
};

// References: {"ref": "path/from/root"} or null.
void readRefPath(const Json& j, std::string& path, bool& isNull, LoadContext& ctx);

template <class T>
struct FieldIO<Ref<T>> {
  static void read(const Json& j, Ref<T>& out, LoadContext& ctx) {
    std::string path;
    bool isNull = false;
    readRefPath(j, path, isNull, ctx);
    out.reset();
    if (isNull) return;
    Ref<T>* target = &out;
    ctx.deferRef(
        path,
        [target](SceneObject& o) {
          if constexpr (std::is_same_v<T, SceneObject>) {
            *target = Ref<SceneObject>(&o);
            return true;
          } else {
            T* c = o.getComponent<T>();
            *target = Ref<T>(c);
            return c != nullptr;
          }
        },
        "an object with a " + typeName<T>());
  }
  static void copy(Ref<T>& d, const Ref<T>& s, const RefRemap& map) {
    auto it = map.find(remapKey(s.id()));
    if (it != map.end())
      d = Ref<T>(static_cast<T*>(it->second));
    else
      d = s;
  }
};

}  // namespace gb
