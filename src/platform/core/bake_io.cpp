/*
 * Computes the checksum of baked files and does the reader's checks that need more than a plain
 * read. The constructor must accept the frame before the payload is read; after a failure, reads
 * give 0 or empty text, so a loader can test once at the end.
 */
#include "platform/core/bake_io.h"

#include <bit>
#include <cmath>

namespace gb {

uint64_t bakeChecksum(const void* p, size_t n, uint64_t h) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (; n >= 8; b += 8, n -= 8) {
    // The word as little-endian bytes, whatever the machine.
    uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little)
      std::memcpy(&w, b, 8);
    else
      for (int i = 0; i < 8; ++i) w |= static_cast<uint64_t>(b[i]) << (8 * i);
    h = (h ^ w) * 0x9e3779b97f4a7c15ull;
    h ^= h >> 31;
  }
  // The last 0 to 7 bytes go in singly: 19 bytes make two words and three bytes.
  for (; n > 0; ++b, --n) h = (h ^ *b) * 0x100000001b3ull;
  return h ^ (h >> 29);
}

BakeReader::BakeReader(std::string_view bytes, const char (&magic)[5], uint32_t version)
    : bytes_(bytes) {
  constexpr size_t kFrame = 4 + 4 + 8;
  if (bytes.size() < kFrame || std::memcmp(bytes.data(), magic, 4) != 0) {
    fail("not a baked file of this kind");
    return;
  }
  end_ = bytes.size() - 8;
  uint64_t stored = 0;
  for (int i = 0; i < 8; ++i)
    stored |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[end_ + i])) << (8 * i);
  if (bakeChecksum(bytes.data(), end_) != stored) {
    fail("damaged (its checksum does not match)");
    return;
  }
  at_ = 4;
  // Read after the checksum, so a damaged version number is reported as damage.
  if (u32() != version) fail("written by another version of the game");
}

float BakeReader::finite() {
  float v = f32();
  if (!std::isfinite(v)) {
    fail("damaged (a number that is not finite)");
    return 0.0f;
  }
  return v;
}

std::string BakeReader::str(size_t longest) {
  const uint32_t n = count(1, "a text");
  if (n > longest) {
    fail("damaged (a text too long)");
    return {};
  }
  std::string s(bytes_.substr(at_, n));
  at_ += n;
  return s;
}

uint32_t BakeReader::count(size_t itemBytes, const char* what) {
  const uint32_t n = u32();
  // Dividing avoids the overflow that n * itemBytes could have; itemBytes must not be 0. With 100
  // bytes left and items of 12, 8 pass and 9 fail.
  if (ok() && n > (end_ - at_) / itemBytes)
    fail(std::string("damaged (") + what + ": more than the file holds)");
  return ok() ? n : 0;
}

}  // namespace gb
