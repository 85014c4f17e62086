// Parts joined by stream copy (libavformat), the sound encoded beside them.
#include "host/join/join.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "host/audio/album_source.h"
#include "host/common/error.h"
#include "host/common/interrupt.h"
#include "host/common/quoted.h"
#include "host/decode/sound_sequence.h"
#include "host/encode/audio_encoder.h"
#include "host/encode/muxer.h"
#include "host/ffmpeg/ffmpeg_handles.h"
#include "host/output/frame_pattern.h"
#include "host/output/output_file.h"
#include "host/output/output_kind.h"
#include "host/render/album_tags.h"

namespace trevo {
namespace {

// Samples per channel of the sound handed to the encoder at a time.
constexpr std::size_t kSoundChunk = 4096;

std::string partName(const JoinJob& job, std::size_t i)
{
  return "part " + std::to_string(i + 1) + " " + quoted(job.parts[i]);
}

// One part opened for reading, and its video stream.
struct Part {
  av::InputContext format;
  AVStream* video = nullptr;

  Part(const std::filesystem::path& file, const std::string& name)
  {
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, ("file:" + file.string()).c_str(), nullptr, nullptr);
    if (opened < 0) throw Error(name + ": " + av::errorText(opened));
    format.reset(raw);
    av::check(avformat_find_stream_info(raw, nullptr), name);
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) throw Error(name + ": no video stream");
    video = raw->streams[index];
  }
};

std::string shapeOf(const AVStream& s)
{
  return std::string(avcodec_get_name(s.codecpar->codec_id)) + " " + std::to_string(s.codecpar->width) + "x" +
         std::to_string(s.codecpar->height) + " at " + std::to_string(s.avg_frame_rate.num) + "/" +
         std::to_string(s.avg_frame_rate.den) + " fps";
}

// The whole input's sound, handed to the encoder a chunk at a time up to
// where the video has got, so that the muxer interleaves the two.
class SoundFeed {
 public:
  SoundFeed(SoundSequence& sound, AudioEncoder& encoder)
      : sound_(sound), encoder_(encoder), planes_(static_cast<std::size_t>(sound.format().channels))
  {
    for (auto& plane : planes_) plane.resize(kSoundChunk);
    for (auto& plane : planes_) pointers_.push_back(plane.data());
  }

  // Up to the sample at seconds (none: to the end).
  void feedTo(std::optional<double> seconds)
  {
    const auto until = seconds ? std::optional(static_cast<std::int64_t>(*seconds * sound_.format().rate))
                               : std::optional<std::int64_t>();
    while (!until || sound_.position() < *until) {
      const std::size_t got = sound_.read(pointers_.data(), kSoundChunk);
      if (got == 0) return;
      std::vector<const std::uint8_t*> bytes;
      for (float* p : pointers_) bytes.push_back(reinterpret_cast<const std::uint8_t*>(p));
      encoder_.encode(bytes.data(), static_cast<int>(got));
    }
  }

 private:
  SoundSequence& sound_;
  AudioEncoder& encoder_;
  std::vector<std::vector<float>> planes_;
  std::vector<float*> pointers_;
};

// The first part's sound track, the whole input's, copied packet by packet
// up to where the video has got. Read through a second opening of the part,
// beside the one its video is read from.
class CopiedSound {
 public:
  CopiedSound(const std::filesystem::path& file, const std::string& name, Muxer& muxer) : name_(name), muxer_(muxer)
  {
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, ("file:" + file.string()).c_str(), nullptr, nullptr);
    if (opened < 0) throw Error(name + ": " + av::errorText(opened));
    format_.reset(raw);
    av::check(avformat_find_stream_info(raw, nullptr), name);
    const int index = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0) throw Error(name + ": no sound track");
    from_ = raw->streams[index];
    to_ = &muxer.addCopiedStream(*from_);
    if (!packet_) throw Error("out of memory");
  }

  // Every packet that starts before seconds (none: to the end).
  void copyTo(std::optional<double> seconds)
  {
    for (;;) {
      if (!held_) {
        const int result = av_read_frame(format_.get(), packet_.get());
        if (result == AVERROR_EOF) return;
        av::check(result, name_);
        if (packet_->stream_index != from_->index) {
          av_packet_unref(packet_.get());
          continue;
        }
        held_ = true;
      }
      if (seconds && packet_->pts != AV_NOPTS_VALUE &&
          static_cast<double>(packet_->pts) * av_q2d(from_->time_base) >= *seconds)
        return;
      av_packet_rescale_ts(packet_.get(), from_->time_base, to_->time_base);
      packet_->pos = -1;
      muxer_.write(*to_, *packet_);
      held_ = false;
    }
  }

 private:
  std::string name_;
  Muxer& muxer_;
  av::InputContext format_;
  AVStream* from_ = nullptr;
  AVStream* to_ = nullptr;
  av::Packet packet_{av_packet_alloc()};
  bool held_ = false;  // packet_ is read and waits for the video
};

