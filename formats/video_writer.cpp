#include "formats/video_writer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <vector>

#include "formats/output_file.h"
#include "formats/png_io.h"
#include "gfx/pages.h"
#include "platform/ym3812.h"

#ifdef WALK13_HAVE_FFMPEG
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#endif

namespace host {

namespace {

constexpr int kPageW = kPageWidth, kPageH = kPageHeight;
constexpr int kMaxSide = 8192;

bool parseSide(const std::string& text, int& out) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  out = std::atoi(text.c_str());
  return true;
}

}   // namespace

std::string parseVideoScale(const std::string& text, VideoSize& out) {
  const auto x = text.find_first_of("xX");
  if (x == std::string::npos) {
    int n = 0;
    if (!parseSide(text, n) || n < 1 || n > 16) return "--video-scale needs a whole number from 1 to 16, or WxH";
    out = VideoSize{kPageW * n, kPageH * n, 5, 6};
    return {};
  }
  int w = 0, h = 0;
  if (!parseSide(text.substr(0, x), w) || !parseSide(text.substr(x + 1), h) || w < 16 || h < 16 || w > kMaxSide ||
      h > kMaxSide)
    return "--video-scale WxH needs a width and a height from 16 to 8192";
  // Whatever the coded size, the picture is shown 4:3: a pixel of the file
  // is (4 / w) / (3 / h) as wide as it is high.
  int num = 4 * h, den = 3 * w;
  const int g = std::gcd(num, den);
  out = VideoSize{w, h, num / g, den / g};
  return {};
}

#ifndef WALK13_HAVE_FFMPEG

struct VideoWriter::Impl {};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;
bool VideoWriter::available() { return false; }
std::string VideoWriter::check(const std::string& path) {
  return path + ": video is not available: this walk13 was built without FFmpeg's libraries";
}
bool VideoWriter::open(const std::string& path, const VideoSize&, pc::Nanos, pc::Nanos) {
  error_ = check(path);
  return false;
}
bool VideoWriter::addFrame(const std::uint8_t*, const std::uint8_t*, pc::Nanos) { return false; }
bool VideoWriter::addSamples(const std::int16_t*, std::size_t) { return false; }
bool VideoWriter::close(pc::Nanos) { return error_.empty(); }
void VideoWriter::keepFragments(bool keep) { keepFragments_ = keep; }
bool VideoWriter::isOpen() const { return false; }
std::uint64_t VideoWriter::frames() const { return 0; }

#else

namespace {

constexpr int kCardRate = pc::Ym3812::kSampleRate;

enum class Kind { Unknown, Lossless, Sharing };

Kind kindOf(const std::string& path) {
  const auto dot = path.find_last_of('.');
  const auto slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Kind::Unknown;
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "mkv") return Kind::Lossless;
  if (ext == "mp4") return Kind::Sharing;
  return Kind::Unknown;
}

std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The file plays the card's samples at 49,716 a second, while the card makes
// 3,579,545 / 72 (49,715.9) of them a second of machine time. Frames are
// stamped on the sound's clock, so picture and sound never drift apart:
// machine nanoseconds become microseconds of the file's time.
constexpr std::int64_t kClockNum = pc::Ym3812::kMasterClockHz;
constexpr std::int64_t kClockDen = pc::Ym3812::kClocksPerSample * kCardRate * 1000LL;   // 3,579,552,000

// The file itself, written through our own output so that a full disk
// still leaves a whole file: the disk space ahead of the data is claimed in
// advance (beyond the file's end, which stays where the data ends), always
// enough for the container's index and what the muxer still holds. When no
// more can be claimed the disk is as good as full: the recording stops
// taking data, and the rest with the index goes into the claimed room.
struct FileOutput {
  int fd = -1;
  std::int64_t position = 0;
  std::int64_t size = 0;
  std::int64_t claimed = 0;
  std::int64_t packets = 0;   // counted by the writer, with the largest
  std::int64_t largestPacket = 0;
  bool canClaim = true;   // the file system can claim room ahead
  int fullError = 0;      // the errno that said the disk is full
  int writeError = 0;

  // The index takes some bytes per packet; the muxer holds a few packets,
  // a buffer and (Matroska) the cluster it is filling.
  static constexpr std::int64_t kClusterBytes = 512 << 10;
  std::int64_t heldBack = 0;
  std::int64_t roomNeeded() const { return (256 << 10) + heldBack + 4 * largestPacket + 64 * packets; }

