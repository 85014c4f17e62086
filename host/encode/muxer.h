// The container of an output: opened for its kind, with the tags, a stream
// per encoder, the header, packets from any thread in time order, and the
// trailer.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "host/encode/video_settings.h"
#include "host/ffmpeg/ffmpeg_handles.h"
#include "host/media/sound_format.h"
#include "host/output/output_kind.h"

namespace trevo {

class Muxer {
 public:
  // file may be a temporary name: the container comes from kind, not from
  // the name; "-" is standard output. Throws Error.
  Muxer(const std::filesystem::path& file, OutputKind kind, const Tags& tags);

  // Whether encoders must put their headers in the stream's parameters.
  bool wantsGlobalHeader() const noexcept;
  // A stream for an opened encoder, in its time base. Before writeHeader.
  AVStream& addStream(const AVCodecContext& encoder);
  // A stream whose packets come ready-made from another file (a stream
  // copy), with that file's parameters and time base. Before writeHeader.
  AVStream& addCopiedStream(const AVStream& source);
  // Opens the file and writes the header.
  void writeHeader();
  // One packet of a copied stream, its times already in the stream's time
  // base, in time order with the other streams' packets.
  void write(AVStream& stream, AVPacket& packet);
  // Moves every packet that encoder has ready into the container, as its
  // stream's; safe from one thread per encoder. A video packet without a
  // duration lasts one frame, so the stream ends exactly at frames / fps.
  void drain(AVCodecContext& encoder, AVStream& stream, AVPacket& packet);
  // Chapters for the trailer, replacing any set before; ignored by
  // containers without them.
  void setChapters(const std::vector<Chapter>& chapters);
  // After every encoder is flushed.
  void writeTrailer();

  // "writing FILE", for messages.
  const std::string& where() const noexcept { return where_; }

 private:
  std::string url() const;

  std::filesystem::path file_;
  OutputKind kind_;
  std::string where_;
  av::OutputContext format_;
  std::mutex mutex_;  // the encoder threads share the container
};

}  // namespace trevo
