#include "film.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace fs = std::filesystem;

namespace quill::media {

namespace film_text {
std::string clip_prefix(int k) { return "第 " + std::to_string(k) + " 段"; }
std::string too_many_clips(std::size_t max) { return "视频片段过多（最多 " + std::to_string(max) + " 段）"; }
std::string clip_too_large(std::uintmax_t max_bytes) {
  return "视频过大（超过 " + std::to_string(max_bytes >> 20) + " MB）";
}
std::string music_too_large(std::uintmax_t max_bytes) {
  return "背景音乐过大（超过 " + std::to_string(max_bytes >> 20) + " MB）";
}
std::string film_too_long(double max_seconds) {
  return "成片过长（最长 " + std::to_string(static_cast<long>(max_seconds / 60)) + " 分钟）";
}
}  // namespace film_text

FrameSize film_frame_size(int width, int height, int max_width) {
  const bool known = width > 0 && height > 0;
  const double w = known ? width : 1280;
  const double h = known ? height : 720;
  const double scale = std::min(1.0, max_width / w);
  return {std::max(1, static_cast<int>(std::lround(w * scale))), std::max(1, static_cast<int>(std::lround(h * scale)))};
}

std::int64_t film_frames_for(double seconds, int fps) {
  if (!(seconds > 0)) return 1;
  return std::max<std::int64_t>(1, std::llround(seconds * fps));
}

std::int64_t film_frame_cap(double max_seconds, int fps) {
  // A hair above the product: 61 / 30 s at 30 frames a second is 61 frames,
  // though the product falls a rounding short of it.
  return static_cast<std::int64_t>(std::floor(max_seconds * fps + 1e-6));
}

namespace {

// Why the file system refused, in the user's words.
std::string os_reason(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "没有写入权限";
    case ENOSPC:
    case EDQUOT: return "磁盘空间不足";
    case EROFS: return "磁盘只读";
    case ENOENT:
    case ENOTDIR: return "成片目录不存在";
    default: return "系统错误 " + std::to_string(err);
  }
}

Failure write_failed(int err) { return fail(std::string(film_text::kWriteFailed) + "：" + os_reason(err)); }

}  // namespace

Status move_without_replacing(const fs::path& from, const fs::path& to, bool rename_first) {
  if (rename_first) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return ok_status();
    const int err = errno;
    if (err == EEXIST) return fail(film_text::kTargetExists);
    // Only a file system that cannot rename this way goes on below.
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) return write_failed(err);
  }
  if (::link(from.c_str(), to.c_str()) != 0) {
    const int err = errno;
    return err == EEXIST ? Status(fail(film_text::kTargetExists)) : Status(write_failed(err));
  }
  ::unlink(from.c_str());
  return ok_status();
}

int feed_codec(const std::function<int()>& give, const std::function<int()>& take) {
  for (;;) {
    const int given = give();
    if (given != AVERROR(EAGAIN)) return given;
    const int taken = take();
    if (taken < 0) return taken;
    // Refused with nothing to take: the codec would refuse for ever.
    if (taken == 0) return given;
  }
}

