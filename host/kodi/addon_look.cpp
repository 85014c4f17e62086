// The add-on's settings under the shared option rules.
#include "host/kodi/addon_look.h"

#include <functional>

#include "host/common/error.h"
#include "host/common/option_values.h"
#include "host/visual/look_options.h"

namespace trevo {
namespace {

// The shared rules name the command line's option (--trails ...); in Kodi
// the same words name the setting.
std::string settingMessage(std::string message)
{
  if (message.rfind("--", 0) == 0) message.replace(0, 2, "setting ");
  return message;
}

// Applies one setting to look through the shared check; a refusal leaves
// look as it was.
void apply(LookOptions& look, const std::function<void(LookOptions&)>& set, std::vector<std::string>& problems)
{
  LookOptions candidate = look;
  try {
    set(candidate);
    checkLook(candidate);
    look = candidate;
  } catch (const UsageError& e) {
    problems.push_back(settingMessage(e.what()));
  }
}

}  // namespace

AddonLook readLook(const AddonSettings& settings, std::vector<std::string>& problems)
{
  LookOptions look;
  look.rate = {30, 1};
  apply(
      look, [&](LookOptions& l) { l.rate = parseFrameRate(settings.fps); }, problems);
  apply(
      look,
      [&](LookOptions& l) {
        if (settings.trails != 0) l.trails = static_cast<float>(settings.trails);
      },
      problems);
  apply(
      look, [&](LookOptions& l) { l.gain = parseGainMode(settings.gain); }, problems);
  AddonLook result;
  result.rate = look.rate;
  result.trails = look.trails;
  result.gain = look.gain;
  result.module = settings.module;
  return result;
}

}  // namespace trevo
