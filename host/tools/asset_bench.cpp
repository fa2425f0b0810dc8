// Prints the time of one lookup of the entry module (decompression included)
// beside a plain copy of its bytes, and the executable's size beside the
// interface's plain files.
//
//   quill_asset_bench [path of the executable]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "assets/asset_lookup.h"

using Clock = std::chrono::steady_clock;

namespace {

// The entry module: the one script that /index.html loads.
std::string entry_module(const quill::AssetTable& table) {
  auto page = quill::lookup_asset(table, "/");
  const auto& bytes = std::get<quill::FoundAsset>(page).bytes;
  std::string html(bytes.begin(), bytes.end());
  auto at = html.find("type=\"module\"");
  // Looks for src from the type attribute onwards, so it has to follow type in the tag. Without a
  // module script, the first src in the page is taken.
  auto src = html.find("src=\"", at == std::string::npos ? 0 : at);
  if (src == std::string::npos) return "/index.html";
  // Skips the five characters of src=" to reach the address. With src="/a.js" found at 10, the
  // address starts at 15, the closing quote is at 20, and five characters are returned.
  src += 5;
  return html.substr(src, html.find('"', src) - src);
}

template <class F>
double best_of(int rounds, F&& f) {
  double best = 1e18;
  for (int i = 0; i < rounds; ++i) {
    auto t0 = Clock::now();
    f();
    // Keeps the fastest round, as other work on the machine can only make a round slower.
    best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const auto& table = quill::embedded_assets();
  const std::string entry = entry_module(table);
  auto found = quill::lookup_asset(table, entry);
  const auto& plain = std::get<quill::FoundAsset>(found).bytes;

  // Being volatile, it forces the results to be used, so the compiler cannot drop the work being
  // timed.
  volatile std::size_t sink = 0;
  double lookup_us = best_of(30, [&] {
    auto r = quill::lookup_asset(table, entry);
    sink = sink + std::get<quill::FoundAsset>(r).bytes.size();
  });
  // Each round allocates a fresh vector, so the time covers the allocation as well as the copy.
  double copy_us = best_of(30, [&] {
    std::vector<std::uint8_t> copy(plain.size());
    std::memcpy(copy.data(), plain.data(), plain.size());
    sink = sink + copy[copy.size() / 2];
  });

  std::size_t stored = 0, plain_total = 0;
  for (std::size_t i = 0; i < table.count; ++i) {
    stored += table.entries[i].size;
    plain_total += table.entries[i].plain_size;
  }
  std::printf("entry module %s: %zu bytes plain\n", entry.c_str(), plain.size());
  // 300 us against 20 us prints 15.0x; the floor of 0.001 avoids dividing by zero when the copy is
  // too quick to measure.
  std::printf("lookup with decompression: %.0f us | plain copy: %.0f us | ratio %.1fx\n", lookup_us, copy_us,
              lookup_us / std::max(copy_us, 0.001));
  std::printf("interface: %zu files, %zu bytes stored compressed, %zu bytes plain (%.1f%%)\n", table.count, stored,
              plain_total, 100.0 * stored / std::max<std::size_t>(plain_total, 1));
  if (argc > 1) {
    std::error_code ec;
    auto exe = std::filesystem::file_size(argv[1], ec);
    // A path that cannot be read only leaves this line out; the error code keeps file_size from
    // throwing.
    if (!ec) {
      std::printf("executable: %ju bytes | interface plain files: %zu bytes | ratio %.2fx\n",
                  static_cast<std::uintmax_t>(exe), plain_total, static_cast<double>(exe) / plain_total);
    }
  }
  return 0;
}
