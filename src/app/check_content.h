#pragma once
// `gravityboard check-content [DIR]`: builds every template and scene of a
// content folder without running the game, and checks the names the code
// looks up (content/contract.json). Each problem is one line naming the file
// and object.
#include <ostream>
#include <string>

namespace gb::app {

// Returns the number of problems found; writes one line per problem to `out`.
int checkContent(const std::string& dir, std::ostream& out);

}  // namespace gb::app
