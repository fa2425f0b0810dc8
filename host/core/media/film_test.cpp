// The film assembler on real clips made with the ffmpeg command: the film is
// decoded again picture by picture.

#include "film.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "../services/test_tmpdir.h"

namespace fs = std::filesystem;
using quill::media::assemble_film;
using quill::media::FilmLimits;
using quill::media::FilmProgress;
using quill::media::FilmRequest;
using quill::media::FilmStage;
using quill::testing_support::TempDir;
using Clock = std::chrono::steady_clock;
namespace text = quill::media::film_text;

namespace {

// A FLAC file with its header kept (what the sound is: its rate, its
// channels) and every frame behind it replaced by noise, the same every time.
std::string scrambled_flac(std::string bytes) {
  std::size_t at = 4;  // "fLaC", then blocks of a flag and length byte and three length bytes
  for (bool last = false; !last && at + 4 <= bytes.size();) {
    last = (static_cast<unsigned char>(bytes[at]) & 0x80) != 0;
    at += 4 + ((static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
               (static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
               static_cast<unsigned char>(bytes[at + 3]));
  }
  std::uint32_t seed = 12345;
  for (; at < bytes.size(); ++at) {
    seed = seed * 1103515245u + 12345u;
    bytes[at] = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Test clips, made once per machine and kept in the temporary folder: every
// test runs in a process of its own. A clip is made under a name of its own
// and renamed into place, so tests starting together never read half a clip.
class Clips {
 public:
  Clips() {
    std::error_code ec;
    fs::create_directories(dir_, ec);
    auto make = [&](const std::string& name, const std::string& args) {
      const fs::path p = dir_ / name;
      if (fs::exists(p)) return p;
      const fs::path part = dir_ / (std::to_string(::getpid()) + "-" + name);
      const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y " + args + " '" + part.string() + "'";
      if (std::system(cmd.c_str()) != 0) ok_ = false;
      std::error_code rename_error;
      fs::rename(part, p, rename_error);
      if (rename_error) ok_ = false;
      return p;
    };
    auto put = [&](const fs::path& p, const std::string& text) {
      const fs::path part = dir_ / (std::to_string(::getpid()) + "-" + p.filename().string());
      quill::testing_support::write_text(part, text);
      std::error_code rename_error;
      fs::rename(part, p, rename_error);
      if (rename_error) ok_ = false;
    };
    // Red: H.264 in MP4, 640 × 360 at 30 frames a second.
    red = make("red.mp4", "-f lavfi -i color=c=red:s=640x360:r=30:d=1 -c:v libx264 -pix_fmt yuv420p -movflags +faststart");
    // Green: another size and frame rate, VP9 in WebM.
    green = make("green.webm", "-f lavfi -i color=c=lime:s=320x240:r=25:d=1 -c:v libvpx-vp9 -deadline realtime -cpu-used 8");
    // Blue: 60 frames a second, with a sound of its own that the film leaves out.
    blue = make("blue.mp4",
                "-f lavfi -i color=c=blue:s=1280x720:r=60:d=1 -f lavfi -i anullsrc=r=44100:cl=mono -t 1 "
                "-c:v libx264 -pix_fmt yuv420p -c:a aac -shortest");
    // A 1.5 s tone, shorter than the film: it is looped.
    music = make("music.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1.5 -c:a libmp3lame");
    // Two seconds of a busy picture, cut off halfway through its bytes.
    busy = make("busy.mp4", "-f lavfi -i testsrc2=s=640x360:r=30:d=2 -c:v libx264 -pix_fmt yuv420p -movflags +faststart");
    truncated = dir_ / "truncated.mp4";
    put(truncated, quill::testing_support::read_text(busy).substr(0, fs::file_size(busy) / 2));
    // Lists that name other files: read as media they would open what they name.
    playlist = dir_ / "list.m3u8";
    put(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nfile://" + red.string() +
                                                     "\n#EXT-X-ENDLIST\n");
    concat = dir_ / "list.txt";
    put(concat, "ffconcat version 1.0\nfile '" + red.string() + "'\n");
    not_video = dir_ / "page.html";
    put(not_video, "<!doctype html><title>404 Not Found</title>");

    // Two seconds of pictures under five of sound. Matroska and WebM state
    // only the whole file's length, the sound's.
    const std::string red_under_long_sound =
        "-f lavfi -i color=c=red:s=320x240:r=30:d=2 -f lavfi -i sine=frequency=440:duration=5 ";
    const std::string h264_aac = "-c:v libx264 -pix_fmt yuv420p -c:a aac";
    long_sound_webm =
        make("long-sound.webm", red_under_long_sound + "-c:v libvpx -deadline realtime -cpu-used 8 -c:a libopus");
    long_sound_mkv = make("long-sound.mkv", red_under_long_sound + h264_aac);
    long_sound_mp4 = make("long-sound.mp4", red_under_long_sound + h264_aac + " -movflags +faststart");
    // Written as it streams, as a recorder writes: no length stated at all, and no index.
    streamed_webm = dir_ / "streamed.webm";
    if (!fs::exists(streamed_webm)) {
      const fs::path part = dir_ / (std::to_string(::getpid()) + "-streamed.webm");
      const std::string cmd = "ffmpeg -hide_banner -loglevel error -nostdin -y " + red_under_long_sound +
                              "-c:v libvpx -deadline realtime -cpu-used 8 -c:a libopus -f webm - > '" +
                              part.string() + "'";
      std::error_code rename_error;
      if (std::system(cmd.c_str()) != 0) ok_ = false;
      fs::rename(part, streamed_webm, rename_error);
      if (rename_error) ok_ = false;
    }
    // WebM files cut off: in the middle of their pictures, and after their
    // pictures but before the end of their sound.
    busy_webm = make("busy.webm", "-f lavfi -i testsrc2=s=320x240:r=30:d=2 -f lavfi -i sine=frequency=440:duration=2 "
                                  "-c:v libvpx -deadline realtime -cpu-used 8 -b:v 1M -c:a libopus");
    cut_webm = dir_ / "cut.webm";
    put(cut_webm, quill::testing_support::read_text(busy_webm).substr(0, fs::file_size(busy_webm) / 2));
    cut_sound_webm = dir_ / "cut-sound.webm";
    put(cut_sound_webm,
        quill::testing_support::read_text(long_sound_webm).substr(0, fs::file_size(long_sound_webm) * 7 / 10));

    // Clips whose lengths are not whole film frames, in colours that take turns.
    const char* colours[] = {"red", "lime", "blue"};
    for (std::size_t i = 0; i < std::size(kFractional); ++i) {
      const auto& c = kFractional[i];
      fractional.push_back(make("frac-" + std::to_string(c.rate) + "x" + std::to_string(c.pictures) + ".mp4",
                                "-f lavfi -i color=c=" + std::string(colours[i % 3]) + ":s=64x64:r=" +
                                    std::to_string(c.rate) + " -frames:v " + std::to_string(c.pictures) +
                                    " -c:v libx264 -pix_fmt yuv420p -movflags +faststart"));
    }
    // A tenth of a second: three film frames.
    tenth = make("tenth.mp4", "-f lavfi -i color=c=lime:s=640x360:r=10 -frames:v 1 -c:v libx264 -pix_fmt yuv420p");
    // Half a minute of pictures whose key picture is gone: it decodes for a
    // long while without giving a single picture.
    no_key = make("no-key.mp4",
                  "-f lavfi -i testsrc2=s=1280x720:r=30:d=30 -c:v libx264 -preset ultrafast -pix_fmt yuv420p "
                  "-x264-params keyint=100000:min-keyint=100000:scenecut=0 -bsf:v 'noise=drop=eq(n\\,0)' "
                  "-movflags +faststart");
    // Codecs and containers a film does not take.
    mpeg4 = make("mpeg4.mp4", "-f lavfi -i color=c=red:s=320x240:r=30:d=1 -c:v mpeg4");
    avi = make("red.avi", "-f lavfi -i color=c=red:s=320x240:r=30:d=1 -c:v libx264 -pix_fmt yuv420p");
    ac3_music = make("music.mka", "-f lavfi -i sine=frequency=440:duration=1 -c:a ac3");
    // Music that decodes to nothing: a sound file without a single sample,
    // and a FLAC header over noise in which no frame is found.
    no_samples = make("no-samples.wav", "-f lavfi -i anullsrc=r=48000:cl=stereo -t 0");
    const fs::path flac = make("tone.flac", "-f lavfi -i sine=frequency=440:duration=1 -c:a flac");
    noise_flac = dir_ / "noise.flac";
    put(noise_flac, scrambled_flac(quill::testing_support::read_text(flac)));
    // Ten milliseconds of music, looped a hundred times a second.
    blip = make("blip.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.01 -c:a libmp3lame");
  }
  bool ok() const { return ok_; }
  // Clip lengths at `rate` pictures a second, and the film frames each gives at 30.
  struct Fractional {
    int rate;
    int pictures;
    int frames;
  };
  static constexpr Fractional kFractional[] = {
      {50, 51, 31},      // 1.02 s: 30.6 frames
      {1000, 999, 30},   // 0.999 s: 29.97
      {1000, 1016, 30},  // 1.016 s: 30.48, just under the half
      {1000, 1017, 31},  // 1.017 s: 30.51, just over it
      {24, 25, 31},      // 1.0417 s: 31.25
      {120, 61, 15},     // 0.5083 s: 15.25
      {25, 13, 16},      // 0.52 s: 15.6
  };
  fs::path red, green, blue, music, busy, truncated, not_video, playlist, concat;
  fs::path long_sound_webm, long_sound_mkv, long_sound_mp4, streamed_webm, busy_webm, cut_webm, cut_sound_webm;
  std::vector<fs::path> fractional;
  fs::path tenth, no_key, mpeg4, avi, ac3_music, no_samples, noise_flac, blip;

 private:
  fs::path dir_ = fs::temp_directory_path() / "quill-film-test-clips-1";
  bool ok_ = true;
};

Clips& clips() {
  static Clips c;
  return c;
}

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<char> colours;  // 'R', 'G', 'B' or '?' per picture
  bool has_sound = false;
  double sound_seconds = 0;
  double loudest = 0;  // peak of the decoded sound
};

char colour_of(const std::uint8_t* rgb) {
  const int r = rgb[0], g = rgb[1], b = rgb[2];
  if (r > 180 && g < 80 && b < 80) return 'R';
  if (g > 180 && r < 80 && b < 80) return 'G';
  if (b > 180 && r < 80 && g < 80) return 'B';
  return '?';
}

// Decodes a film: the colour in the middle of every picture, and its sound.
Decoded decode(const fs::path& p) {
  Decoded d;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, p.c_str(), nullptr, nullptr) < 0) return d;
  avformat_find_stream_info(fmt, nullptr);
  AVCodecContext* dec[8] = {};
  for (unsigned i = 0; i < fmt->nb_streams && i < 8; ++i) {
    const AVCodec* c = avcodec_find_decoder(fmt->streams[i]->codecpar->codec_id);
    dec[i] = avcodec_alloc_context3(c);
    avcodec_parameters_to_context(dec[i], fmt->streams[i]->codecpar);
    avcodec_open2(dec[i], c, nullptr);
    if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) d.has_sound = true;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* f = av_frame_alloc();
  std::int64_t samples = 0;
  int rate = 48000;
  auto drain = [&](unsigned s) {
    while (avcodec_receive_frame(dec[s], f) >= 0) {
      if (dec[s]->codec_type == AVMEDIA_TYPE_VIDEO) {
        d.width = f->width;
        d.height = f->height;
        SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                         f->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(f->width) * f->height * 3);
        std::uint8_t* planes[1] = {rgb.data()};
        int strides[1] = {f->width * 3};
        sws_scale(sws, f->data, f->linesize, 0, f->height, planes, strides);
        sws_freeContext(sws);
        const std::size_t mid = (static_cast<std::size_t>(f->height / 2) * f->width + f->width / 2) * 3;
        d.colours.push_back(colour_of(&rgb[mid]));
      } else {
        rate = f->sample_rate;
        samples += f->nb_samples;
        if (f->format == AV_SAMPLE_FMT_FLTP || f->format == AV_SAMPLE_FMT_FLT) {
          const float* x = reinterpret_cast<const float*>(f->data[0]);
          const int count = f->format == AV_SAMPLE_FMT_FLT ? f->nb_samples * f->ch_layout.nb_channels : f->nb_samples;
          for (int i = 0; i < count; ++i) d.loudest = std::max(d.loudest, static_cast<double>(std::abs(x[i])));
        }
      }
      av_frame_unref(f);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    const unsigned s = static_cast<unsigned>(pkt->stream_index);
    if (s < 8 && dec[s]) {
      avcodec_send_packet(dec[s], pkt);
      drain(s);
    }
    av_packet_unref(pkt);
  }
  for (unsigned s = 0; s < fmt->nb_streams && s < 8; ++s) {
    avcodec_send_packet(dec[s], nullptr);
    drain(s);
    avcodec_free_context(&dec[s]);
  }
  d.sound_seconds = static_cast<double>(samples) / rate;
  av_frame_free(&f);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return d;
}

// How many pictures of each colour, in the order they come.
std::vector<std::pair<char, int>> runs(const std::vector<char>& colours) {
  std::vector<std::pair<char, int>> out;
  for (char c : colours) {
    if (!out.empty() && out.back().first == c) ++out.back().second;
    else out.push_back({c, 1});
  }
  return out;
}

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

// A time limit of `ms` on a quiet machine of four cores, stretched on one
// with fewer or busier cores as the test scripts' ceiling() stretches theirs:
// by the run's one scale, which `./quill test` measures and passes on in
// QM_TIME_SCALE (at most 8), else measured here the same way.
std::chrono::milliseconds ceiling(int ms) {
  constexpr double kMaxScale = 8;
  double scale = 0;
  if (const char* given = std::getenv("QM_TIME_SCALE")) scale = std::min(kMaxScale, std::atof(given));
  if (!(scale >= 1)) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int cores = ::sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
    double load = 0;
    if (::getloadavg(&load, 1) != 1) load = 0;
    scale = std::min(kMaxScale, std::max(1.0, std::max(1.0, 4.0 / cores) * (1 + load / cores)));
  }
  return std::chrono::milliseconds(static_cast<long>(ms * scale));
}

// How far this process has read `file`: the offset of a descriptor it holds
// open on it, -1 when it holds none.
long long read_offset(const fs::path& file) {
  std::error_code ec;
  for (fs::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code link_error;
    if (fs::read_symlink(it->path(), link_error) != file) continue;
    std::ifstream info("/proc/self/fdinfo/" + it->path().filename().string());
    std::string key;
    long long pos = -1;
    if (info >> key >> pos && key == "pos:") return pos;
  }
  return -1;
}

// Tells whether anything was made in a folder since it began to watch.
class FolderWatch {
 public:
  explicit FolderWatch(const fs::path& dir) : fd_(::inotify_init1(IN_NONBLOCK)) {
    if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO);
  }
  ~FolderWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool anything_made() const {
    alignas(inotify_event) char buffer[4096];
    return ::read(fd_, buffer, sizeof buffer) > 0;
  }

