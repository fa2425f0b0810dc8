// The film assembler on real clips made with the ffmpeg command: the film is
// decoded again picture by picture.

#include "film.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include <unistd.h>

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
namespace text = quill::media::film_text;

namespace {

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
  }
  bool ok() const { return ok_; }
  fs::path red, green, blue, music, busy, truncated, not_video, playlist, concat;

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
  EXPECT_EQ(quill::media::film_frames_for(1.0, 30), 30);
  EXPECT_EQ(quill::media::film_frames_for(0.0, 30), 1);
  EXPECT_EQ(quill::media::film_frames_for(2.5, 30), 75);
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

TEST_F(FilmTest, LimitsFailClearly) {
  FilmLimits few;
  few.max_clips = 2;
  auto done = assemble_film(request({clips().red, clips().red, clips().red}), few, nullptr, nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), text::too_many_clips(2));

  FilmLimits small;
  small.max_clip_bytes = fs::file_size(clips().red) + 1;
  small.max_clip_bytes = std::max<std::uintmax_t>(small.max_clip_bytes, 1);
  done = assemble_film(request({clips().red, clips().blue}), small, nullptr, nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), text::clip_prefix(2) + text::clip_too_large(small.max_clip_bytes));

  FilmLimits short_film;
  short_film.max_film_seconds = 1.5;
  done = assemble_film(request({clips().red, clips().red}), short_film, nullptr, nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), text::film_too_long(1.5));

  done = assemble_film(request({}), FilmLimits{}, nullptr, nullptr);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), text::kNoClips);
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
