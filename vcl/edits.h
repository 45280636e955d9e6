#pragma once
// Single-line edit boxes and spin edits. OnChange runs when the text (the value) becomes different;
// writing what it already holds runs nothing.
#include "vcl/controls.h"

namespace vcl {

using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;

class TEdit : public TWinControl {
 public:
  explicit TEdit(TWinControl* parent);
  Property<AnsiString> Text;
  TNotifyEvent OnChange;
  TKeyPressEvent OnKeyPress;
  // A character typed into the box: OnKeyPress sees it first and may set it to 0 (swallowed);
  // Backspace takes off the last byte, a control character adds nothing.
  void KeyPress(char& key);

 protected:
  void render(TBitmap& look) override;

 private:
  AnsiString last_text_;
};

// An edit box of a whole number inside MinValue .. MaxValue (no limit while MaxValue <= MinValue).
class TSpinEdit : public TEdit {
 public:
  explicit TSpinEdit(TWinControl* parent);
  Property<int> MinValue{0};
  Property<int> MaxValue{0};
  int Value() const;
  void SetValue(int v);
};

}  // namespace vcl
