#pragma once
// Baked files: what a content tool generates in bulk, stored as bytes that
// one loader reads. Every file is
//   magic (4 bytes), format version (u32), payload ..., checksum (u64)
// with numbers little-endian whatever the machine, and the checksum over all
// bytes before it. The reader is bounded: a read past the end, a count the
// rest cannot hold or a value out of its range makes it fail (never throw,
// never read outside the bytes), and the loader then names the problem.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace gb {

// A 64-bit checksum of bytes (not cryptographic: it finds damage, not forgery).
uint64_t bakeChecksum(const void* bytes, size_t size, uint64_t seed = 0x84222325cbf29ce4ull);

class BakeWriter {
 public:
  BakeWriter(const char (&magic)[5], uint32_t version) {
    out_.append(magic, 4);
    u32(version);
  }
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(uint16_t v) { bytesLE(v, 2); }
  void u32(uint32_t v) { bytesLE(v, 4); }
  void i32(int32_t v) { bytesLE(static_cast<uint32_t>(v), 4); }
  void u64(uint64_t v) { bytesLE(v, 8); }
  void f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  void str(std::string_view s) {
    u32(static_cast<uint32_t>(s.size()));
    out_.append(s);
  }
  size_t size() const { return out_.size(); }
  // The file: what was written and its checksum.
  std::string finish() {
    u64(bakeChecksum(out_.data(), out_.size()));
    return std::move(out_);
  }

 private:
  void bytesLE(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  }
  std::string out_;
};

class BakeReader {
 public:
  // Checks the magic, the version and the checksum; `problem()` says which
  // failed. The payload is read between the version and the checksum.
  BakeReader(std::string_view bytes, const char (&magic)[5], uint32_t version);

  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }
  // Fails with `why` (the first failure is kept).
  bool fail(const std::string& why) {
    if (problem_.empty()) problem_ = why;
    return false;
  }
  // Fails unless `good`; returns `good`.
  bool check(bool good, const char* why) { return good || fail(why); }

  uint8_t u8() { return static_cast<uint8_t>(le(1)); }
  uint16_t u16() { return static_cast<uint16_t>(le(2)); }
  uint32_t u32() { return static_cast<uint32_t>(le(4)); }
  int32_t i32() {
    uint32_t u = u32();
    int32_t v;
    std::memcpy(&v, &u, 4);
    return v;
  }
  uint64_t u64() { return le(8); }
  float f32() {
    uint32_t bits = u32();
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  // A finite float; fails (and reads 0) otherwise.
  float finite();
  std::string str(size_t longest = 4096);
  // A count of items of at least `itemBytes` bytes each that the rest of the
  // payload can hold; 0 after a failure.
  uint32_t count(size_t itemBytes, const char* what);
  size_t left() const { return ok() ? end_ - at_ : 0; }
  // True when every byte of the payload was read and nothing failed.
  bool done() {
    if (ok() && at_ != end_) fail("damaged (bytes after its end)");
    return ok();
  }

 private:
  uint64_t le(int n) {
    if (!ok() || end_ - at_ < static_cast<size_t>(n)) {
      fail("damaged (cut short)");
      return 0;
    }
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
      v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes_[at_ + i])) << (8 * i);
    at_ += static_cast<size_t>(n);
    return v;
  }
  std::string_view bytes_;
  size_t at_ = 0, end_ = 0;
  std::string problem_;
};

}  // namespace gb