  static int write(void* opaque, std::uint8_t* data, int length) {
    auto* f = static_cast<FileOutput*>(opaque);
    const std::int64_t need = f->position + length + f->roomNeeded();
    if (f->canClaim && f->fullError == 0 && need > f->claimed) {
      const std::int64_t want = need + (1 << 20);
      if (::fallocate(f->fd, FALLOC_FL_KEEP_SIZE, 0, want) == 0) f->claimed = want;
      else if (errno == ENOSPC && ::fallocate(f->fd, FALLOC_FL_KEEP_SIZE, 0, need) == 0) f->claimed = need;
      else if (errno == ENOSPC || errno == EDQUOT) f->fullError = errno;
      else f->canClaim = false;   // a file system or device that claims no room ahead
    }
    for (int done = 0; done < length;) {
      const ssize_t n = ::pwrite(f->fd, data + done, static_cast<std::size_t>(length - done), f->position + done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        f->writeError = n < 0 ? errno : EIO;
        return AVERROR(f->writeError);
      }
      done += static_cast<int>(n);
    }
    f->position += length;
    f->size = std::max(f->size, f->position);
    return length;
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* f = static_cast<FileOutput*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return f->size;
      case SEEK_SET: f->position = offset; break;
      case SEEK_CUR: f->position += offset; break;
      case SEEK_END: f->position = f->size + offset; break;
      default: return AVERROR(EINVAL);
    }
    return f->position;
  }

  // Gives back the room claimed beyond the data. Returns 0 or an errno.
  int close() {
    if (fd < 0) return 0;
    int error = 0;
    if (claimed > size && ::ftruncate(fd, size) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    fd = -1;
    return error;
  }
};

// What the MP4 muxer holds back: a fragment (half a second of the largest
// pictures at the rate factor used comes well within this).
constexpr std::int64_t kFragmentBytes = 4 << 20;

// The .mp4's own time scale, in which its edits count (the picture's late
// start, the sound's lead-in cut): one that both tracks' time bases divide,
// microseconds and 48 kHz samples, keeps them exact (the usual 1/1000 s
// moves the picture by up to a millisecond and cuts the sound's end).
constexpr int kMovieTimescale = 6000000;

// The shortest refresh the picture counts in: players re-time a stream of
// more than 210 frames a second to its average rate instead.
constexpr pc::Nanos kMinRefresh = 1000000000 / 200;

const char* videoEncoderName(Kind kind) { return kind == Kind::Lossless ? "zmbv" : "libx264"; }
const char* audioEncoderName(Kind kind) { return kind == Kind::Lossless ? "flac" : "aac"; }

}   // namespace

struct VideoWriter::Impl {
  Kind kind = Kind::Unknown;
  std::string path;
  VideoSize size;
  pc::Nanos origin = 0;
  pc::Nanos refresh = 0;

  AVFormatContext* format = nullptr;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVStream* videoStream = nullptr;
  AVStream* audioStream = nullptr;
  AVFrame* indexed = nullptr;   // the enlarged page with its palette
  AVFrame* yuv = nullptr;       // H.264's input
  AVFrame* sound = nullptr;
  AVPacket* packet = nullptr;
  SwsContext* toYuv = nullptr;   // the page's 320 x 200 to yuv444p, then enlarged
  std::vector<std::uint32_t> pageRgb = std::vector<std::uint32_t>(kPageW * kPageH);
  std::vector<std::uint8_t> page444 = std::vector<std::uint8_t>(3 * kPageW * kPageH);
  SwrContext* resampler = nullptr;
  bool headerWritten = false;
  FileOutput file;
  bool regular = false;   // the file is a regular file (not a device)
  bool failed = false;    // a write or an encoder failed: no more data goes in

  std::vector<int> columnOf;   // page column of each picture column
  std::vector<int> rowOf;      // page row of each picture row
  int wholeScale = 0;          // the picture is the page this many times across (0: not a whole number)

  // A frame's duration is known at the next flip, so each frame waits here
  // until then.
  bool pending = false;
  std::vector<std::uint8_t> pendingPage = std::vector<std::uint8_t>(kPageW * kPageH);
  std::vector<std::uint8_t> pendingDac = std::vector<std::uint8_t>(768);
  std::int64_t pendingPts = 0;
  std::int64_t lastDuration = 0;   // of the frame before the waiting one
  // Each frame's stamps in the file's time (microseconds), by the pts the
  // encoder was given, until its packet comes out.
  struct FrameTimes {
    std::int64_t pts, duration;
  };
  std::map<std::int64_t, FrameTimes> frameTimes;
  std::int64_t lastTick = -1;   // the encoder's pts of the newest frame, in refreshes
  std::uint64_t frames = 0;

  // Samples waiting for a whole encoder frame: 16-bit for FLAC, float (after
  // resampling to 48 kHz) for AAC.
  std::vector<std::int16_t> waiting16;
  std::vector<float> waitingFloat;
  std::int64_t audioPts = 0;

  // The stamps of every packet of an .mp4 as it went to the file, by
  // stream, in the stream's time base: the plain file made at a normal
  // close takes them from here (a fragment's reader gives no durations).
  struct Stamps {
    std::int64_t pts, dts, duration;
    int size;
  };
  std::vector<Stamps> sent[2];

