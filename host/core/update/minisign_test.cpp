/*
 * Signs payloads with the minisign tool while the tests run and checks which mixes of content,
 * signature, key and version verify_update_signature accepts, and with what error text it refuses
 * the others. Two key pairs are made once for the suite and shared: one signs, the other just
 * supplies a public key that does not match. The second test edits a finished signature file to
 * show that its trusted comment cannot be changed either.
 */
#include "minisign.h"

#include <gtest/gtest.h>

#include "test_signing.h"

namespace quill {
namespace {

using testing_support::MinisignKeys;

// The span points into s and owns nothing, so the string has to outlive the call that receives it.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class MinisignTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    keys = new MinisignKeys();
    other = new MinisignKeys();
  }
  static void TearDownTestSuite() {
    delete keys;
    delete other;
  }
  static MinisignKeys* keys;
  static MinisignKeys* other;
};
MinisignKeys* MinisignTest::keys = nullptr;
MinisignKeys* MinisignTest::other = nullptr;

TEST_F(MinisignTest, VerifiesWhatTheToolSigned) {
  const std::string payload = "\x7f" "ELF the new program";
  const std::string prehashed = keys->sign(payload, "timestamp:1\tfile:quillmark\tversion:0.2.0");
  const std::string legacy = keys->sign(payload, "version:0.2.0", /*legacy=*/true);
  const std::string no_version = keys->sign(payload, "timestamp:1\tfile:quillmark");
  const std::string pk = keys->pubkey_b64();

  struct Case {
    std::string name, data, sig, key, version;
    const char* error;  // nullptr: accepted
  };
  std::string tampered = payload;
  // Index 5 is the "t" after the four magic bytes and a space; flipping its lowest bit makes it
  // "u", so the content differs while the length stays the same.
  tampered[5] ^= 1;
  const Case cases[] = {
      {"good, prehashed", payload, prehashed, pk, "0.2.0", nullptr},
      {"good, legacy", payload, legacy, pk, "0.2.0", nullptr},
      {"no version in the comment", payload, no_version, pk, "0.2.0", nullptr},
      {"tampered payload", tampered, prehashed, pk, "0.2.0", "the update's signature does not match its content"},
      {"other version", payload, prehashed, pk, "0.3.0",
       "The update was signed for version 0.2.0 but the update endpoint announced version 0.3.0. The endpoint "
       "response may have been tampered with to force installing a different release."},
      {"bad Base64 signature", payload, "@@not base64@@", pk, "0.2.0", "the update signature is not valid Base64"},
      {"bad Base64 key", payload, prehashed, "***", "0.2.0", "the update public key is not valid Base64"},
      {"not a signature file", payload, testing_support::base64("hello\nworld"), pk, "0.2.0",
       "the update signature is not a minisign signature"},
  };
  for (const auto& c : cases) {
    auto got = verify_update_signature(bytes(c.data), c.sig, c.key, c.version);
    if (c.error) {
      // ASSERT leaves the test here on a wrong success, so error() below is not read from a result
      // that has none.
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), c.error) << c.name;
    } else {
      EXPECT_TRUE(got) << c.name << ": " << got.error();
    }
  }
  auto wrong_key = verify_update_signature(bytes(payload), prehashed, other->pubkey_b64(), "0.2.0");
  ASSERT_FALSE(wrong_key);
  // rfind with position 0 can match nowhere but at the front, so this compares the start of the
  // message and leaves the rest open.
  EXPECT_EQ(wrong_key.error().rfind("the update was signed with another key", 0), 0u) << wrong_key.error();
}

TEST_F(MinisignTest, TrustedCommentCannotBeSwapped) {
  const std::string payload = "payload";
  const std::string sig_b64 = keys->sign(payload, "version:0.2.0");
  // Rewrite the trusted comment to name the version the attacker wants.
  std::string file;
  {
    // Base64 text is longer than what it encodes, so a buffer of the encoded size is large enough;
    // len then tells how much of it to keep.
    std::string decoded(sig_b64.size(), '\0');
    size_t len = 0;
    ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), sig_b64.data(),
                                sig_b64.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
              0);
    file = decoded.substr(0, len);
  }
  auto at = file.find("version:0.2.0");
  ASSERT_NE(at, std::string::npos);
  // Both strings have 13 characters, so the file keeps its length and layout and differs in one
  // digit.
  file.replace(at, 13, "version:0.9.0");
  // The announced version is 0.9.0 too, so a plain version comparison would pass and the refusal
  // has to come from the check on the comment itself.
  auto got = verify_update_signature(bytes(payload), testing_support::base64(file), keys->pubkey_b64(), "0.9.0");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "the update signature's trusted comment has been altered");
}

}  // namespace
}  // namespace quill