 private:
  int fd_;
};

class FilmTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(clips().ok()) << "the ffmpeg command could not make the test clips"; }
  FilmRequest request(std::vector<fs::path> list, bool with_music = false) {
    FilmRequest r;
    r.clips = std::move(list);
    if (with_music) r.music = clips().music;
    r.target = out_.path() / "film-1700000000000.webm";
    return r;
  }
  TempDir out_;
};

TEST(FilmFrameSize, FirstClipCappedAtTheWidthNeverEnlarged) {
  struct Case {
    int w, h, max, fw, fh;
  } cases[] = {
      {1920, 1080, 1280, 1280, 720}, {640, 360, 1280, 640, 360}, {0, 0, 1280, 1280, 720},
      {2560, 1440, 1280, 1280, 720}, {1000, 563, 640, 640, 360}, {720, 1280, 1280, 720, 1280},
  };
  for (const auto& c : cases) {
    const auto s = quill::media::film_frame_size(c.w, c.h, c.max);
    EXPECT_EQ(s.width, c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.fh) << c.w << "x" << c.h;
  }
}

TEST_F(FilmTest, ThreeClipsInOrderEachItsLengthWithMusicUnder) {
  std::vector<FilmProgress> seen;
  auto done = assemble_film(request({clips().red, clips().green, clips().blue}, true), FilmLimits{},
                            [&](const FilmProgress& p) { seen.push_back(p); }, nullptr);
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(done->frames, 90);
  EXPECT_EQ(entries(out_.path()), std::vector<std::string>{"film-1700000000000.webm"});
  const Decoded d = decode(out_.path() / "film-1700000000000.webm");
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.height, 360);
  // Each one-second clip is exactly 30 pictures, whatever its own size and rate.
  const auto r = runs(d.colours);
  const std::vector<std::pair<char, int>> want{{'R', 30}, {'G', 30}, {'B', 30}};
  EXPECT_EQ(r, want);
  // The 1.5 s music is looped under the whole 3 s film.
  EXPECT_TRUE(d.has_sound);
  EXPECT_NEAR(d.sound_seconds, 3.0, 0.05);
  EXPECT_GT(d.loudest, 0.05);  // the tone is made at an eighth of full scale

  // Progress: loading, music, every clip in order, packing last at 100.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(seen.front().stage, FilmStage::Loading);
  EXPECT_EQ(seen[1].stage, FilmStage::Music);
  EXPECT_EQ(seen.back().stage, FilmStage::Packing);
  EXPECT_EQ(seen.back().pct, 100);
  int last_clip = 0, last_pct = 0;
  for (const auto& p : seen) {
    if (p.stage != FilmStage::Composing) continue;
    EXPECT_GE(p.clip, last_clip);
    EXPECT_GE(p.pct, last_pct);
    EXPECT_LE(p.pct, 99);
    EXPECT_EQ(p.clips, 3);
    last_clip = p.clip;
    last_pct = p.pct;
  }
  EXPECT_EQ(last_clip, 3);
}