  ~Impl() {
    if (resampler != nullptr) swr_free(&resampler);
    if (toYuv != nullptr) sws_freeContext(toYuv);
    av_packet_free(&packet);
    av_frame_free(&sound);
    av_frame_free(&yuv);
    av_frame_free(&indexed);
    avcodec_free_context(&audio);
    avcodec_free_context(&video);
    if (format != nullptr) {
      if (format->pb != nullptr) {
        av_freep(&format->pb->buffer);
        avio_context_free(&format->pb);
      }
      avformat_free_context(format);
    }
    file.close();
  }

  std::int64_t videoPts(pc::Nanos t) const {
    return av_rescale(std::max<pc::Nanos>(0, t - origin), kClockNum, kClockDen);
  }

  std::string openVideo() {
    const AVCodec* codec = avcodec_find_encoder_by_name(videoEncoderName(kind));
    if (codec == nullptr) return std::string("this FFmpeg has no ") + videoEncoderName(kind) + " encoder";
    video = avcodec_alloc_context3(codec);
    video->width = size.width;
    video->height = size.height;
    video->sample_aspect_ratio = AVRational{size.sarNum, size.sarDen};
    video->time_base = AVRational{1, 1000000};
    video->framerate = AVRational{70, 1};   // a hint; the stamps are what count
    if (kind == Kind::Sharing && refresh > 0 && refresh >= kMinRefresh) {
      // The H.264 stream counts in refreshes of the file's time (the
      // machine's period on the sound's clock), and says so in its timing
      // information: a player that re-times the frames to the stream's
      // rate (ffmpeg does, when the frames average fewer than 70 a second:
      // the help page holds one for seconds) then finds each on a tick of
      // its own. The file's stamps stay in microseconds, as exact as before.
      av_reduce(&video->time_base.num, &video->time_base.den, refresh * kClockNum, kClockDen * 1000000LL,
                std::numeric_limits<std::int32_t>::max() / 2);
    }
    AVDictionary* options = nullptr;
    if (kind == Kind::Lossless) {
      // The page as it is: its palette indices and its palette. Each frame
      // is deflated as the difference from the one before, so a flip costs
      // what changed on the page; a key frame every 70 frames (a second
      // of flips) is where players can seek to. Blocks are looked for at
      // most 2 pixels away: the page's motion is perspective and scrolling
      // by more than that, and a wider search costs more than it finds.
      video->pix_fmt = AV_PIX_FMT_PAL8;
      video->compression_level = 6;
      video->keyint_min = 70;
      video->me_range = 2;
    } else {
      if (size.width % 2 != 0 || size.height % 2 != 0) return "H.264 in yuv420p needs an even width and height";
      video->pix_fmt = AV_PIX_FMT_YUV420P;
      video->thread_count = 4;
      // BT.601 coefficients in the limited range, said in the stream, so
      // players turn the picture back into the same colours.
      video->colorspace = AVCOL_SPC_SMPTE170M;
      video->color_primaries = AVCOL_PRI_BT709;
      video->color_trc = AVCOL_TRC_IEC61966_2_1;
      video->color_range = AVCOL_RANGE_MPEG;
      // A low constant rate factor keeps the edges of the enlarged pixels
      // clean. "ultrafast" takes two thirds of the CPU time of "superfast"
      // here and keeps the page closer (it does not smooth the block
      // edges, which are the pixels' own), for a file a quarter larger: the
      // page's flat colours need little of the slower presets' search, and
      // a window recording keeps 70 flips a second on two cores.
      av_dict_set(&options, "preset", "ultrafast", 0);
      av_dict_set(&options, "crf", "16", 0);
      // No reordered frames: each frame leaves the encoder in its own order,
      // and the file's first frame starts at the first flip's time.
      video->max_b_frames = 0;
    }
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = avcodec_open2(video, codec, &options);
    av_dict_free(&options);
    if (r < 0) return std::string("cannot start the ") + videoEncoderName(kind) + " encoder: " + avError(r);

    if (kind == Kind::Lossless) {
      indexed = av_frame_alloc();
      indexed->format = AV_PIX_FMT_PAL8;
      indexed->width = size.width;
      indexed->height = size.height;
      if (av_frame_get_buffer(indexed, 0) < 0) return "out of memory";
    } else {
      yuv = av_frame_alloc();
      yuv->format = AV_PIX_FMT_YUV420P;
      yuv->width = size.width;
      yuv->height = size.height;
      if (av_frame_get_buffer(yuv, 0) < 0) return "out of memory";
      // The colours are converted once per page pixel, at the page's own
      // size; the planes are then enlarged like the RGB picture.
      toYuv = sws_getContext(kPageW, kPageH, AV_PIX_FMT_0RGB32, kPageW, kPageH, AV_PIX_FMT_YUV444P, SWS_POINT, nullptr,
                             nullptr, nullptr);
      if (toYuv == nullptr) return "cannot convert the picture to yuv420p";
      sws_setColorspaceDetails(toYuv, sws_getCoefficients(SWS_CS_ITU601), 1, sws_getCoefficients(SWS_CS_ITU601), 0, 0,
                               1 << 16, 1 << 16);
    }
    videoStream = avformat_new_stream(format, nullptr);
    videoStream->time_base = AVRational{1, 1000000};
    videoStream->sample_aspect_ratio = video->sample_aspect_ratio;
    avcodec_parameters_from_context(videoStream->codecpar, video);

    columnOf.resize(size.width);
    rowOf.resize(size.height);
    for (int x = 0; x < size.width; ++x) columnOf[x] = static_cast<int>(std::int64_t{x} * kPageW / size.width);
    for (int y = 0; y < size.height; ++y) rowOf[y] = static_cast<int>(std::int64_t{y} * kPageH / size.height);
    if (size.width % kPageW == 0) wholeScale = size.width / kPageW;
    return {};
  }

