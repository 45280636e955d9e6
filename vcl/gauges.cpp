// Gauges.
#include "vcl/gauges.h"

#include <algorithm>
#include <cstdint>

#include "vcl/qt_widgets_p.h"

namespace vcl {

// Draws a two-colour bar: a write to the maximum or progress goes through settle, which clamps
// both before asking for a repaint, and render splits the width at FilledWidth.
TGauge::TGauge(TWinControl* parent) : TControl(parent) {
  MaxValue.SetHook([this](const int&) { settle(); });
  Progress.SetHook([this](const int&) { settle(); });
  ForeColor.SetHook([this](const TColor&) { Invalidate(); });
  BackColor.SetHook([this](const TColor&) { Invalidate(); });
  auto* w = new ControlWidget(this, parent ? parent->widget() : nullptr);
  w->setAttribute(Qt::WA_OpaquePaintEvent);
  attach(w);
}

// Holds the values inside their limits; repaints only when what the bar shows has changed.
void TGauge::settle() {
  MaxValue.SetQuietly(std::max(0, MaxValue.get()));
  // The maximum is settled first because it bounds this clamp: lowering it to 50 cuts a progress
  // of 80 to 50.
  Progress.SetQuietly(std::clamp(Progress.get(), 0, MaxValue.get()));
  if (MaxValue.get() == shown_max_ && Progress.get() == shown_progress_) return;
  shown_max_ = MaxValue;
  shown_progress_ = Progress;
  Invalidate();
}

int TGauge::FilledWidth() const {
  if (MaxValue <= 0) return 0;
  // The 64-bit product cannot overflow, and the division drops the fraction: width 200 at 1 of 3
  // gives 66.
  return static_cast<int>(static_cast<std::int64_t>(std::max<int>(Width, 0)) * Progress / MaxValue);
}

void TGauge::render(TBitmap& look) {
  TCanvas& c = *look.Canvas();
  const int filled = FilledWidth();
  // A non-empty brush bitmap would take precedence over the colours set below.
  c.Brush.Bitmap = nullptr;
  c.Brush.Color = BackColor;
  c.FillRect(Rect(filled, 0, Width, Height));
  c.Brush.Color = ForeColor;
  c.FillRect(Rect(0, 0, filled, Height));
}

}  // namespace vcl