TEST_F(FilmTest, WithoutMusicTheFilmHasNoSoundAndAWideFirstClipIsCapped) {
  auto req = request({clips().blue, clips().red});
  auto done = assemble_film(req, FilmLimits{}, nullptr, nullptr);
  ASSERT_TRUE(done) << done.error();
  const Decoded d = decode(req.target);
  EXPECT_EQ(d.width, 1280);
  EXPECT_EQ(d.height, 720);
  EXPECT_FALSE(d.has_sound);
  const std::vector<std::pair<char, int>> want{{'B', 30}, {'R', 30}};
  EXPECT_EQ(runs(d.colours), want);
}

TEST_F(FilmTest, TheSameInputGivesTheSameFileWhileTheMachineIsBusy) {
  auto first = request({clips().green}, true);
  ASSERT_TRUE(assemble_film(first, FilmLimits{}, nullptr, nullptr));
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
    busy.emplace_back([&] {
      volatile std::uint64_t x = 0;
      while (!stop.load()) x = x + 1;
    });
  auto second = first;
  second.target = out_.path() / "film-1700000000001.webm";
  auto done = assemble_film(second, FilmLimits{}, nullptr, nullptr);
  stop = true;
  for (auto& t : busy) t.join();
  ASSERT_TRUE(done) << done.error();
  // Compared as a whole, without printing the bytes on a mismatch.
  const std::string a = quill::testing_support::read_text(first.target);
  const std::string b = quill::testing_support::read_text(second.target);
  EXPECT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b) << "the two films differ";
}

