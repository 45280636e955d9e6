// Edit boxes and spin edits.
#include "vcl/edits.h"

#include <algorithm>
#include <charconv>

#include "vcl/qt_widgets_p.h"

namespace vcl {

TEdit::TEdit(TWinControl* parent) : TWinControl(parent) {
  Color = clWindow;
  Text.SetHook([this](const AnsiString& text) {
    if (text == last_text_) return;
    // Stored before OnChange runs, so a handler that writes the same text again stops at the
    // comparison instead of recursing.
    last_text_ = text;
    Invalidate();
    if (OnChange) OnChange(this);
  });
  auto* w = new ControlWidget(this, parent ? parent->widget() : nullptr);
  // render fills the whole box, so Qt need not clear it first.
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  attach(w);
}

void TEdit::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
  if (key == 0) return;
  AnsiString text = Text;
  if (key == '\b') {
    if (text.empty()) return;
    text.pop_back();
  } else if (static_cast<unsigned char>(key) < 0x20) {
    // The cast keeps bytes from 0x80 up, negative where char is signed, from being dropped here as
    // control characters.
    return;
  } else {
    text += key;
  }
  Text = text;
}

void TEdit::render(TBitmap& look) {
  TCanvas& c = *look.Canvas();
  c.Brush.Bitmap = nullptr;
  c.Brush.Color = Color;
  c.FillRect(Rect(0, 0, Width, Height));
  c.Font.Assign(Font);
  c.SetTextTransparent(true);
  c.TextOut(2, (Height - Font.Height()) / 2, Text);
}

TSpinEdit::TSpinEdit(TWinControl* parent) : TEdit(parent) { Text = "0"; }

int TSpinEdit::Value() const {
  const AnsiString& t = Text.get();
  int v = 0;
  const auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), v);
  // The whole text must be a number: with limits 1 to 10, "12a" and "" read as 1 and "25" as 10,
  // while Text keeps what was typed.
  if (err != std::errc() || end != t.data() + t.size()) v = MinValue;
  if (MaxValue > MinValue) v = std::clamp<int>(v, MinValue, MaxValue);
  return v;
}

void TSpinEdit::SetValue(int v) {
  if (MaxValue > MinValue) v = std::clamp<int>(v, MinValue, MaxValue);
  Text = std::to_string(v);
}

}  // namespace vcl
