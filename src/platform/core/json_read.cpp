// A quicker reader for well-formed JSON: the level templates are a megabyte
// or more each, and the general reader spends most of a level's first entry
// on them. It builds exactly the tree the general reader builds (the same
// number types, the last of repeated keys) and gives up on anything it does
// not handle plainly (an error, a byte-order mark, deep nesting), leaving
// that text, and its error message, to the general reader.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/number_text.h"
#include "platform/core/registry.h"

namespace gb {
namespace {

class QuickJson {
 public:
  QuickJson(const char* begin, const char* end) : p_(begin), end_(end) {}

  bool read(Json& out) {
    space();
    if (!value(out, 0)) return false;
    space();
    return p_ == end_;
  }

 private:
  // Deeper trees go to the general reader, which keeps its own stack.
  static constexpr int kMaxDepth = 200;

  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool literal(const char* word, size_t n) {
    if (static_cast<size_t>(end_ - p_) < n || std::string_view(p_, n) != std::string_view(word, n))
      return false;
    p_ += n;
    return true;
  }

  bool value(Json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string s;
        if (!string(s)) return false;
        out = std::move(s);
        return true;
      }
      case 't':
        out = true;
        return literal("true", 4);
      case 'f':
        out = false;
        return literal("false", 5);
      case 'n':
        out = nullptr;
        return literal("null", 4);
      default:
        return number(out);
    }
  }

  bool object(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // {
    out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    space();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      std::string key;
      if (p_ == end_ || *p_ != '"' || !string(key)) return false;
      space();
      if (p_ == end_ || *p_ != ':') return false;
      ++p_;
      space();
      Json v;
      if (!value(v, depth)) return false;
      members[std::move(key)] = std::move(v);  // the last of repeated keys wins
      space();
      if (p_ == end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      space();
    }
  }

  bool array(Json& out, int depth) {
    if (depth > kMaxDepth) return false;
    ++p_;  // [
    out = Json::array();
    space();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    // Items gather in this depth's scratch list, so that the array is made
    // once at its size (thousands of three-number arrays a level).
    std::vector<Json>& items = scratch_[static_cast<size_t>(depth)];
    items.clear();
    for (;;) {
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      space();
      if (p_ == end_) return false;
      if (*p_ == ']') {
        ++p_;
        auto& a = out.get_ref<Json::array_t&>();
        a.reserve(items.size());
        std::move(items.begin(), items.end(), std::back_inserter(a));
        items.clear();
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      space();
    }
  }

  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  bool hex4(unsigned& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int d = hexDigit(p_[i]);
      if (d < 0) return false;
      out = out * 16 + static_cast<unsigned>(d);
    }
    p_ += 4;
    return true;
  }
  static void appendUtf8(std::string& s, unsigned cp) {
    if (cp < 0x80) {
      s += static_cast<char>(cp);
    } else if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  // One UTF-8 sequence at p_, held to the ranges the general reader accepts.
  bool utf8(std::string& s) {
    auto u = [this](ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    auto in = [](unsigned char c, unsigned lo, unsigned hi) { return c >= lo && c <= hi; };
    const unsigned char c = u(0);
    int n = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the second byte's range
    if (in(c, 0xC2, 0xDF)) {
      n = 2;
    } else if (in(c, 0xE0, 0xEF)) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (in(c, 0xF0, 0xF4)) {
      n = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end_ - p_ < n || !in(u(1), lo, hi)) return false;
    for (int i = 2; i < n; ++i)
      if (!in(u(i), 0x80, 0xBF)) return false;
    s.append(p_, static_cast<size_t>(n));
    p_ += n;
    return true;
  }

  bool string(std::string& s) {
    ++p_;  // "
    for (;;) {
      const char* run = p_;
      while (p_ != end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20 &&
             static_cast<unsigned char>(*p_) < 0x80)
        ++p_;
      s.append(run, static_cast<size_t>(p_ - run));
      if (p_ == end_) return false;
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8(s)) return false;
        continue;
      }
      // A backslash.
      if (++p_ == end_) return false;
      const char e = *p_++;
      switch (e) {
        case '"':
          s += '"';
          break;
        case '\\':
          s += '\\';
          break;
        case '/':
          s += '/';
          break;
        case 'b':
          s += '\b';
          break;
        case 'f':
          s += '\f';
          break;
        case 'n':
          s += '\n';
          break;
        case 'r':
          s += '\r';
          break;
        case 't':
          s += '\t';
          break;
        case 'u': {
          unsigned cp;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            unsigned low;
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          appendUtf8(s, cp);
          break;
        }
        default:
          return false;
      }
    }
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }
  bool number(Json& out) {
    const char* start = p_;
    const char* q = p_;
    if (q != end_ && *q == '-') ++q;
    if (q == end_ || !digit(*q)) return false;
    if (*q == '0') {
      ++q;
    } else {
      while (q != end_ && digit(*q)) ++q;
    }
    bool integer = true;
    if (q != end_ && *q == '.') {
      integer = false;
      ++q;
      if (q == end_ || !digit(*q)) return false;
      while (q != end_ && digit(*q)) ++q;
    }
    if (q != end_ && (*q == 'e' || *q == 'E')) {
      integer = false;
      ++q;
      if (q != end_ && (*q == '+' || *q == '-')) ++q;
      if (q == end_ || !digit(*q)) return false;
      while (q != end_ && digit(*q)) ++q;
    }
    p_ = q;
    // As the general reader: integers as signed when negative, unsigned
    // otherwise, and as a double when they do not fit.
    if (integer) {
      if (*start == '-') {
        int64_t v;
        auto r = std::from_chars(start, q, v);
        if (r.ec == std::errc() && r.ptr == q) {
          out = v;
          return true;
        }
      } else {
        uint64_t v;
        auto r = std::from_chars(start, q, v);
        if (r.ec == std::errc() && r.ptr == q) {
          out = v;
          return true;
        }
      }
    }
    double d;
    if (!parseDouble(start, q, d) || !std::isfinite(d)) return false;
    out = d;
    return true;
  }

  const char* p_;
  const char* end_;
  // One list per depth: an array's items while it is read.
  std::vector<std::vector<Json>> scratch_ = std::vector<std::vector<Json>>(kMaxDepth + 2);
};

}  // namespace

bool readJsonQuickly(const std::string& text, Json& out) {
  // A byte-order mark, and every error, are the general reader's.
  if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xEF) return false;
  QuickJson q(text.data(), text.data() + text.size());
  return q.read(out);
}

}  // namespace gb