namespace {

constexpr int kSampleRate = 48000;
// One thread for the encoder: the same file whatever the machine, and no
// threads of the encoder spinning against each other on a busy machine
// (with four, a loaded machine took sixty times as long).
constexpr int kEncoderThreads = 1;

struct FormatInputDeleter {
  void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsDeleter {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct SwrDeleter {
  void operator()(SwrContext* s) const { swr_free(&s); }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* f) const { av_audio_fifo_free(f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, SwrDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;

void quiet_library_once() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_relaxed); }

// Breaks off the libraries' own reads and writes (opening, probing, seeking)
// as soon as the film is cancelled.
int interrupted(void* flag) { return cancelled(static_cast<const std::atomic<bool>*>(flag)) ? 1 : 0; }
AVIOInterruptCB interrupt_on(const std::atomic<bool>* cancel) {
  return AVIOInterruptCB{&interrupted, const_cast<std::atomic<bool>*>(cancel)};
}

// A file that may be opened for decoding: a regular file of at most `max` bytes.
enum class FileCheck { Ok, NotRegular, TooLarge };
FileCheck check_file(const fs::path& p, std::uintmax_t max) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return FileCheck::NotRegular;
  const auto size = fs::file_size(p, ec);
  if (ec) return FileCheck::NotRegular;
  return size > max ? FileCheck::TooLarge : FileCheck::Ok;
}

// What a film reads: the containers and codecs its clips and music come in
// (the AI endpoints' results, what the web view plays). The page's bytes go
// through nothing else, not even to find out what they are: no playlist or
// list of files (which would make the host open the files or addresses named
// inside), no protocol but the staged file itself, and no other decoder.
constexpr const char* kClipFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";
constexpr const char* kMusicFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm,mp3,wav,ogg,aac,flac";
constexpr AVCodecID kPictureCodecs[] = {AV_CODEC_ID_H264, AV_CODEC_ID_HEVC, AV_CODEC_ID_VP8, AV_CODEC_ID_VP9,
                                        AV_CODEC_ID_AV1};
constexpr AVCodecID kSoundCodecs[] = {AV_CODEC_ID_AAC,       AV_CODEC_ID_MP3,       AV_CODEC_ID_OPUS,
                                      AV_CODEC_ID_VORBIS,    AV_CODEC_ID_FLAC,      AV_CODEC_ID_PCM_S16LE,
                                      AV_CODEC_ID_PCM_S24LE, AV_CODEC_ID_PCM_S32LE, AV_CODEC_ID_PCM_F32LE,
                                      AV_CODEC_ID_PCM_U8};

bool codec_allowed(AVMediaType type, AVCodecID id) {
  const auto among = [id](const auto& list) {
    return std::find(std::begin(list), std::end(list), id) != std::end(list);
  };
  if (type == AVMEDIA_TYPE_VIDEO) return among(kPictureCodecs);
  if (type == AVMEDIA_TYPE_AUDIO) return among(kSoundCodecs);
  return false;
}

// The decoders the libraries would take for those codecs, by name, as their
// list of allowed decoders (also while they probe a file) takes them.
const std::string& allowed_decoders() {
  static const std::string names = [] {
    std::string list;
    void* at = nullptr;
    while (const AVCodec* c = av_codec_iterate(&at)) {
      if (!av_codec_is_decoder(c) || !codec_allowed(c->type, c->id) || avcodec_find_decoder(c->id) != c) continue;
      if (!list.empty()) list += ',';
      list += c->name;
    }
    return list;
  }();
  return names;
}

InputPtr open_input(const fs::path& p, const char* formats, const std::atomic<bool>* cancel) {
  AVFormatContext* raw = avformat_alloc_context();
  if (!raw) return nullptr;
  raw->interrupt_callback = interrupt_on(cancel);
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "format_whitelist", formats, 0);
  av_dict_set(&options, "codec_whitelist", allowed_decoders().c_str(), 0);
  const int opened = avformat_open_input(&raw, p.c_str(), nullptr, &options);  // frees `raw` when it fails
  av_dict_free(&options);
  if (opened < 0) return nullptr;
  InputPtr in(raw);
  if (avformat_find_stream_info(in.get(), nullptr) < 0) return nullptr;
  return in;
}

CodecPtr open_decoder(const AVStream* st) {
  if (!codec_allowed(st->codecpar->codec_type, st->codecpar->codec_id)) return nullptr;
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return nullptr;
  CodecPtr dec(avcodec_alloc_context3(codec));
  if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) return nullptr;
  dec->thread_count = 1;
  if (avcodec_open2(dec.get(), codec, nullptr) < 0) return nullptr;
  return dec;
}

// Whether a file that reaches `reached` seconds of the `stated` it states was
// cut off: small gaps at the end are no harm.
bool cut_short(double reached, double stated) { return reached < stated - std::max(0.25, 0.15 * stated); }

// One clip opened for decoding its pictures.
struct VideoInput {
  InputPtr fmt;
  CodecPtr dec;
  int stream = -1;
  AVRational tb{1, 1};
  double frame_step = 0;  // a picture's length when the file gives none
  int width = 0;
  int height = 0;
};

// Opens clip `k`; the failure text carries its number.
Result<VideoInput> open_video(const fs::path& p, int k, const FilmLimits& limits, int fps,
                              const std::atomic<bool>* cancel) {
  switch (check_file(p, limits.max_clip_bytes)) {
    case FileCheck::NotRegular: return fail(film_text::clip_prefix(k) + film_text::kUnreadable);
    case FileCheck::TooLarge: return fail(film_text::clip_prefix(k) + film_text::clip_too_large(limits.max_clip_bytes));
    case FileCheck::Ok: break;
  }
  VideoInput v;
  v.fmt = open_input(p, kClipFormats, cancel);
  if (!v.fmt) return fail(film_text::clip_prefix(k) + film_text::kUnreadable);
  v.stream = av_find_best_stream(v.fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v.stream < 0) return fail(film_text::clip_prefix(k) + film_text::kUnreadable);
  const AVStream* st = v.fmt->streams[v.stream];
  if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) return fail(film_text::clip_prefix(k) + film_text::kUnreadable);
  v.dec = open_decoder(st);
  if (!v.dec) return fail(film_text::clip_prefix(k) + film_text::kUnreadable);
  v.tb = st->time_base;
  AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
  v.frame_step = rate.num > 0 && rate.den > 0 ? av_q2d(av_inv_q(rate)) : 1.0 / fps;
  v.width = st->codecpar->width;
  v.height = st->codecpar->height;
  return v;
}