TEST_F(FilmTest, BadInputFailsNamingTheClipOrTheMusicAndLeavesNothing) {
  struct Case {
    const char* what;
    std::vector<fs::path> list;
    std::optional<fs::path> music;
    std::string expected;
  } cases[] = {
      {"a page instead of a video", {clips().red, clips().not_video}, {}, text::clip_prefix(2) + text::kUnreadable},
      {"a clip cut off halfway", {clips().red, clips().green, clips().truncated}, {},
       text::clip_prefix(3) + text::kIncomplete},
      {"a missing staged file", {clips().red, out_.path() / "nothing.mp4"}, {}, text::clip_prefix(2) + text::kUnreadable},
      {"a playlist naming a file", {clips().playlist}, {}, text::clip_prefix(1) + text::kUnreadable},
      {"a list of files", {clips().red, clips().concat}, {}, text::clip_prefix(2) + text::kUnreadable},
      {"music that is a page", {clips().red}, clips().not_video, text::kMusicUnreadable},
      {"music that is a playlist", {clips().red}, clips().playlist, text::kMusicUnreadable},
      {"music that is a video without sound", {clips().red}, clips().green, text::kMusicUnreadable},
      {"a clip in a codec a film does not take", {clips().red, clips().mpeg4}, {},
       text::clip_prefix(2) + text::kUnreadable},
      {"a clip in a container a film does not take", {clips().avi}, {}, text::clip_prefix(1) + text::kUnreadable},
      {"music in a codec a film does not take", {clips().red}, clips().ac3_music, text::kMusicUnreadable},
      // Music that decodes to nothing ends the film with a clear text, never loops for ever.
      {"music without a single sample", {clips().red}, clips().no_samples, text::kMusicSilent},
      {"music whose header stands over noise without a frame", {clips().red}, clips().noise_flac, text::kMusicSilent},
  };
  for (auto& c : cases) {
    auto req = request(c.list);
    req.music = c.music;
    auto done = assemble_film(req, FilmLimits{}, nullptr, nullptr);
    ASSERT_FALSE(done) << c.what;
    EXPECT_EQ(done.error(), c.expected) << c.what;
    EXPECT_TRUE(entries(out_.path()).empty()) << c.what;
  }
}

