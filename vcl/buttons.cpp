// Speed buttons.
#include "vcl/buttons.h"

#include "vcl/qt_widgets_p.h"

namespace vcl {

TSpeedButton::TSpeedButton(TWinControl* parent) : TControl(parent) {
  Color = clBtnFace;
  // Pressing a button releases its siblings with the same non-zero GroupIndex. Setting them to
  // false skips this loop in their own hooks, so the release goes no further.
  Down.SetHook([this](const bool& down) {
    if (down && GroupIndex != 0 && Parent()) {
      for (int i = 0; i < Parent()->ControlCount(); ++i) {
        auto* other = dynamic_cast<TSpeedButton*>(Parent()->Controls(i));
        if (other && other != this && other->GroupIndex == GroupIndex && other->Down) other->Down = false;
      }
    }
    Invalidate();
  });
  auto* w = new ControlWidget(this, parent ? parent->widget() : nullptr);
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  attach(w);
}

void TSpeedButton::Click() {
  // A grouped button goes down before OnClick, so the handler sees the new state; clicking it
  // again does not raise it.
  if (GroupIndex != 0 && !Down) Down = true;
  if (OnClick) OnClick(this);
}

void TSpeedButton::render(TBitmap& look) {
  TCanvas& c = *look.Canvas();
  c.Brush.Bitmap = nullptr;
  c.Brush.Color = Color;
  c.FillRect(Rect(0, 0, Width, Height));
  // The edge: raised when up, sunken when down.
  const TColor light = Down ? clBtnShadow : clBtnHighlight, dark = Down ? clBtnHighlight : clBtnShadow;
  c.Brush.Color = light;
  c.FillRect(Rect(0, 0, Width, 1));
  c.FillRect(Rect(0, 0, 1, Height));
  // Drawn after the light edges, so the top right and bottom left corners, which both share, end
  // up dark.
  c.Brush.Color = dark;
  c.FillRect(Rect(0, Height - 1, Width, Height));
  c.FillRect(Rect(Width - 1, 0, Width, Height));
  if (!Caption.get().empty()) {
    c.Font.Assign(Font);
    c.SetTextTransparent(true);
    const int shift = Down ? 1 : 0;
    // With a width of 25 and a text 12 wide, the text starts at 6, or at 7 when down.
    c.TextOut((Width - c.TextWidth(Caption)) / 2 + shift, (Height - Font.Height()) / 2 + shift, Caption);
  }
}

}  // namespace vcl
