// The command line: one argument per line.
#include <sstream>

#include "app/options.h"
#include "fuzz_target.h"

// Splits the input at newlines and parses the pieces as arguments; an empty line becomes an empty
// argument.
GB_FUZZ_TARGET(options) {
  std::vector<std::string> args;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  for (std::string a; std::getline(in, a);) args.push_back(a);
  gb::app::ParseResult r = gb::app::parseOptions(args);
  (void)r;
  return 0;
}
