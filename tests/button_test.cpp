// Push buttons: clicks by key, the focus moving in tab order, and their looks; speed buttons,
// which only the mouse clicks and which never take the focus.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>
#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "vcl/application.h"
#include "vcl/controls.h"
#include "vcl/graphics.h"
#include "vcl/sjis.h"

namespace {

using namespace vcl;

std::uint32_t Px(TColor c) {
  return ColorToPixel(c);
}

class Buttons : public ::testing::Test {
 protected:
  void SetUp() override {
    form.Color = clBlack;
    form.SetBounds(0, 0, 300, 200);
  }
  void press(WORD key, TShiftState shift = 0) {
    WORD k = key;
    form.KeyDown(k, shift);
  }
  // The button made for each name, clicks recorded by name.
  TButton& add(const std::string& name, int tab_order, int left) {
    buttons.push_back(std::make_unique<TButton>(&form));
    TButton& b = *buttons.back();
    b.Name = name;
    b.TabOrder = tab_order;
    b.SetBounds(left, 10, 40, 24);
    b.OnClick = [this, name](TObject* s) {
      EXPECT_EQ(s, buttons_by_name(name));
      clicks.push_back(name);
    };
    return b;
  }
  TButton* buttons_by_name(const std::string& name) {
    for (auto& b : buttons) {
      if (b->Name == name) return b.get();
    }
    return nullptr;
  }
  std::string focused() const {
    const TWinControl* c = form.ActiveControl();
    return c ? static_cast<const TComponent*>(c)->Name : std::string("(form)");
  }

  testenv::World world{false};
  TForm form;
  std::vector<std::unique_ptr<TButton>> buttons;
  std::vector<std::string> clicks;
};

TEST_F(Buttons, EnterAndSpaceClickTheFocusedButtonAfterItsKeyHandler) {
  TButton& a = add("a", 0, 10);
  add("b", 1, 60);
  std::vector<WORD> seen;
  a.OnKeyDown = [&](TObject*, WORD& key, TShiftState) {
    seen.push_back(key);
    if (key == VK_SPACE && seen.size() > 2) key = 0;  // a handler may swallow the key
  };
  press(VK_RETURN);  // nothing focused: the form takes it, no button is clicked
  EXPECT_TRUE(clicks.empty());
  a.SetFocus();
  press(VK_RETURN);
  press(VK_SPACE);
  press('A');  // other keys do not click
  press(VK_SPACE);
  EXPECT_EQ(clicks, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(seen, (std::vector<WORD>{VK_RETURN, VK_SPACE, 'A', VK_SPACE}));
}

TEST_F(Buttons, ShowingAFormFocusesItsFirstButtonInTabOrder) {
  add("second", 1, 10);
  add("first", 0, 60);
  form.Show();
  EXPECT_EQ(focused(), "first");
  buttons_by_name("second")->SetFocus();
  form.Hide();
  form.Show();  // an active control is kept
  EXPECT_EQ(focused(), "second");
}

TEST_F(Buttons, TabMovesTheFocusInTabOrderAndShiftTabBack) {
  // Created in another order than their tab order; two share an order and keep their creation order.
  add("c", 2, 10);
  add("a", 0, 60);
  add("b1", 1, 110);
  add("b2", 1, 160);
  add("hidden", 1, 210).Visible = false;
  add("off", 0, 250).Enabled = false;
  std::vector<std::string> order;
  for (int i = 0; i < 5; ++i) {
    press(VK_TAB);
    order.push_back(focused());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b1", "b2", "c", "a"}));
  order.clear();
  for (int i = 0; i < 5; ++i) {
    press(VK_TAB, ssShift);
    order.push_back(focused());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"c", "b2", "b1", "a", "c"}));
  EXPECT_TRUE(clicks.empty());
}

TEST_F(Buttons, TabIsAnOrdinaryKeyOnAFormWithoutButtons) {
  TListBox list(&form);
  std::vector<WORD> form_keys, list_keys;
  form.OnKeyDown = [&](TObject*, WORD& key, TShiftState) { form_keys.push_back(key); };
  list.OnKeyDown = [&](TObject*, WORD& key, TShiftState) { list_keys.push_back(key); };
  press(VK_TAB);
  list.SetFocus();
  press(VK_TAB);
  EXPECT_EQ(form_keys, (std::vector<WORD>{VK_TAB}));
  EXPECT_EQ(list_keys, (std::vector<WORD>{VK_TAB}));
  EXPECT_TRUE(list.Focused());
}

TEST_F(Buttons, LooksShowTheFaceTheCaptionAndTheFocus) {
  TButton& a = add("a", 0, 10);
  TButton& b = add("b", 1, 60);
  for (TButton* x : {&a, &b}) {
    x->SetBounds(x->Left, 10, 44, 30);
    x->Caption = "W";
    x->Font.Name = SJ("ＭＳ Ｐゴシック");
    x->Font.SetHeight(16);
  }
  form.Show();  // a has the focus
  TBitmap shot;
  form.Grab(shot);
  TCanvas* s = shot.Canvas();
  auto count = [&](int left, int top, int right, int bottom, TColor c) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += s->Pixel(x, y) == Px(c) ? 1 : 0;
    return n;
  };
  // The face, the raised edge (light top left, dark bottom right), the caption in black inside.
  EXPECT_EQ(s->Pixel(60 + 10, 10 + 6), Px(clBtnFace));
  EXPECT_EQ(s->Pixel(60, 10 + 5), Px(clBtnHighlight));
  EXPECT_EQ(s->Pixel(60 + 43, 10 + 5), Px(cl3DDkShadow));
  EXPECT_GT(count(60 + 12, 16, 60 + 32, 34, clBlack), 5);
  EXPECT_EQ(s->Pixel(2, 2), Px(clBlack));  // the form around them
  // The focused button: a black frame and dots four pixels inside; the other has neither.
  EXPECT_EQ(count(10, 10, 54, 11, clBlack), 44);
  EXPECT_EQ(count(60, 10, 104, 11, clBlack), 0);
  EXPECT_GT(count(10 + 4, 10 + 4, 10 + 40, 10 + 5, clBlack), 10);
  EXPECT_EQ(count(60 + 4, 10 + 4, 60 + 40, 10 + 5, clBlack), 0);