// The span of clip `k`'s pictures in seconds (0 when it cannot be told),
// read before the film is made. A file that states its pictures' length
// gives it. Matroska and WebM state only the whole file's length, which is
// its longest track's (a sound that outlasts the pictures): there the last
// pictures are read, found by a seek towards the end (or by reading the
// file through when it offers no way there). A file whose tracks all stop
// well short of the length it states was cut off.
Result<double> pictures_span(VideoInput& v, int k, const std::atomic<bool>* cancel) {
  AVFormatContext* fmt = v.fmt.get();
  const AVStream* st = fmt->streams[v.stream];
  if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return st->duration * av_q2d(st->time_base);
  const bool stated = fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0 &&
                      fmt->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE;  // a guess from the size
  const double whole = stated ? static_cast<double>(fmt->duration) / AV_TIME_BASE : 0;
  const double origin = fmt->start_time != AV_NOPTS_VALUE ? static_cast<double>(fmt->start_time) / AV_TIME_BASE : 0;
  const double first = st->start_time != AV_NOPTS_VALUE ? st->start_time * av_q2d(st->time_base) : origin;
  av_seek_frame(fmt, v.stream, std::numeric_limits<std::int64_t>::max() / 4, AVSEEK_FLAG_BACKWARD);
  PacketPtr packet(av_packet_alloc());
  if (!packet) return fail("内存不足");
  double pictures_end = NAN;
  double reached = NAN;
  for (;;) {
    if (cancelled(cancel)) return fail(film_text::kCancelled);
    if (av_read_frame(fmt, packet.get()) < 0) break;  // the end, or where the file was cut off
    const AVStream* s = fmt->streams[packet->stream_index];
    const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    if (at != AV_NOPTS_VALUE) {
      const bool picture = packet->stream_index == v.stream;
      double length = packet->duration > 0 ? packet->duration * av_q2d(s->time_base) : 0;
      if (picture && length <= 0) length = v.frame_step;
      const double end = at * av_q2d(s->time_base) + length;
      reached = std::isnan(reached) ? end : std::max(reached, end);
      if (picture) pictures_end = std::isnan(pictures_end) ? end : std::max(pictures_end, end);
    }
    av_packet_unref(packet.get());
  }
  if (whole > 0 && (std::isnan(reached) || cut_short(reached - origin, whole)))
    return fail(film_text::clip_prefix(k) + film_text::kIncomplete);
  return std::isnan(pictures_end) ? 0.0 : std::max(0.0, pictures_end - first);
}

// The music, decoded as it is needed into 48 kHz stereo float samples and
// started again from its beginning when it ends.
class MusicSource {
 public:
  static Result<std::unique_ptr<MusicSource>> open(const fs::path& p, const FilmLimits& limits,
                                                   const std::atomic<bool>* cancel) {
    switch (check_file(p, limits.max_music_bytes)) {
      case FileCheck::NotRegular: return fail(film_text::kMusicUnreadable);
      case FileCheck::TooLarge: return fail(film_text::music_too_large(limits.max_music_bytes));
      case FileCheck::Ok: break;
    }
    auto m = std::unique_ptr<MusicSource>(new MusicSource(p, cancel));
    if (!m->start()) return fail(film_text::kMusicUnreadable);
    // The first samples prove that it is sound at all: a music that decodes
    // to nothing says so.
    if (!m->fill(1)) return fail(m->any_ ? film_text::kMusicUnreadable : film_text::kMusicSilent);
    return m;
  }

  // Takes `n` samples (per channel) into `frame`, looping the music.
  bool read(AVFrame* frame, int n) {
    if (!fill(n)) return false;
    return av_audio_fifo_read(fifo_.get(), reinterpret_cast<void**>(frame->data), n) == n;
  }

 private:
  MusicSource(fs::path p, const std::atomic<bool>* cancel) : path_(std::move(p)), cancel_(cancel) {}

