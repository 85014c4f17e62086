// Process spawning, fixtures and media probing for the trevo program tests.
#include "tests/host/trevo_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

extern char** environ;

namespace trevo::test {

namespace {

std::string readFile(const std::filesystem::path& file)
{
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t spawn(const std::string& program, const std::vector<std::string>& args, const std::filesystem::path& out,
            const std::filesystem::path& err, const Streams& streams = {})
{
  std::vector<std::string> all{program};
  if (streams.addressSpace > 0 || streams.openFiles > 0) {
    all = {"/usr/bin/prlimit"};
    if (streams.addressSpace > 0) all.push_back("--as=" + std::to_string(streams.addressSpace));
    if (streams.openFiles > 0) all.push_back("--nofile=" + std::to_string(streams.openFiles));
    all.insert(all.end(), {"--", program});
  }
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.in >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.in, STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (streams.out >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.out, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (streams.err >= 0) {
    posix_spawn_file_actions_adddup2(&actions, streams.err, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!streams.workingFolder.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, streams.workingFolder.c_str());
  }
  // The program starts with every signal at its default and none blocked,
  // whatever the test process ignores (a closed pipe) or blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t allSignals;
  sigset_t noSignals;
  sigfillset(&allSignals);
  sigemptyset(&noSignals);
  posix_spawnattr_setsigdefault(&attributes, &allSignals);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, all.front().c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return pid;
}

int waitFor(pid_t pid)
{
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {}
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// Output of the harness's own processes lives outside the folder under
// test, so that listing it shows only what trevo left.
std::filesystem::path logPath(const std::filesystem::path& folder, const char* name)
{
  return folder.parent_path() / (folder.filename().string() + name);
}

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct SwsFreer {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

std::unique_ptr<AVFormatContext, FormatCloser> openMedia(const std::filesystem::path& file)
{
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) {
    throw std::runtime_error("cannot open " + file.string());
  }
  std::unique_ptr<AVFormatContext, FormatCloser> format(raw);
  if (avformat_find_stream_info(format.get(), nullptr) < 0) {
    throw std::runtime_error("no stream info in " + file.string());
  }
  return format;
}

}  // namespace

pid_t startTrevo(const std::vector<std::string>& args, const std::filesystem::path& folder)
{
  return spawn(TREVO_EXE, args, logPath(folder, ".out"), logPath(folder, ".err"));
}

pid_t startTrevo(const std::vector<std::string>& args, const std::filesystem::path& folder, const Streams& streams)
{
  return spawn(TREVO_EXE, args, logPath(folder, ".out"), logPath(folder, ".err"), streams);
}

RunResult waitTrevo(pid_t pid, const std::filesystem::path& folder)
{
  RunResult result;
  result.status = waitFor(pid);
  result.out = readFile(logPath(folder, ".out"));
  result.err = readFile(logPath(folder, ".err"));
  return result;
}

RunResult runTrevo(const std::vector<std::string>& args, const std::filesystem::path& folder)
{
  return waitTrevo(startTrevo(args, folder), folder);
}

void makeAudio(const std::filesystem::path& file, const std::string& lavfi, const std::vector<std::string>& extra)
{
  std::vector<std::string> args{"-v", "error", "-y", "-f", "lavfi", "-i", lavfi};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(file.string());
  const std::filesystem::path log = file.parent_path().parent_path() / "ffmpeg.log";
  const int status = waitFor(spawn(TREVO_FFMPEG, args, log, log));
  if (status != 0) throw std::runtime_error("ffmpeg could not make " + file.string() + ": " + readFile(log));
}

ScratchFolder::ScratchFolder()
{
  std::string base = (std::filesystem::path(testing::TempDir()) / "trevo-host-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // The folder under test sits inside the one mkdtemp made, so the logs
  // beside it are ours too.
  path_ = std::filesystem::path(base) / "work";
  std::filesystem::create_directory(path_);
}

ScratchFolder::~ScratchFolder()
{
  std::error_code ec;
  std::filesystem::remove_all(path_.parent_path(), ec);
}

std::vector<std::string> ScratchFolder::list() const
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<StreamInfo> probeStreams(const std::filesystem::path& file)
{
  auto format = openMedia(file);
  std::vector<StreamInfo> streams(format->nb_streams);
  std::vector<std::int64_t> first(format->nb_streams, INT64_MAX);
  std::vector<std::int64_t> last(format->nb_streams, INT64_MIN);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* s = format->streams[i];
    const AVCodecParameters* p = s->codecpar;
    StreamInfo& info = streams[i];
    info.codec = avcodec_get_name(p->codec_id);
    info.video = p->codec_type == AVMEDIA_TYPE_VIDEO;
    info.width = p->width;
    info.height = p->height;
    info.num = s->avg_frame_rate.num;
    info.den = s->avg_frame_rate.den;
    info.channels = p->ch_layout.nb_channels;
    info.sampleRate = p->sample_rate;
  }
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    const auto i = static_cast<std::size_t>(packet->stream_index);
    ++streams[i].packets;
    if (packet->pts != AV_NOPTS_VALUE) {
      first[i] = std::min(first[i], packet->pts);
      last[i] = std::max(last[i], packet->pts + packet->duration);
    }
    av_packet_unref(packet.get());
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    if (first[i] <= last[i]) {
      streams[i].seconds = static_cast<double>(last[i] - first[i]) * av_q2d(format->streams[i]->time_base);
    }
  }
  return streams;
}

int Picture::brightest() const
{
  return rgb.empty() ? 0 : *std::max_element(rgb.begin(), rgb.end());
}

std::vector<Picture> decodePictures(const std::filesystem::path& file)
{
  auto format = openMedia(file);
  const AVCodec* codec = nullptr;
  const int index = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0) throw std::runtime_error("no video in " + file.string());
  std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), format->streams[index]->codecpar);
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) throw std::runtime_error("cannot decode " + file.string());

  std::vector<Picture> pictures;
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  std::unique_ptr<SwsContext, SwsFreer> sws;
  const auto receive = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      Picture picture;
      picture.width = frame->width;
      picture.height = frame->height;
      picture.rgb.resize(static_cast<std::size_t>(frame->width) * static_cast<std::size_t>(frame->height) * 3);
      sws.reset(sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                               frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr));
      std::uint8_t* planes[1] = {picture.rgb.data()};
      const int strides[1] = {frame->width * 3};
      sws_scale(sws.get(), frame->data, frame->linesize, 0, frame->height, planes, strides);
      pictures.push_back(std::move(picture));
    }
  };
  while (av_read_frame(format.get(), packet.get()) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(decoder.get(), packet.get());
      receive();
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(decoder.get(), nullptr);
  receive();
  return pictures;
}

