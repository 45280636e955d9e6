// The display switch to 800 x 600 and its undo: two methods of the game form, called by the
// launcher's buttons; closing the game form calls the undo.
#include <cstdio>
#include <string>

#include "game/tuvane_u1.h"
#include "game/tuvane_u2.h"
#include "vcl/application.h"
#include "vcl/display.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

bool display_in_desktop_mode = true;
bool display_mode_known = false;
int desktop_mode_index = 0;
std::vector<DisplayMode> display_modes;

namespace {

AnsiString mode_text(int width, int height) {
  char text[32];
  std::snprintf(text, sizeof text, "%d x %d", width, height);
  return text;
}

}  // namespace

void TForm1::switch_display_mode() {
  if (!display_in_desktop_mode) return;
  display_in_desktop_mode = false;
  const AnsiString desktop = mode_text(Screen->Width, Screen->Height);

  display_modes = EnumDisplayModes();
  list1.Items().Clear();
  for (const DisplayMode& m : display_modes) list1.Items().Add(mode_text(m.width, m.height));
  const int n = list1.Items().Count();

  // The last listed entry of the desktop's size is remembered; depth and rate are not compared.
  for (int k = 0; k < n; ++k) {
    if (list1.Items()[k] == desktop) {
      desktop_mode_index = k;
      display_mode_known = true;
    }
  }
  if (!display_mode_known) {
    ShowMessage(SJ("画面モード変更ができません"));
    return;
  }

  // Every 800 x 600 entry is applied in list order: the last one listed stays in force.
  for (int k = 0; k < n; ++k) {
    if (list1.Items()[k] == "800 x 600") ChangeDisplayMode(display_modes[static_cast<std::size_t>(k)]);
  }

  SetInputMethodEnabled(*this, false);
  HideTaskbarEntry();
  SetBounds(0, 0, Screen->Width, Screen->Height);
  if (Form2 != nullptr) Form2->SetBounds(0, 0, Screen->Width, Screen->Height);
}

void TForm1::restore_display_mode() {
  if (!display_mode_known || display_in_desktop_mode) return;
  display_in_desktop_mode = true;

  // A later switch may have listed fewer modes than the one that remembered the entry.
  if (desktop_mode_index >= 0 && desktop_mode_index < static_cast<int>(display_modes.size()))
    ChangeDisplayMode(display_modes[static_cast<std::size_t>(desktop_mode_index)]);

  // Centred by the formula alone: on a screen 800 pixels wide too.
  SetBounds((Screen->Width - 800) / 2, (Screen->Height - 600) / 2 - 20, 800, 600);
  if (Form2 != nullptr) {
    Form2->SetBounds((Screen->Width - Width) / 2, (Screen->Height - Height) / 2 - 20, 800, 600);
  }
}

}  // namespace tuvane
