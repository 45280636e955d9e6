#pragma once
// Speed buttons: flat buttons that never take the focus. Buttons of one parent with the same
// GroupIndex (not 0) form a group in which one is Down at a time: pressing one releases the others.
#include "vcl/controls.h"

namespace vcl {

class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TWinControl* parent);
  Property<int> GroupIndex{0};
  // Setting it true releases the other buttons of the group; it runs no handler.
  Property<bool> Down{false};
  TNotifyEvent OnClick;
  // A click: a grouped button goes down (and stays down), then OnClick runs.
  void Click();

 protected:
  void render(TBitmap& look) override;
};

}  // namespace vcl