  bool start() {
    fmt_ = open_input(path_, kMusicFormats, cancel_);
    if (!fmt_) return false;
    stream_ = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream_ < 0) return false;
    dec_ = open_decoder(fmt_->streams[stream_]);
    if (!dec_) return false;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* raw = nullptr;
    if (swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, kSampleRate, &dec_->ch_layout, dec_->sample_fmt,
                            dec_->sample_rate, 0, nullptr) < 0)
      return false;
    swr_.reset(raw);
    if (swr_init(swr_.get()) < 0) return false;
    if (!fifo_) fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLT, 2, kSampleRate));
    if (!packet_) packet_.reset(av_packet_alloc());
    if (!frame_) frame_.reset(av_frame_alloc());
    ended_ = false;
    pass_samples_ = 0;
    return fifo_ && packet_ && frame_;
  }

  // Back to the beginning for the next loop: a seek, and the decoder emptied.
  // The resampler goes on as if the music simply went on, so the loop joins
  // without a seam. A file that cannot seek back is opened again.
  bool rewind() {
    avcodec_flush_buffers(dec_.get());
    const AVStream* st = fmt_->streams[stream_];
    const std::int64_t beginning = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (av_seek_frame(fmt_.get(), stream_, beginning, AVSEEK_FLAG_BACKWARD) < 0) return start();
    ended_ = false;
    pass_samples_ = 0;
    return true;
  }

  // Converts one decoded frame.
  bool convert(const AVFrame* in) {
    const int room = swr_get_out_samples(swr_.get(), in->nb_samples);
    if (room <= 0) return true;
    std::vector<float> out(static_cast<std::size_t>(room) * 2);
    std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
    const int got = swr_convert(swr_.get(), planes, room, const_cast<const std::uint8_t**>(in->extended_data),
                                in->nb_samples);
    if (got < 0) return false;
    if (got > 0) {
      void* data[1] = {out.data()};
      if (av_audio_fifo_write(fifo_.get(), data, got) < got) return false;
    }
    return true;
  }

  // Decodes until `n` samples wait; a music that ends starts again. False
  // when it has no more to give, or the film is cancelled.
  bool fill(int n) {
    while (av_audio_fifo_size(fifo_.get()) < n) {
      if (cancelled(cancel_)) return false;
      if (ended_) {
        // A pass that gave no sound would loop for ever.
        if (pass_samples_ == 0) return false;
        if (!rewind()) return false;
        continue;
      }
      if (av_read_frame(fmt_.get(), packet_.get()) < 0) {
        // The end, or a music cut short: what was read is looped.
        avcodec_send_packet(dec_.get(), nullptr);
        drain();
        ended_ = true;
      } else {
        // A packet that the decoder refuses as broken is left out.
        if (packet_->stream_index == stream_) {
          feed_codec([&] { return avcodec_send_packet(dec_.get(), packet_.get()); }, [&] { return drain(); });
          drain();
        }
        av_packet_unref(packet_.get());
      }
      if (stopped_) return false;
    }
    return true;
  }

  // Takes what the decoder has ready: how many frames, or -1 (and stopped)
  // when they cannot be kept or the film is cancelled.
  int drain() {
    int taken = 0;
    while (!stopped_) {
      if (cancelled(cancel_)) break;
      if (avcodec_receive_frame(dec_.get(), frame_.get()) < 0) return taken;
      pass_samples_ += frame_->nb_samples;
      any_ = any_ || frame_->nb_samples > 0;
      const bool kept = convert(frame_.get());
      av_frame_unref(frame_.get());
      if (!kept) break;
      ++taken;
    }
    stopped_ = true;
    return -1;
  }

  fs::path path_;
  const std::atomic<bool>* cancel_;
  InputPtr fmt_;
  CodecPtr dec_;
  SwrPtr swr_;
  FifoPtr fifo_;
  PacketPtr packet_;
  FramePtr frame_;
  int stream_ = -1;
  bool ended_ = false;
  bool stopped_ = false;
  bool any_ = false;
  std::int64_t pass_samples_ = 0;
};

// The film being written: a WebM of VP8 pictures and, with music, Opus sound.
class FilmWriter {
 public:
  explicit FilmWriter(const std::atomic<bool>* cancel) : cancel_(cancel) {}
  ~FilmWriter() {
    video_.reset();
    audio_.reset();
    if (out_) {
      if (out_->pb) avio_closep(&out_->pb);
      avformat_free_context(out_);
    }
  }
  FilmWriter(const FilmWriter&) = delete;
  FilmWriter& operator=(const FilmWriter&) = delete;

