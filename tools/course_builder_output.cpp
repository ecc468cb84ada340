// The level template.
#include "course_builder.h"

namespace course {

Json levelTemplate(const Course& c, const Layout&) {
  Json root;
  root["name"] = "level" + std::to_string(c.level);
  return root;
}

}  // namespace course
