/*
 * Converts JSON values into component fields and keeps the table of component types, reachable by
 * content name and by C++ type. The readers check shape and range first and report a mismatch
 * through the load context, whose fail throws, so the code after a check can rely on it. Field
 * descriptions are not collected at registration but on the first request for them.
 */
#include "platform/core/registry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace gb {

// Builds the message from the outside in and skips the parts that are empty, as in "a.json: object
// 'Arm': field 'speed': number out of range".
void LoadContext::fail(const std::string& message) const {
  std::string where = file.empty() ? std::string("<code>") : file;
  if (!objectPath.empty()) where += ": object '" + objectPath + "'";
  if (!field.empty()) where += ": field '" + field + "'";
  throw ContentError(where + ": " + message);
}

// %g keeps six significant digits, so 1234567 comes out as 1.23457e+06.
std::string shortNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// The JSON library keeps signed and unsigned integers apart, and each is compared in its own type
// so that a huge unsigned value cannot wrap to a negative one first. hi must not be negative, and
// a negative lo is skipped for unsigned values because its cast would be enormous. With -128 to
// 127, an unsigned 200 fails and a signed -5 passes.
int64_t readInteger(const Json& j, int64_t lo, int64_t hi, LoadContext& ctx) {
  if (!j.is_number_integer()) ctx.fail(std::string("expected an integer, got ") + jsonTypeName(j));
  bool inRange = j.is_number_unsigned()
                     ? j.get<uint64_t>() <= static_cast<uint64_t>(hi) &&
                           (lo <= 0 || j.get<uint64_t>() >= static_cast<uint64_t>(lo))
                     : j.get<int64_t>() >= lo && j.get<int64_t>() <= hi;
  if (!inRange)
    ctx.fail("integer out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
  return j.is_number_unsigned() ? static_cast<int64_t>(j.get<uint64_t>()) : j.get<int64_t>();
}

float readFloat(const Json& j, LoadContext& ctx) {
  if (!j.is_number()) ctx.fail(std::string("expected a number, got ") + jsonTypeName(j));
  double v = j.get<double>();
  // The negated comparison refuses NaN as well as values too large for a float.
  if (!(std::fabs(v) <= std::numeric_limits<float>::max())) ctx.fail("number out of range");
  return static_cast<float>(v);
}

const char* jsonTypeName(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unknown value";
  }
}

const std::vector<FieldInfo>& ComponentType::fields() const {
  if (!built_) {
    // Set before describe runs, so a nested request for the same type returns the list so far
    // instead of recursing.
    built_ = true;
    if (describe) describe(fields_);
  }
  return fields_;
}

// The pointer refers into the cached list, which stays unchanged once built. If a name was added
// twice, the first entry wins.
const FieldInfo* ComponentType::field(const std::string& n) const {
  for (const FieldInfo& f : fields())
    if (f.name == n) return &f;
  return nullptr;
}

ComponentRegistry& ComponentRegistry::instance() {
  // Constructed on the first call, so the static registrations made by GB_COMPONENT can run in any
  // order across source files.
  static ComponentRegistry r;
  return r;
}

void ComponentRegistry::insert(std::unique_ptr<ComponentType> t) {
  GB_ASSERT(!byName_.count(t->name));  // two types under one name
  // The raw pointer must be taken before the move below hands ownership to byName_. A type
  // registered under a second name is found by type as the later entry.
  byType_[t->type] = t.get();
  byName_[t->name] = std::move(t);
}

const ComponentType* ComponentRegistry::find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second.get();
}

const ComponentType* ComponentRegistry::find(const std::type_info& type) const {
  auto it = byType_.find(std::type_index(type));
  return it == byType_.end() ? nullptr : it->second;
}

std::vector<std::string> ComponentRegistry::names() const {
  std::vector<std::string> out;
  for (auto& [n, t] : byName_) out.push_back(n);
  // Hash map order is unspecified; sorting makes the result repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

void FieldIO<std::string>::read(const Json& j, std::string& out, LoadContext& ctx) {
  if (!j.is_string()) ctx.fail(std::string("expected a string, got ") + jsonTypeName(j));
  out = j.get<std::string>();
}

namespace {
// Fills consecutive floats starting at out, so callers passing the address of x rely on the other
// components following it directly. With a smaller minCount, elements the array lacks keep the
// values the caller put there.
template <int N>
void readFloats(const Json& j, float* out, LoadContext& ctx, int minCount = N) {
  if (!j.is_array() || static_cast<int>(j.size()) < minCount || static_cast<int>(j.size()) > N)
    ctx.fail("expected an array of " + std::to_string(N) + " numbers, got " +
             (j.is_array() ? "an array of " + std::to_string(j.size()) : jsonTypeName(j)));
  for (size_t i = 0; i < j.size(); ++i) {
    if (!j[i].is_number()) ctx.fail("expected numbers in the array");
    out[i] = readFloat(j[i], ctx);
  }
}
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void FieldIO<Vec2>::read(const Json& j, Vec2& out, LoadContext& ctx) { readFloats<2>(j, &out.x, ctx); }
void FieldIO<Vec3>::read(const Json& j, Vec3& out, LoadContext& ctx) { readFloats<3>(j, &out.x, ctx); }

void FieldIO<Vec4>::read(const Json& j, Vec4& out, LoadContext& ctx) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    if ((s.size() == 7 || s.size() == 9) && s[0] == '#') {
      float c[4] = {0, 0, 0, 1};
      bool ok = true;
      // Each step takes the two digits after position i and stores channel i / 2. For "#ff8000",
      // ff gives 1, 80 gives 128 / 255 or about 0.502, and 00 gives 0; alpha keeps its preset 1.
      for (size_t i = 0; i + 1 < s.size(); i += 2) {
        int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) ok = false;
        c[i / 2] = static_cast<float>(hi * 16 + lo) / 255.0f;
      }
      // A bad digit falls through to the same error as a wrong length.
      if (ok) {
        out = Vec4(c[0], c[1], c[2], c[3]);
        return;
      }
    }
    ctx.fail("expected a colour \"#rrggbb\" or \"#rrggbbaa\", got \"" + s + "\"");
  }
  // The preset alpha survives a three-number array, and the temporary leaves out untouched if an
  // element fails.
  Vec4 v(0, 0, 0, 1);
  readFloats<4>(j, &v.x, ctx, 3);
  out = v;
}

void FieldIO<Quat>::read(const Json& j, Quat& out, LoadContext& ctx) {
  Vec3 e;
  readFloats<3>(j, &e.x, ctx);
  out = quatFromEuler(e);
}

// For null, path is left as it was, so callers must test isNull first. The size check refuses
// objects with extra keys beside "ref".
void readRefPath(const Json& j, std::string& path, bool& isNull, LoadContext& ctx) {
  isNull = j.is_null();
  if (isNull) return;
  if (!j.is_object() || !j.contains("ref") || !j["ref"].is_string() || j.size() != 1)
    ctx.fail(std::string("expected a reference {\"ref\": \"path\"} or null, got ") +
             jsonTypeName(j));
  path = j["ref"].get<std::string>();
}

}  // namespace gb
