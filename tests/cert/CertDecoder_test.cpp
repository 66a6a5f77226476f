// quillon-test: native
// The DER parser's header rules and limits, object identifier text and table, and the certificate
// decoder over generated certificates (scripts/make-cert-fixtures.sh) and crafted encodings.
#include "cert/CertDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cert/DerParser.h"
#include "cert/OidTable.h"
#include "text/Result.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Wraps a 32-bit code so that a failed comparison prints it as hexadecimal. EXPECT_CODE and
// ASSERT_CODE wrap both sides in it, and googletest finds the operator<< below through the type.
// Equality looks at the value alone, so result codes, algorithm codes and hash codes can share it.
struct Hex {
  uint32_t value;
  bool operator==(const Hex& o) const { return value == o.value; }
};
std::ostream& operator<<(std::ostream& os, const Hex& h) {
  // "0x", eight digits and the closing zero take 11 bytes, so 16 are enough for any 32-bit value.
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08X", (unsigned)h.value);
  return os << buf;
}
// Both sides are cast to uint32_t before they are wrapped, so a constant of another integer type
// compares without a sign or width mismatch.
#define EXPECT_CODE(expected, actual) EXPECT_EQ(Hex{(uint32_t)(expected)}, Hex{(uint32_t)(actual)})
// The ASSERT form returns from the enclosing function on a mismatch, so it needs a function that
// returns void. Use it where the lines after it would dereference a tree that a failed parse
// leaves null.
#define ASSERT_CODE(expected, actual) ASSERT_EQ(Hex{(uint32_t)(expected)}, Hex{(uint32_t)(actual)})

// The source tree: the Windows path under Wine, the host path in the native build.
std::string SourceDir() {
  const char* dir = getenv("QUILLON_SRC_WIN");
  // A variable that is set but empty counts as unset, so the Windows path falls back to the host
  // path.
  if (!dir || !*dir) dir = getenv("QUILLON_SRC");
  // With neither variable set the root is an empty string, and ReadData then builds a path that
  // starts with "/tests".
  return dir ? dir : "";
}

// Reads a whole fixture into memory. A file that can't be opened is recorded as a non-fatal
// failure and gives an empty vector, so callers assert that the result is not empty before they
// decode it.
Bytes ReadData(const std::string& relative) {
  Bytes bytes;
  const std::string path = SourceDir() + "/tests/data/cert/" + relative;
  // Binary mode matters on Windows: text mode would turn CR LF pairs into LF and treat 0x1A as the
  // end, and DER may contain either.
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    ADD_FAILURE() << "cannot open " << path;
    return bytes;
  }
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  fclose(f);
  return bytes;
}

// Joins the parts in order with nothing between them. Since each part is a Bytes, a braced list
// such as {0x00} can stand next to a built element.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The tag and the minimal length header of an element of that length.
Bytes LengthHeader(uint8_t tag, size_t length) {
  Bytes out{tag};
  // Lengths up to 127 fit the short form, one octet with the top bit clear. From 128 on, the first
  // octet is 0x80 plus the number of length octets that follow.
  if (length < 0x80) {
    out.push_back(uint8_t(length));
  } else {
    Bytes len;
    // Takes the low octet first and inserts at the front, so the result is big-endian without
    // leading zeros. For 300 (0x12C) it inserts 0x2C, then 0x01, and the header becomes tag, 82,
    // 01, 2C. The length is at least 128 here, so the loop runs at least once.
    for (size_t v = length; v; v >>= 8) len.insert(len.begin(), uint8_t(v));
    out.push_back(uint8_t(0x80 | len.size()));
    out.insert(out.end(), len.begin(), len.end());
  }
  return out;
}

// One element with a minimal length header.
Bytes Tlv(uint8_t tag, const Bytes& content) {
  // The tag is a single octet, so the cases with a high tag (0x1F or 0x3F first) are written out
  // as raw bytes instead.
  Bytes out = LengthHeader(tag, content.size());
  out.insert(out.end(), content.begin(), content.end());
  return out;
}
Bytes Seq(std::initializer_list<Bytes> parts) { return Tlv(0x30, Concat(parts)); }
// The parentheses choose the constructor that takes a count and a value; with braces this would be
// a list of two bytes.
Bytes Filled(size_t n, uint8_t value) { return Bytes(n, value); }