std::vector<std::vector<std::uint32_t>> renderFrames(const std::filesystem::path& input,
                                                     const std::filesystem::path& folder, const std::string& module,
                                                     const RenderLook& look)
{
  std::vector<std::string> args = {"render",  input.string(),
                                   "-o",      (folder / "f%03d.png").string(),
                                   "--size",  std::to_string(look.width) + "x" + std::to_string(look.height),
                                   "--fps",   look.fps,
                                   "--gain",  look.gain,
                                   "--quiet", "--module",
                                   module};
  if (look.trails > 0) args.insert(args.end(), {"--trails", std::to_string(look.trails)});
  if (!look.records.empty()) args.insert(args.end(), {"--records", look.records});
  const RunResult run = runTrevo(args, folder);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::vector<std::uint32_t>> frames;
  for (std::size_t n = 0;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03zu.png", n);
    if (run.status != 0 || !std::filesystem::exists(folder / name)) break;
    const auto pictures = decodePictures(folder / name);
    EXPECT_EQ(pictures.size(), 1u) << name;
    if (pictures.size() != 1) break;
    const auto& rgb = pictures[0].rgb;
    std::vector<std::uint32_t>& words = frames.emplace_back(rgb.size() / 3);
    for (std::size_t i = 0; i < words.size(); ++i) {
      words[i] = static_cast<std::uint32_t>(rgb[3 * i]) << 16 | static_cast<std::uint32_t>(rgb[3 * i + 1]) << 8 |
                 rgb[3 * i + 2];
    }
  }
  return frames;
}

}  // namespace trevo::test
