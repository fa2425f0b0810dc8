/*
 * Checks a minisign signature over a downloaded package and reads the version from its trusted
 * comment. Key and signature arrive as Base64 of whole files, so each is decoded once as a file,
 * split into lines, and its key or signature lines decoded again. The checks run in order: format,
 * key id, signature over the data, signature over the comment. Only then are the comment's fields
 * used, and verify_update_signature compares the version found there with the announced one.
 */
#include "minisign.h"

#include <sodium.h>

#include <array>
#include <cstring>
#include <vector>

namespace quill {

namespace {

constexpr size_t kKeyIdBytes = 8;

// sodium_init returns 1 when the library was already initialised, so only a negative value is a
// failure. The static runs it once, even with several threads.
bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::string> base64_decode(std::string_view text) {
  std::string trimmed(text);
  while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' '))
    trimmed.pop_back();
  // Decoded bytes are fewer than the Base64 characters, so the text's length is room enough;
  // resize then cuts to the real length.
  std::string out(trimmed.size(), '\0');
  size_t len = 0;
  const char* end = nullptr;
  // With an end pointer given, sodium stops at a foreign character without failing, so the
  // comparison with the text's end is what refuses trailing junk.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), trimmed.data(), trimmed.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != trimmed.data() + trimmed.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

// The views point into the caller's text, which must outlive them. A final line break adds no
// empty line: "a\nb\n" gives two lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find('\n', i);
    if (j == std::string_view::npos) j = text.size();
    std::string_view line = text.substr(i, j - i);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    i = j + 1;
  }
  return out;
}

std::string key_id_text(const unsigned char* id) {
  // minisign prints the id as a little-endian 64-bit number in hex.
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  // Runs from the last byte to the first, so the bytes 01 02 … 08 print as 0807060504030201.
  for (int i = kKeyIdBytes - 1; i >= 0; --i) {
    s += hex[id[i] >> 4];
    s += hex[id[i] & 15];
  }
  return s;
}

}  // namespace

Result<VerifiedSignature> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_b64,
                                          std::string_view pubkey_b64) {
  if (!sodium_ready()) return fail("the signature library could not start");

  auto key_file = base64_decode(pubkey_b64);
  if (!key_file) return fail("the update public key is not valid Base64");
  auto key_lines = lines_of(*key_file);
  if (key_lines.size() < 2) return fail("the update public key is not a minisign public key");
  auto key = base64_decode(key_lines[1]);
  // The key line holds the two letters "Ed", the 8-byte key id and the 32-byte public key: 42
  // bytes.
  if (!key || key->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || key->substr(0, 2) != "Ed")
    return fail("the update public key is not a minisign public key");
  const auto* key_bytes = reinterpret_cast<const unsigned char*>(key->data());

  auto sig_file = base64_decode(signature_b64);
  if (!sig_file) return fail("the update signature is not valid Base64");
  auto sig_lines = lines_of(*sig_file);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (sig_lines.size() < 4 || sig_lines[2].substr(0, kTrusted.size()) != kTrusted)
    return fail("the update signature is not a minisign signature");
  auto sig = base64_decode(sig_lines[1]);
  auto global = base64_decode(sig_lines[3]);
  // The signature line has the same head as the key and then 64 bytes, 74 in all; the global
  // signature is 64 bytes without a head.
  if (!sig || sig->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    return fail("the update signature is not a minisign signature");
  const std::string alg = sig->substr(0, 2);
  if (alg != "Ed" && alg != "ED") return fail("the update signature uses an unknown algorithm");
  const auto* sig_bytes = reinterpret_cast<const unsigned char*>(sig->data());

  // Comparing ids first lets a wrong key be reported as such, not as altered content.
  if (std::memcmp(sig_bytes + 2, key_bytes + 2, kKeyIdBytes) != 0)
    return fail("the update was signed with another key (key id " + key_id_text(sig_bytes + 2) + ", expected " +
                key_id_text(key_bytes + 2) + ")");
  const unsigned char* pk = key_bytes + 2 + kKeyIdBytes;
  const unsigned char* signature = sig_bytes + 2 + kKeyIdBytes;

  int verified;
  // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself. The digest length must
  // stay at the maximum, or valid prehashed signatures would fail.
  if (alg == "ED") {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(signature, digest.data(), digest.size(), pk);
  } else {
    verified = crypto_sign_verify_detached(signature, data.data(), data.size(), pk);
  }
  if (verified != 0) return fail("the update's signature does not match its content");

  std::string_view comment = sig_lines[2].substr(kTrusted.size());
  // The global signature covers the 64 signature bytes followed by the comment without its
  // "trusted comment: " prefix, which ties the comment to this signature.
  std::string signed_part(reinterpret_cast<const char*>(signature), crypto_sign_BYTES);
  signed_part.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_part.data()), signed_part.size(),
                                  pk) != 0)
    return fail("the update signature's trusted comment has been altered");

  VerifiedSignature out;
  out.trusted_comment = std::string(comment);
  // Fields are separated by tabs or blanks: "timestamp:…\tfile:…\tversion:0.2.0".
  size_t i = 0;
  while (i < comment.size()) {
    size_t j = comment.find_first_of("\t ", i);
    if (j == std::string_view::npos) j = comment.size();
    std::string_view field = comment.substr(i, j - i);
    // "version:" has 8 characters, so "version:0.2.0" yields "0.2.0".
    if (field.substr(0, 8) == "version:") out.version = std::string(field.substr(8));
    i = j + 1;
  }
  return out;
}

Status verify_update_signature(std::span<const std::uint8_t> data, std::string_view signature_b64,
                               std::string_view pubkey_b64, std::string_view manifest_version) {
  auto v = verify_minisign(data, signature_b64, pubkey_b64);
  if (!v) return fail(v.error());
  // Compared as plain text, so "v0.2.0" would not match "0.2.0"; parse_manifest stores the version
  // without the "v".
  if (v->version && *v->version != manifest_version)
    return fail("The update was signed for version " + *v->version + " but the update endpoint announced version " +
                std::string(manifest_version) +
                ". The endpoint response may have been tampered with to force installing a different release.");
  return ok_status();
}

}  // namespace quill
