// SHA-256 following FIPS 180-4: padding (5.1.1), message schedule and compression (6.2.2).
#include "support/sha256.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velix {
namespace {

// The constants K{256}, section 4.2.2.
constexpr std::array<std::uint32_t, 64> round_constants{
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// The functions of section 4.1.2.
constexpr std::uint32_t ch(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) ^ (~x & z); }
constexpr std::uint32_t maj(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return (x & y) ^ (x & z) ^ (y & z); }
// The two big sigmas use three rotations each, whereas the small ones below end in a plain shift
// that drops the low bits. The two forms are not interchangeable.
constexpr std::uint32_t big_sigma0(std::uint32_t x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
constexpr std::uint32_t big_sigma1(std::uint32_t x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
constexpr std::uint32_t small_sigma0(std::uint32_t x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
constexpr std::uint32_t small_sigma1(std::uint32_t x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

// Assembles the word byte by byte, so the result depends neither on the host's byte order nor on
// the alignment of p.
constexpr std::uint32_t load_be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

}  // namespace

// Reads exactly 64 bytes at block and changes only state_. The buffer and its counters are left to
// the caller, which lets update pass its input directly.
void Sha256::compress(const std::uint8_t* block) {
  // 1. Prepare the message schedule W.
  std::array<std::uint32_t, 64> w{};
  for (std::size_t t = 0; t < 16; ++t) w[t] = load_be32(block + 4 * t);
  // Each word reaches back 16 places, so the first 16 must come from the block. Sums wrap modulo
  // 2^32, as the algorithm requires.
  for (std::size_t t = 16; t < 64; ++t) {
    w[t] = small_sigma1(w[t - 2]) + w[t - 7] + small_sigma0(w[t - 15]) + w[t - 16];
  }
  // 2. Initialise the eight working variables with the previous hash value.
  auto [a, b, c, d, e, f, g, h] = state_;
  // 3. Sixty-four rounds.
  for (std::size_t t = 0; t < 64; ++t) {
    const std::uint32_t t1 = h + big_sigma1(e) + ch(e, f, g) + round_constants[t] + w[t];
    const std::uint32_t t2 = big_sigma0(a) + maj(a, b, c);
    // The variables move down from h to a, so each one takes its neighbour's old value. t1 and t2
    // have to be computed first, and e has to read d before d is overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // 4. Compute the intermediate hash value.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
  state_[4] += e;
  state_[5] += f;
  state_[6] += g;
  state_[7] += h;
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  // Counts the whole message, including bytes already compressed, because finish writes the total
  // length into the padding.
  total_bytes_ += bytes.size();
  std::size_t i = 0;
  // Tops up a partly filled block first. With 60 bytes held and 10 arriving, 4 complete the block,
  // it is compressed, and the other 6 are buffered at the end.
  if (block_used_ != 0) {
    const std::size_t take = std::min(bytes.size(), block_.size() - block_used_);
    std::memcpy(block_.data() + block_used_, bytes.data(), take);
    block_used_ += take;
    i = take;
    if (block_used_ < block_.size()) return;
    compress(block_.data());
    block_used_ = 0;
  }
  // Whole blocks are compressed straight from the input without a copy. i never exceeds
  // bytes.size(), so the subtraction cannot wrap.
  for (; bytes.size() - i >= block_.size(); i += block_.size()) compress(bytes.data() + i);
  // The buffer is empty at this point, so the remainder goes to its start. It is shorter than a
  // block, which keeps block_used_ below 64 between calls.
  if (i < bytes.size()) {
    std::memcpy(block_.data(), bytes.data() + i, bytes.size() - i);
    block_used_ = bytes.size() - i;
  }
}

void Sha256::update(std::string_view text) {
  update(std::span{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Sha256Digest Sha256::finish() {
  // Padding, section 5.1.1: a 1 bit, zeros up to 56 bytes mod 64, then the message length in bits, big-endian.
  const std::uint64_t bit_length = total_bytes_ * 8;
  // There is room for this byte because update never leaves a full block behind.
  block_[block_used_++] = 0x80;
  // The length needs the last 8 bytes. A 55-byte message reaches 56 here and still fits in one
  // block; a 56-byte one reaches 57, so this block is zero-filled and compressed and the length
  // goes into another.
  if (block_used_ > 56) {
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(block_used_), block_.end(), std::uint8_t{0});
    compress(block_.data());
    block_used_ = 0;
  }
  std::fill(block_.begin() + static_cast<std::ptrdiff_t>(block_used_), block_.begin() + 56, std::uint8_t{0});
  // The shift runs from 56 down to 0, putting the highest byte at index 56 and the lowest at 63.
  // For "abc" the length is 24 bits, so byte 63 is 0x18 and the seven before it are zero.
  for (std::size_t i = 0; i < 8; ++i) block_[56 + i] = static_cast<std::uint8_t>(bit_length >> (56 - 8 * i));
  compress(block_.data());

  Sha256Digest digest{};
  for (std::size_t i = 0; i < state_.size(); ++i) {
    // Each word is written highest byte first: the top byte of state_[0] becomes digest[0] and the
    // low byte of state_[7] becomes digest[31].
    for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  }
  return digest;
}

// Uses a new hasher for each call, since finish pads and compresses in place and leaves the state
// unfit for another message.
Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

Sha256Digest sha256(std::string_view text) {
  Sha256 hasher;
  hasher.update(text);
  return hasher.finish();
}

}  // namespace velix
