// The key table.
#include "host/play/keys.h"

namespace trevo {

KeyAction actionForKey(SDL_Keycode key, unsigned modifiers)
{
  const bool ctrl = (modifiers & KMOD_CTRL) != 0;
  const bool other = (modifiers & (KMOD_ALT | KMOD_GUI)) != 0;
  if (other) return KeyAction::None;
  if (ctrl) {
    switch (key) {
      case SDLK_PLUS:
      case SDLK_EQUALS:  // + without Shift on most layouts
      case SDLK_KP_PLUS:
        return KeyAction::OffsetUp;
      case SDLK_MINUS:
      case SDLK_KP_MINUS:
        return KeyAction::OffsetDown;
      default:
        return KeyAction::None;
    }
  }
  switch (key) {
    case SDLK_q:
    case SDLK_ESCAPE:
      return KeyAction::Quit;
    case SDLK_f:
      return KeyAction::ToggleFullscreen;
    case SDLK_SPACE:
    case SDLK_p:
      return KeyAction::TogglePause;
    case SDLK_m:
      return KeyAction::ToggleMute;
    case SDLK_9:
    case SDLK_KP_DIVIDE:
      return KeyAction::VolumeDown;
    case SDLK_0:
    case SDLK_KP_MULTIPLY:
      return KeyAction::VolumeUp;
    case SDLK_LEFT:
      return KeyAction::SeekBack;
    case SDLK_RIGHT:
      return KeyAction::SeekForward;
    case SDLK_DOWN:
      return KeyAction::SeekBackLong;
    case SDLK_UP:
      return KeyAction::SeekForwardLong;
    case SDLK_i:
      return KeyAction::ToggleStats;
    default:
      return KeyAction::None;
  }
}

bool repeatsWhenHeld(KeyAction action)
{
  switch (action) {
    case KeyAction::VolumeDown:
    case KeyAction::VolumeUp:
    case KeyAction::SeekBack:
    case KeyAction::SeekForward:
    case KeyAction::SeekBackLong:
    case KeyAction::SeekForwardLong:
    case KeyAction::OffsetUp:
    case KeyAction::OffsetDown:
      return true;
    default:
      return false;
  }
}

std::string_view keyHelp()
{
  return "Keys:\n"
         "  q, Esc          quit\n"
         "  f, double-click fullscreen on/off\n"
         "  Space, p        pause (sound and picture)\n"
         "  m               mute\n"
         "  9, 0            volume down, up\n"
         "  Left, Right     seek back, forward 10 s (the animation runs on)\n"
         "  Down, Up        seek back, forward 1 min\n"
         "  Ctrl +, Ctrl -  show the picture 10 ms later, earlier (--av-offset)\n"
         "  i               statistics in the title: fps, frames dropped, A/V error, module time\n";
}

}  // namespace trevo