  std::string openAudio() {
    const AVCodec* codec = avcodec_find_encoder_by_name(audioEncoderName(kind));
    if (codec == nullptr) return std::string("this FFmpeg has no ") + audioEncoderName(kind) + " encoder";
    audio = avcodec_alloc_context3(codec);
    av_channel_layout_default(&audio->ch_layout, 1);
    if (kind == Kind::Lossless) {
      audio->sample_rate = kCardRate;
      audio->sample_fmt = AV_SAMPLE_FMT_S16;
    } else {
      audio->sample_rate = 48000;
      audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
      audio->bit_rate = 128000;
    }
    audio->time_base = AVRational{1, audio->sample_rate};
    if ((format->oformat->flags & AVFMT_GLOBALHEADER) != 0) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const int r = avcodec_open2(audio, codec, nullptr);
    if (r < 0) return std::string("cannot start the ") + audioEncoderName(kind) + " encoder: " + avError(r);
    if (kind == Kind::Sharing) {
      AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
      if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, 48000, &mono, AV_SAMPLE_FMT_S16, kCardRate, 0,
                              nullptr) < 0 ||
          swr_init(resampler) < 0)
        return "cannot resample the sound to 48 kHz";
    }
    sound = av_frame_alloc();
    audioStream = avformat_new_stream(format, nullptr);
    audioStream->time_base = audio->time_base;
    avcodec_parameters_from_context(audioStream->codecpar, audio);
    return {};
  }

  // Everything the encoder has ready goes to the file.
  bool drain(AVCodecContext* encoder, AVStream* stream, std::string& error) {
    for (;;) {
      int r = avcodec_receive_packet(encoder, packet);
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
      if (r < 0) return fail(error, "encoder failed: " + avError(r));
      if (encoder == video) {
        // The frame's own stamps; no frame is reordered, so its decoding
        // time is its showing time.
        if (auto it = frameTimes.find(packet->pts); it != frameTimes.end()) {
          constexpr AVRational kMicroseconds{1, 1000000};
          packet->dts = packet->dts == packet->pts ? it->second.pts
                                                   : av_rescale_q(packet->dts, encoder->time_base, kMicroseconds);
          packet->pts = it->second.pts;
          packet->duration = it->second.duration;
          frameTimes.erase(it);
          av_packet_rescale_ts(packet, kMicroseconds, stream->time_base);
        } else {
          av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
        }
      } else {
        av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
      }
      ++file.packets;
      file.largestPacket = std::max<std::int64_t>(file.largestPacket, packet->size);
      packet->stream_index = stream->index;
      if (kind == Kind::Sharing)
        sent[stream->index].push_back({packet->pts, packet->dts, packet->duration, packet->size});
      r = av_interleaved_write_frame(format, packet);
      if (r < 0) return fail(error, "write failed: " + avError(r));
      if (file.fullError != 0) return fail(error, avError(AVERROR(file.fullError)));
    }
  }

  bool fail(std::string& error, const std::string& what) {
    if (error.empty()) error = path + ": " + what;
    failed = true;
    return false;
  }

  bool encodePicture(const std::uint8_t* page, const std::uint8_t* dac, std::int64_t pts, std::int64_t duration,
                     std::string& error) {
    std::uint32_t colour[256];
    for (int n = 0; n < 256; ++n)
      colour[n] = (std::uint32_t{dacTo8(dac[n * 3])} << 16) | (std::uint32_t{dacTo8(dac[n * 3 + 1])} << 8) |
                  dacTo8(dac[n * 3 + 2]);
    AVFrame* frame = kind == Kind::Sharing ? yuv : indexed;
    if (av_frame_make_writable(frame) < 0) return fail(error, "out of memory");
    if (kind == Kind::Sharing) {
      toYuv420(page, colour);
    } else {
      enlarge(page, indexed->data[0], indexed->linesize[0], 1);
      auto* palette = reinterpret_cast<std::uint32_t*>(indexed->data[1]);
      for (int n = 0; n < 256; ++n) palette[n] = 0xff000000u | colour[n];
    }
    // The encoder's pts: the stamp itself, or the nearest refresh, after
    // the frame before.
    std::int64_t tick = pts;
    if (video->time_base.num != 1 || video->time_base.den != 1000000) {
      tick = av_rescale_q(pts, AVRational{1, 1000000}, video->time_base);
      tick = std::max(tick, lastTick + 1);
    }
    lastTick = tick;
    frame->pts = tick;
    frameTimes[tick] = {pts, duration};
    const int r = avcodec_send_frame(video, frame);
    if (r < 0) return fail(error, "encoder failed: " + avError(r));
    ++frames;
    return drain(video, videoStream, error);
  }

  // A page-sized plane of bytes enlarged by nearest pixel into a plane of
  // the picture's size divided by `step` (2 for the chroma planes of
  // yuv420p): each of its samples takes the page pixel of the picture's
  // pixel at `step` times its column and row. Rows that come from the same
  // page row are copies; at a whole scale each page pixel is repeated.
  void enlarge(const std::uint8_t* plane, std::uint8_t* out, int stride, int step) const {
    const int width = size.width / step, height = size.height / step;
    const int repeat = wholeScale % step == 0 ? wholeScale / step : 0;
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = out + static_cast<std::ptrdiff_t>(y) * stride;
      if (y > 0 && rowOf[y * step] == rowOf[(y - 1) * step]) {
        std::memcpy(row, row - stride, static_cast<std::size_t>(width));
        continue;
      }
      const std::uint8_t* src = plane + rowOf[y * step] * kPageW;
      switch (repeat) {
        case 1: std::memcpy(row, src, kPageW); break;
        case 2: repeatEach<std::uint16_t>(src, row); break;
        case 4: repeatEach<std::uint32_t>(src, row); break;
        case 8: repeatEach<std::uint64_t>(src, row); break;
        default:
          for (int x = 0; x < width; ++x) row[x] = src[columnOf[x * step]];
      }
    }
  }

  // Each of a page row's pixels sizeof(Word) times.
  template <typename Word>
  static void repeatEach(const std::uint8_t* src, std::uint8_t* row) {
    constexpr Word kEveryByte = static_cast<Word>(~Word{0}) / 0xff;
    for (int x = 0; x < kPageW; ++x) {
      const Word w = static_cast<Word>(src[x] * kEveryByte);
      std::memcpy(row + static_cast<std::ptrdiff_t>(x) * sizeof(Word), &w, sizeof(Word));
    }
  }

  // The luma plane takes every picture pixel's page pixel; each chroma
  // sample that of the top left pixel of its 2 x 2 block (at even scales
  // the block lies within one page pixel).
  void toYuv420(const std::uint8_t* page, const std::uint32_t* colour) {
    for (int i = 0; i < kPageW * kPageH; ++i) pageRgb[i] = colour[page[i]];
    const std::uint8_t* src[1] = {reinterpret_cast<const std::uint8_t*>(pageRgb.data())};
    const int srcStride[1] = {kPageW * 4};
    std::uint8_t* planes[3] = {page444.data(), page444.data() + kPageW * kPageH, page444.data() + 2 * kPageW * kPageH};
    const int planeStride[3] = {kPageW, kPageW, kPageW};
    sws_scale(toYuv, src, srcStride, 0, kPageH, planes, planeStride);
    for (int p = 0; p < 3; ++p) enlarge(planes[p], yuv->data[p], yuv->linesize[p], p == 0 ? 1 : 2);
  }

  bool flushPending(std::int64_t nextPts, std::string& error) {
    if (!pending) return true;
    pending = false;
    lastDuration = std::max<std::int64_t>(1, nextPts - pendingPts);
    return encodePicture(pendingPage.data(), pendingDac.data(), pendingPts, lastDuration, error);
  }

  // Sends whole encoder frames of the waiting samples (and, at the end, the
  // rest as a shorter last frame).
  bool encodeSound(bool final, std::string& error) {
    const int frameSize = audio->frame_size > 0 ? audio->frame_size : 4096;
    const bool lossless = kind == Kind::Lossless;
    std::size_t have = lossless ? waiting16.size() : waitingFloat.size();
    std::size_t used = 0;
    while (have - used >= static_cast<std::size_t>(frameSize) || (final && have > used)) {
      const int n = static_cast<int>(std::min<std::size_t>(frameSize, have - used));
      av_frame_unref(sound);
      sound->nb_samples = n;
      sound->format = audio->sample_fmt;
      sound->sample_rate = audio->sample_rate;
      av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
      if (av_frame_get_buffer(sound, 0) < 0) return fail(error, "out of memory");
      if (lossless) std::memcpy(sound->data[0], waiting16.data() + used, n * sizeof(std::int16_t));
      else std::memcpy(sound->data[0], waitingFloat.data() + used, n * sizeof(float));
      sound->pts = audioPts;
      audioPts += n;
      used += static_cast<std::size_t>(n);
      const int r = avcodec_send_frame(audio, sound);
      if (r < 0) return fail(error, "encoder failed: " + avError(r));
      if (!drain(audio, audioStream, error)) return false;
    }
    if (lossless) waiting16.erase(waiting16.begin(), waiting16.begin() + static_cast<std::ptrdiff_t>(used));
    else waitingFloat.erase(waitingFloat.begin(), waitingFloat.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
  }

  // At a normal close a fragmented .mp4 becomes a plain one, with the
  // whole index ahead of the data: what players and editors read best, and
  // seek in without reading every fragment first. The plain file is made
  // beside the fragmented one and renamed over it, so a run killed
  // meanwhile, or a disk too full for the copy, leaves the fragmented file,
  // which plays as it is (the temporary one is removed by the next output
  // of that name).
  void makePlain() {
    OutputFile out;
    if (!out.open(path) || !out.replacesTarget()) return;
    out.writeByName([this](const std::string& temp) { return remux(temp); });
  }

  // Copies the packets of the fragmented file into a plain MP4 at `temp`,
  // with the streams' own parameters (the pixel shape among them) and each
  // packet's stamps as they were written, the last frame's length included.
  std::string remux(const std::string& temp) {
    struct Contexts {
      AVFormatContext* in = nullptr;
      AVFormatContext* out = nullptr;
      AVPacket* packet = av_packet_alloc();
      ~Contexts() {
        av_packet_free(&packet);
        avformat_close_input(&in);
        if (out != nullptr) {
          avio_closep(&out->pb);
          avformat_free_context(out);
        }
      }
    } c;
    if (c.packet == nullptr) return "out of memory";
    AVDictionary* options = nullptr;
    av_dict_set(&options, "ignore_editlist", "1", 0);   // every packet, as written
    int r = avformat_open_input(&c.in, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (r < 0) return "cannot read the recording back: " + avError(r);
    if (avformat_alloc_output_context2(&c.out, nullptr, "mp4", temp.c_str()) < 0) return "cannot make the container";
    // The streams' own parameters, the pixel shape among them (a reader
    // rounds it through the track's display width), but the picture's
    // extra data as the file holds it: the packets read back are in the
    // file's form (lengths, not start codes), which that data announces.
    AVStream* const ours[2] = {videoStream, audioStream};
    const AVStream* theirs[2] = {nullptr, nullptr};
    for (unsigned i = 0; i < c.in->nb_streams; ++i) {
      const AVMediaType type = c.in->streams[i]->codecpar->codec_type;
      const int k = type == AVMEDIA_TYPE_VIDEO ? 0 : type == AVMEDIA_TYPE_AUDIO ? 1 : -1;
      if (k >= 0 && theirs[k] == nullptr) theirs[k] = c.in->streams[i];
    }
    if (theirs[0] == nullptr || theirs[1] == nullptr) return "the recording read back is not the one written";
    for (int k = 0; k < 2; ++k) {
      AVStream* copy = avformat_new_stream(c.out, nullptr);
      if (copy == nullptr || avcodec_parameters_copy(copy->codecpar, ours[k]->codecpar) < 0) return "out of memory";
      const AVCodecParameters* read = theirs[k]->codecpar;
      av_freep(&copy->codecpar->extradata);
      copy->codecpar->extradata_size = 0;
      if (read->extradata_size > 0) {
        copy->codecpar->extradata =
            static_cast<std::uint8_t*>(av_mallocz(read->extradata_size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (copy->codecpar->extradata == nullptr) return "out of memory";
        std::memcpy(copy->codecpar->extradata, read->extradata, read->extradata_size);
        copy->codecpar->extradata_size = read->extradata_size;
      }
      copy->codecpar->codec_tag = 0;
      copy->time_base = ours[k]->time_base;
      copy->sample_aspect_ratio = ours[k]->sample_aspect_ratio;
    }
    if ((r = avio_open(&c.out->pb, temp.c_str(), AVIO_FLAG_WRITE)) < 0) return avError(r);
    av_dict_set(&options, "movflags", "faststart", 0);
    av_dict_set_int(&options, "movie_timescale", kMovieTimescale, 0);
    r = avformat_write_header(c.out, &options);
    av_dict_free(&options);
    if (r < 0) return "cannot write the header: " + avError(r);
    std::size_t next[2] = {0, 0};
    while ((r = av_read_frame(c.in, c.packet)) >= 0) {
      const int k = c.in->streams[c.packet->stream_index] == theirs[0]   ? 0
                    : c.in->streams[c.packet->stream_index] == theirs[1] ? 1
                                                                         : -1;
      if (k < 0) {
        av_packet_unref(c.packet);
        continue;
      }
      // The sound's packets come back as they were; the picture's in the
      // file's form, of other sizes.
      const std::vector<Stamps>& list = sent[ours[k]->index];
      if (next[k] >= list.size() || (k == 1 && list[next[k]].size != c.packet->size))
        return "the recording read back is not the one written";
      const Stamps& stamps = list[next[k]++];
      c.packet->pts = stamps.pts;
      c.packet->dts = stamps.dts;
      c.packet->duration = stamps.duration;
      c.packet->pos = -1;
      c.packet->stream_index = k;
      av_packet_rescale_ts(c.packet, ours[k]->time_base, c.out->streams[k]->time_base);
      if ((r = av_interleaved_write_frame(c.out, c.packet)) < 0) return "write failed: " + avError(r);
    }
    if (r != AVERROR_EOF) return "cannot read the recording back: " + avError(r);
    if (next[0] != sent[ours[0]->index].size() || next[1] != sent[ours[1]->index].size())
      return "the recording read back is not the one written";
    if ((r = av_write_trailer(c.out)) < 0) return "cannot finish the file: " + avError(r);
    if ((r = avio_closep(&c.out->pb)) < 0) return "write failed: " + avError(r);
    return {};
  }

  bool resample(const std::int16_t* samples, int count) {
    const int room = swr_get_out_samples(resampler, count);
    if (room <= 0) return true;
    const std::size_t start = waitingFloat.size();
    waitingFloat.resize(start + static_cast<std::size_t>(room));
    auto* out = reinterpret_cast<std::uint8_t*>(waitingFloat.data() + start);
    const auto* in = reinterpret_cast<const std::uint8_t*>(samples);
    const int made = swr_convert(resampler, &out, room, samples != nullptr ? &in : nullptr, count);
    waitingFloat.resize(start + static_cast<std::size_t>(std::max(made, 0)));
    return made >= 0;
  }
};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() {
  if (isOpen()) close(0);
}

bool VideoWriter::available() { return true; }

std::string VideoWriter::check(const std::string& path) {
  // The libraries' own messages would add lines to ours; what fails is
  // reported by this writer in one line.
  av_log_set_level(AV_LOG_QUIET);
  const Kind kind = kindOf(path);
  if (kind == Kind::Unknown) return path + ": unknown kind of video file (use .mkv for lossless or .mp4 for sharing)";
  for (const char* name : {videoEncoderName(kind), audioEncoderName(kind)})
    if (avcodec_find_encoder_by_name(name) == nullptr)
      return path + ": this FFmpeg has no " + name + " encoder" +
             (kind == Kind::Sharing ? " (an .mkv file needs only FFmpeg's own encoders)" : "");
  return {};
}

bool VideoWriter::open(const std::string& path, const VideoSize& size, pc::Nanos origin, pc::Nanos refresh) {
  impl_.reset();
  error_ = check(path);
  if (!error_.empty()) return false;
  auto impl = std::make_unique<Impl>();
  impl->kind = kindOf(path);
  impl->path = path;
  impl->size = size;
  if (size.width == 0 || size.height == 0) {
    const int scale = impl->kind == Kind::Lossless ? 1 : 4;
    impl->size = VideoSize{kPageW * scale, kPageH * scale, 5, 6};
  }
  impl->origin = origin;
  impl->refresh = refresh;
  auto failWith = [&](const std::string& why) {
    error_ = path + ": " + why;
    return false;
  };
  if (avformat_alloc_output_context2(&impl->format, nullptr, impl->kind == Kind::Lossless ? "matroska" : "mp4",
                                     path.c_str()) < 0)
    return failWith("cannot make the container");
  if (std::string e = impl->openVideo(); !e.empty()) return failWith(e);
  if (std::string e = impl->openAudio(); !e.empty()) return failWith(e);
  impl->packet = av_packet_alloc();
  std::string reason;
  impl->file.fd = openOutputDescriptor(path, O_WRONLY | O_CREAT | O_TRUNC, reason);
  if (impl->file.fd < 0) return failWith(reason);
  struct stat st {};
  impl->regular = ::fstat(impl->file.fd, &st) == 0 && S_ISREG(st.st_mode);
  constexpr int kBufferSize = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  impl->format->pb =
      avio_alloc_context(buffer, kBufferSize, 1, &impl->file, nullptr, &FileOutput::write, &FileOutput::seek);
  if (impl->format->pb == nullptr) return failWith("out of memory");
  AVDictionary* muxerOptions = nullptr;
  if (impl->kind == Kind::Lossless) {
    // Clusters of at most half a megabyte or half a second: what the
    // muxer holds back stays within the room kept for the end of the file,
    // and each finished cluster goes to the file at once (not when the
    // output buffer fills, which at the small frames of a still page could
    // take seconds), so a process that is killed leaves a file that plays
    // to within a second of then.
    av_dict_set_int(&muxerOptions, "cluster_size_limit", FileOutput::kClusterBytes, 0);
    av_dict_set_int(&muxerOptions, "cluster_time_limit", 500, 0);
    impl->file.heldBack = FileOutput::kClusterBytes;
    impl->format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
  }
  if (impl->kind == Kind::Sharing) {
    // Fragments of half a second, each with its own index, written out as
    // soon as each is made: a process that is killed leaves a file that
    // plays to its last whole fragment, within a second of then. The file's
    // index of the streams goes out with the first fragment, once the
    // encoders' delays are known, so the picture starts at its own time.
    av_dict_set(&muxerOptions, "movflags", "empty_moov+delay_moov+default_base_moof", 0);
    av_dict_set_int(&muxerOptions, "frag_duration", 500000, 0);
    // The edit that starts the picture at its first flip counts in the
    // file's own time scale, which the plain file made at close shares.
    av_dict_set_int(&muxerOptions, "movie_timescale", kMovieTimescale, 0);
    impl->format->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    impl->file.heldBack = kFragmentBytes;
  }
  const int r = avformat_write_header(impl->format, &muxerOptions);
  av_dict_free(&muxerOptions);
  if (r < 0) return failWith("cannot write the header: " + avError(r));
  impl->headerWritten = true;
  impl_ = std::move(impl);
  return true;
}

bool VideoWriter::isOpen() const { return impl_ != nullptr; }
std::uint64_t VideoWriter::frames() const { return impl_ != nullptr ? impl_->frames : 0; }
void VideoWriter::keepFragments(bool keep) { keepFragments_ = keep; }

bool VideoWriter::addFrame(const std::uint8_t* page, const std::uint8_t* dac, pc::Nanos t) {
  if (impl_ == nullptr || impl_->failed) return false;
  Impl& v = *impl_;
  // Stamps go strictly forward: two flips within a microsecond still make
  // two frames.
  std::int64_t pts = v.videoPts(t);
  if (v.pending && pts <= v.pendingPts) pts = v.pendingPts + 1;
  if (!v.flushPending(pts, error_)) return false;
  std::memcpy(v.pendingPage.data(), page, v.pendingPage.size());
  std::memcpy(v.pendingDac.data(), dac, v.pendingDac.size());
  v.pendingPts = pts;
  v.pending = true;
  return true;
}

bool VideoWriter::addSamples(const std::int16_t* samples, std::size_t count) {
  if (impl_ == nullptr || impl_->failed) return false;
  Impl& v = *impl_;
  if (v.kind == Kind::Lossless) {
    v.waiting16.insert(v.waiting16.end(), samples, samples + count);
  } else {
    while (count > 0) {
      const int n = static_cast<int>(std::min<std::size_t>(count, 1 << 16));
      if (!v.resample(samples, n)) return v.fail(error_, "cannot resample the sound");
      samples += n;
      count -= static_cast<std::size_t>(n);
    }
  }
  return v.encodeSound(false, error_);
}

bool VideoWriter::close(pc::Nanos end) {
  if (impl_ == nullptr) return error_.empty();
  Impl& v = *impl_;
  if (!v.failed && v.pending) {
    // The last frame is shown as long as the one before it: the end comes
    // while the program shuts down, when nothing more is drawn.
    std::int64_t endPts = v.videoPts(end);
    if (v.lastDuration > 0) endPts = std::min(endPts, v.pendingPts + v.lastDuration);
    v.flushPending(std::max(endPts, v.pendingPts + 1), error_);
  }
  if (!v.failed && v.kind == Kind::Sharing) v.resample(nullptr, 0);
  if (!v.failed) v.encodeSound(true, error_);
  // Drain both encoders, then the container's index and sizes.
  if (!v.failed && avcodec_send_frame(v.video, nullptr) >= 0) v.drain(v.video, v.videoStream, error_);
  if (!v.failed && avcodec_send_frame(v.audio, nullptr) >= 0) v.drain(v.audio, v.audioStream, error_);
  if (v.headerWritten) {
    const int r = av_write_trailer(v.format);
    if (r < 0) v.fail(error_, "cannot finish the file: " + avError(r));
  }
  if (v.format->pb != nullptr) {
    avio_flush(v.format->pb);
    if (v.format->pb->error < 0) v.fail(error_, "write failed: " + avError(v.format->pb->error));
  }
  if (const int e = v.file.close(); e != 0) v.fail(error_, "write failed: " + avError(AVERROR(e)));
  if (error_.empty() && v.kind == Kind::Sharing && v.regular && !keepFragments_) v.makePlain();
  impl_.reset();
  return error_.empty();
}

#endif

}   // namespace host
