// The keys of the live window, as ffplay users know them, and what each
// does. Kept apart from the event loop so that the table can be checked.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <string_view>

namespace trevo {

enum class KeyAction {
  None,
  Quit,              // q, Esc
  ToggleFullscreen,  // f (or a double click)
  TogglePause,       // Space, p
  ToggleMute,        // m
  VolumeDown,        // 9, keypad /
  VolumeUp,          // 0, keypad *
  SeekBack,          // Left: 10 s
  SeekForward,       // Right: 10 s
  SeekBackLong,      // Down: 1 min
  SeekForwardLong,   // Up: 1 min
  OffsetUp,          // Ctrl and +: the picture 10 ms later
  OffsetDown,        // Ctrl and -: the picture 10 ms earlier
  ToggleStats,       // i
};

// The action of a key press with the modifiers held (SDL's KMOD_ bits).
// Ctrl turns + and - into the A/V offset; other modified keys do nothing,
// so that the desktop's own shortcuts pass by.
KeyAction actionForKey(SDL_Keycode key, unsigned modifiers);

// Whether holding the key down repeats the action (seek, volume, offset) or
// not (toggles, which would flicker).
bool repeatsWhenHeld(KeyAction action);

// The key help of `trevo play --help`, one line per key.
std::string_view keyHelp();

}  // namespace trevo