TEST(FilmFrames, ALengthGivesItsFramesRoundedToTheNearestAndTheCapHoldsWhatFits) {
  struct Case {
    double seconds;
    int fps;
    std::int64_t frames;
  } cases[] = {
      {1.0, 30, 30},    {2.5, 30, 75},   {1.02, 30, 31},  {0.999, 30, 30}, {1.016, 30, 30}, {1.017, 30, 31},
      {0.05, 30, 2},    {1 / 3.0, 30, 10}, {2.5, 24, 60}, {1.0417, 24, 25}, {0.01, 30, 1},  {0.0, 30, 1},
      {-1.0, 30, 1},    {NAN, 30, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(quill::media::film_frames_for(c.seconds, c.fps), c.frames) << c.seconds << " s at " << c.fps;
  struct Cap {
    double seconds;
    int fps;
    std::int64_t frames;
  } caps[] = {
      {1800, 30, 54000}, {4.1, 30, 123}, {4.1 - 1 / 30.0, 30, 122}, {1.16, 25, 29}, {2.0, 30, 60}, {1.99, 30, 59},
  };
  for (const auto& c : caps)
    EXPECT_EQ(quill::media::film_frame_cap(c.seconds, c.fps), c.frames) << c.seconds << " s at " << c.fps;
}

TEST_F(FilmTest, ClipsOfFractionalLengthsGiveTheirLengthsRoundedToTheNearestFrame) {
  const auto& table = Clips::kFractional;
  auto req = request(clips().fractional);
  auto done = assemble_film(req, FilmLimits{}, nullptr, nullptr);
  ASSERT_TRUE(done) << done.error();
  std::vector<std::pair<char, int>> want;
  std::int64_t total = 0;
  for (std::size_t i = 0; i < std::size(table); ++i) {
    want.push_back({"RGB"[i % 3], table[i].frames});
    total += table[i].frames;
  }
  EXPECT_EQ(done->frames, total);
  EXPECT_EQ(runs(decode(req.target).colours), want);
}

TEST_F(FilmTest, EveryLimitHoldsAtItsBoundary) {
  const auto red = fs::file_size(clips().red);
  const auto tune = fs::file_size(clips().music);
  const std::vector<fs::path> four_and_a_tenth{clips().red, clips().red, clips().red, clips().red, clips().tenth};
  struct Case {
    const char* what;
    std::function<void(FilmLimits&)> set;
    std::vector<fs::path> list;
    bool with_music;
    std::string error;  // "" for a film
  } cases[] = {
      {"as many clips as allowed", [](FilmLimits& l) { l.max_clips = 2; }, {clips().red, clips().red}, false, ""},
      {"one clip more", [](FilmLimits& l) { l.max_clips = 2; }, {clips().red, clips().red, clips().red}, false,
       text::too_many_clips(2)},
      {"a clip of the largest size", [&](FilmLimits& l) { l.max_clip_bytes = red; }, {clips().red}, false, ""},
      {"a clip one byte larger", [&](FilmLimits& l) { l.max_clip_bytes = red - 1; }, {clips().tenth, clips().red},
       false, text::clip_prefix(2) + text::clip_too_large(red - 1)},
      {"music of the largest size", [&](FilmLimits& l) { l.max_music_bytes = tune; }, {clips().red}, true, ""},
      {"music one byte larger", [&](FilmLimits& l) { l.max_music_bytes = tune - 1; }, {clips().red}, true,
       text::music_too_large(tune - 1)},
      // 4.1 s at 30 frames a second is 123 frames, though the product falls
      // a rounding short of it.
      {"a film of the longest length", [](FilmLimits& l) { l.max_film_seconds = 4.1; }, four_and_a_tenth, false, ""},
      {"a film one frame longer", [](FilmLimits& l) { l.max_film_seconds = 4.1 - 1 / 30.0; }, four_and_a_tenth, false,
       text::film_too_long(4.1 - 1 / 30.0)},
      {"no clips", [](FilmLimits&) {}, {}, false, text::kNoClips},
  };
  int made = 0;
  for (auto& c : cases) {
    FilmLimits limits;
    c.set(limits);
    auto req = request(c.list, c.with_music);
    req.target = out_.path() / ("film-" + std::to_string(1700000000000 + made) + ".webm");
    auto done = assemble_film(req, limits, nullptr, nullptr);
    if (c.error.empty()) {
      ASSERT_TRUE(done) << c.what << ": " << done.error();
      ++made;
    } else {
      ASSERT_FALSE(done) << c.what;
      EXPECT_EQ(done.error(), c.error) << c.what;
    }
    EXPECT_EQ(entries(out_.path()).size(), static_cast<std::size_t>(made)) << c.what << ": nothing else is left";
  }
  // The longest film is all there: four clips of 30 frames and one of 3.
  const Decoded longest = decode(out_.path() / "film-1700000000003.webm");
  EXPECT_EQ(longest.colours.size(), 123u);
}

TEST_F(FilmTest, ShortMusicIsLoopedUnderTheWholeFilm) {
  auto req = request({clips().red, clips().green, clips().blue});
  req.music = clips().blip;
  auto done = assemble_film(req, FilmLimits{}, nullptr, nullptr);
  ASSERT_TRUE(done) << done.error();
  const Decoded d = decode(req.target);
  EXPECT_NEAR(d.sound_seconds, 3.0, 0.05);
  EXPECT_GT(d.loudest, 0.05);
}

TEST_F(FilmTest, PicturesLastTheirOwnSpanWhateverTheContainerStates) {
  // Two seconds of pictures under five of sound: sixty frames, whatever the
  // container, also when it states no length at all.
  for (const auto& clip :
       {clips().long_sound_webm, clips().long_sound_mkv, clips().long_sound_mp4, clips().streamed_webm}) {
    auto req = request({clip, clips().green});
    auto done = assemble_film(req, FilmLimits{}, nullptr, nullptr);
    ASSERT_TRUE(done) << clip.filename() << ": " << done.error();
    const std::vector<std::pair<char, int>> want{{'R', 60}, {'G', 30}};
    EXPECT_EQ(runs(decode(req.target).colours), want) << clip.filename();
    fs::remove(req.target);
  }
  // A file cut off still is: in its pictures, or after them in its sound.
  for (const auto& clip : {clips().cut_webm, clips().cut_sound_webm}) {
    auto done = assemble_film(request({clips().red, clip}), FilmLimits{}, nullptr, nullptr);
    ASSERT_FALSE(done) << clip.filename();
    EXPECT_EQ(done.error(), text::clip_prefix(2) + text::kIncomplete) << clip.filename();
    EXPECT_TRUE(entries(out_.path()).empty());
  }
}

TEST_F(FilmTest, CancelWhileAClipDecodesWithoutAPictureStopsAtOnce) {
  const fs::path clip = clips().no_key;
  const long long size = static_cast<long long>(fs::file_size(clip));
  auto req = request({clip});
  const fs::path part = out_.path() / ("." + req.target.filename().string() + ".part");
  std::atomic<bool> cancel{false};
  std::atomic<bool> over{false};
  Clock::time_point cancelled_at;
  long long at_cancel = -1;
  long long furthest = -1;
  // Once the film is being written and the clip is a third read (past what
  // opening it reads), the film is cancelled; then it is noted how far the
  // clip is still read until it is let go.
  std::thread watcher([&] {
    while (!over) {
      const long long pos = read_offset(clip);
      if (fs::exists(part) && pos > size / 3) {
        at_cancel = furthest = pos;
        cancelled_at = Clock::now();
        cancel = true;
        break;
      }
      std::this_thread::yield();
    }
    while (!over) {
      const long long pos = read_offset(clip);
      if (pos < 0) break;
      furthest = std::max(furthest, pos);
    }
  });
  auto done = assemble_film(req, FilmLimits{}, nullptr, &cancel);
  const auto returned = Clock::now();
  over = true;
  watcher.join();
  ASSERT_TRUE(cancel.load()) << "the clip was decoded through before it was a third read: "
                             << (done ? std::string("a film") : done.error());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), text::kCancelled);
  EXPECT_LT(returned - cancelled_at, ceiling(1000)) << "the work went on after the cancel";
  // No more than a buffer or two is read after the cancel (the rest of the
  // clip is more than twenty megabytes).
  EXPECT_LT(furthest - at_cancel, 1 << 20) << "read " << at_cancel << " of " << size << " bytes at the cancel, "
                                           << furthest << " after";
  EXPECT_TRUE(entries(out_.path()).empty());
}

