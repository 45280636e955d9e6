#pragma once
// Forms and controls. Each keeps the state the game reads and writes and mirrors it to a Qt widget
// placed at absolute coordinates inside its parent.
//
// Looks are drawn with the framework's own canvas (vcl/graphics.h) into a bitmap the size of the
// control, which the widget then shows. Windowed controls (forms, group boxes, panels, list boxes)
// lie above the plain ones (labels, images, shapes) of the same parent; among each kind, the one
// created later lies on top.
//
// Focus is the form's: a form has one active control (or none, and then the form itself takes
// the keys). Key events reach the focused control; a form with KeyPreview sees them first.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vcl/graphics.h"
#include "vcl/property.h"
#include "vcl/types.h"

class QWidget;
class QPainter;

namespace vcl {

class TWinControl;
class TForm;
class ControlWidget;

using WORD = std::uint16_t;
using TShiftState = unsigned;  // ssShift | ssAlt | ssCtrl
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4;
enum TMouseButton { mbLeft, mbRight, mbMiddle };

using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState Shift)>;
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;

// Virtual-key codes of the keys the programs use. Letters are 'A'..'Z', digits '0'..'9'; the
// function keys are VK_F1 + 0..23.
constexpr WORD VK_BACK = 0x08, VK_TAB = 0x09, VK_CLEAR = 0x0C, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
               VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
               VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27,
               VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_NUMPAD0 = 0x60, VK_NUMPAD1 = 0x61,
               VK_NUMPAD2 = 0x62, VK_NUMPAD3 = 0x63, VK_NUMPAD4 = 0x64, VK_NUMPAD5 = 0x65, VK_NUMPAD6 = 0x66,
               VK_NUMPAD7 = 0x67, VK_NUMPAD8 = 0x68, VK_NUMPAD9 = 0x69, VK_MULTIPLY = 0x6A, VK_ADD = 0x6B,
               VK_SUBTRACT = 0x6D, VK_DECIMAL = 0x6E, VK_DIVIDE = 0x6F, VK_F1 = 0x70;

// Close actions (OnClose's Action starts as caHide; closing the main form ends the program).
constexpr int caNone = 0, caHide = 1, caFree = 2, caMinimize = 3;

enum class TAlignment { taLeftJustify, taRightJustify, taCenter };
enum class TBevelCut { bvNone, bvLowered, bvRaised };
enum class TShapeType { stRectangle, stSquare, stRoundRect, stEllipse, stCircle };
enum class TBorderStyle { bsNone, bsSingle };

// System colours of the framework's looks.
constexpr TColor clBtnShadow = 0x808080;
constexpr TColor clBtnHighlight = 0xFFFFFF;
constexpr TColor cl3DDkShadow = 0x404040;
constexpr TColor clWindow = 0xFFFFFF;
constexpr TColor clWindowText = 0x000000;
constexpr TColor clHighlight = 0x800000;
constexpr TColor clHighlightText = 0xFFFFFF;

// Anything owned by a form. Components are members of their form class; the form owns no pointers.
class TComponent : public TObject {
 public:
  AnsiString Name;
};

// The lines of a list. Every change calls OnChange (the owner repaints).
class TStrings {
 public:
  void Add(const AnsiString& s);
  void Clear();
  int Count() const { return static_cast<int>(lines_.size()); }
  // Throws Exception("List index out of bounds (N)") for an index outside 0 .. Count() - 1.
  const AnsiString& operator[](int index) const;
  // The first line equal to s, ASCII letters compared without case as the framework does; -1 if none.
  int IndexOf(const AnsiString& s) const;
  std::function<void()> OnChange;

 private:
  std::vector<AnsiString> lines_;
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
  // While true the control takes its parent's colour (font), and follows it when that changes;
  // setting Color (any attribute of Font) switches it off.
  Property<bool> ParentColor{true};
  Property<bool> ParentFont{true};
  void SetBounds(int left, int top, int width, int height);
  void Show() { Visible = true; }
  void Hide() { Visible = false; }
  TWinControl* Parent() const { return parent_; }
  // The form the control lies on (a form's is itself), or nullptr.
  TForm* ParentForm() const;
  // Whether the control is on the screen now: it and every parent up to its form shown.
  bool Showing() const;
  // Repaints at once, without waiting for the message loop.
  void Repaint();
  // Asks for a repaint by the message loop.
  void Invalidate();
  // Carries out the repaints waiting for the control's window at once.
  void Update();
  // Copies what the control shows, with the controls inside it, into a bitmap of its size.
  void Grab(TBitmap& into) const;

  QWidget* widget() const { return widget_; }

