// The writer: the muxer, the video encoder with its converter, the audio
// encoder, and a lane of work slots to each encoder's thread.
#include "host/encode/video_writer.h"

#include <chrono>
#include <vector>

#include "host/encode/audio_encoder.h"
#include "host/encode/encoder_lane.h"
#include "host/encode/muxer.h"
#include "host/encode/video_encoder.h"
#include "host/ffmpeg/ffmpeg_handles.h"

namespace trevo {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Converted frames waiting for the encoder thread: enough to ride out the
// encoder's uneven pace (lookahead, keyframes) without holding much memory.
constexpr std::size_t kFramesInFlight = 8;
// Chunks of sound (one a frame) waiting for the audio encoder's thread.
constexpr std::size_t kSoundsInFlight = 16;

struct PictureWork {
  av::Frame picture;
};
struct SoundWork {
  std::vector<std::vector<float>> channels;  // one plane per channel
  std::vector<const std::uint8_t*> planes;
};

}  // namespace

struct VideoWriter::Impl {
  VideoSettings settings;
  WriterTimings timings;
  Muxer muxer;
  av::CodecContext video;
  AVStream* videoStream = nullptr;
  av::Packet videoPacket{av_packet_alloc()};
  std::int64_t videoPts = 0;
  PictureConverter converter;
  std::optional<AudioEncoder> audio;

  // Declared last: the threads go first.
  LaneGroup lanes;
  EncoderLane<PictureWork> pictures{lanes, kFramesInFlight};
  EncoderLane<SoundWork> sounds{lanes, kSoundsInFlight};
  bool finished = false;

  Impl(const std::filesystem::path& file, OutputKind kind, const VideoSettings& s)
      : settings(s),
        muxer(file, kind, s.tags),
        video(openVideoEncoder(kind, s, muxer.wantsGlobalHeader(), muxer.where())),
        videoStream(&muxer.addStream(*video)),
        converter(*video, muxer.where())
  {
    if (!videoPacket) throw Error("out of memory");
    if (hasAudio(kind) && s.sound.channels > 0) audio.emplace(kind, s.sound, muxer);
    muxer.writeHeader();
    pictures.start([this](PictureWork& work) { encodePicture(work.picture.get()); },
                   [this] { encodePicture(nullptr); });
    if (audio) {
      sounds.start(
          [this](SoundWork& work) {
            work.planes.clear();
            for (const auto& c : work.channels) work.planes.push_back(reinterpret_cast<const std::uint8_t*>(c.data()));
            audio->encode(work.planes.data(), static_cast<int>(work.channels.front().size()));
          },
          [this] { audio->finish(); });
    }
  }

  ~Impl()
  {
    lanes.abort();
    pictures.join();
    sounds.join();
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // A picture to the encoder; none: its flush.
  void encodePicture(AVFrame* frame)
  {
    if (frame != nullptr) frame->pts = videoPts++;
    av::check(avcodec_send_frame(video.get(), frame), muxer.where());
    muxer.drain(*video, *videoStream, *videoPacket);
  }

  // The picture of a free slot, made on the slot's first use.
  AVFrame& pictureOf(PictureWork& work)
  {
    if (!work.picture) {
      work.picture.reset(av_frame_alloc());
      if (!work.picture) throw Error("out of memory");
      work.picture->format = video->pix_fmt;
      work.picture->width = video->width;
      work.picture->height = video->height;
      av::check(av_frame_get_buffer(work.picture.get(), 0), muxer.where());
    }
    // An encoder that still holds a reference would see the picture change:
    // then this copies (none of ours keeps one past its send).
    av::check(av_frame_make_writable(work.picture.get()), muxer.where());
    return *work.picture;
  }
};

VideoWriter::VideoWriter(const std::filesystem::path& file, OutputKind kind, const VideoSettings& settings)
    : impl_(std::make_unique<Impl>(file, kind, settings))
{}

VideoWriter::~VideoWriter() = default;

void VideoWriter::writeVideoFrame(const std::uint32_t* pixels, int pitch)
{
  Impl& w = *impl_;
  AVFrame& picture = w.pictureOf(w.pictures.freeSlot(w.timings.waiting));
  const auto start = Clock::now();
  w.converter.convert(pixels, pitch, picture);
  w.timings.conversion += secondsSince(start);
  w.pictures.submit();
}

bool VideoWriter::writeVideoFrameAndClear(std::uint32_t* pixels, int pitch)
{
  Impl& w = *impl_;
  if (!w.converter.ownConversion()) {
    writeVideoFrame(pixels, pitch);
    return false;
  }
  AVFrame& picture = w.pictureOf(w.pictures.freeSlot(w.timings.waiting));
  const auto start = Clock::now();
  w.converter.convertAndClear(pixels, pitch, picture);
  w.timings.conversion += secondsSince(start);
  w.pictures.submit();
  return true;
}

void VideoWriter::writeSound(const float* const* planes, std::size_t count)
{
  Impl& w = *impl_;
  if (!w.audio || count == 0) return;
  SoundWork& work = w.sounds.freeSlot(w.timings.waiting);
  work.channels.resize(static_cast<std::size_t>(w.settings.sound.channels));
  for (std::size_t c = 0; c < work.channels.size(); ++c) work.channels[c].assign(planes[c], planes[c] + count);
  w.sounds.submit();
}

const std::vector<std::string>& VideoWriter::notes() const noexcept
{
  static const std::vector<std::string> none;
  return impl_->audio ? impl_->audio->notes() : none;
}

void VideoWriter::setChapters(const std::vector<Chapter>& chapters)
{
  impl_->muxer.setChapters(chapters);
}

void VideoWriter::finish()
{
  Impl& w = *impl_;
  if (w.finished) return;
  w.finished = true;
  try {
    w.pictures.close();
    if (w.sounds.started()) w.sounds.close();
  } catch (...) {
    // An encoder failed: stop the other thread too; the rethrow below
    // reports the failure.
    w.lanes.abort();
  }
  w.pictures.join();
  w.sounds.join();
  w.lanes.rethrowFailure();
  w.muxer.writeTrailer();
  w.timings.encoding = w.pictures.seconds();
  w.timings.audioEncoding = w.sounds.seconds();
}

const WriterTimings& VideoWriter::timings() const noexcept
{
  return impl_->timings;
}

}  // namespace trevo