  Status open(const fs::path& temp, FrameSize size, int fps, bool with_sound) {
    fps_ = fps;
    if (avformat_alloc_output_context2(&out_, nullptr, "webm", temp.c_str()) < 0 || !out_)
      return fail("无法创建成片文件");
    out_->interrupt_callback = interrupt_on(cancel_);
    // No random track ids or writer tags: the same film is the same file.
    out_->flags |= AVFMT_FLAG_BITEXACT;
    const AVCodec* vc = avcodec_find_encoder_by_name("libvpx");
    if (!vc) vc = avcodec_find_encoder(AV_CODEC_ID_VP8);
    if (!vc) return fail("缺少视频编码器");
    video_.reset(avcodec_alloc_context3(vc));
    if (!video_) return fail("内存不足");
    video_->width = size.width;
    video_->height = size.height;
    video_->time_base = AVRational{1, fps};
    video_->framerate = AVRational{fps, 1};
    video_->pix_fmt = AV_PIX_FMT_YUV420P;
    video_->gop_size = fps * 2;
    video_->bit_rate = std::max<std::int64_t>(1'000'000, static_cast<std::int64_t>(size.width) * size.height * fps / 10);
    video_->thread_count = kEncoderThreads;
    if (out_->oformat->flags & AVFMT_GLOBALHEADER) video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* vopts = nullptr;
    // A fixed speed: an encoder that adapts to the time it takes would give
    // another file on a busy machine.
    av_dict_set(&vopts, "deadline", "good", 0);
    av_dict_set(&vopts, "cpu-used", "5", 0);
    av_dict_set(&vopts, "crf", "10", 0);
    av_dict_set(&vopts, "auto-alt-ref", "0", 0);
    const int vr = avcodec_open2(video_.get(), vc, &vopts);
    av_dict_free(&vopts);
    if (vr < 0) return fail("视频编码器无法启动");
    vstream_ = avformat_new_stream(out_, nullptr);
    if (!vstream_ || avcodec_parameters_from_context(vstream_->codecpar, video_.get()) < 0)
      return fail("无法创建成片文件");
    vstream_->time_base = video_->time_base;

    if (with_sound) {
      const AVCodec* ac = avcodec_find_encoder_by_name("libopus");
      if (!ac) ac = avcodec_find_encoder(AV_CODEC_ID_OPUS);
      if (!ac) return fail("缺少音频编码器");
      audio_.reset(avcodec_alloc_context3(ac));
      if (!audio_) return fail("内存不足");
      audio_->sample_rate = kSampleRate;
      audio_->sample_fmt = AV_SAMPLE_FMT_FLT;
      audio_->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
      audio_->bit_rate = 128'000;
      audio_->time_base = AVRational{1, kSampleRate};
      if (out_->oformat->flags & AVFMT_GLOBALHEADER) audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      if (avcodec_open2(audio_.get(), ac, nullptr) < 0) return fail("音频编码器无法启动");
      astream_ = avformat_new_stream(out_, nullptr);
      if (!astream_ || avcodec_parameters_from_context(astream_->codecpar, audio_.get()) < 0)
        return fail("无法创建成片文件");
      astream_->time_base = audio_->time_base;
      sound_frame_.reset(av_frame_alloc());
      if (!sound_frame_) return fail("内存不足");
    }
    if (avio_open2(&out_->pb, temp.c_str(), AVIO_FLAG_WRITE, &out_->interrupt_callback, nullptr) < 0)
      return fail(film_text::kWriteFailed);
    if (avformat_write_header(out_, nullptr) < 0) return fail(film_text::kWriteFailed);
    packet_.reset(av_packet_alloc());
    if (!packet_) return fail("内存不足");
    return ok_status();
  }

  // One film picture; `picture` is not changed and may be given again.
  Status picture(const AVFrame* picture) {
    FramePtr f(av_frame_clone(picture));
    if (!f) return fail("内存不足");
    f->pts = frames_;
    f->pict_type = AV_PICTURE_TYPE_NONE;
    if (auto s = encode(video_.get(), vstream_, f.get(), "视频编码失败"); !s) return s;
    ++frames_;
    return ok_status();
  }