// The tags a render wrote into its output, without those the container
// makes itself.
Tags containerTags(const AVFormatContext& format)
{
  static constexpr std::string_view kOwn[] = {"major_brand", "minor_version", "compatible_brands", "encoder",
                                              "creation_time"};
  Tags tags;
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = av_dict_get(format.metadata, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    std::string key = entry->key;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(std::begin(kOwn), std::end(kOwn), key) == std::end(kOwn)) tags.emplace_back(key, entry->value);
  }
  return tags;
}

// An album's chapters, at the working samples where its tracks start: the
// whole album is decoded once to know them, as a render of it knows them.
std::vector<Chapter> chaptersOf(const JoinJob& job, const MessageSink& warn)
{
  AlbumSource album(job.sound, warn, job.audioStream);
  std::vector<float> left(1 << 16), right(1 << 16);
  std::int64_t total = 0;
  for (;;) {
    throwIfInterrupted();
    const std::size_t got = album.read(left, right);
    if (got == 0) break;
    total += static_cast<std::int64_t>(got);
  }
  return albumChapters(album, total);
}

JoinReport joinFrames(const JoinJob& job, const MessageSink& warn)
{
  OutputFile output(job.output, FileLayout::Sequence, job.overwrite, std::nullopt, warn);
  const auto written = FramePattern::parse(output.writePath().string());
  if (!written) throw Error("-o " + quoted(job.output) + ": not a frame pattern");
  JoinReport report;
  for (std::size_t i = 0; i < job.parts.size(); ++i) {
    const auto pattern = FramePattern::parse(job.parts[i].string());
    std::int64_t n = 0;
    for (;; ++n) {
      throwIfInterrupted();
      const std::filesystem::path file = pattern->name(n);
      std::error_code ec;
      if (!std::filesystem::is_regular_file(file, ec)) break;
      std::filesystem::copy_file(file, written->name(report.frames), std::filesystem::copy_options::overwrite_existing,
                                 ec);
      if (ec) throw Error("copying " + quoted(file) + ": " + ec.message());
      ++report.frames;
    }
    if (n == 0)
      throw Error(partName(job, i) + ": no frames (its first would be " +
                  quoted(std::filesystem::path(pattern->name(0))) + ")");
  }
  output.commit(report.frames, warn);
  return report;
}

// The bytes of one picture of a YUV4MPEG2 stream, from its header's W, H
// and C; 0 for a header it cannot read.
std::int64_t pictureBytes(const std::string& header)
{
  std::int64_t width = 0, height = 0;
  std::string chroma = "420";
  std::size_t at = 0;
  while ((at = header.find(' ', at)) != std::string::npos) {
    ++at;
    if (at >= header.size()) break;
    const std::string field = header.substr(at, header.find(' ', at) - at);
    if (field.size() < 2) continue;
    if (field[0] == 'W') width = std::atoll(field.c_str() + 1);
    if (field[0] == 'H') height = std::atoll(field.c_str() + 1);
    if (field[0] == 'C') chroma = field.substr(1);
  }
  const std::int64_t luma = width * height;
  const std::int64_t halfWidth = (width + 1) / 2, halfHeight = (height + 1) / 2;
  if (chroma.rfind("420", 0) == 0) return luma + 2 * halfWidth * halfHeight;
  if (chroma.rfind("422", 0) == 0) return luma + 2 * halfWidth * height;
  if (chroma.rfind("444", 0) == 0 && chroma.find("alpha") == std::string::npos) return 3 * luma;
  if (chroma.rfind("mono", 0) == 0) return luma;
  return 0;
}