// The contents of an OBJECT IDENTIFIER from its dotted text.
Bytes OidContent(const std::string& text) {
  std::vector<uint32_t> arcs;
  // The bound includes text.size() and the last arc sets pos to size + 1, which ends the loop. The
  // text needs at least two arcs, because arcs[0] and arcs[1] are read without a check.
  for (size_t pos = 0; pos <= text.size();) {
    size_t dot = text.find('.', pos);
    if (dot == std::string::npos) dot = text.size();
    arcs.push_back((uint32_t)strtoul(text.substr(pos, dot - pos).c_str(), nullptr, 10));
    pos = dot + 1;
  }
  // The first two arcs share one subidentifier, 40 * first + second: 1.2 gives 42 (0x2A) and 2.16
  // gives 96 (0x60). It is written as one octet, so the sum has to stay below 128.
  Bytes out{uint8_t(arcs[0] * 40 + arcs[1])};
  for (size_t i = 2; i < arcs.size(); ++i) {
    // Later arcs are written in base 128, high digits first, with the top bit set on each octet
    // but the last. 840 is 6 * 128 + 72, which gives 86 48.
    Bytes sub{uint8_t(arcs[i] & 0x7F)};
    for (uint32_t v = arcs[i] >> 7; v; v >>= 7) sub.insert(sub.begin(), uint8_t(0x80 | (v & 0x7F)));
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}
Bytes Oid(const std::string& text) { return Tlv(0x06, OidContent(text)); }

// Returns the tree and passes the result code out separately, so a test can check the code before
// it touches the root. The root is null when parsing failed.
DerNodePtr Parse(const Bytes& bytes, uint32_t* result) {
  DerNodePtr root;
  *result = ParseDer(bytes.data(), (uint32_t)bytes.size(), &root);
  return root;
}

bool Contains(const Bytes& haystack, const uint8_t* needle, size_t n) {
  // An empty needle counts as not found, so a key field of length zero can't pass the check. The
  // size test also keeps the first memcmp inside the haystack.
  if (n == 0 || n > haystack.size()) return false;
  for (size_t i = 0; i + n <= haystack.size(); ++i) {
    if (memcmp(haystack.data() + i, needle, n) == 0) return true;
  }
  return false;
}

// ---- Header rules ----

struct HeaderCase {
  const char* name;
  Bytes bytes;
  uint32_t result;
  // A high tag keeps both octets, the first one in the upper byte: 1F 81 becomes 0x1F81.
  uint16_t tag;
  uint32_t contentLength;
  // The octets that tag and length take up in the input, without the contents.
  uint32_t encodedLength;
  // The octets the shortest form would need for the same tag and length. For 04 82 00 01 AA the
  // header takes 4 octets where 2 would do, and ParseDer's tests refuse such an encoding.
  uint8_t minimalLength;
  // Bit 0x20 of the first tag octet, which is bit 0x2000 once a high tag has been widened to two
  // octets.
  bool constructed;
};

// The header reader is more lenient than ParseDer: it accepts leading zero length octets and reads
// the indefinite form 30 80 as length 0. It refuses a length with more than four significant
// octets, and a header or contents that run past the input. Refused rows expect zeros in each
// field.
TEST(DerHeader, ReadsTagAndLengthFormsAndRefusesWhatDoesNotFit) {
  const HeaderCase cases[] = {
      {"short form", {0x04, 0x02, 0xAA, 0xBB}, Q_OK, 0x04, 2, 2, 2, false},
      {"constructed one-octet tag", {0x30, 0x00}, Q_OK, 0x30, 0, 2, 2, true},
      {"high tag takes one more octet", {0x1F, 0x81, 0x01, 0xAA}, Q_OK, 0x1F81, 1, 3, 3, false},
      {"high tag constructed by bit 0x2000", {0x3F, 0x05, 0x00}, Q_OK, 0x3F05, 0, 3, 3, true},
      {"high tag without its second octet", {0x1F}, Q_E_MALFORMED, 0, 0, 0, 0, false},
      {"indefinite reads as 0", {0x30, 0x80, 0x00, 0x00}, Q_OK, 0x30, 0, 2, 2, true},
      {"long form 128", Concat({{0x04, 0x81, 0x80}, Filled(128, 1)}), Q_OK, 0x04, 128, 3, 3, false},
      {"leading zero length octet skipped", {0x04, 0x82, 0x00, 0x01, 0xAA}, Q_OK, 0x04, 1, 4, 2, false},
      {"six octets, five of them zero", {0x04, 0x86, 0, 0, 0, 0, 0, 0x01, 0xAA}, Q_OK, 0x04, 1, 8, 2, false},
      {"five significant length octets", {0x04, 0x85, 0x01, 0, 0, 0, 0}, Q_E_MALFORMED, 0, 0, 0, 0, false},
      {"length octets past the input", {0x04, 0x83, 0x00, 0x01}, Q_E_MALFORMED, 0, 0, 0, 0, false},
      {"contents past the input", {0x04, 0x05, 0xAA}, Q_E_MALFORMED, 0, 0, 0, 0, false},
      {"four-octet length past the input", {0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}, Q_E_MALFORMED, 0, 0, 0, 0, false},
      {"tag only", {0x04}, Q_E_MALFORMED, 0, 0, 0, 0, false},
      {"nothing", {}, Q_E_MALFORMED, 0, 0, 0, 0, false},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    DerHeader h;
    // Starts from a value no row expects, so a refused header has to clear the tag rather than
    // leave it alone.
    h.tag = 0x77;
    // data() of an empty vector may be null. Passing a real address with size 0 makes the
    // "nothing" row test the length and not a missing argument.
    static const uint8_t none = 0;
    EXPECT_CODE(c.result, ReadDerHeader(c.bytes.empty() ? &none : c.bytes.data(), (uint32_t)c.bytes.size(), &h));
    EXPECT_EQ(c.tag, h.tag);
    EXPECT_EQ(c.contentLength, h.contentLength);
    EXPECT_EQ(c.encodedLength, h.encodedLength);
    EXPECT_EQ(c.minimalLength, h.minimalLength);
    EXPECT_EQ(c.constructed, h.constructed);
  }
}

// The count is tag octets plus length octets. 0x10000 needs three octets of length and one that
// announces them, so 1 + 1 + 3 = 5. A two-octet tag adds one: 0x1F81 with length 200 needs 2 + 2 =
// 4. The edges are at 127/128 and 255/256.
TEST(DerHeader, MinimalLengthCountsTagAndLengthOctets) {
  EXPECT_EQ(2, MinimalDerHeaderLength(0x04, 0));
  EXPECT_EQ(2, MinimalDerHeaderLength(0x04, 127));
  EXPECT_EQ(3, MinimalDerHeaderLength(0x04, 128));
  EXPECT_EQ(3, MinimalDerHeaderLength(0x04, 255));
  EXPECT_EQ(4, MinimalDerHeaderLength(0x04, 256));
  EXPECT_EQ(5, MinimalDerHeaderLength(0x04, 0x10000));
  EXPECT_EQ(6, MinimalDerHeaderLength(0x04, 0xFFFFFFFF));
  EXPECT_EQ(3, MinimalDerHeaderLength(0x1F81, 5));
  EXPECT_EQ(4, MinimalDerHeaderLength(0x1F81, 200));
}

// ---- ParseDer ----

TEST(ParseDer, BuildsTheTreeWithCopiedContentsAndParentLinks) {
  // Encodes to 13 octets: a two-octet root header, an INTEGER of 3, an inner SEQUENCE of 6 and a
  // NULL of 2. The tree therefore has a leaf, a branch and an empty element as siblings.
  const Bytes input = Seq({Tlv(0x02, {0x05}), Seq({Tlv(0x04, {0xAA, 0xBB})}), Tlv(0x05, {})});
  uint32_t r;
  DerNodePtr root = Parse(input, &r);
  ASSERT_CODE(Q_OK, r);
  EXPECT_EQ(0x30, root->tag);
  EXPECT_TRUE(root->constructed);
  // A constructed node holds no contents of its own; its bytes are represented by its children.
  EXPECT_EQ(nullptr, root->content);
  EXPECT_EQ(input.size(), root->EncodedLength());
  const DerNode* integer = root->Child();
  ASSERT_NE(nullptr, integer);
  EXPECT_EQ(0x02, integer->tag);
  EXPECT_EQ(root.get(), integer->parent);
  ASSERT_EQ(1u, integer->contentLength);
  EXPECT_EQ(0x05, integer->content[0]);
  // The contents must lie outside the input buffer. A pointer into the input would leave the tree
  // dangling once the caller frees those bytes.
  EXPECT_FALSE(integer->content.get() >= input.data() && integer->content.get() < input.data() + input.size());
  const DerNode* inner = integer->Next();
  ASSERT_NE(nullptr, inner);
  ASSERT_NE(nullptr, inner->Child());
  EXPECT_EQ(inner, inner->Child()->parent);
  EXPECT_EQ(0, memcmp(inner->Child()->content.get(), "\xAA\xBB", 2));
  const DerNode* null = inner->Next();
  ASSERT_NE(nullptr, null);
  EXPECT_EQ(0x05, null->tag);
  EXPECT_EQ(0u, null->contentLength);
  EXPECT_EQ(nullptr, null->Next());
}

struct ParseCase {
  const char* name;
  Bytes bytes;
  uint32_t result;
};

// The input has to be one element with nothing after it, and the minimal form is required at each
// level. 30 80 passes because its length reads as 0, but with contents behind it those five bytes
// become trailing data. A child is bounded by its parent: in 30 03 02 02 05 06 the child's bytes
// exist in the input but end one past the parent.
TEST(ParseDer, AcceptsExactlyOneMinimalElement) {
  const ParseCase cases[] = {
      {"one primitive", {0x02, 0x01, 0x05}, Q_OK},
      {"empty constructed", {0x30, 0x00}, Q_OK},
      {"indefinite length read as empty", {0x30, 0x80}, Q_OK},
      {"indefinite contents become trailing bytes", {0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00}, Q_E_MALFORMED},
      {"high tag", {0x1F, 0x81, 0x01, 0xAA}, Q_OK},
      {"one trailing byte", {0x30, 0x03, 0x02, 0x01, 0x05, 0x00}, Q_E_MALFORMED},
      {"truncated contents", {0x30, 0x04, 0x02, 0x01, 0x05}, Q_E_MALFORMED},
      {"child past its parent", {0x30, 0x03, 0x02, 0x02, 0x05, 0x06}, Q_E_MALFORMED},
      {"leading zero length octet at the top", {0x04, 0x82, 0x00, 0x01, 0xAA}, Q_E_MALFORMED},
      {"long form below 128 inside", {0x30, 0x04, 0x04, 0x81, 0x01, 0xAA}, Q_E_MALFORMED},
      {"more than four length octets", {0x04, 0x85, 0x01, 0, 0, 0, 0}, Q_E_MALFORMED},
      {"nothing", {}, Q_E_MALFORMED},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The root already holds a node, so a refused parse has to reset it and not just leave the
    // argument untouched.
    DerNodePtr root(new DerNode);
    static const uint8_t none = 0;
    EXPECT_CODE(c.result, ParseDer(c.bytes.empty() ? &none : c.bytes.data(), (uint32_t)c.bytes.size(), &root));
    EXPECT_EQ(c.result == Q_OK, root != nullptr);
  }
}

// A missing pointer gives Q_E_INVALIDARG, which keeps a caller's mistake apart from the
// Q_E_MALFORMED that an empty input gives.
TEST(ParseDer, RefusesMissingArguments) {
  const uint8_t one[] = {0x05, 0x00};
  DerNodePtr root;
  EXPECT_CODE(Q_E_INVALIDARG, ParseDer(nullptr, 2, &root));
  EXPECT_CODE(Q_E_INVALIDARG, ParseDer(one, 2, nullptr));
}

// levels - 1 SEQUENCEs around a NULL, built outside-in in linear time.
Bytes Nested(uint32_t levels) {
  std::vector<Bytes> headers;
  // Starts with the two octets of the innermost NULL. Each header needs the size of what it
  // encloses, so the headers are computed from the inside and written in reverse. Three levels
  // give 30 04 30 02 05 00.
  size_t size = 2;
  for (uint32_t i = 1; i < levels; ++i) {
    Bytes h = LengthHeader(0x30, size);
    size += h.size();
    headers.push_back(h);
  }
  Bytes out;
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) out.insert(out.end(), it->begin(), it->end());
  out.insert(out.end(), {0x05, 0x00});
  return out;
}

