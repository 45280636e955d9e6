/*
 * Appends integers to a byte vector in either byte order and reads them back through a cursor
 * confined to one range of a buffer. Wider writes and reads are composed of narrower ones, so
 * masking happens in PutU8, while bounds are checked in Need before the cursor moves.
 */
#pragma once
// Little helpers for writing and reading binary file formats.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace content {

using Bytes = std::vector<std::uint8_t>;

inline void PutU8(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}
inline void PutU16LE(Bytes& out, std::uint32_t v) {
  PutU8(out, v);
  PutU8(out, v >> 8);
}
inline void PutU32LE(Bytes& out, std::uint32_t v) {
  PutU16LE(out, v);
  PutU16LE(out, v >> 16);
}
inline void PutU16BE(Bytes& out, std::uint32_t v) {
  PutU8(out, v >> 8);
  PutU8(out, v);
}
inline void PutU32BE(Bytes& out, std::uint32_t v) {
  PutU16BE(out, v >> 16);
  PutU16BE(out, v);
}
inline void PutText(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Reads fields in order from a byte buffer; running past its end throws std::runtime_error.
class ByteReader {
 public:
  // The range is taken as given: the caller keeps begin <= end <= bytes.size().
  ByteReader(const Bytes& bytes, std::size_t begin, std::size_t end)
      : bytes_(bytes), pos_(begin), end_(end) {}
  explicit ByteReader(const Bytes& bytes) : ByteReader(bytes, 0, bytes.size()) {}

  std::size_t pos() const { return pos_; }
  std::size_t left() const { return end_ - pos_; }
  bool done() const { return pos_ >= end_; }
  void seek(std::size_t pos) {
    if (pos > end_) throw std::runtime_error("truncated file");
    pos_ = pos;
  }
  // Need runs before the addition, so a huge n throws instead of wrapping pos_ + n round to a
  // small position.
  void skip(std::size_t n) { seek(pos_ + Need(n)); }

  std::uint8_t u8() {
    Need(1);
    return bytes_[pos_++];
  }
  std::uint32_t u16le() {
    // Read in its own statement because the operands of | have no fixed evaluation order.
    const std::uint32_t lo = u8();
    return lo | (static_cast<std::uint32_t>(u8()) << 8);
  }
  std::uint32_t u32le() {
    const std::uint32_t lo = u16le();
    return lo | (u16le() << 16);
  }
  std::uint32_t u16be() {
    const std::uint32_t hi = u8();
    return (hi << 8) | u8();
  }
  std::uint32_t u32be() {
    const std::uint32_t hi = u16be();
    return (hi << 16) | u16be();
  }
  std::string text(std::size_t n) {
    Need(n);
    std::string s(bytes_.begin() + static_cast<std::ptrdiff_t>(pos_),
                  bytes_.begin() + static_cast<std::ptrdiff_t>(pos_ + n));
    pos_ += n;
    return s;
  }

 private:
  std::size_t Need(std::size_t n) const {
    // Subtracting avoids the overflow that pos_ + n could have; it relies on pos_ <= end_.
    if (n > end_ - pos_) throw std::runtime_error("truncated file");
    return n;
  }

  // Borrowed, so the buffer must outlive the reader.
  const Bytes& bytes_;
  std::size_t pos_;
  std::size_t end_;
};

}  // namespace content