// YUV4MPEG2 is a header line and frames, each a FRAME line and a picture:
// the first part's header, then every part's frames, their headers being
// the first's.
JoinReport joinStream(const JoinJob& job, const MessageSink& warn)
{
  OutputFile output(job.output, FileLayout::OneFile, job.overwrite, std::nullopt, warn);
  // "-" is standard output, written through as it is.
  std::ofstream file;
  std::ostream out(std::cout.rdbuf());
  if (output.writePath() != "-") {
    file.open(output.writePath(), std::ios::binary | std::ios::trunc);
    if (!file) throw Error("cannot write " + quoted(job.output));
    out.rdbuf(file.rdbuf());
  }
  JoinReport report;
  std::string firstHeader;
  std::vector<char> picture;
  for (std::size_t i = 0; i < job.parts.size(); ++i) {
    const std::string name = partName(job, i);
    std::ifstream in(job.parts[i], std::ios::binary);
    if (!in) throw Error(name + ": cannot be read");
    std::string header;
    if (!std::getline(in, header) || header.rfind("YUV4MPEG2 ", 0) != 0 || pictureBytes(header) <= 0)
      throw Error(name + ": not a YUV4MPEG2 stream trevo reads");
    if (i == 0) {
      firstHeader = header;
      out << header << '\n';
      picture.resize(static_cast<std::size_t>(pictureBytes(header)));
    } else if (header != firstHeader) {
      throw Error(name + " is \"" + header + "\", but part 1 is \"" + firstHeader + "\": parts of one render agree");
    }
    std::int64_t frames = 0;
    std::string frameLine;
    while (std::getline(in, frameLine)) {
      throwIfInterrupted();
      if (frameLine.rfind("FRAME", 0) != 0) throw Error(name + ": frame " + std::to_string(frames) + " is damaged");
      in.read(picture.data(), static_cast<std::streamsize>(picture.size()));
      if (in.gcount() != static_cast<std::streamsize>(picture.size()))
        throw Error(name + ": frame " + std::to_string(frames) + " is cut short");
      out << frameLine << '\n';
      out.write(picture.data(), static_cast<std::streamsize>(picture.size()));
      ++frames;
    }
    if (frames == 0) throw Error(name + ": no frames");
    report.frames += frames;
  }
  out.flush();
  if (file.is_open()) file.close();
  if (!out || (file.is_open() && !file))
    throw Error(job.output == "-" ? std::string("writing to standard output failed")
                                  : "cannot write " + quoted(job.output) + " (is the disk full?)");
  output.commit(report.frames, warn);
  return report;
}