  press(VK_TAB);  // the focus look moves with the focus
  form.Grab(shot);
  EXPECT_EQ(count(10, 10, 54, 11, clBlack), 0);
  EXPECT_EQ(count(60, 10, 104, 11, clBlack), 44);

  // A disabled button greys its caption.
  a.Enabled = false;
  form.Grab(shot);
  EXPECT_EQ(count(10 + 12, 16, 10 + 32, 34, clBlack), 0);
  EXPECT_GT(count(10 + 12, 16, 10 + 32, 34, clBtnShadow), 5);
}

// A left-button press at (x, y) of a control's widget and the release at (rx, ry).
void MouseClick(const TControl& c, int x, int y, int rx, int ry) {
  QWidget* w = c.widget();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(rx, ry), w->mapToGlobal(QPointF(rx, ry)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
}

TEST_F(Buttons, SpeedButtonsAreClickedByTheMouseOnlyAndNeverTakeTheFocus) {
  TButton& a = add("a", 0, 10);
  TSpeedButton s(&form);
  s.SetBounds(60, 10, 44, 30);
  s.Caption = "W";
  s.Font.Name = SJ("ＭＳ Ｐゴシック");
  s.Font.SetHeight(16);
  int clicked = 0;
  s.OnClick = [&](TObject* sender) {
    EXPECT_EQ(sender, &s);
    ++clicked;
  };
  form.Show();
  ASSERT_EQ(focused(), "a");

  MouseClick(s, 20, 15, 20, 15);
  EXPECT_EQ(clicked, 1);
  EXPECT_EQ(focused(), "a");  // the press took no focus
  EXPECT_FALSE(s.Pressed());
  MouseClick(s, 20, 15, 60, 15);  // released outside: no click
  EXPECT_EQ(clicked, 1);
  EXPECT_FALSE(s.Pressed());

  press(VK_TAB);  // a is the only tab stop
  EXPECT_EQ(focused(), "a");
  press(VK_RETURN);
  EXPECT_EQ(clicks, std::vector<std::string>{"a"});
  EXPECT_EQ(clicked, 1);

  // The face with its raised edge and caption, without the focused button's frame and dots.
  TBitmap shot;
  form.Grab(shot);
  TCanvas* c = shot.Canvas();
  int caption = 0, frame = 0;
  for (int y = 16; y < 34; ++y)
    for (int x = 60 + 12; x < 60 + 32; ++x) caption += c->Pixel(x, y) == Px(clBlack) ? 1 : 0;
  for (int x = 60; x < 104; ++x) frame += c->Pixel(x, 10) == Px(clBlack) ? 1 : 0;
  EXPECT_EQ(c->Pixel(60 + 10, 10 + 6), Px(clBtnFace));
  EXPECT_EQ(c->Pixel(60, 10 + 5), Px(clBtnHighlight));
  EXPECT_EQ(c->Pixel(60 + 43, 10 + 5), Px(cl3DDkShadow));
  EXPECT_GT(caption, 5);
  EXPECT_EQ(frame, 0);
  (void)a;
}

}  // namespace