// The limit counts the innermost NULL as a level: kDerMaxDepth levels parse and one more is
// refused. The input of 100000 levels shows that the refusal comes early enough; descending
// without a limit could exhaust the stack.
TEST(ParseDer, CapsTheNestingDepth) {
  uint32_t r;
  DerNodePtr root = Parse(Nested(kDerMaxDepth), &r);
  EXPECT_CODE(Q_OK, r);
  root = Parse(Nested(kDerMaxDepth + 1), &r);
  EXPECT_CODE(Q_E_MALFORMED, r);
  EXPECT_EQ(nullptr, root);
  root = Parse(Nested(100000), &r);
  EXPECT_CODE(Q_E_MALFORMED, r);
}

// The depth limit doesn't bound the number of siblings, so parsing, walking and freeing a flat
// list must not use stack for each element. The 200000 NULLs make 400000 octets of contents.
TEST(ParseDer, HandlesAVeryLongListOfSiblings) {
  Bytes many;
  for (int i = 0; i < 200000; ++i) many.insert(many.end(), {0x05, 0x00});
  uint32_t r;
  DerNodePtr root = Parse(Tlv(0x30, many), &r);
  ASSERT_CODE(Q_OK, r);
  uint32_t count = 0;
  for (const DerNode* n = root->Child(); n; n = n->Next()) ++count;
  EXPECT_EQ(200000u, count);
  root.reset();  // destroying the list must not recurse per sibling
}

// ---- Object identifiers ----

TEST(OidText, FormatsArcsAndRefusesOtherNodes) {
  // The refused rows cover a last octet that still has its continuation bit set (2A 86), an empty
  // identifier and a tag other than 0x06. Their expected text is empty, so the function must
  // terminate the buffer even when it fails.
  struct Case {
    Bytes element;
    uint32_t result;
    const char* text;
  };
  const Case cases[] = {
      {Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}), Q_OK, "1.2.840.113549.1.1.1"},
      {Tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01}), Q_OK, "2.16.840.1.101.3.4.2.1"},
      {Tlv(0x06, {0x2B, 0x81, 0x04, 0x00, 0x22}), Q_OK, "1.3.132.0.34"},
      {Tlv(0x06, {0x2A}), Q_OK, "1.2"},
      {Tlv(0x06, {0x2A, 0x86}), Q_E_MALFORMED, ""},
      {Tlv(0x06, {}), Q_E_MALFORMED, ""},
      {Tlv(0x04, {0x2A, 0x03}), Q_E_MALFORMED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    uint32_t r;
    DerNodePtr node = Parse(c.element, &r);
    ASSERT_CODE(Q_OK, r);
    char text[kOidTextSize];
    // Filled without a zero, so a function that returned without writing would not leave an empty
    // string by luck.
    memset(text, 'x', sizeof text);
    EXPECT_CODE(c.result, OidToText(*node, text));
    EXPECT_STREQ(c.text, text);
  }
}

TEST(OidText, CutsAtSixtyFourBytesAndThenMatchesNothing) {
  // "1.2.840.113549.1.1.1" followed by enough ".128" arcs to pass 63 characters.
  Bytes content = OidContent("1.2.840.113549.1.1.1");
  std::string full = "1.2.840.113549.1.1.1";
  // Each 81 00 encodes 128 and adds four characters. The text grows from 20 to 100 characters,
  // well past the buffer.
  for (int i = 0; i < 20; ++i) {
    content.insert(content.end(), {0x81, 0x00});
    full += ".128";
  }
  uint32_t r;
  DerNodePtr node = Parse(Tlv(0x06, content), &r);
  ASSERT_CODE(Q_OK, r);
  // The guard directly follows the text, so a write past kOidTextSize changes it. 0x55 has its top
  // bit clear and compares equal whether char is signed or not.
  struct Guarded {
    char text[kOidTextSize];
    char guard[8];
  } g;
  memset(&g, 0x55, sizeof g);
  EXPECT_CODE(Q_OK, OidToText(*node, g.text));
  EXPECT_EQ(full.substr(0, kOidTextSize - 1), std::string(g.text));
  for (char c : g.guard) EXPECT_EQ(0x55, c);
  // The cut text still begins with a known identifier, so this also shows that the lookup compares
  // whole strings. Both outputs start at 9 and must be zero after the refusal.
  uint32_t algorithm = 9, hash = 9;
  EXPECT_CODE(Q_E_MALFORMED, OidToAlgorithm(*node, &algorithm, &hash));
  EXPECT_EQ(0u, algorithm);
  EXPECT_EQ(0u, hash);
}