JoinReport joinVideo(const JoinJob& job, OutputKind kind, const MessageSink& warn)
{
  std::vector<Part> parts;
  for (std::size_t i = 0; i < job.parts.size(); ++i) {
    parts.emplace_back(job.parts[i], partName(job, i));
    const AVStream& first = *parts.front().video;
    const AVStream& s = *parts.back().video;
    if (s.codecpar->codec_id != first.codecpar->codec_id || s.codecpar->width != first.codecpar->width ||
        s.codecpar->height != first.codecpar->height || av_cmp_q(s.avg_frame_rate, first.avg_frame_rate) != 0 ||
        s.codecpar->format != first.codecpar->format) {
      throw Error(partName(job, i) + " is " + shapeOf(s) + ", but part 1 is " + shapeOf(first) +
                  ": parts of one render agree");
    }
  }

  // The sound: the first part's, copied (a render's part 1 carries the
  // whole input's); else the inputs' encoded here. The tags: the inputs',
  // else those part 1 was written with.
  const bool partHasSound =
      hasAudio(kind) && av_find_best_stream(parts.front().format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
  std::optional<SoundSequence> sound;
  Tags tags;
  if (!job.sound.empty()) {
    sound.emplace(job.sound, job.audioStream, 0.0, std::nullopt);
    tags = job.sound.size() > 1 ? albumVideoTags(sound->tags()) : sound->tags();
  } else {
    tags = containerTags(*parts.front().format);
  }
  tags = tagsOver(std::move(tags), job.metadata);

  OutputFile output(job.output, fileLayoutFor(kind), job.overwrite,
                    job.sound.empty() ? std::nullopt : std::optional(job.sound.front()), warn);
  Muxer muxer(output.writePath(), kind, tags);
  AVStream& video = muxer.addCopiedStream(*parts.front().video);
  std::optional<CopiedSound> copied;
  std::optional<AudioEncoder> audio;
  if (partHasSound) {
    copied.emplace(job.parts.front(), partName(job, 0), muxer);
  } else if (sound) {
    audio.emplace(kind, sound->format(), muxer);
    for (const std::string& note : audio->notes()) warn(note);
  }
  if (job.sound.size() > 1) muxer.setChapters(chaptersOf(job, warn));
  muxer.writeHeader();
  // The header may have changed the time base the muxer keeps.
  std::optional<SoundFeed> feed;
  if (audio) feed.emplace(*sound, *audio);

  JoinReport report;
  av::Packet packet(av_packet_alloc());
  if (!packet) throw Error("out of memory");
  std::int64_t offset = 0;  // where this part starts, in the output's time base
  const bool dropsDecodingTimes = kind == OutputKind::Matroska || kind == OutputKind::WebM;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string name = partName(job, i);
    AVFormatContext* in = parts[i].format.get();
    const AVStream& from = *parts[i].video;
    // The first part keeps its own times, which its sound track shares (a
    // container may have moved both for the sound's priming); each later
    // part's start follows the end of the one before.
    const std::int64_t start = i > 0 && from.start_time != AV_NOPTS_VALUE ? from.start_time : 0;
    std::int64_t end = offset;
    std::int64_t frames = 0;
    for (;;) {
      throwIfInterrupted();
      const int result = av_read_frame(in, packet.get());
      if (result == AVERROR_EOF) break;
      av::check(result, name);
      if (packet->stream_index != from.index) {
        av_packet_unref(packet.get());
        continue;
      }
      if (packet->duration == 0) packet->duration = av_rescale_q(1, av_inv_q(from.avg_frame_rate), from.time_base);
      const auto shift = [&](std::int64_t t) {
        return t == AV_NOPTS_VALUE ? t : av_rescale_q(t - start, from.time_base, video.time_base) + offset;
      };
      packet->pts = shift(packet->pts);
      // Matroska and WebM keep no decoding times (their demuxer guesses a
      // few): the muxer derives them from the presentation times, as for
      // its own encoder's packets.
      packet->dts = dropsDecodingTimes ? AV_NOPTS_VALUE : shift(packet->dts);
      packet->duration = av_rescale_q(packet->duration, from.time_base, video.time_base);
      packet->pos = -1;
      if (packet->pts != AV_NOPTS_VALUE) end = std::max(end, packet->pts + packet->duration);
      if (packet->pts != AV_NOPTS_VALUE) {
        const double at = static_cast<double>(packet->pts) * av_q2d(video.time_base);
        if (feed) feed->feedTo(at);
        if (copied) copied->copyTo(at);
      }
      muxer.write(video, *packet);
      ++frames;
    }
    if (frames == 0) throw Error(name + ": no frames");
    report.frames += frames;
    offset = end;
  }
  if (feed) {
    feed->feedTo(std::nullopt);
    audio->finish();
  }
  if (copied) copied->copyTo(std::nullopt);
  muxer.writeTrailer();
  throwIfInterrupted();
  output.commit(report.frames, warn);
  return report;
}

}  // namespace

void checkJoin(const JoinJob& job)
{
  if (job.parts.empty()) throw UsageError("give the parts to join, in order");
  const OutputKind kind = outputKindFor(job.output, job.format);
  if (kind == OutputKind::Png) throw UsageError("-o " + quoted(job.output) + ": for PNG frames give a pattern");
  if (!job.sound.empty() && !hasAudio(kind)) {
    throw UsageError("--sound: " + quoted(job.output) + " carries no sound (" +
                     (isPng(kind) ? std::string("PNG frames") : std::string("YUV4MPEG2")) + ")");
  }
  for (std::size_t i = 0; i < job.parts.size(); ++i) {
    if (kind == OutputKind::PngSequence && !FramePattern::parse(job.parts[i].string()))
      throw UsageError(partName(job, i) + ": PNG parts are frame patterns like part1/frame%05d.png, as -o is");
    if (job.parts[i] == job.output || sameFile(job.parts[i], job.output))
      throw UsageError("-o " + quoted(job.output) + ": that is one of the parts");
  }
  for (const auto& file : job.sound) {
    if (file == "-") throw UsageError("--sound -: the sound is read from files");
    if (sameFile(file, job.output)) throw UsageError("-o " + quoted(job.output) + ": that is one of the inputs");
  }
}

JoinReport runJoin(const JoinJob& job, const MessageSink& warn)
{
  checkJoin(job);
  const auto started = std::chrono::steady_clock::now();
  const OutputKind kind = outputKindFor(job.output, job.format);
  JoinReport report = kind == OutputKind::PngSequence ? joinFrames(job, warn)
                      : kind == OutputKind::Y4m       ? joinStream(job, warn)
                                                      : joinVideo(job, kind, warn);
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return report;
}

}  // namespace trevo
