// quillon-portable
// SHA-256 over 64-byte blocks, big-endian words, as FIPS 180-4 describes it.
#include "sys/Sha256.h"

#include <atomic>
#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must lie between 1 and 31: with 0 the left shift would be by 32, which is undefined for a
// 32-bit value. The callers pass constants from 2 to 25.
inline uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Compresses count 64-byte blocks into state.
using BlocksFn = void (*)(uint32_t* state, const uint8_t* p, size_t count);

// Builds each word from single bytes, so p needs no alignment and the host's byte order does not
// matter. Sums wrap modulo 2^32, which the algorithm relies on. A count of 0 leaves state
// unchanged.
void PortableBlocks(uint32_t* state, const uint8_t* p, size_t count) {
  for (; count > 0; --count, p += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    // Fill in ascending order: each word needs those 2, 7, 15 and 16 places before it. w[16] comes
    // from w[0], w[1], w[9] and w[14].
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      // The order matters: each variable takes its neighbour's old value before that neighbour is
      // overwritten.
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#if defined(__i386__) || defined(__x86_64__)
#define QUILLON_SHA_EXTENSIONS 1

// Leaf 7 may be queried only if the highest supported leaf reaches it. SSSE3 and SSE4.1 are
// required besides the SHA bit because the block code also shuffles bytes, aligns and blends.
bool ProcessorHasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  if (!(c & bit_SSSE3) || !(c & bit_SSE4_1)) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & (1u << 29)) != 0;  // SHA
}

// The same compression with the SHA extensions. The state is kept as the instructions want it:
// one register with A, B, E, F and one with C, D, G, H; each sha256rnds2 makes two rounds, each
// group of four message words is made by sha256msg1, one alignment and sha256msg2 from the four
// groups before it. (The stack is realigned on entry: a 32-bit caller may give 4-byte alignment.)
__attribute__((target("sha,sse4.1"), force_align_arg_pointer)) void ShaExtensionBlocks(uint32_t* state,
                                                                                       const uint8_t* p, size_t count) {
  const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
  const __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  const __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; count > 0; --count, p += 64) {
    const __m128i abefBefore = abef, cdghBefore = cdgh;
    __m128i w[4];
    for (int group = 0; group < 16; ++group) {
      __m128i words;
      if (group < 4) {
        words = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * group)), byteSwap);
      } else {
        // w[t] = w[t-16] + s0(w[t-15]) + w[t-7] + s1(w[t-2]), four at a time.
        words = _mm_sha256msg1_epu32(w[group & 3], w[(group + 1) & 3]);
        words = _mm_add_epi32(words, _mm_alignr_epi8(w[(group + 3) & 3], w[(group + 2) & 3], 4));
        words = _mm_sha256msg2_epu32(words, w[(group + 3) & 3]);
      }
      w[group & 3] = words;
      __m128i k = _mm_add_epi32(words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * group)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, k);
      k = _mm_shuffle_epi32(k, 0x0E);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, k);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  dcba = _mm_blend_epi16(feba, dchg, 0xF0);
  hgfe = _mm_alignr_epi8(dchg, feba, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), dcba);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), hgfe);
}
#endif

bool ChooseShaExtensions() {
#ifdef QUILLON_SHA_EXTENSIONS
  return ProcessorHasShaExtensions();
#else
  return false;
#endif
}

bool HasShaExtensions() {
  static const bool has = ChooseShaExtensions();
  return has;
}

std::atomic<bool> g_portableOnly{false};

BlocksFn ChosenBlocks() {
#ifdef QUILLON_SHA_EXTENSIONS
  // Relaxed order is enough because the flag publishes no other data. Both functions keep state in
  // the same layout, so a change between two Update calls does not disturb a digest in progress.
  if (HasShaExtensions() && !g_portableOnly.load(std::memory_order_relaxed)) return ShaExtensionBlocks;
#endif
  return PortableBlocks;
}

}  // namespace

bool Sha256HasShaExtensions() { return HasShaExtensions(); }

bool Sha256UsePortableForTest(bool portable) { return g_portableOnly.exchange(portable); }

void CSha256::Reset() {
  static const uint32_t initial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  memcpy(m_state, initial, sizeof m_state);
  m_length = 0;
  m_used = 0;
}

// Keeps m_used below 64 between calls. With 60 bytes waiting and 200 given, 4 complete the
// buffered block, 192 are compressed straight from the caller's memory as three blocks, and the
// last 4 are buffered.
void CSha256::Update(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const BlocksFn blocks = ChosenBlocks();
  m_length += size;
  if (m_used > 0) {
    const size_t take = size < 64 - m_used ? size : 64 - m_used;
    memcpy(m_buffer + m_used, p, take);
    m_used += take;
    p += take;
    size -= take;
    if (m_used < 64) return;
    blocks(m_state, m_buffer, 1);
    m_used = 0;
  }
  if (size >= 64) {
    blocks(m_state, p, size / 64);
    p += size / 64 * 64;
    size %= 64;
  }
  if (size > 0) {
    memcpy(m_buffer, p, size);
    m_used = size;
  }
}

void CSha256::Finish(uint8_t (&digest)[kSha256Size]) {
  // Taken before Update(pad) below, which adds the padding to m_length as well.
  const uint64_t bits = m_length * 8;
  uint8_t pad[72] = {0x80};
  // Pads so that the 8 length bytes end a block. With 3 bytes waiting, 53 + 8 fill the block to
  // 64. With 56 waiting the length no longer fits, so 64 + 8 run into a second block; that is the
  // largest case and the reason pad has 72 bytes.
  const size_t padLength = (m_used < 56 ? 56 - m_used : 120 - m_used);
  for (int i = 0; i < 8; ++i) pad[padLength + i] = (uint8_t)(bits >> (56 - 8 * i));
  Update(pad, padLength + 8);
  for (int i = 0; i < 8; ++i) {
    digest[4 * i] = (uint8_t)(m_state[i] >> 24);
    digest[4 * i + 1] = (uint8_t)(m_state[i] >> 16);
    digest[4 * i + 2] = (uint8_t)(m_state[i] >> 8);
    digest[4 * i + 3] = (uint8_t)m_state[i];
  }
  Reset();
}
