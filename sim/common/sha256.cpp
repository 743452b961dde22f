/*
 * Computes the SHA-256 digest of a byte string, or of a file's whole contents, as 64 lowercase hex
 * digits. Sha256Hex pads a copy of the input to whole 64-byte blocks and feeds each block in turn
 * to Compress. Compress mixes the block into the eight-word state that carries over from block to
 * block. The final state, written out word by word with the most significant digit first, is the
 * digest.
 */
#include "common/sha256.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <sstream>

namespace tarvelo::sim {
namespace {

constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Right rotation. The callers pass only n from 2 to 25, so neither shift reaches 32.
std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void Compress(std::array<std::uint32_t, 8> *state, const unsigned char *block) {
  std::array<std::uint32_t, 64> w{};
  // The block's 64 bytes become 16 words read big-endian; for example, the bytes 61 62 63 80 give
  // 0x61626380.
  for (int k = 0; k < 16; ++k) {
    w[k] = (std::uint32_t{block[4 * k]} << 24) | (std::uint32_t{block[4 * k + 1]} << 16) |
           (std::uint32_t{block[4 * k + 2]} << 8) | std::uint32_t{block[4 * k + 3]};
  }
  // Each of the remaining 48 schedule words is derived from four earlier ones. Unsigned arithmetic
  // wraps modulo 2^32, as the algorithm expects.
  for (int k = 16; k < 64; ++k) {
    const std::uint32_t s0 = Rotate(w[k - 15], 7) ^ Rotate(w[k - 15], 18) ^ (w[k - 15] >> 3);
    const std::uint32_t s1 = Rotate(w[k - 2], 17) ^ Rotate(w[k - 2], 19) ^ (w[k - 2] >> 10);
    w[k] = w[k - 16] + s0 + w[k - 7] + s1;
  }
  // The rounds work on a copy, so the state changes only through the addition after the last
  // round.
  std::array<std::uint32_t, 8> v = *state;
  for (int k = 0; k < 64; ++k) {
    const std::uint32_t s1 = Rotate(v[4], 6) ^ Rotate(v[4], 11) ^ Rotate(v[4], 25);
    const std::uint32_t choose = (v[4] & v[5]) ^ (~v[4] & v[6]);
    const std::uint32_t t1 = v[7] + s1 + choose + kRoundConstants[k] + w[k];
    const std::uint32_t s0 = Rotate(v[0], 2) ^ Rotate(v[0], 13) ^ Rotate(v[0], 22);
    const std::uint32_t majority = (v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]);
    const std::uint32_t t2 = s0 + majority;
    // Each round shifts the working words down by one place, with a new first word and a new fifth
    // word.
    v = {t1 + t2, v[0], v[1], v[2], v[3] + t1, v[4], v[5], v[6]};
  }
  // Adding the round result to the incoming state is what chains one block to the next.
  for (int k = 0; k < 8; ++k) (*state)[k] += v[k];
}

}  // namespace

std::string Sha256Hex(const std::string &bytes) {
  std::array<std::uint32_t, 8> state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::string message = bytes;
  // The length in bits is taken before padding changes the message.
  const std::uint64_t bits = static_cast<std::uint64_t>(bytes.size()) * 8;
  message.push_back(static_cast<char>(0x80));
  while (message.size() % 64 != 56) message.push_back('\0');
  // The bit count goes last, most significant byte first, which makes the length a multiple of 64.
  for (int k = 7; k >= 0; --k) message.push_back(static_cast<char>((bits >> (8 * k)) & 0xff));
  for (std::size_t at = 0; at < message.size(); at += 64) {
    Compress(&state, reinterpret_cast<const unsigned char *>(message.data() + at));
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint32_t word : state) {
    // Each word gives 8 hex digits, highest nibble first, for 64 digits in all.
    for (int k = 28; k >= 0; k -= 4) hex.push_back(kDigits[(word >> k) & 0xf]);
  }
  return hex;
}

bool Sha256File(const std::string &path, std::string *hex, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened is reported with its path, and *hex is left unchanged.
  if (!in) {
    *error = path + ": cannot read";
    return false;
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  *hex = Sha256Hex(bytes.str());
  return true;
}

}  // namespace tarvelo::sim
