// One short connection to the sound server per question.
#include "host/play/default_output.h"

#include <pulse/pulseaudio.h>

#include <memory>

#include "host/common/unique_handle.h"

namespace trevo {
namespace {

void closeContext(pa_context* context)
{
  pa_context_disconnect(context);
  pa_context_unref(context);
}

struct Answer {
  bool done = false;
  std::optional<std::string> sink;         // the default sink's name
  std::optional<std::string> description;  // what SDL calls it
};

}  // namespace

std::optional<std::string> askDefaultOutput(std::chrono::milliseconds timeout)
{
  const UniqueHandle<pa_mainloop, pa_mainloop_free> loop(pa_mainloop_new());
  if (!loop) return std::nullopt;
  const UniqueHandle<pa_context, closeContext> context(
      pa_context_new(pa_mainloop_get_api(loop.get()), "trevo default output"));
  if (!context) return std::nullopt;
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return std::nullopt;

  const auto until = std::chrono::steady_clock::now() + timeout;
  // Runs the loop until `finished` or the time is up.
  const auto run = [&](const auto& finished) {
    while (!finished()) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      if (pa_mainloop_prepare(loop.get(), static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
          pa_mainloop_dispatch(loop.get()) < 0) {
        return false;
      }
    }
    return true;
  };

  const auto state = [&] { return pa_context_get_state(context.get()); };
  if (!run([&] { return state() == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state()); }) ||
      state() != PA_CONTEXT_READY) {
    return std::nullopt;
  }

  Answer answer;
  pa_operation* server = pa_context_get_server_info(
      context.get(),
      [](pa_context*, const pa_server_info* info, void* data) {
        auto& a = *static_cast<Answer*>(data);
        if (info != nullptr && info->default_sink_name != nullptr) a.sink = info->default_sink_name;
        a.done = true;
      },
      &answer);
  if (server == nullptr) return std::nullopt;
  const bool served = run([&] { return answer.done; });
  pa_operation_unref(server);
  if (!served || !answer.sink) return std::nullopt;

  answer.done = false;
  pa_operation* sink = pa_context_get_sink_info_by_name(
      context.get(), answer.sink->c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        auto& a = *static_cast<Answer*>(data);
        if (eol == 0 && info != nullptr && info->description != nullptr) a.description = info->description;
        if (eol != 0) a.done = true;
      },
      &answer);
  if (sink == nullptr) return std::nullopt;
  const bool described = run([&] { return answer.done; });
  pa_operation_unref(sink);
  if (!described) return std::nullopt;
  return answer.description;
}

}  // namespace trevo
