// Prints the time a film of one clip takes with a very short music looped
// under it, beside the same film with a music as long as the film (sound to
// encode, nothing to loop) and without music. Wall time and the CPU time of
// this process, each the best of a few rounds taken in turns.
//
//   quill_film_bench <clip> <short music> <long music> <folder for the films> [rounds]

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "media/film.h"

namespace fs = std::filesystem;

namespace {

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Timing {
  double wall = 1e300;
  double cpu = 1e300;
  std::int64_t frames = 0;
};

bool film(const fs::path& clip, const fs::path* music, const fs::path& target, Timing& best) {
  quill::media::FilmRequest request;
  request.clips = {clip};
  if (music) request.music = *music;
  request.target = target;
  const double cpu = cpu_seconds();
  const auto started = std::chrono::steady_clock::now();
  auto done = quill::media::assemble_film(request, quill::media::FilmLimits{}, nullptr, nullptr);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!done) {
    std::fprintf(stderr, "the film failed: %s\n", done.error().c_str());
    return false;
  }
  best.wall = std::min(best.wall, wall);
  best.cpu = std::min(best.cpu, cpu_seconds() - cpu);
  best.frames = done->frames;
  std::error_code ec;
  fs::remove(target, ec);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s <clip> <short music> <long music> <folder> [rounds]\n", argv[0]);
    return 2;
  }
  const fs::path clip = argv[1];
  const fs::path music = argv[2];
  const fs::path long_music = argv[3];
  const fs::path folder = argv[4];
  const int rounds = argc > 5 ? std::max(1, std::atoi(argv[5])) : 2;
  Timing with_music, with_long, without;
  for (int r = 0; r < rounds; ++r) {
    if (!film(clip, nullptr, folder / "film-1.webm", without)) return 1;
    if (!film(clip, &music, folder / "film-2.webm", with_music)) return 1;
    if (!film(clip, &long_music, folder / "film-3.webm", with_long)) return 1;
  }
  const double seconds = static_cast<double>(without.frames) / 30;
  std::printf("film of %.1f s (%lld frames), best of %d rounds:\n", seconds, static_cast<long long>(without.frames),
              rounds);
  auto row = [](const std::string& what, const Timing& t) {
    std::printf("  %-34s %8.2f %8.2f\n", what.c_str(), t.wall, t.cpu);
  };
  std::printf("  %-34s %8s %8s\n", "", "wall s", "CPU s");
  row("without music", without);
  row("with " + long_music.filename().string() + " (no loop)", with_long);
  row("with " + music.filename().string() + " (looped)", with_music);
  std::printf("  %-34s %8.2f %8.2f\n", "looped / no loop", with_music.wall / with_long.wall,
              with_music.cpu / with_long.cpu);
  std::printf("  %-34s %8.2f %8.2f\n", "looped / without music", with_music.wall / without.wall,
              with_music.cpu / without.cpu);
  return 0;
}