  // Sound up to the end of the pictures written so far.
  Status sound(MusicSource& music, bool final) {
    if (!audio_) return ok_status();
    const std::int64_t want = av_rescale(frames_, kSampleRate, fps_);
    const int step = audio_->frame_size > 0 ? audio_->frame_size : 960;
    while (samples_ < want) {
      if (cancelled(cancel_)) return fail(film_text::kCancelled);
      const std::int64_t left = want - samples_;
      if (left < step && !final) break;
      int n = static_cast<int>(std::min<std::int64_t>(left, step));
      const bool small_last = (audio_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
      const int frame_samples = (n < step && !small_last) ? step : n;
      AVFrame* f = sound_frame_.get();
      av_frame_unref(f);
      f->nb_samples = frame_samples;
      f->format = AV_SAMPLE_FMT_FLT;
      f->sample_rate = kSampleRate;
      av_channel_layout_copy(&f->ch_layout, &audio_->ch_layout);
      if (av_frame_get_buffer(f, 0) < 0) return fail("内存不足");
      if (frame_samples > n) av_samples_set_silence(f->data, 0, frame_samples, 2, AV_SAMPLE_FMT_FLT);
      if (!music.read(f, n)) return fail(film_text::kMusicUnreadable);
      f->pts = samples_;
      if (auto s = encode(audio_.get(), astream_, f, "音频编码失败"); !s) return s;
      samples_ += n;
    }
    return ok_status();
  }

  Status finish() {
    if (auto s = encode(video_.get(), vstream_, nullptr, "视频编码失败"); !s) return s;
    if (audio_) {
      if (auto s = encode(audio_.get(), astream_, nullptr, "音频编码失败"); !s) return s;
    }
    if (av_write_trailer(out_) < 0) return fail(film_text::kWriteFailed);
    if (avio_closep(&out_->pb) < 0) return fail(film_text::kWriteFailed);
    return ok_status();
  }

  std::int64_t frames() const { return frames_; }

 private:
  // Gives the encoder one frame (nullptr: the end) and writes what it has
  // ready; an encoder that wants its packets taken first has them written.
  Status encode(AVCodecContext* enc, AVStream* st, const AVFrame* frame, const char* failed) {
    failure_.reset();
    const int given =
        feed_codec([&] { return avcodec_send_frame(enc, frame); }, [&] { return write_packets(enc, st); });
    if (failure_) return *failure_;
    if (given < 0) return fail(failed);
    if (write_packets(enc, st) < 0) return *failure_;
    return ok_status();
  }

  // Writes the packets the encoder has ready (at the end, each one it still
  // holds is encoded as it is asked for): how many, or -1 with the failure kept.
  int write_packets(AVCodecContext* enc, AVStream* st) {
    int written = 0;
    for (;;) {
      if (cancelled(cancel_)) {
        failure_ = fail(film_text::kCancelled);
        return -1;
      }
      const int r = avcodec_receive_packet(enc, packet_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return written;
      if (r < 0) {
        failure_ = fail("编码失败");
        return -1;
      }
      av_packet_rescale_ts(packet_.get(), enc->time_base, st->time_base);
      packet_->stream_index = st->index;
      if (av_interleaved_write_frame(out_, packet_.get()) < 0) {
        failure_ = fail(film_text::kWriteFailed);
        return -1;
      }
      ++written;
    }
  }

  const std::atomic<bool>* cancel_;
  AVFormatContext* out_ = nullptr;
  CodecPtr video_;
  CodecPtr audio_;
  AVStream* vstream_ = nullptr;
  AVStream* astream_ = nullptr;
  PacketPtr packet_;
  FramePtr sound_frame_;
  std::optional<Failure> failure_;
  int fps_ = 30;
  std::int64_t frames_ = 0;
  std::int64_t samples_ = 0;
};

// Removes the hidden file unless it was handed over.
struct TempFile {
  fs::path path;
  bool keep = false;
  ~TempFile() {
    if (keep) return;
    std::error_code ec;
    fs::remove(path, ec);
  }
};

// Progress reports, each only when something the user sees changes.
class Reporter {
 public:
  Reporter(const FilmProgressFn& fn, int clips) : fn_(fn), clips_(clips) {}
  void operator()(FilmStage stage, int pct, int clip = 0) {
    if (!fn_) return;
    if (stage == last_stage_ && pct == last_pct_ && clip == last_clip_) return;
    last_stage_ = stage;
    last_pct_ = pct;
    last_clip_ = clip;
    fn_(FilmProgress{stage, pct, clip, clips_});
  }

 private:
  const FilmProgressFn& fn_;
  int clips_;
  FilmStage last_stage_ = FilmStage::Packing;
  int last_pct_ = -1;
  int last_clip_ = -1;
};

Result<FilmDone> assemble(const FilmRequest& request, const FilmLimits& limits, const FilmProgressFn& progress,
                          const std::atomic<bool>* cancel) {
  quiet_library_once();
  const int n = static_cast<int>(request.clips.size());
  if (n == 0) return fail(film_text::kNoClips);
  if (request.clips.size() > limits.max_clips) return fail(film_text::too_many_clips(limits.max_clips));
  const int fps = std::clamp(request.fps, 1, 120);
  const int max_width = std::clamp(request.max_width, 16, 7680);
  const std::int64_t frame_cap = film_frame_cap(limits.max_film_seconds, fps);
  Reporter report(progress, n);

  std::error_code ec;
  const fs::path folder = request.target.parent_path();
  if (request.target.filename().empty() || !fs::is_directory(folder, ec)) return fail("成片目录不存在");
  if (fs::exists(fs::symlink_status(request.target, ec))) return fail(film_text::kTargetExists);

  // Every clip is read once before anything is written: a clip that cannot
  // be read fails the film with its number at once, and a film longer than
  // allowed is refused.
  report(FilmStage::Loading, 0);
  std::vector<double> lengths;  // each clip's pictures' span, 0 when it cannot be told
  FrameSize size{0, 0};
  std::int64_t expected_total = 0;
  for (int k = 1; k <= n; ++k) {
    if (cancelled(cancel)) return fail(film_text::kCancelled);
    auto v = open_video(request.clips[k - 1], k, limits, fps, cancel);
    if (!v) return fail(v.error());
    if (k == 1) size = film_frame_size(v->width, v->height, max_width);
    auto span = pictures_span(*v, k, cancel);
    if (!span) return fail(span.error());
    lengths.push_back(*span);
    if (*span > 0) expected_total += film_frames_for(*span, fps);
    if (expected_total > frame_cap) return fail(film_text::film_too_long(limits.max_film_seconds));
  }

  std::unique_ptr<MusicSource> music;
  if (request.music) {
    report(FilmStage::Music, 2);
    auto m = MusicSource::open(*request.music, limits, cancel);
    if (!m) return fail(m.error());
    music = std::move(*m);
  }

  TempFile temp{folder / ("." + request.target.filename().string() + ".part")};
  FilmWriter writer(cancel);
  if (auto s = writer.open(temp.path, size, fps, music != nullptr); !s) return fail(s.error());

  SwsPtr sws;
  PacketPtr packet(av_packet_alloc());
  FramePtr decoded(av_frame_alloc());
  if (!packet || !decoded) return fail("内存不足");
  std::int64_t emitted_before = 0;

  for (int k = 1; k <= n; ++k) {
    if (cancelled(cancel)) return fail(film_text::kCancelled);
    const std::string prefix = film_text::clip_prefix(k);
    auto opened = open_video(request.clips[k - 1], k, limits, fps, cancel);
    if (!opened) return fail(opened.error());
    VideoInput& v = *opened;
    // Only the pictures are read now.
    for (unsigned i = 0; i < v.fmt->nb_streams; ++i)
      if (static_cast<int>(i) != v.stream) v.fmt->streams[i]->discard = AVDISCARD_ALL;
    FramePtr current;       // the clip's latest picture, scaled to the film
    FramePtr waiting;       // an earlier one, for a film frame not yet sure to be the clip's
    std::int64_t j = 0;     // film pictures of this clip so far
    double first = NAN;     // the clip's first picture time
    double last_t = 0;
    double last_step = v.frame_step;
    bool broken = false;
    std::optional<Failure> failure;

    auto percent = [&]() {
      if (expected_total <= 0) return std::min(99, static_cast<int>(100.0 * (k - 1) / n));
      return std::min(99, static_cast<int>(std::lround(100.0 * static_cast<double>(emitted_before + j) /
                                                       static_cast<double>(expected_total))));
    };
    // Film pictures of this clip, showing `picture`, up to (not including) film picture `upto`.
    auto emit_until = [&](std::int64_t upto, const AVFrame* picture) -> bool {
      while (j < upto) {
        if (cancelled(cancel)) {
          failure = fail(film_text::kCancelled);
          return false;
        }
        if (emitted_before + j >= frame_cap) {
          failure = fail(film_text::film_too_long(limits.max_film_seconds));
          return false;
        }
        if (auto s = writer.picture(picture); !s) {
          failure = fail(s.error());
          return false;
        }
        ++j;
        if (music) {
          if (auto s = writer.sound(*music, false); !s) {
            failure = fail(s.error());
            return false;
          }
        }
        report(FilmStage::Composing, percent(), k);
      }
      return true;
    };
    auto take = [&](AVFrame* f) -> bool {
      std::int64_t ts = f->best_effort_timestamp;
      double t = ts != AV_NOPTS_VALUE ? ts * av_q2d(v.tb) : (std::isnan(first) ? 0 : first + last_t + last_step);
      if (std::isnan(first)) first = t;
      t -= first;
      if (current && t < last_t) t = last_t;  // a picture out of order stays at its predecessor's time
      // The pictures before this one cover the film frames that start
      // before it. Those within the clip's length so far, rounded to frames,
      // are sure; one that is not yet (the clip may end less than half a
      // frame after it) waits with its picture until it is.
      if (current) {
        const std::int64_t starts = static_cast<std::int64_t>(std::ceil(t * fps - 1e-6));
        const std::int64_t sure = std::llround(t * fps);
        if (waiting && j < sure) {
          if (!emit_until(j + 1, waiting.get())) return false;
          waiting.reset();
        }
        if (!waiting) {
          if (!emit_until(std::min(starts, sure), current.get())) return false;
          if (j < starts) waiting = std::move(current);
        }
      }
      if (f->pkt_duration > 0) last_step = f->pkt_duration * av_q2d(v.tb);
      last_t = t;
      sws.reset(sws_getCachedContext(sws.release(), f->width, f->height, static_cast<AVPixelFormat>(f->format),
                                     size.width, size.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                     nullptr));
      FramePtr scaled(av_frame_alloc());
      if (!sws || !scaled) {
        failure = fail(prefix + film_text::kUnreadable);
        return false;
      }
      scaled->format = AV_PIX_FMT_YUV420P;
      scaled->width = size.width;
      scaled->height = size.height;
      if (av_frame_get_buffer(scaled.get(), 0) < 0 ||
          sws_scale(sws.get(), f->data, f->linesize, 0, f->height, scaled->data, scaled->linesize) <= 0) {
        failure = fail(prefix + film_text::kUnreadable);
        return false;
      }
      current = std::move(scaled);
      return true;
    };
    // Takes the pictures the decoder has ready: how many, or -1 when the film stops.
    auto drain = [&]() -> int {
      int taken = 0;
      for (;;) {
        if (cancelled(cancel)) {
          failure = fail(film_text::kCancelled);
          return -1;
        }
        const int r = avcodec_receive_frame(v.dec.get(), decoded.get());
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return taken;
        if (r < 0) {
          broken = true;
          return taken;
        }
        const bool ok = take(decoded.get());
        av_frame_unref(decoded.get());
        if (!ok) return -1;
        ++taken;
      }
    };

    for (;;) {
      if (cancelled(cancel)) {
        failure = fail(film_text::kCancelled);
        break;
      }
      const int r = av_read_frame(v.fmt.get(), packet.get());
      if (r == AVERROR_EOF) break;
      if (r < 0) {
        broken = true;
        break;
      }
      if (packet->stream_index == v.stream) {
        const int sent = feed_codec([&] { return avcodec_send_packet(v.dec.get(), packet.get()); }, drain);
        if (!failure && sent < 0) broken = true;
        else if (!failure) drain();
      }
      av_packet_unref(packet.get());
      if (failure || broken) break;
    }
    if (!failure && !broken) {
      avcodec_send_packet(v.dec.get(), nullptr);
      drain();
    }
    if (failure) return *failure;
    if (broken) return fail(prefix + film_text::kIncomplete);
    if (!current) return fail(prefix + film_text::kNoPicture);
    const double end = last_t + last_step;
    // A clip whose pictures stop well before their stated span was cut off.
    if (lengths[k - 1] > 0 && cut_short(end, lengths[k - 1])) return fail(prefix + film_text::kIncomplete);
    const std::int64_t frames = film_frames_for(end, fps);
    if (waiting && j < frames && !emit_until(j + 1, waiting.get())) return *failure;
    if (!emit_until(frames, current.get())) return *failure;
    emitted_before += j;
  }

  report(FilmStage::Packing, 100);
  if (music) {
    if (auto s = writer.sound(*music, true); !s) return fail(s.error());
  }
  if (auto s = writer.finish(); !s) return fail(s.error());
  if (cancelled(cancel)) return fail(film_text::kCancelled);
  if (auto s = move_without_replacing(temp.path, request.target); !s) return fail(s.error());
  temp.keep = true;
  FilmDone done;
  done.bytes = fs::file_size(request.target, ec);
  done.frames = writer.frames();
  done.width = size.width;
  done.height = size.height;
  return done;
}

}  // namespace

Result<FilmDone> assemble_film(const FilmRequest& request, const FilmLimits& limits, const FilmProgressFn& progress,
                               const std::atomic<bool>* cancel) {
  auto done = assemble(request, limits, progress, cancel);
  // Once cancelled, whatever broke off the work (a read the libraries gave
  // up on, say) is the cancel.
  if (!done && cancelled(cancel)) return fail(film_text::kCancelled);
  return done;
}

}  // namespace quill::media
