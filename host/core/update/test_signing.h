#pragma once
// Key pairs and signatures made at test time with the minisign tool.

#include <sodium.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "../services/test_tmpdir.h"

namespace quill::testing_support {

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline void run_or_throw(const std::string& command) {
  if (std::system((command + " </dev/null >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("command failed: " + command);
}

inline std::string shell_quote(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

class MinisignKeys {
 public:
  MinisignKeys() {
    run_or_throw("minisign -G -W -f -p " + shell_quote(pub()) + " -s " + shell_quote(sec()));
    pubkey_b64_ = base64(read_text(pub()));
  }
  // Base64 of the public key file, as the update settings hold it.
  const std::string& pubkey_b64() const { return pubkey_b64_; }

  // Base64 of the .minisig file for `data`, as a manifest carries it.
  std::string sign(const std::string& data, const std::string& trusted_comment, bool legacy = false) {
    const auto file = dir_ / ("payload-" + std::to_string(++count_));
    write_text(file, data);
    run_or_throw("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quote(sec()) + " -m " + shell_quote(file) +
                 " -x " + shell_quote(file.string() + ".minisig") + " -t '" + trusted_comment + "'");
    return base64(read_text(file.string() + ".minisig"));
  }

 private:
  std::filesystem::path pub() const { return dir_ / "key.pub"; }
  std::filesystem::path sec() const { return dir_ / "key.sec"; }
  TempDir dir_;
  std::string pubkey_b64_;
  int count_ = 0;
};

}  // namespace quill::testing_support
