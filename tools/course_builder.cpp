// course_builder [--design DIR] [--out DIR] [--level N] [--length-scale F]
//                [--height-scale F] [--gravity G] [--friction F] [--drag D] [--mass M]
//                [--report-only] [--trace never|always|descents|ai]
//
// Builds the eight courses from their design files (DIR/Courses/
// level<N>.course.json, the racers from DIR/racers.tuning.json; DIR defaults
// to the source design/), checks them, rides each with the point-mass model
// under the three autoplay policies and the AI's, prints a report and writes
// OUT/level<N>.json (OUT defaults to the source content/Maps).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "course_builder.h"

using namespace course;

namespace {

// JSON with objects one key a line and short arrays packed into lines of
// about 100 characters, so a template stays small and still diffs well.
void writeJson(std::ostream& out, const Json& j, int indent) {
  std::string pad(indent, ' ');
  auto flat = [](const Json& v) { return !v.is_structured() || v.dump().size() <= 60; };
  if (j.is_object()) {
    // Props, thousands to a course, one a line.
    if (j.dump().size() <= 90 || j.contains("kind")) {
      out << j.dump();
      return;
    }
    out << "{\n";
    size_t i = 0;
    for (auto it = j.begin(); it != j.end(); ++it, ++i) {
      out << pad << "  " << Json(it.key()).dump() << ": ";
      writeJson(out, it.value(), indent + 2);
      out << (i + 1 < j.size() ? ",\n" : "\n");
    }
    out << pad << "}";
  } else if (j.is_array()) {
    bool allFlat = std::all_of(j.begin(), j.end(), flat);
    if (allFlat && j.dump().size() <= 90) {
      out << j.dump();
      return;
    }
    out << "[\n";
    if (allFlat) {
      std::string line;
      for (size_t i = 0; i < j.size(); ++i) {
        std::string item = j[i].dump() + (i + 1 < j.size() ? "," : "");
        if (!line.empty() && line.size() + item.size() + 1 > 96) {
          out << pad << "  " << line << "\n";
          line.clear();
        }
        line += (line.empty() ? "" : " ") + item;
      }
      if (!line.empty()) out << pad << "  " << line << "\n";
    } else {
      for (size_t i = 0; i < j.size(); ++i) {
        out << pad << "  ";
        writeJson(out, j[i], indent + 2);
        out << (i + 1 < j.size() ? ",\n" : "\n");
      }
    }
    out << pad << "]";
  } else {
    out << j.dump();
  }
}

// Moves the scenery components' strips and props out of the template into
// `source`, keyed by the object's path under the level (and the component's
// place when an object has more than one), leaving each component naming its
// baked file and entry: the template stays small, the bulk is baked.
void splitScenery(Json& node, const std::string& path, const std::string& baked, Json& source) {
  if (!node.is_object()) return;
  if (node.contains("components")) {
    int n = 0;
    for (Json& c : node["components"]) {
      const std::string type = c.value("type", "");
      const char* field = type == "PropMesh" ? "props" : type == "TerrainMesh" ? "strips" : nullptr;
      if (!field || !c.contains(field)) continue;
      std::string key = path + (n++ ? "#" + std::to_string(n - 1) : "");
      source[key][field] = std::move(c[field]);
      c.erase(field);
      c["baked"] = baked;
      c["entry"] = key;
    }
  }
  if (node.contains("children"))
    for (Json& ch : node["children"])
      splitScenery(ch, (path.empty() ? "" : path + "/") + ch.value("name", ""), baked, source);
}

// Floats that went through single precision print as 0.3499999940395355;
// four decimals are plenty for content.
void tidy(Json& j) {
  if (j.is_number_float()) {
    j = std::round(j.get<double>() * 1e4) / 1e4;
  } else if (j.is_structured()) {
    for (auto& v : j) tidy(v);
  }
}

int usage(const std::string& why) {
  std::cerr << "course_builder: " << why << "\n"
            << "usage: course_builder [--design DIR] [--out DIR] [--level N] [--length-scale F]\n"
            << "                      [--height-scale F] [--gravity G] [--friction F] [--drag D]\n"
            << "                      [--mass M] [--report-only] [--trace POLICY]\n";
  return 2;
}

bool number(const char* s, float& out) {
  char* end = nullptr;
  out = std::strtof(s, &end);
  return end && *end == 0 && end != s && std::isfinite(out);
}

}  // namespace

