#pragma once
// Verification of minisign signatures (Ed25519, plain or BLAKE2b-prehashed).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "../services/result.h"

namespace quill {

struct VerifiedSignature {
  std::string trusted_comment;
  // The "version:X.Y.Z" field of the trusted comment, when it has one.
  std::optional<std::string> version;
};

// `signature_b64`: the Base64 of a .minisig file, as the manifest carries it.
// `pubkey_b64`: the Base64 of a minisign public key file (its comment line
// and key line). Fails on bad Base64, a malformed file, another key, or a
// signature that does not verify, over the data or over the trusted comment.
Result<VerifiedSignature> verify_minisign(std::span<const std::uint8_t> data, std::string_view signature_b64,
                                          std::string_view pubkey_b64);

// verify_minisign, then: a trusted comment that names another version than
// the manifest announced fails with the tampering text.
Status verify_update_signature(std::span<const std::uint8_t> data, std::string_view signature_b64,
                               std::string_view pubkey_b64, std::string_view manifest_version);

}  // namespace quill