 protected:
  // Subclasses create their widget in their constructor and call this.
  void attach(QWidget* widget);
  virtual void sync_geometry();
  virtual void sync_look();
  // Draws the control's look into look, which is the control's size.
  virtual void render(TBitmap& look);
  // Paints the widget's part dirty (control coordinates). The default shows render()'s look.
  virtual void paint(QPainter& painter, const TRect& dirty);
  // The parent's colour or font changed (or the control was told to follow it again).
  void take_parent_color();
  void take_parent_font();

 private:
  friend class ControlWidget;
  friend class TWinControl;
  TWinControl* parent_;
  QWidget* widget_ = nullptr;
  bool following_parent_ = false;  // set while a colour or font is copied from the parent
};

// A control that can hold other controls and take the keyboard focus.
class TWinControl : public TControl {
 public:
  explicit TWinControl(TWinControl* parent);
  ~TWinControl() override;
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  // Makes this the active control of its form (a form: the form itself takes the keys). A control
  // that cannot take the focus (it or a parent hidden or disabled) keeps things as they are.
  void SetFocus();
  bool Focused() const;
  // It and every parent up to its form visible and enabled.
  bool CanFocus() const;
  int ControlCount() const { return static_cast<int>(controls_.size()); }
  TControl* Controls(int index) const { return controls_.at(static_cast<std::size_t>(index)); }

 protected:
  // A key for this control: runs its handler, then whatever the control does with the key itself.
  virtual void key_down(WORD& key, TShiftState shift);
  virtual void key_up(WORD& key, TShiftState shift);

 private:
  friend class TControl;
  friend class TForm;
  std::vector<TControl*> controls_;
};

// A top-level window without border at (Left, Top) with its own drawing surface under its controls.
// Forms are created hidden.
class TForm : public TWinControl {
 public:
  TForm();
  ~TForm() override;

  Property<TBorderStyle> BorderStyle{TBorderStyle::bsNone};
  // The form's own drawing surface, under its controls, the size of its client area. A change
  // shows on the screen at once.
  TCanvas* Canvas();
  TNotifyEvent OnCreate;
  // Runs each time the hidden form is about to be shown (Show, Visible = true).
  TNotifyEvent OnShow;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDestroy;
  // Action starts as caHide and is otherwise ignored: closing the main form ends the program.
  std::function<void(TObject* Sender, int& Action)> OnClose;
  // Runs in place of Close when the window manager asks the window to close (its close button,
  // Alt+F4); while unset, such a request closes the form.
  TNotifyEvent OnCloseRequest;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  // Form key events see keys before the focused control (KeyPreview).
  Property<bool> KeyPreview{false};

  void Show();
  void Hide();
  // Runs OnClose, then hides the form; closing the main form terminates the application.
  void Close();
  // Runs OnCreate (once: later calls do nothing); an exception escaping it is shown in the
  // framework's message box and the form stays as far as it got.
  void DoCreate();
  // Runs OnDestroy (once), exceptions shown as by DoCreate.
  void DoDestroy();
  // Runs OnDestroy while the whole form still exists, then deletes it (the form must have been
  // made with new). Deleting a form directly skips OnDestroy.
  void Release();
  TWinControl* ActiveControl() const;
  // nullptr focuses the form itself.
  void SetActiveControl(TWinControl* control);

  // Events as the window system delivers them (also for tests). Exceptions escaping a handler are
  // shown in the framework's message box.
  // The form becomes the active window: runs OnActivate.
  void Activate();
  void KeyDown(WORD& Key, TShiftState Shift);
  void KeyUp(WORD& Key, TShiftState Shift);
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);

 protected:
  void sync_geometry() override;
  void sync_look() override;
  void paint(QPainter& painter, const TRect& dirty) override;

 private:
  friend class TControl;
  friend class TWinControl;
  // The control (or a control inside it) loses the focus: the form takes the keys.
  void defocus(const TControl* control);
  // The form's buttons that can take the focus, in tab order.
  std::vector<TWinControl*> tab_stops() const;
  // Tab: the focus goes to the next (previous) button in tab order; false when the form has none.
  bool select_next_tab_stop(bool backwards);
  // A form shown without an active control gives the focus to its first button in tab order.
  void focus_first_tab_stop();
  void resize_surface();
  std::unique_ptr<TBitmap> surface_;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A picture shown inside its rectangle; its Canvas draws into its picture.
class TImage : public TControl {
 public:
  explicit TImage(TWinControl* parent);
  TBitmap* Picture() { return &bitmap_; }
  // The picture's canvas; an empty picture first becomes a white bitmap of the image's size.
  TCanvas* Canvas();
  // The picture stretched to the image's size; else drawn at (0, 0), clipped.
  Property<bool> Stretch{false};
  // Pixels of the colour of the picture's bottom-left pixel let what is below show through.
  Property<bool> Transparent{false};

 protected:
  void paint(QPainter& painter, const TRect& dirty) override;

 private:
  TBitmap bitmap_;
  bool canvas_change_shown_ = false;
};

