// Muxing with libavformat.
#include "host/encode/muxer.h"

#include "host/common/quoted.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace trevo {
namespace {

const char* containerName(OutputKind kind)
{
  switch (kind) {
    case OutputKind::Mp4:
      return "mp4";
    case OutputKind::Matroska:
      return "matroska";
    case OutputKind::WebM:
      return "webm";
    case OutputKind::MpegTs:
      return "mpegts";
    case OutputKind::PngSequence:
    case OutputKind::Png:
      return "image2";
    case OutputKind::Y4m:
      return "yuv4mpegpipe";
  }
  return "mp4";
}

}  // namespace

Muxer::Muxer(const std::filesystem::path& file, OutputKind kind, const Tags& tags)
    : file_(file), kind_(kind), where_(file == "-" ? "writing to standard output" : "writing " + quoted(file))
{
  AVFormatContext* raw = nullptr;
  av::check(avformat_alloc_output_context2(&raw, nullptr, containerName(kind), url().c_str()), where_);
  format_.reset(raw);
  for (const auto& [key, value] : tags)
    av::check(av_dict_set(&format_->metadata, key.c_str(), value.c_str(), 0), where_);
}

// "file:" keeps a name with a colon from being read as a protocol.
std::string Muxer::url() const
{
  return file_ == "-" ? "pipe:1" : "file:" + file_.string();
}

bool Muxer::wantsGlobalHeader() const noexcept
{
  return (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
}

AVStream& Muxer::addStream(const AVCodecContext& encoder)
{
  AVStream* stream = avformat_new_stream(format_.get(), nullptr);
  if (stream == nullptr) throw Error("out of memory");
  stream->time_base = encoder.time_base;
  if (encoder.codec_type == AVMEDIA_TYPE_VIDEO) {
    stream->avg_frame_rate = encoder.framerate;
    stream->r_frame_rate = encoder.framerate;
  }
  av::check(avcodec_parameters_from_context(stream->codecpar, &encoder), where_);
  return *stream;
}

AVStream& Muxer::addCopiedStream(const AVStream& source)
{
  AVStream* stream = avformat_new_stream(format_.get(), nullptr);
  if (stream == nullptr) throw Error("out of memory");
  av::check(avcodec_parameters_copy(stream->codecpar, source.codecpar), where_);
  // The codec tag belongs to the source's container.
  stream->codecpar->codec_tag = 0;
  stream->time_base = source.time_base;
  stream->avg_frame_rate = source.avg_frame_rate;
  stream->r_frame_rate = source.r_frame_rate;
  return *stream;
}

void Muxer::write(AVStream& stream, AVPacket& packet)
{
  packet.stream_index = stream.index;
  const std::lock_guard lock(mutex_);
  av::check(av_interleaved_write_frame(format_.get(), &packet), where_);
}

void Muxer::writeHeader()
{
  if ((format_->oformat->flags & AVFMT_NOFILE) == 0) {
    av::check(avio_open(&format_->pb, url().c_str(), AVIO_FLAG_WRITE), where_);
  }
  AVDictionary* options = nullptr;
  if (kind_ == OutputKind::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
  // Sequence files are numbered by frame, from 0, so file n shows time n / fps.
  if (kind_ == OutputKind::PngSequence) av_dict_set(&options, "start_number", "0", 0);
  if (kind_ == OutputKind::Png) av_dict_set(&options, "update", "1", 0);
  const int result = avformat_write_header(format_.get(), &options);
  av_dict_free(&options);
  av::check(result, where_);
}

void Muxer::drain(AVCodecContext& encoder, AVStream& stream, AVPacket& packet)
{
  for (;;) {
    const int result = avcodec_receive_packet(&encoder, &packet);
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
    av::check(result, where_);
    if (encoder.codec_type == AVMEDIA_TYPE_VIDEO && packet.duration == 0) packet.duration = 1;
    av_packet_rescale_ts(&packet, encoder.time_base, stream.time_base);
    packet.stream_index = stream.index;
    const std::lock_guard lock(mutex_);
    av::check(av_interleaved_write_frame(format_.get(), &packet), where_);
  }
}

void Muxer::setChapters(const std::vector<Chapter>& chapters)
{
  if (kind_ != OutputKind::Mp4 && kind_ != OutputKind::Matroska && kind_ != OutputKind::WebM) return;
  for (unsigned i = 0; i < format_->nb_chapters; ++i) {
    av_dict_free(&format_->chapters[i]->metadata);
    av_freep(&format_->chapters[i]);
  }
  av_freep(&format_->chapters);
  format_->nb_chapters = 0;
  for (std::size_t i = 0; i < chapters.size(); ++i) {
    auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
    if (chapter == nullptr) throw Error("out of memory");
    chapter->id = static_cast<std::int64_t>(i) + 1;
    chapter->time_base = AVRational{1, kWorkingRate};
    chapter->start = chapters[i].start;
    chapter->end = chapters[i].end;
    av_dict_set(&chapter->metadata, "title", chapters[i].title.c_str(), 0);
    // The count is unsigned in the context; the array helper takes an int.
    int count = static_cast<int>(format_->nb_chapters);
    if (av_dynarray_add_nofree(&format_->chapters, &count, chapter) < 0) {
      av_dict_free(&chapter->metadata);
      av_free(chapter);
      throw Error("out of memory");
    }
    format_->nb_chapters = static_cast<unsigned>(count);
  }
}

void Muxer::writeTrailer()
{
  av::check(av_write_trailer(format_.get()), where_);
  if (format_->pb != nullptr) av::check(avio_closep(&format_->pb), where_);
}

}  // namespace trevo