// An identifier can name an algorithm, a hash or both, and the half it doesn't name is reported as
// 0. The rows pin the numeric codes, so changing one in the table has to be matched here.
TEST(OidTable, MapsEveryKnownIdentifierAndRefusesOthers) {
  struct Row {
    const char* oid;
    uint32_t algorithm;
    uint32_t hash;
  };
  const Row rows[] = {
      {"1.2.840.113549.1.1.1", 1, 0},
      {"1.3.14.3.2.26", 0, 0x80000002},
      {"1.2.156.10197.1.301", 2, 0},
      {"1.2.156.10197.1.301.1", 2, 0},
      {"1.2.156.10197.1.401", 0, 0x80000006},
      {"1.2.840.113549.1.1.5", 1, 0x80000002},
      {"1.3.14.3.2.29", 1, 0x80000002},
      {"1.2.840.113549.1.1.4", 1, 0x80000001},
      {"1.2.840.113549.1.1.11", 1, 0x80000003},
      {"1.2.840.113549.1.1.12", 1, 0x80000004},
      {"1.2.840.113549.1.1.13", 1, 0x80000005},
      {"1.2.156.10197.1.501", 2, 0x80000006},
      {"1.2.156.10197.1.504", 1, 0x80000006},
      {"1.3.6.1.4.1.4929.1.7", 4, 0},
      {"1.2.156.10197.1.301.3", 0x400, 0},
      {"1.2.840.113549.2.5", 1, 0x80000001},
      {"2.16.840.1.101.3.4.2.1", 0, 0x80000003},
      {"2.16.840.1.101.3.4.2.2", 0, 0x80000004},
      {"2.16.840.1.101.3.4.2.3", 0, 0x80000005},
      {"1.2.840.10045.2.1", 3, 0},
      {"1.3.132.0.31", 0x111, 0},
      {"1.2.840.10045.3.1.1", 0x101, 0},
      {"1.3.132.0.32", 0x112, 0},
      {"1.3.132.0.33", 0x102, 0},
      {"1.3.132.0.10", 0x113, 0},
      {"1.2.840.10045.3.1.7", 0x103, 0},
      {"1.3.132.0.34", 0x104, 0},
      {"1.3.132.0.35", 0x105, 0},
      {"1.2.840.10045.4.1", 3, 0x80000002},
      {"1.2.840.10045.4.3.2", 3, 0x80000003},
      {"1.2.840.10045.4.3.3", 3, 0x80000004},
      {"1.2.840.10045.4.3.4", 3, 0x80000005},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.oid);
    uint32_t r;
    DerNodePtr node = Parse(Oid(row.oid), &r);
    ASSERT_CODE(Q_OK, r);
    // 99 appears in no row, so an output the function forgot to write shows up even where 0 is
    // expected.
    uint32_t algorithm = 99, hash = 99;
    EXPECT_CODE(Q_OK, OidToAlgorithm(*node, &algorithm, &hash));
    EXPECT_CODE(row.algorithm, algorithm);
    EXPECT_CODE(row.hash, hash);
  }
  // Near misses: a known identifier cut by one arc, and unlisted neighbours of known ones such as
  // .301.2 between .301.1 and .301.3. A lookup by prefix or by range would accept some of them.
  for (const char* unknown : {"1.2.840.113549.1.1", "1.2.840.113549.1.1.10", "1.2.156.10197.1.301.2", "2.5.4.3"}) {
    SCOPED_TRACE(unknown);
    uint32_t r;
    DerNodePtr node = Parse(Oid(unknown), &r);
    uint32_t algorithm = 99, hash = 99;
    EXPECT_CODE(Q_E_MALFORMED, OidToAlgorithm(*node, &algorithm, &hash));
  }
}

TEST(CurveTable, GivesCoordinateLengthsOfTheKnownCurvesOnly) {
  // The columns are curve code, coordinate length in octets and field size in bits. The length is
  // the bit size rounded up to whole octets: 521 bits need 66 and 225 bits need 29.
  const uint32_t rows[][3] = {{2, 32, 256},     {0x101, 24, 192}, {0x102, 28, 224}, {0x103, 32, 256}, {0x104, 48, 384},
                              {0x105, 66, 521}, {0x111, 24, 192}, {0x112, 29, 225}, {0x113, 32, 256}};
  for (const auto& row : rows) {
    const CurveInfo* c = FindCurve(row[0]);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(row[1], c->coordinateLength);
    EXPECT_EQ(row[2], c->fieldBits);
    EXPECT_EQ(row[1], CurveCoordinateLength(row[0]));
  }
  // Codes without a curve give length 0, including those just outside a run of known ones (0x100,
  // 0x106). Callers can use 0 to mean that the code is no known curve.
  for (uint32_t code : {0u, 1u, 3u, 4u, 0x100u, 0x106u, 0x400u}) EXPECT_EQ(0u, CurveCoordinateLength(code));
}

// ---- Algorithm identifiers and signature values ----

