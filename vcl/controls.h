#pragma once
// Forms and controls. Each keeps the state the game reads and writes and mirrors it to a Qt widget
// placed at absolute coordinates inside its parent.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/graphics.h"
#include "vcl/property.h"
#include "vcl/types.h"

class QWidget;

namespace vcl {

class TWinControl;
class TForm;

using WORD = std::uint16_t;
using TShiftState = unsigned;  // ssShift | ssAlt | ssCtrl
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4;
enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// Virtual-key codes of the keys the programs use.
constexpr WORD VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
               VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23,
               VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
               VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_NUMPAD1 = 0x61, VK_NUMPAD2 = 0x62,
               VK_NUMPAD3 = 0x63, VK_NUMPAD4 = 0x64, VK_NUMPAD5 = 0x65, VK_NUMPAD6 = 0x66, VK_NUMPAD7 = 0x67,
               VK_NUMPAD8 = 0x68, VK_NUMPAD9 = 0x69, VK_F1 = 0x70;

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TBevelCut { bvNone, bvLowered, bvRaised };
enum class TShapeType { stRectangle, stSquare, stRoundRect, stEllipse, stCircle };
enum class TBorderStyle { bsNone, bsSingle };

// Anything owned by a form. Components are members of their form class; the form owns no pointers.
class TComponent : public TObject {
 public:
  AnsiString Name;
};

// A visible element at (Left, Top) inside its parent, Width x Height pixels.
class TControl : public TComponent {
 public:
  explicit TControl(TWinControl* parent);
  ~TControl() override;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  Property<int> Left{0};
  Property<int> Top{0};
  Property<int> Width{0};
  Property<int> Height{0};
  Property<bool> Visible{true};
  Property<bool> Enabled{true};
  Property<AnsiString> Caption;
  Property<TColor> Color{clBtnFace};
  TFont Font;
  void SetBounds(int left, int top, int width, int height);
  void Show() { Visible = true; }
  void Hide() { Visible = false; }
  TWinControl* Parent() const { return parent_; }
  TForm* ParentForm() const;
  // Repaints at once, without waiting for the message loop.
  void Repaint();
  void Invalidate();

  QWidget* widget() const { return widget_; }

 protected:
  // Subclasses create their widget in their constructor and call this.
  void attach(QWidget* widget);
  virtual void sync_geometry();
  virtual void sync_look();

 private:
  TWinControl* parent_;
  QWidget* widget_ = nullptr;
};

// A control that can hold other controls and take the keyboard focus.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TWinControl* parent);
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  void SetFocus();
  bool Focused() const;
};

class TForm : public TWinControl {
 public:
  TForm();
  ~TForm() override;

  Property<TBorderStyle> BorderStyle{TBorderStyle::bsNone};
  // The form's own drawing surface, under its controls, the size of its client area.
  TCanvas* Canvas();
  TNotifyEvent OnCreate;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDestroy;
  // Action is ignored: closing the main form ends the program.
  std::function<void(TObject* Sender, int& Action)> OnClose;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  // Form key events see keys before the focused control (KeyPreview).
  Property<bool> KeyPreview{false};

  void Show();
  void Hide();
  void Close();
  // Runs OnCreate; an exception escaping it is shown in the framework's message box.
  void DoCreate();
  TWinControl* ActiveControl() const;

 private:
  std::unique_ptr<TBitmap> surface_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A picture shown inside its rectangle; its Canvas draws into its picture.
class TImage : public TControl {
 public:
  explicit TImage(TWinControl* parent);
  TBitmap* Picture() { return &bitmap_; }
  TCanvas* Canvas() { return bitmap_.Canvas(); }
  Property<bool> Stretch{false};
  Property<bool> Transparent{false};

 private:
  TBitmap bitmap_;
};

class TLabel : public TControl {
 public:
  explicit TLabel(TWinControl* parent);
  Property<bool> Transparent{false};
  Property<bool> AutoSize{true};
  Property<TAlignment> Alignment{TAlignment::taLeftJustify};
};

class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TWinControl* parent);
};

class TPanel : public TWinControl {
 public:
  explicit TPanel(TWinControl* parent);
  Property<TBevelCut> BevelOuter{TBevelCut::bvRaised};
};

class TShape : public TControl {
 public:
  explicit TShape(TWinControl* parent);
  Property<TShapeType> Shape{TShapeType::stRectangle};
  TBrush Brush;
  TPen Pen;
  Property<bool> BrushClear{false};
};

class TListBox : public TWinControl {
 public:
  explicit TListBox(TWinControl* parent);
  std::vector<AnsiString>& Items() { return items_; }
  void ItemsChanged();
  Property<int> ItemIndex{-1};
  Property<int> ItemHeight{16};

 private:
  std::vector<AnsiString> items_;
};

}  // namespace vcl
