/*
 * Turns the argument list into one Options value and holds the help text that goes with it.
 * parseOptions walks the arguments left to right, and small helpers fetch and range-check each
 * value. A bad argument throws Bad, which parseOptions catches itself, so a caller sees a message
 * in ParseResult::error and not that exception. The help strings are written by hand, so a new
 * option needs a branch in the parser as well as its text in usage and optionTable.
 */
#include "app/options.h"

#include "platform/analytics/uploader.h"

#include <stdexcept>

namespace gb::app {

const char* usage() {
  return "usage: gravityboard [--headless] [--frames N] [--seed S] [--data-dir DIR]\n"
         "                    [--touch-script FILE] [--screenshot FILE] [--level N] [--scene "
         "NAME]\n"
         "                    [--size WxH] [--autoplay never|always|descents[:MS]|expert[:FILE]|\n"
         "                     human:MS[:MISS%|:Kmiss]]\n"
         "                    [--races K]"
         " [--report FILE] [--result-delay SECONDS]\n"
         "                    [--analytics-endpoint URL]\n"
         "       gravityboard check-content [DIR]\n";
}

// Starts with a newline because main prints it straight after usage(), which leaves a blank line
// between the two. Both are string literals, so the caller must not free them.
const char* optionTable() {
  return "\n"
         "  --headless             no window and no GL: the same frame loop, a fixed 1/60 s frame\n"
         "  --frames N             stop after N frames\n"
         "  --seed S               seed of the random generator (a seeded headless run repeats)\n"
         "  --data-dir DIR         where progress is stored (default $XDG_DATA_HOME/gravityboard)\n"
         "  --touch-script FILE    scripted fingers, one action a line: <seconds> down X Y,\n"
         "                         <seconds> move X Y, <seconds> up, <seconds> tap NAME,\n"
         "                         <seconds> key NAME; X and Y in pixels from the lower-left\n"
         "                         corner; '#' starts a comment\n"
         "  --screenshot FILE      write a PNG of the last frame (needs a window)\n"
         "  --level N              play level N every race\n"
         "  --scene NAME           the first scene (default Scenes/first)\n"
         "  --size WxH             window size, or a headless run's virtual screen (1280x720)\n"
         "  --autoplay P           a simulated player: never, always, descents, descents:MS\n"
         "                         (MS milliseconds late), expert or expert:FILE\n"
         "  --races K              stop after K race results\n"
         "  --report FILE          one JSON line per race\n"
         "  --result-delay SECONDS how long the autoplayer leaves each result up (0.5 allowed)\n"
         "  --analytics-endpoint URL  where race reports are sent (\"\" sends none)\n"
         "  --help, -h             this text\n"
         "  check-content [DIR]    build every template of the content folder, one line a "
         "problem\n";
}

namespace {
// Private to this file, so that parseOptions can turn its own complaints into an error text while
// other exceptions, such as a failed allocation, still pass through.
struct Bad : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Checks the range in long long before callers narrow the result, so their casts to int or
// uint32_t lose nothing as long as min and max fit the target type.
long long toInt(const std::string& opt, const std::string& v, long long min, long long max) {
  size_t used = 0;
  long long n = 0;
  try {
    n = std::stoll(v, &used);
  } catch (const std::exception&) {
    // Text without digits and numbers too big for long long both land here, so they get the same
    // message as a value out of range.
    used = 0;
  }
  // std::stoll stops at the first character it can't use, so the length check is what refuses
  // trailing text: "12x" gives used 2 against a size of 3.
  if (used == 0 || used != v.size() || n < min || n > max)
    throw Bad(opt + " expects a whole number from " + std::to_string(min) + " to " +
              std::to_string(max) + ", got '" + v + "'");
  return n;
}

double toSeconds(const std::string& opt, const std::string& v, double min, double max) {
  size_t used = 0;
  double n = 0;
  try {
    n = std::stod(v, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // Written as a negated range test because std::stod accepts "nan", which would slip past n < min
  // || n > max.
  if (used == 0 || used != v.size() || !(n >= min && n <= max))
    throw Bad(opt + " expects seconds from " + std::to_string(static_cast<int>(min)) + " to " +
              std::to_string(static_cast<int>(max)) + " (a fraction allowed), got '" + v + "'");
  return n;
}
}  // namespace

ParseResult parseOptions(const std::vector<std::string>& args) {
  ParseResult r;
  Options& o = r.options;
  try {
    size_t i = 0;
    // Recognised only as the first argument; later on the line it is an unknown option.
    if (!args.empty() && args[0] == "check-content") {
      o.checkContent = true;
      if (args.size() > 2) throw Bad("check-content takes at most one folder");
      if (args.size() == 2) o.checkDir = args[1];
      return r;
    }
    for (; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Steps i onto the value, so call it once per option. The reference a still names the option
      // afterwards, which keeps error messages right. A following "--" word counts as a missing
      // value, but "-5" passes and is left to the range check.
      auto value = [&]() -> const std::string& {
        if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
          throw Bad(a + " needs a value");
        return args[++i];
      };
      auto nonEmpty = [&](const std::string& v) -> const std::string& {
        if (v.empty()) throw Bad(a + " needs a non-empty value");
        return v;
      };
      if (a == "--headless") {
        o.headless = true;
      } else if (a == "--frames") {
        o.frames = static_cast<int>(toInt(a, value(), 0, 100000000));
      } else if (a == "--seed") {
        o.seed = static_cast<uint32_t>(toInt(a, value(), 0, 4294967295LL));
        o.seedGiven = true;
      } else if (a == "--data-dir") {
        o.dataDir = nonEmpty(value());
      } else if (a == "--analytics-endpoint") {
        o.analyticsEndpoint = value();  // "" sends no reports
        // The empty string is a valid choice here, so a complaint about it is ignored.
        if (std::string why = endpointProblem(*o.analyticsEndpoint);
            !o.analyticsEndpoint->empty() && !why.empty())
          throw Bad(a + " expects an http:// or https:// URL (" + why + "), got '" +
                    *o.analyticsEndpoint + "'");
      } else if (a == "--touch-script") {
        o.touchScript = nonEmpty(value());
      } else if (a == "--screenshot") {
        o.screenshot = nonEmpty(value());
      } else if (a == "--level") {
        o.level = static_cast<int>(toInt(a, value(), 1, 1000000));
      } else if (a == "--scene") {
        o.scene = nonEmpty(value());
      } else if (a == "--size") {
        const std::string& v = value();
        // Splits at the first 'x': "1280x720" gives "1280" and "720". In "800x600x2" the height
        // part is "600x2", which toInt refuses.
        size_t x = v.find('x');
        if (x == std::string::npos) throw Bad("--size expects WIDTHxHEIGHT, got '" + v + "'");
        o.width = static_cast<int>(toInt("--size width", v.substr(0, x), 64, 16384));
        o.height = static_cast<int>(toInt("--size height", v.substr(x + 1), 64, 16384));
      } else if (a == "--autoplay") {
        const std::string& v = value();
        if (v == "never")
          o.autoplay = Autoplay::Never;
        else if (v == "always")
          o.autoplay = Autoplay::Always;
        else if (v == "descents")
          o.autoplay = Autoplay::Descents;
        else if (v.rfind("descents:", 0) == 0) {
          o.autoplay = Autoplay::Descents;
          o.reactionMs = static_cast<int>(toInt("--autoplay descents:MS", v.substr(9), 0, 5000));
        } else if (v.rfind("human:", 0) == 0) {
          o.autoplay = Autoplay::Human;
          std::string rest = v.substr(6);
          size_t colon = rest.find(':');
          // Without a second colon, colon is npos and substr takes all of rest. "human:250:10%"
          // gives 250 here and leaves "10%" for the miss part.
          o.humanMs =
              static_cast<int>(toInt("--autoplay human:MS", rest.substr(0, colon), 1, 5000));
          if (colon != std::string::npos) {
            std::string miss = rest.substr(colon + 1);
            // Needs at least one character before the suffix: "3miss" gives 3, while a bare "miss"
            // falls to the percent branch and is refused there as no number.
            if (miss.size() > 4 && miss.compare(miss.size() - 4, 4, "miss") == 0) {
              o.humanMisses = static_cast<int>(
                  toInt("--autoplay human:MS:Kmiss", miss.substr(0, miss.size() - 4), 0, 1000));
            } else {
              // The percent sign is optional, so "10%" and "10" mean the same share.
              if (!miss.empty() && miss.back() == '%') miss.pop_back();
              o.humanMissPercent =
                  static_cast<double>(toInt("--autoplay human:MS:MISS%", miss, 0, 100));
            }
          }
        } else if (v == "expert") {
          o.autoplay = Autoplay::Expert;
        } else if (v.rfind("expert:", 0) == 0 && v.size() > 7) {
          // The size test sends a bare "expert:" to the error below, since an empty expertFile
          // already means the course's own ride.
          o.autoplay = Autoplay::Expert;
          o.expertFile = v.substr(7);
        } else {
          throw Bad(
              "--autoplay expects never, always, descents, descents:MS, expert, "
              "expert:FILE, human:MS, human:MS:MISS% or human:MS:Kmiss, got '" +
              v + "'");
        }
      } else if (a == "--races") {
        o.races = static_cast<int>(toInt(a, value(), 1, 100000));
      } else if (a == "--result-delay") {
        o.resultDelay = toSeconds(a, value(), 0, 600);
      } else if (a == "--report") {
        o.report = nonEmpty(value());
      } else {
        throw Bad("unknown option '" + a + "'");
      }
    }
  } catch (const Bad& e) {
    // Options read before the bad one stay set in r.options, so callers must test error before
    // using them.
    r.error = e.what();
  }
  return r;
}

}  // namespace gb::app