TEST(AlgorithmIdentifier, TakesTheCurveOfAnEcKeyFromItsParameters) {
  // For an EC key the algorithm comes from the curve in the parameters, not from the first
  // identifier. If the parameters are absent or no identifier, the call still succeeds with
  // algorithm 0, so callers have to check for 0. That is why ecdsa-with-SHA256 gives 0 here while
  // OidToAlgorithm gives 3. An unknown curve is an error.
  struct Case {
    const char* name;
    Bytes element;
    uint32_t result;
    uint32_t algorithm;
    uint32_t hash;
  };
  const Case cases[] = {
      {"rsa with null parameters", Seq({Oid("1.2.840.113549.1.1.11"), Tlv(0x05, {})}), Q_OK, 1, 0x80000003},
      {"ec key on the SM2 curve", Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.156.10197.1.301")}), Q_OK, 2, 0},
      {"ec key on prime256v1", Seq({Oid("1.2.840.10045.2.1"), Oid("1.2.840.10045.3.1.7")}), Q_OK, 0x103, 0},
      {"ecdsa-with-SHA256 without parameters", Seq({Oid("1.2.840.10045.4.3.2")}), Q_OK, 0, 0x80000003},
      {"ec key with non-identifier parameters", Seq({Oid("1.2.840.10045.2.1"), Tlv(0x05, {})}), Q_OK, 0, 0},
      {"ec key on an unknown curve", Seq({Oid("1.2.840.10045.2.1"), Oid("1.3.132.0.36")}), Q_E_MALFORMED, 0, 0},
      {"unknown algorithm", Seq({Oid("1.2.3.4")}), Q_E_MALFORMED, 0, 0},
      {"empty sequence", Seq({}), Q_E_MALFORMED, 0, 0},
      {"not a sequence", Tlv(0x31, Oid("1.2.840.113549.1.1.1")), Q_E_MALFORMED, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t r;
    DerNodePtr node = Parse(c.element, &r);
    ASSERT_CODE(Q_OK, r);
    uint32_t algorithm = 99, hash = 99;
    EXPECT_CODE(c.result, ReadAlgorithmIdentifier(*node, &algorithm, &hash));
    // The outputs are compared after success alone; this test doesn't fix what a refused call
    // leaves in them.
    if (c.result == Q_OK) {
      EXPECT_CODE(c.algorithm, algorithm);
      EXPECT_CODE(c.hash, hash);
    }
  }
}

// Writes the octets as given and adds no sign octet, so a test decides for itself whether a
// leading zero is present.
Bytes Integer(Bytes magnitude) { return Tlv(0x02, magnitude); }
// A BIT STRING's first content octet counts the unused bits at its end; 0 means whole octets.
Bytes SignatureBits(const Bytes& octets) { return Tlv(0x03, Concat({{0x00}, octets})); }
// The values wrap at 256, so 256 octets from 1 end in 0x00. Unlike a constant fill, a run of
// different values reveals a shifted or swapped copy.
Bytes Sequential(size_t n, uint8_t start) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(start + i);
  return b;
}

// RSA values are copied unchanged up to 512 octets. Otherwise r and s are padded on the left to
// the curve's coordinate length: with 32, a 20-octet s gets 12 zeros in front. A code without a
// curve pads the shorter to the longer, so 0A 0B and 01 02 03 give 00 0A 0B 01 02 03. Too much
// output is Q_E_SMALLBUF, while an integer too long for its curve or over 257 octets is
// Q_E_MALFORMED.
TEST(SignatureValue, AlignsRAndSByCurveLengthAndLimitsTheSize) {
  const Bytes r32 = Concat({{0x00}, Sequential(32, 0x80)});  // leading zero dropped
  const Bytes s20 = Sequential(20, 0x10);
  struct Case {
    const char* name;
    Bytes element;
    uint32_t algorithm;
    uint32_t result;
    Bytes expected;
  };
  const Case cases[] = {
      {"rsa as it is", SignatureBits(Sequential(256, 1)), 1, Q_OK, Sequential(256, 1)},
      {"rsa at the limit", SignatureBits(Filled(512, 7)), 1, Q_OK, Filled(512, 7)},
      {"rsa over the limit", SignatureBits(Filled(513, 7)), 1, Q_E_SMALLBUF, {}},
      {"sm2 right-aligned in 32", SignatureBits(Seq({Integer(r32), Integer(s20)})), 2, Q_OK,
       Concat({Sequential(32, 0x80), Filled(12, 0), s20})},
      {"p-384 right-aligned in 48", SignatureBits(Seq({Integer({0x01}), Integer({0x02, 0x03})})), 0x104, Q_OK,
       Concat({Filled(47, 0), {0x01}, Filled(46, 0), {0x02, 0x03}})},
      {"r longer than the coordinate",
       SignatureBits(Seq({Integer(Sequential(33, 1)), Integer({0x01})})),
       2,
       Q_E_MALFORMED,
       {}},
      {"other code aligned to the longer",
       SignatureBits(Seq({Integer({0x0A, 0x0B}), Integer({0x01, 0x02, 0x03})})),
       0,
       Q_OK,
       {0x00, 0x0A, 0x0B, 0x01, 0x02, 0x03}},
      {"other code, 257-octet r overflows",
       SignatureBits(Seq({Integer(Filled(257, 1)), Integer({0x01})})),
       0,
       Q_E_SMALLBUF,
       {}},
      {"other code, 256 octets each fit", SignatureBits(Seq({Integer(Filled(256, 1)), Integer(Filled(256, 2))})), 0,
       Q_OK, Concat({Filled(256, 1), Filled(256, 2)})},
      {"integer over 257 octets", SignatureBits(Seq({Integer(Filled(258, 1)), Integer({0x01})})), 0, Q_E_MALFORMED, {}},
      {"three integers", SignatureBits(Seq({Integer({1}), Integer({2}), Integer({3})})), 2, Q_E_MALFORMED, {}},
      {"one integer", SignatureBits(Seq({Integer({1})})), 2, Q_E_MALFORMED, {}},
      {"not integers", SignatureBits(Seq({Tlv(0x04, {1}), Integer({2})})), 2, Q_E_MALFORMED, {}},
      {"no sequence", SignatureBits({}), 2, Q_E_MALFORMED, {}},
      {"empty bit string", Tlv(0x03, {}), 1, Q_E_MALFORMED, {}},
      {"octet string", Tlv(0x04, {0x00, 0x01}), 1, Q_E_MALFORMED, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t r;
    DerNodePtr node = Parse(c.element, &r);
    ASSERT_CODE(Q_OK, r);
    uint8_t out[kSignatureMax];
    // A refused value must set the length to 0: the rows with an error expect an empty result, and
    // 77 would fail the size check.
    uint32_t length = 77;
    EXPECT_CODE(c.result, ReadSignatureValue(*node, c.algorithm, out, &length));
    // This has to be an ASSERT, because the next line reads that many octets from the buffer.
    ASSERT_EQ(c.expected.size(), length);
    EXPECT_EQ(c.expected, Bytes(out, out + length));
  }
}

// ---- subjectPublicKeyInfo ----

Bytes EcAlgorithm(const char* curve) { return Seq({Oid("1.2.840.10045.2.1"), Oid(curve)}); }
// The form octet, then x and y as one ascending run from 1, so y starts at coordinate + 1. With 66
// octets each, x begins with 1 and y with 67.
Bytes Point(uint8_t form, size_t coordinate) { return Concat({{form}, Sequential(2 * coordinate, 1)}); }
// The unused bit count can be set so that a case can try a key that doesn't end on a whole octet.
Bytes KeyBits(const Bytes& key, uint8_t unused = 0) { return Tlv(0x03, Concat({{unused}, key})); }
Bytes RsaAlgorithm() { return Seq({Oid("1.2.840.113549.1.1.1"), Tlv(0x05, {})}); }
Bytes RsaKey(const Bytes& modulus, const Bytes& exponent) {
  return KeyBits(Seq({Integer(modulus), Integer(exponent)}));
}

TEST(PublicKeyInfo, DecodesEachKeyFormAndRefusesOthers) {
  // 0xC1 has its top bit set, so the INTEGER needs a leading zero to stay positive: 129 content
  // octets for a 1024-bit modulus. The row with 128 content octets falls below that and is
  // refused.
  const Bytes modulus129 = Concat({{0x00}, Filled(128, 0xC1)});
  // Most refused rows spoil one property of an accepted key. The compressed SM2 row keeps the full
  // 65 octets, so the form octet alone must refuse it. "code 4" and "sm2 encryption code" use
  // identifiers the table knows but for which no key form is decoded. The algorithm column is
  // compared in accepted rows only.
  struct Case {
    const char* name;
    Bytes element;
    uint32_t result;
    uint32_t algorithm;
  };
  const Case cases[] = {
      {"sm2 point", Seq({EcAlgorithm("1.2.156.10197.1.301"), KeyBits(Point(0x04, 32))}), Q_OK, 2},
      {"sm2 compressed", Seq({EcAlgorithm("1.2.156.10197.1.301"), KeyBits(Concat({{0x02}, Filled(64, 1)}))}),
       Q_E_MALFORMED, 2},
      {"sm2 short point", Seq({EcAlgorithm("1.2.156.10197.1.301"), KeyBits(Point(0x04, 31))}), Q_E_MALFORMED, 2},
      {"secp521r1 point", Seq({EcAlgorithm("1.3.132.0.35"), KeyBits(Point(0x04, 66))}), Q_OK, 0x105},
      {"secp224k1 point", Seq({EcAlgorithm("1.3.132.0.32"), KeyBits(Point(0x04, 29))}), Q_OK, 0x112},
      {"p-256 compressed", Seq({EcAlgorithm("1.2.840.10045.3.1.7"), KeyBits(Concat({{0x03}, Filled(32, 1)}))}),
       Q_E_MALFORMED, 0x103},
      {"p-256 with a P-384 sized point", Seq({EcAlgorithm("1.2.840.10045.3.1.7"), KeyBits(Point(0x04, 48))}),
       Q_E_MALFORMED, 0x103},
      {"unused bits", Seq({EcAlgorithm("1.2.840.10045.3.1.7"), KeyBits(Point(0x04, 32), 1)}), Q_E_MALFORMED, 0},
      {"rsa 1024", Seq({RsaAlgorithm(), RsaKey(modulus129, {0x01, 0x00, 0x01})}), Q_OK, 1},
      {"rsa modulus of 128 octets", Seq({RsaAlgorithm(), RsaKey(Filled(128, 0x41), {0x03})}), Q_E_MALFORMED, 1},
      {"rsa empty exponent", Seq({RsaAlgorithm(), RsaKey(modulus129, {})}), Q_E_MALFORMED, 1},
      {"rsa without exponent", Seq({RsaAlgorithm(), KeyBits(Seq({Integer(modulus129), Filled(0, 0)}))}), Q_E_MALFORMED,
       1},
      {"rsa key not a sequence", Seq({RsaAlgorithm(), KeyBits(Tlv(0x31, Concat({Integer(modulus129), Integer({3})})))}),
       Q_E_MALFORMED, 1},
      {"rsa key with trailing bytes",
       Seq({RsaAlgorithm(), KeyBits(Concat({Seq({Integer(modulus129), Integer({3})}), {0x00}}))}), Q_E_MALFORMED, 1},
      {"ec key without curve", Seq({Seq({Oid("1.2.840.10045.2.1")}), KeyBits(Point(0x04, 32))}), Q_E_MALFORMED, 0},
      {"code 4", Seq({Seq({Oid("1.3.6.1.4.1.4929.1.7")}), KeyBits(Point(0x04, 32))}), Q_E_MALFORMED, 4},
      {"sm2 encryption code", Seq({Seq({Oid("1.2.156.10197.1.301.3")}), KeyBits(Point(0x04, 32))}), Q_E_MALFORMED,
       0x400},
      {"three elements", Seq({RsaAlgorithm(), RsaKey(modulus129, {3}), Tlv(0x05, {})}), Q_E_SMALLBUF, 0},
      {"one element", Seq({RsaAlgorithm()}), Q_E_MALFORMED, 0},
      {"not a sequence", Tlv(0x31, Concat({RsaAlgorithm(), RsaKey(modulus129, {3})})), Q_E_MALFORMED, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint32_t r;
    DerNodePtr node = Parse(c.element, &r);
    ASSERT_CODE(Q_OK, r);
    PublicKeyInfo key;
    // Fills the structure with a pattern, so the algorithm of an accepted key must have been
    // written by the decoder.
    memset(&key, 0xEE, sizeof key);
    EXPECT_CODE(c.result, DecodePublicKeyInfo(*node, &key));
    if (c.result == Q_OK) {
      EXPECT_CODE(c.algorithm, key.algorithm);
    }
  }
}

TEST(PublicKeyInfo, RecordsLengthsButCopiesOnlyWhatFitsItsSlot) {
  // 4096-bit modulus (513 content octets with the leading zero) fits; 8192-bit does not.
  const Bytes m4096 = Concat({{0x00}, Sequential(512, 0x80)});
  const Bytes m8192 = Concat({{0x00}, Filled(1024, 0x99)});
  uint32_t r;
  DerNodePtr node = Parse(Seq({RsaAlgorithm(), RsaKey(m4096, {0x01, 0x00, 0x01})}), &r);
  ASSERT_CODE(Q_OK, r);
  PublicKeyInfo key;
  ASSERT_CODE(Q_OK, DecodePublicKeyInfo(*node, &key));
  // The leading zero is dropped before the length is recorded, so the modulus counts 512 octets
  // and not 513.
  EXPECT_EQ(512u, key.rsa.modulusLength);
  EXPECT_EQ(3u, key.rsa.exponentLength);
  EXPECT_EQ(0, memcmp(key.rsa.modulus, Sequential(512, 0x80).data(), 512));
  EXPECT_EQ(0, memcmp(key.rsa.exponent, "\x01\x00\x01", 3));

  // Decodes into the same structure without clearing it, so the previous modulus is still there
  // when the call begins.
  node = Parse(Seq({RsaAlgorithm(), RsaKey(m8192, {0x03})}), &r);
  ASSERT_CODE(Q_OK, r);
  ASSERT_CODE(Q_OK, DecodePublicKeyInfo(*node, &key));
  // An oversized modulus is still a success: its true length is recorded but its slot is left
  // zero. Code that reads the modulus must compare modulusLength with kRsaSlot first, or it would
  // read past the slot.
  EXPECT_EQ(1024u, key.rsa.modulusLength);
  EXPECT_EQ(1u, key.rsa.exponentLength);
  EXPECT_EQ(Filled(kRsaSlot, 0), Bytes(key.rsa.modulus, key.rsa.modulus + kRsaSlot));
  EXPECT_EQ(0x03, key.rsa.exponent[0]);

  node = Parse(Seq({EcAlgorithm("1.3.132.0.35"), KeyBits(Point(0x04, 66))}), &r);
  ASSERT_CODE(Q_OK, r);
  ASSERT_CODE(Q_OK, DecodePublicKeyInfo(*node, &key));
  EXPECT_EQ(66u, key.curve.coordinateLength);
  // Coordinates start at the beginning of their slot and the rest is zero. This differs from
  // signature values, where the padding goes in front.
  EXPECT_EQ(Sequential(66, 1), Bytes(key.curve.x, key.curve.x + 66));
  EXPECT_EQ(Sequential(66, 67), Bytes(key.curve.y, key.curve.y + 66));
  EXPECT_EQ(Filled(kCurveSlot - 66, 0), Bytes(key.curve.x + 66, key.curve.x + kCurveSlot));
}

// ---- DecodeCertificate over generated certificates ----

struct FixtureCase {
  const char* file;
  uint32_t result;
  uint32_t algorithm;
  uint32_t lengthA;  // RSA modulus length or curve coordinate length
  uint32_t lengthB;  // RSA exponent length
  const char* subject;
};

// Refused rows hold zeros and a null subject, because the test moves on to the next fixture before
// it would read them.
const FixtureCase kFixtures[] = {
    {"rsa2048.der", Q_OK, 1, 256, 3, "Quillon Test RSA 2048"},
    {"sm2.der", Q_OK, 2, 32, 0, "Quillon Test SM2"},
    {"p256.der", Q_OK, 0x103, 32, 0, "Quillon Test P-256"},
    {"p384.der", Q_OK, 0x104, 48, 0, "Quillon Test P-384"},
    {"v1.der", Q_E_MALFORMED, 0, 0, 0, nullptr},
    {"rsa512.der", Q_E_MALFORMED, 0, 0, 0, nullptr},
    {"trailing-byte.der", Q_E_MALFORMED, 0, 0, 0, nullptr},
    {"p256-compressed.der", Q_E_MALFORMED, 0, 0, 0, nullptr},
    {"rsa2048-by-8192.der", Q_E_SMALLBUF, 0, 0, 0, nullptr},
};

// A span lies inside the input and starts with the given tag.
void ExpectSpan(const Bytes& input, const DerSpan& span, uint8_t tag) {
  // The checks run in this order because the first octet may be read only after the span is known
  // to be inside the input and long enough. A failed ASSERT here returns from this helper; the
  // calling test carries on.
  ASSERT_NE(nullptr, span.data);
  ASSERT_GE(span.data, input.data());
  ASSERT_LE(span.data + span.length, input.data() + input.size());
  ASSERT_GE(span.length, 2u);
  EXPECT_EQ(tag, span.data[0]);
  DerNodePtr node;
  // Parsing the span alone proves its length exact: one octet too few would truncate the element
  // and one too many would leave a trailing byte.
  EXPECT_CODE(Q_OK, ParseDer(span.data, span.length, &node)) << "span is not one whole element";
}

TEST(DecodeCertificate, ClassifiesGeneratedCertificates) {
  for (const FixtureCase& c : kFixtures) {
    SCOPED_TRACE(c.file);
    const Bytes input = ReadData(c.file);
    ASSERT_FALSE(input.empty());
    // Zero-initialized, so wantExtensions is 0 and the extensions span must still be empty at the
    // end of the loop.
    DecodedCertificate cert{};
    ASSERT_CODE(c.result, DecodeCertificate(input.data(), (uint32_t)input.size(), nullptr, 0, &cert));
    if (c.result != Q_OK) continue;
    const PublicKeyInfo& key = cert.publicKey;
    EXPECT_CODE(c.algorithm, key.algorithm);
    if (c.algorithm == kAlgRsa) {
      EXPECT_EQ(c.lengthA, key.rsa.modulusLength);
      EXPECT_EQ(c.lengthB, key.rsa.exponentLength);
      EXPECT_EQ(0, memcmp(key.rsa.exponent, "\x01\x00\x01", 3));
      // The top bit of the first octet is set in a full 2048-bit modulus, so the sign octet was
      // dropped and the value wasn't shifted.
      EXPECT_NE(0, key.rsa.modulus[0] & 0x80);
      EXPECT_TRUE(Contains(input, key.rsa.modulus, key.rsa.modulusLength));
    } else if (c.algorithm == kAlgSm2) {
      EXPECT_EQ(c.lengthA, key.sm2.coordinateLength);
      // The search includes the 0x04 form octet and both coordinates in one piece, so it fails if
      // x and y are swapped, padded or split.
      Bytes point{0x04};
      point.insert(point.end(), key.sm2.xy, key.sm2.xy + 64);
      EXPECT_TRUE(Contains(input, point.data(), point.size()));
    } else {
      EXPECT_EQ(c.lengthA, key.curve.coordinateLength);
      Bytes point{0x04};
      // x and y sit in separate slots that may be longer than the coordinate, so only the first
      // lengthA octets of each are joined again.
      point.insert(point.end(), key.curve.x, key.curve.x + c.lengthA);
      point.insert(point.end(), key.curve.y, key.curve.y + c.lengthA);
      EXPECT_TRUE(Contains(input, point.data(), point.size()));
    }

    // The fields follow each other as the certificate lays them out.
    ExpectSpan(input, cert.serialNumber, 0x02);
    ExpectSpan(input, cert.issuer, 0x30);
    ExpectSpan(input, cert.validity, 0x30);
    ExpectSpan(input, cert.subject, 0x30);
    EXPECT_EQ(cert.issuer.data + cert.issuer.length, cert.validity.data);
    EXPECT_EQ(cert.validity.data + cert.validity.length, cert.subject.data);
    // Less than, not equal: the certificate's inner signature algorithm lies between the serial
    // number and the issuer.
    EXPECT_LT(cert.serialNumber.data + cert.serialNumber.length, cert.issuer.data);
    // Octet 2 is the first one after validity's two-octet header, which is short because two times
    // fit in fewer than 128 octets.
    EXPECT_EQ(0x17, cert.validity.data[2]);                   // UTCTime notBefore
    // Reads one octet beyond the span, which is still inside the input because the public key
    // follows the subject.
    EXPECT_EQ(0x30, cert.subject.data[cert.subject.length]);  // subjectPublicKeyInfo follows
    const std::string subject(reinterpret_cast<const char*>(cert.subject.data), cert.subject.length);
    EXPECT_NE(std::string::npos, subject.find(c.subject));
    // Self-signed: the issuer is the subject.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(cert.issuer.data), cert.issuer.length), subject);
    EXPECT_EQ(nullptr, cert.extensions.data);
    EXPECT_EQ(0u, cert.extensions.length);
  }
}

TEST(DecodeCertificate, LocatesTheExtensionsWhenAsked) {
  const Bytes input = ReadData("rsa2048.der");
  ASSERT_FALSE(input.empty());
  DecodedCertificate cert{};
  // An input field in an otherwise output structure: it must be set before the call, and the check
  // at the end shows that decoding leaves it as it was.
  cert.wantExtensions = 1;
  ASSERT_CODE(Q_OK, DecodeCertificate(input.data(), (uint32_t)input.size(), nullptr, 0, &cert));
  ExpectSpan(input, cert.extensions, 0xA3);
  // The extensions end the tbsCertificate: sha256WithRSAEncryption's identifier comes next.
  static const uint8_t kSha256WithRsa[] = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86,
                                           0xF7, 0x0D, 0x01, 0x01, 0x0B, 0x05, 0x00};
  const uint8_t* end = cert.extensions.data + cert.extensions.length;
  // Makes sure that the comparison below stays inside the input.
  ASSERT_LE(end + sizeof kSha256WithRsa, input.data() + input.size());
  EXPECT_EQ(0, memcmp(end, kSha256WithRsa, sizeof kSha256WithRsa));
  EXPECT_EQ(1u, cert.wantExtensions);
}

// Each call spoils one argument and keeps the others usable. The last one passes an issuer key
// with a good certificate, so the refusal comes from the key's mere presence.
TEST(DecodeCertificate, RefusesMissingArgumentsAndAnIssuerKey) {
  const Bytes input = ReadData("rsa2048.der");
  ASSERT_FALSE(input.empty());
  DecodedCertificate cert{};
  PublicKeyInfo issuer{};
  EXPECT_CODE(Q_E_INVALIDARG, DecodeCertificate(nullptr, 10, nullptr, 0, &cert));
  EXPECT_CODE(Q_E_INVALIDARG, DecodeCertificate(input.data(), 0, nullptr, 0, &cert));
  EXPECT_CODE(Q_E_INVALIDARG, DecodeCertificate(input.data(), (uint32_t)input.size(), nullptr, 0, nullptr));
  EXPECT_CODE(Q_E_INVALIDARG, DecodeCertificate(input.data(), (uint32_t)input.size(), &issuer, 0, &cert));
}

// Certificates built from pieces: the structural rules of the outer layers.
Bytes Certificate(const Bytes& tbsFields, const Bytes& signatureAlgorithm, const Bytes& signature) {
  return Seq({Tlv(0x30, tbsFields), signatureAlgorithm, signature});
}

TEST(DecodeCertificate, RefusesStructuralMismatches) {
  // The explicit [0] wrapper around INTEGER 2, which stands for version 3. The decoder requires
  // it: the "no version" row starts with the serial number and is refused.
  const Bytes version = Tlv(0xA0, Integer({0x02}));
  const Bytes serial = Integer({0x01});
  const Bytes name = Seq({Tlv(0x31, Seq({Oid("2.5.4.3"), Tlv(0x0C, {'Q'})}))});
  // 13 octets is the length of a UTCTime, but repeated digits are no date. The "complete" row
  // still passes, so the decoder doesn't check what the times say.
  const Bytes validity = Seq({Tlv(0x17, Filled(13, '0')), Tlv(0x17, Filled(13, '1'))});
  const Bytes sigAlg = Seq({Oid("1.2.840.10045.4.3.2")});
  const Bytes spki = Seq({EcAlgorithm("1.2.840.10045.3.1.7"), KeyBits(Point(0x04, 32))});
  const Bytes signature = SignatureBits(Seq({Integer({0x01}), Integer({0x02})}));
  // The order is fixed by the certificate format. The same name serves as issuer and subject, so
  // the position checks below, not the contents, tell the two apart.
  const Bytes tbs = Concat({version, serial, sigAlg, name, validity, name, spki});
  struct Case {
    const char* name;
    Bytes input;
    uint32_t result;
  };
  const Case cases[] = {
      {"complete", Certificate(tbs, sigAlg, signature), Q_OK},
      {"unique id before extensions",
       Certificate(Concat({tbs, Tlv(0x81, {0x00}), Tlv(0xA3, Seq({}))}), sigAlg, signature), Q_OK},
      {"no subjectPublicKeyInfo",
       Certificate(Concat({version, serial, sigAlg, name, validity, name}), sigAlg, signature), Q_E_MALFORMED},
      {"serial not an integer",
       Certificate(Concat({version, Tlv(0x04, {1}), sigAlg, name, validity, name, spki}), sigAlg, signature),
       Q_E_MALFORMED},
      {"no version", Certificate(Concat({serial, sigAlg, name, validity, name, spki}), sigAlg, signature),
       Q_E_MALFORMED},
      {"no signature value", Seq({Tlv(0x30, tbs), sigAlg}), Q_E_MALFORMED},
      {"signature not a bit string", Certificate(tbs, sigAlg, Tlv(0x04, {0x00})), Q_E_MALFORMED},
      {"unknown signature algorithm", Certificate(tbs, Seq({Oid("1.2.3.4")}), signature), Q_E_MALFORMED},
      {"root not a sequence", Tlv(0x31, Concat({Tlv(0x30, tbs), sigAlg, signature})), Q_E_MALFORMED},
      {"tbs not a sequence", Seq({Tlv(0x31, tbs), sigAlg, signature}), Q_E_MALFORMED},
      {"primitive root", Tlv(0x04, {0x01}), Q_E_MALFORMED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodedCertificate cert{};
    cert.wantExtensions = 1;
    EXPECT_CODE(c.result, DecodeCertificate(c.input.data(), (uint32_t)c.input.size(), nullptr, 0, &cert));
    if (c.result == Q_OK) {
      EXPECT_CODE(0x103, cert.publicKey.algorithm);
    }
  }
  // A unique identifier between the key and the extensions hides the extensions.
  const Bytes hiddenTbs = Concat({tbs, Tlv(0x81, {0x00}), Tlv(0xA3, Seq({}))});
  const Bytes hidden = Certificate(hiddenTbs, sigAlg, signature);
  DecodedCertificate cert{};
  cert.wantExtensions = 1;
  ASSERT_CODE(Q_OK, DecodeCertificate(hidden.data(), (uint32_t)hidden.size(), nullptr, 0, &cert));
  EXPECT_EQ(nullptr, cert.extensions.data);
  EXPECT_EQ(0u, cert.extensions.length);
  // Positions: the serial number follows the root's and the tbs's headers and the version; each
  // later field follows the previous one.
  const size_t tbsElement = Tlv(0x30, hiddenTbs).size();
  // Header sizes are found by subtraction, so they stay right if the contents cross a length
  // boundary. Here the tbs contents are 178 octets and the root's are 204, so both headers take 3,
  // and the serial number starts at 3 + 3 + 5 = 11.
  const size_t rootHeader = hidden.size() - tbsElement - sigAlg.size() - signature.size();
  const size_t tbsHeader = tbsElement - hiddenTbs.size();
  const uint8_t* serialAt = hidden.data() + rootHeader + tbsHeader + version.size();
  EXPECT_EQ(serialAt, cert.serialNumber.data);
  EXPECT_EQ(serial.size(), cert.serialNumber.length);
  // Skips the inner signature algorithm, which has no span of its own in this check: 11 + 3 + 12
  // puts the issuer at offset 26.
  EXPECT_EQ(serialAt + serial.size() + sigAlg.size(), cert.issuer.data);
  EXPECT_EQ(name.size(), cert.issuer.length);
  EXPECT_EQ(cert.issuer.data + name.size(), cert.validity.data);
  EXPECT_EQ(validity.size(), cert.validity.length);
  EXPECT_EQ(cert.validity.data + validity.size(), cert.subject.data);
  EXPECT_EQ(name.size(), cert.subject.length);
}

}  // namespace
