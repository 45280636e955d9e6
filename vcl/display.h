#pragma once
// The display: its modes (list, change, current one), the program's taskbar entry, and a form's
// input method.
#include <cstdint>
#include <optional>
#include <vector>

#include "vcl/application.h"

namespace vcl {

class TForm;

// One mode of the screen as the display lists it. A change is handed the record whole: `size` and
// `rate` are what the display itself needs to come back to it.
struct DisplayMode {
  int width = 0;
  int height = 0;
  int rate = 0;   // refresh rate in Hz; 0 when the display gives none
  int size = -1;  // the display's own number of this screen size
  bool operator==(const DisplayMode&) const = default;
};

// The screen's modes. The real one talks to the X server's RandR extension; without an X display
// it lists nothing and changes nothing. Tests install a FakeDisplaySettings.
class DisplaySettings {
 public:
  virtual ~DisplaySettings() = default;
  // Every mode of the screen, in the display's order (each size with each of its rates).
  virtual std::vector<DisplayMode> Modes() = 0;
  // Changes the screen to a listed mode; the screen's size (Screen->Width, Height) follows. Returns
  // false when the display refuses (the size is then as it was).
  virtual bool Change(const DisplayMode& mode) = 0;
  // The mode the screen runs in now, when the display can tell.
  virtual std::optional<DisplayMode> Current() = 0;
};

DisplaySettings& CurrentDisplaySettings();
// nullptr restores the real display.
void SetDisplaySettings(DisplaySettings* settings);

inline std::vector<DisplayMode> EnumDisplayModes() {
  return CurrentDisplaySettings().Modes();
}
inline bool ChangeDisplayMode(const DisplayMode& mode) {
  return CurrentDisplaySettings().Change(mode);
}

// A display for tests: a fixed list of modes, the index of the one in force, and every change
// asked for. A change to a mode of the list (compared whole) makes it current and gives `screen`
// (when there is one) its size; anything else, or any change while `refuse` is set, is refused.
class FakeDisplaySettings : public DisplaySettings {
 public:
  FakeDisplaySettings(std::vector<DisplayMode> modes, int current);
  std::vector<DisplayMode> Modes() override;
  bool Change(const DisplayMode& mode) override;
  std::optional<DisplayMode> Current() override;

  std::vector<DisplayMode> modes;
  int current;
  bool refuse = false;
  FakeScreenSize* screen = nullptr;
  int enumerations = 0;              // calls of Modes
  std::vector<DisplayMode> changes;  // every mode Change was given, in order
};

// Takes the program's entry off the taskbar for the rest of the run: every window of the program,
// shown now or later, asks the window manager to skip the taskbar (_NET_WM_STATE_SKIP_TASKBAR).
// Under a window manager that does not read that state (or without an X display) nothing changes
// on the screen; the request is recorded all the same.
void HideTaskbarEntry();
bool TaskbarEntryHidden();

// Switches the input method of a form's window on or off (off: keys arrive as they are, never
// composed).
void SetInputMethodEnabled(TForm& form, bool enabled);
bool InputMethodEnabled(const TForm& form);

}  // namespace vcl