TEST_F(FilmTest, CancelWhileTheMusicOpensStopsThereAndMakesNothing) {
  std::atomic<bool> cancel{false};
  FolderWatch watch(out_.path());
  ASSERT_TRUE(watch.ok());
  Clock::time_point cancelled_at;
  auto done = assemble_film(request({clips().red, clips().green}, true), FilmLimits{},
                            [&](const FilmProgress& p) {
                              if (p.stage == FilmStage::Music) {
                                cancelled_at = Clock::now();
                                cancel = true;
                              }
                            },
                            &cancel);
  const auto returned = Clock::now();
  ASSERT_TRUE(cancel.load());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), text::kCancelled);
  EXPECT_LT(returned - cancelled_at, ceiling(1000));
  // The film was never begun: no file, not even for a moment.
  EXPECT_FALSE(watch.anything_made());
  EXPECT_TRUE(entries(out_.path()).empty());
}

TEST_F(FilmTest, CancelStopsAndRemovesTheHalfWrittenFile) {
  std::atomic<bool> cancel{false};
  bool saw_partial = false;
  auto req = request({clips().red, clips().green, clips().blue}, true);
  auto done = assemble_film(req, FilmLimits{},
                            [&](const FilmProgress& p) {
                              if (p.stage == FilmStage::Composing && p.clip == 2) {
                                // The film is being written beside the target, under a hidden name.
                                saw_partial = !entries(out_.path()).empty() && !fs::exists(req.target);
                                cancel = true;
                              }
                            },
                            &cancel);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), text::kCancelled);
  EXPECT_TRUE(saw_partial);
  EXPECT_TRUE(entries(out_.path()).empty());
}