int main(int argc, char** argv) {
  std::string outDir = std::string(GB_CONTENT_SOURCE_DIR) + "/Maps";
  std::string designDir = GB_DESIGN_SOURCE_DIR;
  int only = 0;
  bool write = true;
  std::string trace;  // a policy to print a ride of, every half second
  Tuning tuning;
  Layout layout;
  // The design folder first: the racer numbers are read from it, and the
  // options below override them.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--design") designDir = argv[i + 1];
  RideModel model;
  std::vector<Course> courses;
  try {
    model = readRideModel(designDir);
  } catch (const source::SourceError& e) {
    std::cerr << "course_builder: " << e.what() << "\n";
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](float& f) {
      if (i + 1 >= argc || !number(argv[i + 1], f)) return false;
      ++i;
      return true;
    };
    float f = 0;
    if (a == "--out" && i + 1 < argc) {
      outDir = argv[++i];
    } else if (a == "--design" && i + 1 < argc) {
      ++i;  // read above
    } else if (a == "--level" && value(f) && f >= 1 && f <= 8) {
      only = static_cast<int>(f);
    } else if (a == "--length-scale" && value(f) && f > 0) {
      tuning.lengthScale = f;
    } else if (a == "--height-scale" && value(f) && f > 0) {
      tuning.heightScale = f;
    } else if (a == "--gravity" && value(f) && f > 0) {
      model.gravity = f;
    } else if (a == "--friction" && value(f) && f >= 0) {
      model.friction = f;
    } else if (a == "--drag" && value(f) && f >= 0) {
      model.drag = f;
    } else if (a == "--mass" && value(f) && f > 0) {
      model.mass = f;
    } else if (a == "--no-fit") {
      tuning.fitTimes = false;
    } else if (a == "--trace" && i + 1 < argc) {
      trace = argv[++i];
    } else if (a == "--report-only") {
      write = false;
    } else {
      return usage("bad option " + a);
    }
  }

  try {
    courses = allCourses(tuning, model, only, designDir);
  } catch (const source::SourceError& e) {
    std::cerr << "course_builder: " << e.what() << "\n";
    return 1;
  }
  int problems = 0;
  for (const Course& c : courses) {
    if (only && c.level != only) continue;
    std::printf("level %d  %s: %s\n", c.level, c.place.c_str(), c.teaches.c_str());
    std::printf("  length %.0f (stretch %.2f, finish %.0f), drop %.0f, %zu crests, %zu zones\n",
                c.profile.endZ() - c.profile.startZ(), c.stretch, c.finishZ,
                c.profile.heightAt(c.spawnZ) - c.profile.heightAt(c.finishZ),
                c.profile.crests(c.spawnZ, c.finishZ).size(), c.zones.size());
    std::vector<std::string> broken = checkCourse(c, layout);
    for (const std::string& p : checkPressedRides(c, model)) broken.push_back(p);
    for (const std::string& p : broken) {
      std::printf("  PROBLEM %s\n", p.c_str());
      ++problems;
    }
    for (Policy p : {Policy::Never, Policy::Always, Policy::Descents, Policy::Ai}) {
      RideResult r = ride(c, model, p);
      std::printf(
          "  %-8s finish %5.1f s  max %4.1f  at line %4.1f  stop %5.0f  boosts %d  flights %d "
          "(longest %.0f)\n",
          policyName(p), r.finishSeconds, r.maxSpeed, r.finishSpeed, r.stopZ, r.boosts, r.flights,
          r.longestFlight);
      for (const std::string& s : r.problems) {
        std::printf("    %s: %s\n", policyName(p), s.c_str());
        if (p != Policy::Descents || s.find("climb") == std::string::npos) ++problems;
      }
    }
    for (Policy p : {Policy::Never, Policy::Always, Policy::Descents, Policy::Ai}) {
      if (trace != policyName(p)) continue;
      for (const Zone& zn : c.zones)
        std::printf("    %s %.0f..%.0f\n", zn.kind == ZoneKind::Boost ? "boost" : "no-press", zn.z0,
                    zn.z1);
      for (float z : c.profile.crests(c.spawnZ, c.finishZ))
        std::printf("    crest %.0f (y %.1f)\n", z, c.profile.heightAt(z));
      float next = 0;
      ride(c, model, p, 1e30f, [&](float t, Vec2 pos, Vec2 vel, bool press) {
        if (t < next) return;
        next += 0.5f;
        std::printf("    t %5.1f  z %6.1f  y %6.1f  slope %5.2f  v %5.1f  %s\n", t, pos.x, pos.y,
                    c.profile.slopeAt(pos.x), glm::length(vel), press ? "press" : "");
      });
    }
    if (write) {
      std::filesystem::create_directories(outDir);
      std::string file = outDir + "/level" + std::to_string(c.level) + ".json";
      std::ofstream out(file);
      Json level = levelTemplate(c, layout);
      tidy(level);
      // The scenery's source beside the template; the content tools bake it
      // (collider_builder) into the file the template names.
      const std::string scenery = "level" + std::to_string(c.level) + ".scenery";
      Json source = Json::object();
      splitScenery(level, "", "Maps/" + scenery, source);
      writeJson(out, level, 0);
      out << "\n";
      const std::string sourceFile = outDir + "/" + scenery + ".json";
      std::ofstream sourceOut(sourceFile);
      writeJson(sourceOut, source, 0);
      sourceOut << "\n";
      if (!out || !sourceOut) {
        std::cerr << "course_builder: cannot write " << (out ? sourceFile : file) << "\n";
        return 1;
      }
      std::printf("  wrote %s and %s\n", file.c_str(), sourceFile.c_str());
    }
  }
  std::printf("%d problems\n", problems);
  return problems == 0 ? 0 : 1;
}
