// The test player on libvlc.
#include "tests/vlc/vlc_player.h"

#include "tests/host/trevo_harness.h"

#include <gtest/gtest.h>
#include <vlc/vlc.h>

#include <dlfcn.h>

#include <algorithm>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace trevo::test {
namespace {

// The plugin in a folder of its own with the plugins cache VLC's tool makes
// for it, as Debian's trigger makes one for the system folder (not in
// sanitized builds: see tests/vlc/CMakeLists.txt).
std::filesystem::path pluginFolder()
{
  static const ScratchFolder scratch;
  static const std::filesystem::path folder = [] {
    const std::filesystem::path dir = scratch.path();
    // A link, so that the file mapped is the build's, which outlives this
    // folder; and held for the whole process: libvlc unloads its plugins
    // when released, and LeakSanitizer, which looks at exit, could then name
    // no frame of the plugin's (below).
    std::filesystem::create_symlink(TREVO_VLC_PLUGIN, dir / "libtrevo_plugin.so");
    dlopen(TREVO_VLC_PLUGIN, RTLD_NOW | RTLD_NODELETE);
#ifndef TREVO_VLC_NO_CACHE
    const std::string command = std::string("'") + TREVO_VLC_CACHE_GEN + "' '" + dir.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(dir / "plugins.dat")) {
      ADD_FAILURE() << "vlc-cache-gen made no plugins.dat in " << dir;
    }
#endif
    return dir;
  }();
  return folder;
}

struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
};

Log& theLog()
{
  static Log log;
  return log;
}

// "LEVEL MODULE: TEXT", as `vlc -vv` prints them.
void keepLine(void*, int level, const libvlc_log_t* context, const char* format, va_list args)
{
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  const char *module = nullptr, *file = nullptr;
  unsigned line_ = 0;
  libvlc_log_get_context(context, &module, &file, &line_);
  static const char* const names[] = {"debug", "?", "notice", "warning", "error"};
  const std::string line = std::string(level >= 0 && level <= 4 ? names[level] : "?") + " " +
                           (module != nullptr ? module : "?") + ": " + text;
  std::lock_guard lock(theLog().mutex);
  theLog().lines.push_back(line);
}

}  // namespace

struct VlcPlayer::Impl {
  int width, height;
  libvlc_instance_t* vlc = nullptr;
  libvlc_media_player_t* player = nullptr;
  std::vector<std::uint32_t> buffer;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<Shown> shown;
  bool ended = false;
  std::int64_t played = 0;
  std::size_t logFrom = 0;
  int soundChannels = 0;
  std::vector<float> sound;
  std::vector<ErrorDialog> errors;

  static void showError(void* self, const char* title, const char* text)
  {
    auto* impl = static_cast<Impl*>(self);
    std::lock_guard guard(impl->mutex);
    impl->errors.push_back({title != nullptr ? title : "", text != nullptr ? text : ""});
  }

  static void play(void* self, const void* samples, unsigned count, std::int64_t)
  {
    auto* impl = static_cast<Impl*>(self);
    const auto* from = static_cast<const std::int16_t*>(samples);
    std::lock_guard guard(impl->mutex);
    for (unsigned i = 0; i < count * static_cast<unsigned>(impl->soundChannels); ++i) {
      impl->sound.push_back(static_cast<float>(from[i]) / 32768);
    }
  }

  static void* lock(void* self, void** planes)
  {
    auto* impl = static_cast<Impl*>(self);
    planes[0] = impl->buffer.data();
    return nullptr;
  }
  static void display(void* self, void*)
  {
    auto* impl = static_cast<Impl*>(self);
    std::vector<std::uint32_t> pixels(impl->buffer);
    for (auto& p : pixels) p &= 0x00ffffff;
    std::lock_guard guard(impl->mutex);
    if (!impl->shown.empty() && impl->shown.back().pixels == pixels) return;
    impl->shown.push_back({std::move(pixels), std::chrono::steady_clock::now()});
    impl->changed.notify_all();
  }
  static void event(const libvlc_event_t* e, void* self)
  {
    auto* impl = static_cast<Impl*>(self);
    std::lock_guard guard(impl->mutex);
    if (e->type == libvlc_MediaPlayerTimeChanged) {
      impl->played = std::max<std::int64_t>(impl->played, e->u.media_player_time_changed.new_time);
    } else {
      impl->ended = true;
    }
    impl->changed.notify_all();
  }
};