TEST(FilmMove, AFileAtTheTargetIsNeverReplacedWhicheverWayTheFilmMoves) {
  for (const bool rename_first : {true, false}) {
    TempDir dir;
    const fs::path part = dir / ".film-1.webm.part";
    const fs::path target = dir / "film-1.webm";
    quill::testing_support::write_text(part, "film");
    quill::testing_support::write_text(target, "mine");
    auto moved = quill::media::move_without_replacing(part, target, rename_first);
    ASSERT_FALSE(moved) << rename_first;
    EXPECT_EQ(moved.error(), text::kTargetExists);
    EXPECT_EQ(quill::testing_support::read_text(target), "mine");
    EXPECT_EQ(quill::testing_support::read_text(part), "film");
    // With nothing in the way the film moves, and only its own name stays.
    fs::remove(target);
    moved = quill::media::move_without_replacing(part, target, rename_first);
    ASSERT_TRUE(moved) << moved.error();
    EXPECT_EQ(quill::testing_support::read_text(target), "film");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"film-1.webm"});
  }
}

TEST(FilmCodec, AnInputRefusedUntilTheOutputIsTakenIsGivenAgainNeverDropped) {
  // A codec that holds two outputs at most and refuses input while it does.
  std::deque<int> held;
  std::vector<int> out;
  auto take = [&] {
    const int n = static_cast<int>(held.size());
    for (; !held.empty(); held.pop_front()) out.push_back(held.front());
    return n;
  };
  int refused = 0;
  for (int x = 1; x <= 7; ++x) {
    const int given = quill::media::feed_codec(
        [&] {
          if (held.size() >= 2) {
            ++refused;
            return AVERROR(EAGAIN);
          }
          held.push_back(x);
          return 0;
        },
        take);
    EXPECT_EQ(given, 0) << x;
  }
  take();
  EXPECT_GT(refused, 0);
  EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  // A codec that refuses with nothing to take answers the refusal rather than
  // being asked for ever; a failure to take is answered as it is.
  EXPECT_EQ(quill::media::feed_codec([] { return AVERROR(EAGAIN); }, [] { return 0; }), AVERROR(EAGAIN));
  EXPECT_EQ(quill::media::feed_codec([] { return AVERROR(EAGAIN); }, [] { return AVERROR(ENOMEM); }), AVERROR(ENOMEM));
}

TEST_F(FilmTest, AFileMadeAtTheTargetWhileTheFilmIsPackedIsKept) {
  auto req = request({clips().red});
  auto done = assemble_film(req, FilmLimits{},
                            [&](const FilmProgress& p) {
                              if (p.stage == FilmStage::Packing) quill::testing_support::write_text(req.target, "mine");
                            },
                            nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), text::kTargetExists);
  EXPECT_EQ(quill::testing_support::read_text(req.target), "mine");
  EXPECT_EQ(entries(out_.path()), std::vector<std::string>{"film-1700000000000.webm"});
}

TEST_F(FilmTest, AnExistingFileIsNeverReplaced) {
  auto req = request({clips().red});
  quill::testing_support::write_text(req.target, "mine");
  auto done = assemble_film(req, FilmLimits{}, nullptr, nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), text::kTargetExists);
  EXPECT_EQ(quill::testing_support::read_text(req.target), "mine");
  EXPECT_EQ(entries(out_.path()).size(), 1u);
}

}  // namespace
