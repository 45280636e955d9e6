#pragma once
// A gauge: a horizontal bar without text, filled in ForeColor from the left by Progress out of
// MaxValue on BackColor. Progress is held inside 0 .. MaxValue; a maximum below 0 is taken as 0,
// and a gauge with maximum 0 shows an empty bar. Writing a value it already holds repaints nothing.
#include "vcl/controls.h"

namespace vcl {

class TGauge : public TControl {
 public:
  explicit TGauge(TWinControl* parent);
  Property<int> MaxValue{100};
  Property<int> Progress{0};
  Property<TColor> ForeColor{clBlack};
  Property<TColor> BackColor{clWhite};
  // The filled part of the bar, in pixels of its width.
  int FilledWidth() const;

 protected:
  void render(TBitmap& look) override;

 private:
  void settle();
  int shown_max_ = 100;
  int shown_progress_ = 0;
};

}  // namespace vcl