// A caption in Font on Color (or on what is below, when Transparent). AutoSize sizes it to its
// text (a right-justified label keeps its right edge); WordWrap breaks lines at its width.
class TLabel : public TControl {
 public:
  explicit TLabel(TWinControl* parent);
  Property<bool> Transparent{false};
  Property<bool> AutoSize{true};
  Property<bool> WordWrap{false};
  Property<TAlignment> Alignment{TAlignment::taLeftJustify};

 protected:
  void sync_look() override;
  void render(TBitmap& look) override;
  void paint(QPainter& painter, const TRect& dirty) override;

 private:
  std::vector<AnsiString> lines(TCanvas& canvas) const;
  void adjust_bounds();
  void draw_text(TCanvas& canvas);
  bool adjusting_ = false;
};

// A Color area with a thin etched frame and its Caption at the top left.
class TGroupBox : public TWinControl {
 public:
  explicit TGroupBox(TWinControl* parent);

 protected:
  void render(TBitmap& look) override;
};

// A Color area with a bevel (raised: light top and left, dark bottom and right) and a centred Caption.
class TPanel : public TWinControl {
 public:
  explicit TPanel(TWinControl* parent);
  Property<TBevelCut> BevelOuter{TBevelCut::bvRaised};

 protected:
  void render(TBitmap& look) override;
};

// A rectangle filled with Brush (or not, with BrushClear) and outlined with Pen. Pen.Mode mixes
// both with the pixels below (pmMergeNotPen: pixel := below OR NOT colour). Every shape type is
// drawn as a rectangle.
class TShape : public TControl {
 public:
  explicit TShape(TWinControl* parent);
  Property<TShapeType> Shape{TShapeType::stRectangle};
  TBrush Brush;
  TPen Pen;
  Property<bool> BrushClear{false};

 protected:
  void paint(QPainter& painter, const TRect& dirty) override;
};

// A list of lines, one highlighted (ItemIndex, -1 for none). Up and Down move the highlight after
// the key handler has run, unless the handler set Key to 0.
class TListBox : public TWinControl {
 public:
  explicit TListBox(TWinControl* parent);
  TStrings& Items() { return items_; }
  const TStrings& Items() const { return items_; }
  // Repaints after a change of the lines (Items calls it by itself).
  void ItemsChanged();
  // Setting an index outside the lines gives -1.
  Property<int> ItemIndex{-1};
  Property<int> ItemHeight{16};
  // The first line shown; the highlighted line is kept in view.
  int TopIndex() const { return top_index_; }
  // Scrolls so that line index is the first shown (held inside the lines; the highlight may
  // leave the view).
  void SetTopIndex(int index);
  Property<TBorderStyle> BorderStyle{TBorderStyle::bsSingle};

 protected:
  void key_down(WORD& key, TShiftState shift) override;
  void render(TBitmap& look) override;

 private:
  int visible_rows() const;
  void keep_in_view();
  TStrings items_;
  int top_index_ = 0;
};

// A push button: its Caption centred in Font on the button face (Color), with a raised edge; the
// focused button has a black frame and a dotted focus rectangle. A left-button press on it and the
// release on it click it (the press gives it the focus), and so do Enter and Space while it has
// the focus (after its OnKeyDown, unless that set Key to 0). Click runs OnClick.
//
// Tab and Shift+Tab move the focus among the buttons of a form, by TabOrder (equal values in the
// order of creation), skipping hidden and disabled ones; a form is shown with its first button
// focused unless it has an active control already. On a form without buttons Tab is a key like
// any other.
class TButton : public TWinControl {
 public:
  explicit TButton(TWinControl* parent);
  TNotifyEvent OnClick;
  Property<int> TabOrder{0};
  void Click();
  // Drawn pushed in: the mouse holds it down over the button.
  bool Down() const { return down_; }

 protected:
  void key_down(WORD& key, TShiftState shift) override;
  void render(TBitmap& look) override;

 private:
  void set_down(bool down);
  bool down_ = false;
};

// A push button that never takes the focus and is no tab stop: drawn as TButton is, without a
// focus frame. A left-button press on it and the release on it click it; keys never do. Buttons of
// one parent with the same GroupIndex (not 0) form a group in which one is Down at a time: a click
// puts a grouped button down (it stays down) and releases the others.
class TSpeedButton : public TControl {
 public:
  explicit TSpeedButton(TWinControl* parent);
  Property<int> GroupIndex{0};
  // Setting it true releases the other buttons of the group; it runs no handler.
  Property<bool> Down{false};
  TNotifyEvent OnClick;
  // A click: a grouped button goes down (and stays down), then OnClick runs.
  void Click();
  // Drawn pushed in for the moment: the mouse holds it down over the button.
  bool Pressed() const { return pressed_; }

 protected:
  void render(TBitmap& look) override;

 private:
  void set_pressed(bool pressed);
  bool pressed_ = false;
};

}  // namespace vcl