VlcPlayer::VlcPlayer(int width, int height, const std::vector<std::string>& options, std::filesystem::path plugins)
    : impl_(std::make_unique<Impl>())
{
  impl_->width = width;
  impl_->height = height;
  impl_->buffer.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  if (plugins.empty()) plugins = pluginFolder();
  setenv("VLC_PLUGIN_PATH", plugins.c_str(), 1);
  // Every picture is shown, however late: the tests count them.
  std::vector<std::string> all = {"--aout=adummy",         "--audio-visual=trevo", "--no-drop-late-frames",
                                  "--no-video-title-show", "--no-stats",           "--verbose=2"};
  all.insert(all.end(), options.begin(), options.end());
  std::vector<const char*> argv;
  for (const auto& o : all) argv.push_back(o.c_str());
  impl_->vlc = libvlc_new(static_cast<int>(argv.size()), argv.data());
  if (impl_->vlc == nullptr) throw std::runtime_error("libvlc_new failed");
  {
    std::lock_guard lock(theLog().mutex);
    impl_->logFrom = theLog().lines.size();
  }
  libvlc_log_set(impl_->vlc, keepLine, nullptr);
  // As an interface: errors kept, any question or login answered "no".
  static const libvlc_dialog_cbs dialogs = {
      .pf_display_error = Impl::showError,
      .pf_display_login = [](void*, libvlc_dialog_id* id, const char*, const char*, const char*,
                             bool) { libvlc_dialog_dismiss(id); },
      .pf_display_question = [](void*, libvlc_dialog_id* id, const char*, const char*, libvlc_dialog_question_type,
                                const char*, const char*, const char*) { libvlc_dialog_dismiss(id); },
      .pf_display_progress = [](void*, libvlc_dialog_id*, const char*, const char*, bool, float, const char*) {},
      .pf_cancel = [](void*, libvlc_dialog_id* id) { libvlc_dialog_dismiss(id); },
      .pf_update_progress = [](void*, libvlc_dialog_id*, float, const char*) {},
  };
  libvlc_dialog_set_callbacks(impl_->vlc, &dialogs, impl_.get());
  impl_->player = libvlc_media_player_new(impl_->vlc);
  libvlc_video_set_callbacks(impl_->player, Impl::lock, nullptr, Impl::display, impl_.get());
  libvlc_video_set_format(impl_->player, "RV32", static_cast<unsigned>(width), static_cast<unsigned>(height),
                          static_cast<unsigned>(width) * 4);
  libvlc_event_manager_t* events = libvlc_media_player_event_manager(impl_->player);
  for (const auto type :
       {libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerTimeChanged}) {
    libvlc_event_attach(events, type, Impl::event, impl_.get());
  }
}

VlcPlayer::~VlcPlayer()
{
  stop();
  libvlc_dialog_set_callbacks(impl_->vlc, nullptr, nullptr);
  libvlc_media_player_release(impl_->player);
  libvlc_log_unset(impl_->vlc);
  libvlc_release(impl_->vlc);
}

void VlcPlayer::keepSound(int rate, int channels)
{
  impl_->soundChannels = channels;
  libvlc_audio_set_callbacks(impl_->player, Impl::play, nullptr, nullptr, nullptr, nullptr, impl_.get());
  // A volume of our own (none), so that VLC ramps and scales no samples in
  // software.
  libvlc_audio_set_volume_callback(impl_->player, [](void*, float, bool) {});
  libvlc_audio_set_format(impl_->player, "S16N", static_cast<unsigned>(rate), static_cast<unsigned>(channels));
}

void VlcPlayer::start(const std::filesystem::path& file)
{
  libvlc_media_t* media = libvlc_media_new_path(impl_->vlc, file.c_str());
  libvlc_media_player_set_media(impl_->player, media);
  libvlc_media_release(media);
  ASSERT_EQ(libvlc_media_player_play(impl_->player), 0);
}

void VlcPlayer::waitForEnd(std::chrono::seconds timeout)
{
  std::unique_lock lock(impl_->mutex);
  ASSERT_TRUE(impl_->changed.wait_for(lock, timeout, [&] { return impl_->ended; })) << "the media never ended";
}

bool VlcPlayer::waitForPictures(std::size_t count, std::chrono::seconds timeout)
{
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->shown.size() >= count || impl_->ended; }) &&
         impl_->shown.size() >= count;
}

void VlcPlayer::seekTo(std::int64_t milliseconds)
{
  libvlc_media_player_set_time(impl_->player, milliseconds);
}

void VlcPlayer::stop()
{
  libvlc_media_player_stop(impl_->player);
}

std::vector<Shown> VlcPlayer::pictures() const
{
  std::lock_guard lock(impl_->mutex);
  return impl_->shown;
}

std::vector<float> VlcPlayer::sound() const
{
  std::lock_guard lock(impl_->mutex);
  return impl_->sound;
}

std::int64_t VlcPlayer::playedMs() const
{
  std::lock_guard lock(impl_->mutex);
  return impl_->played;
}

std::vector<ErrorDialog> VlcPlayer::errorDialogs() const
{
  std::lock_guard lock(impl_->mutex);
  return impl_->errors;
}

std::vector<std::string> VlcPlayer::log() const
{
  std::lock_guard lock(theLog().mutex);
  return {theLog().lines.begin() + static_cast<std::ptrdiff_t>(impl_->logFrom), theLog().lines.end()};
}

}  // namespace trevo::test

#if defined(__SANITIZE_ADDRESS__)
// The module allocates its camera in init and never frees it, by design
// (the host's loader says the same for the programs); its private copies
// are gone by exit, so the frames named are the loader's in the plugin.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:trevo::LoadedModule::init\nleak:trevo::runModuleInit\n";
}
#endif
