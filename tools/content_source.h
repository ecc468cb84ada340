#pragma once
// Reading the hand-edited design files the content tools build from
// (design/Courses/level<N>.course.json, design/racers.tuning.json).
//
// A bad file stops the tool with one line naming the file and the key
// ("design/racers.tuning.json: drag: expected a number"). Every key of an
// object must be known, so a misspelt key is an error rather than a value
// silently left at its default. A key left out keeps its default.
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace source {

struct SourceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The parsed file. Numbers are read as written, without a round trip through
// another type, so a value reaches the built content exactly as before.
inline nlohmann::json readFile(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw SourceError(file + ": cannot read the file");
  std::stringstream text;
  text << in.rdbuf();
  try {
    return nlohmann::json::parse(text.str());
  } catch (const nlohmann::json::parse_error& e) {
    throw SourceError(file + ": not valid JSON: " + e.what());
  } catch (const nlohmann::json::exception& e) {
    // A number no double holds (1e309) is refused while parsing, as another kind.
    throw SourceError(file + ": not valid JSON: " + e.what());
  }
}

// One JSON object being read, at `where` ("design.hills[2]") in `file`.
class Object {
 public:
  Object(std::string file, std::string where, const nlohmann::json& j)
      : file_(std::move(file)), where_(std::move(where)), j_(j) {
    if (!j_.is_object()) fail(where_, "expected an object");
  }

  const std::string& file() const { return file_; }
  std::string at(const std::string& key) const { return where_.empty() ? key : where_ + "." + key; }
  [[noreturn]] void fail(const std::string& key, const std::string& why) const {
    throw SourceError(file_ + ": " + (key.empty() ? "(top)" : key) + ": " + why);
  }

  bool has(const char* key) const { return j_.contains(key); }
  // Keys without a default: a left-out one stops the read.
  void require(std::initializer_list<const char*> keys) const {
    for (const char* key : keys)
      if (!has(key)) fail(at(key), "missing");
  }
  // The value of `key`, or null when it is left out; the key counts as known.
  // A written null is refused: it reads like a value but would keep the default.
  const nlohmann::json& value(const char* key) {
    known_.insert(key);
    static const nlohmann::json null;
    auto it = j_.find(key);
    if (it == j_.end()) return null;
    if (it->is_null()) fail(at(key), "null is not a value (leave the key out to keep its default)");
    return *it;
  }

  // Optional values: a left-out key keeps `out`.
  // Floats within +-1e6: no design number comes near, and the tools turn
  // products of them into counts.
  void get(const char* key, float& out) {
    number(key, [&](double v) {
      if (!(std::fabs(v) <= 1e6)) fail(at(key), "out of range (-1e6 to 1e6)");
      out = float(v);
    });
  }
  void get(const char* key, double& out) {
    number(key, [&](double v) { out = v; });
  }
  void get(const char* key, int& out) {
    integer(key, -(int64_t(1) << 31), (int64_t(1) << 31) - 1, [&](int64_t v) { out = int(v); });
  }
  void get(const char* key, uint32_t& out) {
    integer(key, 0, 0xffffffffLL, [&](int64_t v) { out = uint32_t(v); });
  }
  void get(const char* key, bool& out) {
    const nlohmann::json& v = value(key);
    if (v.is_null()) return;
    if (!v.is_boolean()) fail(at(key), "expected true or false");
    out = v.get<bool>();
  }
  void get(const char* key, std::string& out) {
    const nlohmann::json& v = value(key);
    if (v.is_null()) return;
    if (!v.is_string()) fail(at(key), "expected a string");
    out = v.get<std::string>();
  }
  // A list of objects: `each` reads one, at "key[i]".
  void list(const char* key, const std::function<void(Object&)>& each) {
    const nlohmann::json& v = value(key);
    if (v.is_null()) return;
    if (!v.is_array()) fail(at(key), "expected a list");
    for (size_t i = 0; i < v.size(); ++i) {
      Object o(file_, at(key) + "[" + std::to_string(i) + "]", v[i]);
      each(o);
      o.done();
    }
  }
  // A nested object, read by `read`.
  void object(const char* key, const std::function<void(Object&)>& read) {
    const nlohmann::json& v = value(key);
    if (v.is_null()) return;
    Object o(file_, at(key), v);
    read(o);
    o.done();
  }

  // Call when every key is read: any other key is a mistake ("comment" is
  // free text anywhere).
  void done() const {
    for (auto it = j_.begin(); it != j_.end(); ++it)
      if (it.key() != "comment" && !known_.count(it.key())) fail(at(it.key()), "unknown key");
  }

 private:
  void number(const char* key, const std::function<void(double)>& set) {
    const nlohmann::json& v = value(key);
    if (v.is_null()) return;
    if (!v.is_number()) fail(at(key), "expected a number");
    set(v.get<double>());
  }
  void integer(const char* key, int64_t lo, int64_t hi, const std::function<void(int64_t)>& set) {
    const nlohmann::json& v = value(key);
    if (v.is_null()) return;
    if (!v.is_number_integer() || v.get<int64_t>() < lo || v.get<int64_t>() > hi)
      fail(at(key),
           "expected a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
    set(v.get<int64_t>());
  }

  std::string file_, where_;
  const nlohmann::json& j_;
  std::set<std::string> known_;
};

// Every racer number: the character builder writes them into the racer
// templates and the course builder's ride model rides the courses with them.
struct RacerTuning {
  float mass = 0;  // Rigidbody::mass
  float drag = 0;  // Rigidbody::drag: what a long shallow run costs
  // The computer riders' own drag (PlayerBoard_1..3), so that the three
  // finish apart; none above `drag`, which the courses are solved for: a
  // computer rider presses up every climb, and a heavier one stalls there.
  // Left out, all three take `drag`.
  std::vector<float> computerDrag;
  double angularDrag = 0;  // Rigidbody::angularDrag (rotations are frozen)
  float friction = 0;      // the board's material, both frictions
  // The body capsule, from the wheels to the shoulders (racer units).
  float bodyRadius = 0, bodyHeight = 0, bodyBottom = 0;
  float scale = 0;            // the racer template's scale
  float pressMultiplier = 0;  // gravity times this while pressed
  float startImpulse = 0;     // at the start of the run
  float boostImpulse = 0;     // in a boost zone
  float boostLock = 0;        // seconds after a boost with no new boost
};

inline RacerTuning readRacerTuning(const std::string& file) {
  nlohmann::json j = readFile(file);
  Object o(file, "", j);
  RacerTuning t;
  // One source: no number has a default to fall back on.
  auto need = [&](const char* key, auto& field) {
    o.require({key});
    o.get(key, field);
  };
  need("mass", t.mass);
  need("drag", t.drag);
  need("angularDrag", t.angularDrag);
  need("friction", t.friction);
  need("bodyRadius", t.bodyRadius);
  need("bodyHeight", t.bodyHeight);
  need("bodyBottom", t.bodyBottom);
  need("scale", t.scale);
  need("pressMultiplier", t.pressMultiplier);
  need("startImpulse", t.startImpulse);
  need("boostImpulse", t.boostImpulse);
  need("boostLock", t.boostLock);
  const nlohmann::json& cd = o.value("computerDrag");
  if (!cd.is_null()) {
    if (!cd.is_array() || cd.size() != 3)
      o.fail("computerDrag", "expected a list of 3 numbers (PlayerBoard_1 to 3)");
    for (size_t i = 0; i < cd.size(); ++i) {
      std::string key = "computerDrag[" + std::to_string(i) + "]";
      if (!cd[i].is_number()) o.fail(key, "expected a number");
      float v = float(cd[i].get<double>());  // compared as stored, with drag's rounding
      if (!(v > 0 && v <= t.drag))
        o.fail(key, "must be above 0 and at most drag (the courses are solved for drag)");
      t.computerDrag.push_back(v);
    }
  }
  o.done();
  if (t.mass <= 0) o.fail("mass", "must be above 0");
  if (t.scale <= 0) o.fail("scale", "must be above 0");
  if (t.bodyRadius <= 0) o.fail("bodyRadius", "must be above 0");
  if (t.bodyHeight <= 0) o.fail("bodyHeight", "must be above 0");
  return t;
}

}  // namespace source
