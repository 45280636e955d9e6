// Forms and controls: what the state says reaches the screen, the framework's looks, focus and keys,
// and the life of forms in the application (create, close, destroy).
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/environment.h"
#include "vcl/application.h"
#include "vcl/controls.h"
#include "vcl/graphics.h"
#include "vcl/sjis.h"
#include "vcl/timers.h"

namespace {

using namespace vcl;

// Pixels read from a canvas are in pixel form, so an expected TColor must pass through here before
// the two can be compared.
std::uint32_t Px(TColor c) {
  return ColorToPixel(c);
}

// Fixture with one form and one bitmap to photograph it. A test changes properties or sends events
// to the form, then reads pixels, the properties themselves or the messages collected in
// world.dialogs. Controls are locals of the test with the form as parent, so they are destroyed
// before it.
class Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    // Black makes a control's colours stand out, and tests take it as the colour of any bare part
    // of the form.
    form.Color = clBlack;
    form.SetBounds(10, 20, 200, 120);
  }
  // Forms made by CreateForm belong to the application and would outlive the test, so that a later
  // test would find a main form already there.
  void TearDown() override { Application->DestroyForms(); }
  // The form as it shows on the screen.
  std::uint32_t shown_at(int x, int y) {
    // Each call photographs the form anew, so it sees every change made since the last one. It
    // overwrites shot, and x and y count from the form's own corner, not from the screen's.
    form.Grab(shot);
    return shot.Canvas()->Pixel(x, y);
  }
  // Declared first, the world is built before the form and destroyed after it.
  testenv::World world{false};
  TForm form;
  TBitmap shot;
};

TEST_F(Forms, GeometryAndVisibilityReachTheScreen) {
  form.Show();
  EXPECT_TRUE(form.Showing());
  TPanel panel(&form);
  // With a bevel the edge pixels read below would have the bevel's colours instead of red.
  panel.BevelOuter = TBevelCut::bvNone;
  panel.Color = clRed;
  panel.SetBounds(5, 6, 30, 20);
  EXPECT_EQ(shown_at(5, 6), Px(clRed));
  // From 5,6 with size 30 by 20 the panel covers x 5 to 34 and y 6 to 25, so this is its last
  // pixel and 35,25 is the first one outside.
  EXPECT_EQ(shown_at(34, 25), Px(clRed));
  EXPECT_EQ(shown_at(35, 25), Px(clBlack));
  EXPECT_EQ(shown_at(4, 6), Px(clBlack));

  panel.Left = 100;
  EXPECT_EQ(shown_at(5, 6), Px(clBlack));
  EXPECT_EQ(shown_at(100, 6), Px(clRed));
  panel.Height = 50;
  // 6 + 50 - 1 = 55 is the new last row.
  EXPECT_EQ(shown_at(100, 55), Px(clRed));

  panel.Visible = false;
  EXPECT_FALSE(panel.Showing());
  EXPECT_EQ(shown_at(100, 6), Px(clBlack));
  panel.Show();
  EXPECT_TRUE(panel.Showing());

  form.Width = 300;
  form.Grab(shot);
  EXPECT_EQ(shot.Width, 300);
  EXPECT_EQ(shot.Canvas()->Pixel(250, 10), Px(clBlack));  // the new part takes the form's colour
}

TEST_F(Forms, HiddenContainerHidesWhatIsInIt) {
  form.Show();
  TGroupBox box(&form);
  TListBox list(&box);
  box.Hide();
  // Visible is the control's own setting and stays true. Showing also depends on the box and the
  // form around it, so it changes without the list being touched.
  EXPECT_TRUE(list.Visible);
  EXPECT_FALSE(list.Showing());
  box.Show();
  EXPECT_TRUE(list.Showing());
  form.Hide();
  EXPECT_FALSE(list.Showing());
}

TEST_F(Forms, WindowedControlsLieAbovePlainOnesWhateverTheOrder) {
  form.Show();
  TGroupBox box(&form);
  box.Color = clGreen;
  box.SetBounds(0, 0, 60, 60);
  TShape first(&form);
  first.SetBounds(20, 20, 80, 20);
  first.Brush.Color = clRed;
  first.Pen.Color = clRed;
  TShape second(&form);
  second.SetBounds(90, 20, 40, 20);
  second.Brush.Color = clBlue;
  second.Pen.Color = clBlue;
  // The point 30,30 lies in the box (0 to 59) and in the first shape (x 20 to 99, y 20 to 39). At
  // x 70 only the first shape is left, and x 95 lies in both shapes.
  EXPECT_EQ(shown_at(30, 30), Px(clGreen));  // the box, made first, covers the shape made later
  EXPECT_EQ(shown_at(70, 30), Px(clRed));
  EXPECT_EQ(shown_at(95, 30), Px(clBlue));  // of two plain controls the later one is on top
}

TEST_F(Forms, CanvasDrawingShowsUnderTheControlsAndANewColourErasesIt) {
  form.Show();
  form.Canvas()->Brush.Color = clBlue;
  form.Canvas()->FillRect(Rect(0, 0, 50, 50));
  TPanel panel(&form);
  panel.BevelOuter = TBevelCut::bvNone;
  panel.Color = clRed;
  panel.SetBounds(10, 10, 10, 10);
  // Grab lays the controls over what was drawn on the form's canvas, so 5,5 shows the drawing and
  // 15,15 the panel.
  EXPECT_EQ(shown_at(5, 5), Px(clBlue));
  EXPECT_EQ(shown_at(15, 15), Px(clRed));
  EXPECT_EQ(shown_at(60, 60), Px(clBlack));
  form.Color = clYellow;
  EXPECT_EQ(shown_at(5, 5), Px(clYellow));
  // The canvas itself is refilled, not just the picture on the screen, so the earlier drawing is
  // lost.
  EXPECT_EQ(form.Canvas()->Pixel(5, 5), Px(clYellow));
}

TEST_F(Forms, PanelAndGroupBoxLooks) {
  form.Show();
  TPanel panel(&form);
  // BevelOuter is left alone here, and the rows below show that a panel is raised by default.
  panel.Color = clBtnFace;
  panel.SetBounds(0, 0, 20, 10);
  TPanel lowered(&form);
  lowered.BevelOuter = TBevelCut::bvLowered;
  lowered.SetBounds(30, 0, 20, 10);
  TGroupBox box(&form);
  box.Color = clBlack;
  box.Font.SetHeight(16);
  box.SetBounds(0, 40, 100, 60);
  // On a raised panel the light lines run along the top and left, but the two corners where they
  // meet the dark lines are dark. The top of the group box frame runs halfway down its caption
  // line: with a font 16 high, at rows 7 and 8 below the box's top at 40. The box ends at row 99,
  // so its lower lines are at 98 and 99.
  struct Case {
    const char* where;
    int x, y;
    TColor expected;
  } cases[] = {
      {"raised: top left corner", 0, 0, clBtnHighlight},
      {"raised: top line", 18, 0, clBtnHighlight},
      {"raised: top right corner", 19, 0, clBtnShadow},
      {"raised: left line", 0, 8, clBtnHighlight},
      {"raised: bottom left corner", 0, 9, clBtnShadow},
      {"raised: bottom right corner", 19, 9, clBtnShadow},
      {"raised: inside", 10, 5, clBtnFace},
      {"lowered: top line", 35, 0, clBtnShadow},
      {"lowered: bottom line", 35, 9, clBtnHighlight},
      {"group box: dark frame line", 50, 40 + 7, clBtnShadow},
      {"group box: light frame line", 50, 40 + 8, clBtnHighlight},
      {"group box: left dark line", 0, 70, clBtnShadow},
      {"group box: left light line", 1, 70, clBtnHighlight},
      {"group box: above the frame", 50, 41, clBlack},
      {"group box: inside", 50, 70, clBlack},
      {"group box: bottom light line", 50, 99, clBtnHighlight},
      {"group box: bottom dark line", 50, 98, clBtnShadow},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_at(c.x, c.y), Px(c.expected)) << c.where;
}

TEST_F(Forms, GroupBoxCaptionIsDrawnOnItsColourOverTheFrame) {
  form.Show();
  TGroupBox box(&form);
  box.Color = clBlack;
  box.Font.Color = clWhite;
  box.Font.SetHeight(16);
  box.SetBounds(0, 0, 120, 60);
  box.Caption = "WWWW";
  // The box is photographed by itself, so the coordinates below count from its own corner.
  box.Grab(shot);
  int white = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 8; x < 60; ++x) white += shot.Canvas()->Pixel(x, y) == 0xFFFFFFu;
  // The bound is far below what four wide letters cover, so the test does not depend on the exact
  // shapes of a font.
  EXPECT_GT(white, 20);
  // The frame line runs on beyond the caption.
  EXPECT_EQ(shot.Canvas()->Pixel(110, 7), Px(clBtnShadow));
}

TEST_F(Forms, ShapeMergeNotPenKeepsWhiteAndTintsTheRest) {
  form.Show();
  form.Canvas()->Brush.Color = clWhite;
  form.Canvas()->FillRect(Rect(0, 0, 100, 120));  // left half white, right half black
  TShape bar(&form);
  bar.SetBounds(50, 10, 100, 30);
  bar.Brush.Color = clOlive;
  bar.Pen.Color = clOlive;
  // This mode joins the inverted pen colour with what is already there by a bitwise OR. White has
  // all bits set and stays white, while black has none and takes the inverted colour.
  bar.Pen.Mode = TPenMode::pmMergeNotPen;
  // Inverting also sets the bits above the 24 colour bits, and the mask cuts them off again.
  const std::uint32_t tint = Px(~clOlive & 0xFFFFFF);
  // The bar covers x 50 to 149 and the white ends at 99, so x 60 tests it on white and x 120 on
  // black.
  EXPECT_EQ(shown_at(60, 20), 0xFFFFFFu);
  EXPECT_EQ(shown_at(120, 20), tint);
  EXPECT_EQ(shown_at(120, 10), tint);  // the outline mixes the same way
  EXPECT_EQ(shown_at(120, 45), Px(clBlack));

  bar.Pen.Mode = TPenMode::pmCopy;
  bar.Pen.Color = clRed;
  // In copy mode the brush fills the inside and the pen draws only the outline, here at row 10.
  EXPECT_EQ(shown_at(60, 20), Px(clOlive));
  EXPECT_EQ(shown_at(60, 10), Px(clRed));
  bar.BrushClear = true;
  // Without a brush the canvas shows inside the bar again, and only the outline is left. Its right
  // edge is at column 149.
  EXPECT_EQ(shown_at(60, 20), 0xFFFFFFu);
  EXPECT_EQ(shown_at(120, 20), Px(clBlack));
  EXPECT_EQ(shown_at(149, 20), Px(clRed));
}

TEST_F(Forms, LabelSizesItselfToItsText) {
  TLabel label(&form);
  label.Font.SetHeight(20);
  label.Caption = "Status";
  TBitmap measure;
  // The expected width is measured with the label's own font on a separate canvas, so no font's
  // widths are written into the test.
  measure.Canvas()->Font.Assign(label.Font);
  EXPECT_EQ(label.Width, measure.Canvas()->TextWidth("Status"));
  EXPECT_EQ(label.Height, 20);

  // Right-justified, it keeps its right edge.
  label.Alignment = TAlignment::taRightJustify;
  label.Left = 100;
  // The width changes with the caption, so Left has to move by the same amount in the other
  // direction to keep this sum.
  const int right = label.Left + label.Width;
  label.Caption = "1234567";
  EXPECT_EQ(label.Left + label.Width, right);
  EXPECT_EQ(label.Width, measure.Canvas()->TextWidth("1234567"));

  // Without AutoSize the bounds stay.
  label.AutoSize = false;
  label.SetBounds(0, 0, 7, 7);
  label.Caption = "a longer text";
  EXPECT_EQ(label.Width, 7);
}

TEST_F(Forms, WordWrappedLabelBreaksBetweenDoubleByteCharacters) {
  TLabel title(&form);
  title.WordWrap = true;
  title.Caption = SJ("ミナ・ロウ");
  title.SetBounds(371, 36, 48, 240);
  title.Font.Name = SJ("ＭＳ 明朝");
  // The font is set last, after caption and bounds, so the label must also wrap and size itself
  // anew when only its font changes.
  title.Font.SetHeight(48);  // each character is about as wide as the label: one a line
  // The caption holds five double-byte characters and no blank, so five lines of 48 are possible
  // only if a line may end after any of them.
  EXPECT_EQ(title.Height, 5 * 48);
  EXPECT_LE(title.Width, 48);

  TLabel words(&form);
  words.Font.SetHeight(12);
  words.WordWrap = true;
  // AutoSize is off while bounds and caption are set, so the label keeps the width given here as
  // the room for wrapping. Switching it on again fits the height.
  words.AutoSize = false;
  words.SetBounds(0, 0, 1000, 12);
  words.Caption = "one two three";
  words.AutoSize = true;
  EXPECT_EQ(words.Height, 12);  // fits on one line
  TBitmap measure;
  measure.Canvas()->Font.Assign(words.Font);
  words.AutoSize = false;
  // Exactly wide enough for two words, so "three" moves to a second line: 2 * 12 = 24.
  words.Width = measure.Canvas()->TextWidth("one two");
  words.AutoSize = true;
  EXPECT_EQ(words.Height, 24);  // breaks before "three"
}

TEST_F(Forms, LabelPaintsItsColourOrLetsWhatIsBelowShowThrough) {
  form.Show();
  form.Canvas()->Brush.Color = clBlue;
  form.Canvas()->FillRect(Rect(0, 0, 200, 120));
  TLabel label(&form);
  label.Font.SetHeight(24);
  label.Font.Color = clWhite;
  label.Color = clRed;
  label.Caption = SJ("▼");
  label.SetBounds(10, 10, 40, 30);
  label.AutoSize = false;
  // Counts the pixels of one colour in the label's rectangle, 40 by 30, or 1200 in all. It
  // photographs the form on each call, so the same lambda serves before and after Transparent
  // changes.
  auto count = [&](std::uint32_t colour) {
    form.Grab(shot);
    int n = 0;
    for (int y = 10; y < 40; ++y)
      for (int x = 10; x < 50; ++x) n += shot.Canvas()->Pixel(x, y) == colour;
    return n;
  };
  EXPECT_GT(count(Px(clRed)), 100);
  EXPECT_GT(count(0xFFFFFFu), 20);
  // Not a single blue pixel: the label's colour fills its whole rectangle and not just the ground
  // behind the letter.
  EXPECT_EQ(count(Px(clBlue)), 0);
  label.Transparent = true;
  EXPECT_EQ(count(Px(clRed)), 0);
  EXPECT_GT(count(Px(clBlue)), 100);
  EXPECT_GT(count(0xFFFFFFu), 20);
}

TEST_F(Forms, ControlsTakeTheirParentsColourAndFontUntilGivenTheirOwn) {
  TLabel label(&form);
  TListBox list(&form);
  EXPECT_EQ(label.Color, clBlack);
  // Colour and font are inherited separately. A list box keeps the window colour but still takes
  // the form's font, as its height of 19 shows below.
  EXPECT_EQ(list.Color, clWindow);
  // Children follow later changes too, not just the values the form had when they were made.
  form.Color = clNavy;
  form.Font.Color = clWhite;
  form.Font.SetHeight(19);
  EXPECT_EQ(label.Color, clNavy);
  EXPECT_EQ(label.Font.Color, clWhite);
  EXPECT_EQ(label.Font.Height(), 19);
  EXPECT_EQ(list.Font.Height(), 19);
  EXPECT_EQ(list.Color, clWindow);
  // Giving a colour of its own switches ParentColor off, which is why the form's change to green
  // passes the label by.
  label.Color = clRed;
  label.Font.Color = clYellow;
  form.Color = clGreen;
  form.Font.Color = clBlue;
  EXPECT_EQ(label.Color, clRed);
  EXPECT_EQ(label.Font.Color, clYellow);
  EXPECT_FALSE(label.ParentColor);
  label.ParentColor = true;
  // The label takes the parent's present colour at once, not the navy it had before it got its
  // own.
  EXPECT_EQ(label.Color, clGreen);
}

TEST_F(Forms, ImageShowsItsPictureStretchedOrClippedAndMakesOneForItsCanvas) {
  form.Show();
  TImage image(&form);
  image.SetBounds(0, 0, 20, 10);
  EXPECT_TRUE(image.Picture()->Empty());
  // Asking for the canvas is what creates the picture. Setting a brush paints nothing, so the new
  // picture is still white at 3,3.
  image.Canvas()->Brush.Color = clRed;  // the canvas of an empty image: a picture of its size
  EXPECT_EQ(image.Picture()->Width, 20);
  EXPECT_EQ(image.Picture()->Height, 10);
  EXPECT_EQ(image.Canvas()->Pixel(3, 3), 0xFFFFFFu);

  // Two pixels, red and blue, are enough to tell the modes apart: unstretched, they cover only 0,0
  // and 1,0 of the control.
  image.Picture()->SetSize(2, 1);
  image.Picture()->Canvas()->SetPixel(0, 0, clRed);
  image.Picture()->Canvas()->SetPixel(1, 0, clBlue);
  EXPECT_EQ(shown_at(0, 0), Px(clRed));
  EXPECT_EQ(shown_at(1, 0), Px(clBlue));
  EXPECT_EQ(shown_at(5, 5), Px(clBlack));  // beyond the picture the form shows
  image.Stretch = true;
  // Stretched from 2 to 20 columns, each pixel covers ten: red 0 to 9, blue 10 to 19.
  EXPECT_EQ(shown_at(4, 5), Px(clRed));
  EXPECT_EQ(shown_at(15, 5), Px(clBlue));
  image.Transparent = true;  // the bottom-left pixel's colour (red) lets the form show
  EXPECT_EQ(shown_at(4, 5), Px(clBlack));
  EXPECT_EQ(shown_at(15, 5), Px(clBlue));
}

// ---- life of a form --------------------------------------------------------------------------

TEST_F(Forms, ExceptionInOnCreateIsShownAndTheFormStays) {
  // Both kinds of exception must end as a message in the dialog list, the framework's own and one
  // derived only from std::exception.
  struct Case {
    const char* what;
    std::function<void()> fail;
    std::string message;
  } cases[] = {
      {"framework exception",
       [] { throw EFOpenError("Cannot open file \"a.wav\". No such file or directory"); },
       "Cannot open file \"a.wav\". No such file or directory"},
      {"standard exception", [] { throw std::runtime_error("mixer says no"); }, "mixer says no"},
  };
  for (const Case& c : cases) {
    world.dialogs.shown.clear();
    // A form of its own for each row, because OnCreate runs once in a form's life.
    TForm f;
    // The handler counts before and after the failure, so 1 means that it ran and was left at the
    // throw.
    int steps = 0;
    f.OnCreate = [&](TObject* sender) {
      EXPECT_EQ(sender, &f);
      ++steps;
      c.fail();
      ++steps;
    };
    // Nothing here catches the exception: DoCreate must deal with it and return normally.
    f.DoCreate();
    ASSERT_EQ(world.dialogs.shown.size(), 1u) << c.what;
    EXPECT_EQ(world.dialogs.shown[0], c.message) << c.what;
    EXPECT_EQ(steps, 1) << c.what;
    // The failed run counts as the one run, so the handler is not tried again.
    f.DoCreate();  // runs once only
    EXPECT_EQ(steps, 1) << c.what;
    f.Width = 30;  // still a working form
    EXPECT_EQ(f.Width, 30) << c.what;
  }
}

// A form as programs write them: components as members, handlers set in the constructor.
class LoggingForm : public TForm {
 public:
  // The handlers capture this, so the object must stay where it was built. The log is held as a
  // bare pointer and must outlive the form, whose destruction still writes to it.
  explicit LoggingForm(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {
    OnCreate = [this](TObject*) { log_->push_back("create " + name_); };
    OnActivate = [this](TObject*) { log_->push_back("activate " + name_); };
    OnClose = [this](TObject*, int& action) {
      // The action arrives as caHide and is left so, which means that closing hides the form and
      // does not destroy it.
      EXPECT_EQ(action, caHide);
      log_->push_back("close " + name_);
    };
    // The member is still alive when OnDestroy runs.
    OnDestroy = [this](TObject*) {
      // The count proves that the list still holds its line. C++ destroys members before the base
      // class, so a call made from the destructor of TForm would come too late for this.
      log_->push_back("destroy " + name_ + " " + std::to_string(list.Items().Count()));
    };
    list.Items().Add("line");
  }
  TListBox list{this};

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// CreateForm is given only a pointer to fill, so the forms cannot be handed a log as an argument
// and take it from here. It must be set before the first CreateForm of a test, and it is cleared
// at the end because it points to a local.
std::vector<std::string>* g_log = nullptr;

// CreateForm learns the class from the type of the pointer it fills, so each form needs a class of
// its own with a constructor that takes nothing.
class MainForm : public LoggingForm {
 public:
  MainForm() : LoggingForm(g_log, "main") {}
};
class OtherForm : public LoggingForm {
 public:
  OtherForm() : LoggingForm(g_log, "other") {}
};

TEST_F(Forms, FirstCreatedFormIsMainAndFormsAreDestroyedInReverseOrder) {
  std::vector<std::string> log;
  g_log = &log;
  MainForm* main = nullptr;
  OtherForm* other = nullptr;
  // On return the pointer is set and OnCreate has already run, as the log shows below.
  Application->CreateForm(main);
  Application->CreateForm(other);
  EXPECT_EQ(Application->MainForm(), main);
  EXPECT_EQ(log, (std::vector<std::string>{"create main", "create other"}));

  other->Show();
  // Closing a form that is not the main one just hides it. Its "destroy" line comes only with
  // DestroyForms.
  other->Close();
  EXPECT_FALSE(other->Visible);
  EXPECT_FALSE(Application->Terminated());
  main->Close();
  // Closing the main form only marks the application as terminated. Both forms still exist until
  // the next step.
  EXPECT_TRUE(Application->Terminated());

  Application->DestroyForms();
  EXPECT_EQ(log, (std::vector<std::string>{"create main", "create other", "close other", "close main",
                                           "destroy other 1", "destroy main 1"}));
  EXPECT_EQ(Application->MainForm(), nullptr);
  // DestroyForms also clears the terminated mark, so the application can be used again.
  EXPECT_FALSE(Application->Terminated());
  g_log = nullptr;
}

TEST_F(Forms, RunShowsTheMainFormAndEndsWhenItIsClosed) {
  std::vector<std::string> log;
  g_log = &log;
  // Run waits for events and time to pass, so the world's own scheduler is taken out for this test
  // and put back at the end.
  vcl::SetScheduler(nullptr);  // the real message loop with real timers
  MainForm* main = nullptr;
  Application->CreateForm(main);
  main->SetBounds(0, 0, 100, 80);
  TTimer closer;
  closer.Interval = 30;
  bool was_showing = false;
  closer.OnTimer = [&](TObject*) {
    // The timer is stopped first so that it cannot fire again and close the form twice.
    closer.Enabled = false;
    // This has to be noted while the loop runs: Run destroys the forms before it returns, and main
    // must not be used after that.
    was_showing = main->Showing();
    main->Close();
  };
  Application->Run();
  EXPECT_TRUE(was_showing);
  EXPECT_EQ(log, (std::vector<std::string>{"create main", "activate main", "close main", "destroy main 1"}));
  EXPECT_EQ(Application->MainForm(), nullptr);
  vcl::SetScheduler(&world.scheduler);
  g_log = nullptr;
}

TEST_F(Forms, RunAfterTheMainFormClosedAlreadyReturnsAtOnce) {
  std::vector<std::string> log;
  g_log = &log;
  MainForm* main = nullptr;
  Application->CreateForm(main);
  main->Close();
  Application->Run();
  // There is no "activate" line: the application was already terminated, so the form is never
  // shown, but Run still destroys it.
  EXPECT_EQ(log, (std::vector<std::string>{"create main", "close main", "destroy main 1"}));
  g_log = nullptr;
}

TEST_F(Forms, OnShowRunsBeforeEachShowingOfAHiddenForm) {
  int shows = 0;
  form.OnShow = [&](TObject* sender) {
    EXPECT_EQ(sender, &form);
    // The handler runs before the form appears, so bounds set in it hold from the first picture
    // on.
    EXPECT_FALSE(form.Showing());
    ++shows;
    form.SetBounds(112, 64, 80, 60);  // a form may place itself here
  };
  form.Show();
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(form.Showing());
  EXPECT_EQ(form.Left, 112);
  form.Grab(shot);
  EXPECT_EQ(shot.Width, 80);
  form.Show();  // already shown
  EXPECT_EQ(shows, 1);
  form.Hide();
  // Setting the property takes the same road as Show, so the handler runs again.
  form.Visible = true;
  EXPECT_EQ(shows, 2);
}

TEST_F(Forms, HandlerExceptionsAreShownAndTheProgramGoesOn) {
  form.OnActivate = [](TObject*) { throw Exception("activate failed"); };
  form.OnKeyDown = [](TObject*, WORD&, TShiftState) { throw Exception("key failed"); };
  form.OnMouseDown = [](TObject*, TMouseButton, TShiftState, int, int) { throw Exception("mouse failed"); };
  // No call here is wrapped in a try: the exceptions must stop inside the form, and each handler's
  // text must reach the dialog list in order.
  form.Activate();
  WORD key = VK_RETURN;
  form.KeyDown(key, 0);
  form.MouseDown(mbLeft, 0, 1, 2);
  EXPECT_EQ(world.dialogs.shown, (std::vector<std::string>{"activate failed", "key failed", "mouse failed"}));
}

TEST_F(Forms, MouseEventsReachTheFormHandlers) {
  std::vector<std::string> seen;
  form.OnMouseDown = [&](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    EXPECT_EQ(s, &form);
    seen.push_back("down " + std::to_string(b) + " " + std::to_string(sh) + " " + std::to_string(x) + "," +
                   std::to_string(y));
  };
  form.OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int x, int y) {
    seen.push_back("up " + std::to_string(b) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  form.MouseDown(mbRight, ssShift, 12, 34);
  form.MouseUp(mbRight, 0, 13, 35);
  // Button and shift state appear as numbers: mbRight is 1 and ssShift is 1. The handler for the
  // release leaves the shift state out.
  EXPECT_EQ(seen, (std::vector<std::string>{"down 1 1 12,34", "up 1 13,35"}));
}

// ---- focus and keys --------------------------------------------------------------------------

TEST_F(Forms, ListKeyHandlerSeesTheOldLineBeforeUpAndDownMoveIt) {
  struct Case {
    const char* what;
    int lines;
    int start;
    WORD key;
    bool handler_swallows;
    int after;
  } cases[] = {
      {"down", 3, 1, VK_DOWN, false, 2},
      {"down at the last line", 3, 2, VK_DOWN, false, 2},
      {"up", 3, 1, VK_UP, false, 0},
      {"up at the first line", 3, 0, VK_UP, false, 0},
      {"down with nothing highlighted", 3, -1, VK_DOWN, false, 0},
      {"up with nothing highlighted", 3, -1, VK_UP, false, 0},
      {"down in an empty list", 0, -1, VK_DOWN, false, -1},
      {"key set to 0 by the handler", 3, 1, VK_DOWN, true, 1},
      {"other keys leave the line", 3, 1, VK_RETURN, false, 1},
  };
  for (const Case& c : cases) {
    // A new list for each row. It goes at the end of the row and gives up the focus, so the next
    // row starts clean.
    TListBox list(&form);
    for (int i = 0; i < c.lines; ++i) list.Items().Add("line " + std::to_string(i));
    list.ItemIndex = c.start;
    // The form has not been shown in this test, so focus does not depend on the form being on the
    // screen.
    list.SetFocus();
    ASSERT_TRUE(list.Focused()) << c.what;
    std::vector<int> seen;
    list.OnKeyDown = [&](TObject* sender, WORD& key, TShiftState) {
      EXPECT_EQ(sender, &list);
      // Records the highlight at the moment of the call. It must still be the starting line,
      // because the list moves only after the handler returns and only if the key is not 0.
      seen.push_back(list.ItemIndex);
      if (c.handler_swallows) key = 0;
    };
    WORD key = c.key;
    // Keys are sent to the form, which passes them to the focused control. The key goes by
    // reference so that a handler can change it, hence the local variable.
    form.KeyDown(key, 0);
    EXPECT_EQ(seen, std::vector<int>{c.start}) << c.what;
    EXPECT_EQ(list.ItemIndex, c.after) << c.what;
  }
}

TEST_F(Forms, KeysGoToTheFocusedControlAndToAPreviewingFormFirst) {
  TListBox list(&form);
  list.Items().Add("a");
  list.Items().Add("b");
  list.ItemIndex = 0;
  std::vector<std::string> order;
  form.OnKeyDown = [&](TObject* s, WORD& key, TShiftState) {
    EXPECT_EQ(s, &form);
    order.push_back("form");
    if (key == 'Z') key = 0;
  };
  list.OnKeyDown = [&](TObject*, WORD&, TShiftState) { order.push_back("list"); };

  WORD key = VK_DOWN;
  // The key ends at the form's handler and the list does not move, although it has lines and a
  // highlight.
  form.KeyDown(key, 0);  // nothing focused: the form itself
  EXPECT_EQ(order, (std::vector<std::string>{"form"}));
  EXPECT_EQ(list.ItemIndex, 0);

  order.clear();
  list.SetFocus();
  // The key is set anew before each call, since a handler may have changed it through the
  // reference.
  key = VK_DOWN;
  form.KeyDown(key, 0);  // focused list, no preview: the list alone
  EXPECT_EQ(order, (std::vector<std::string>{"list"}));
  EXPECT_EQ(list.ItemIndex, 1);

  order.clear();
  form.KeyPreview = true;
  key = VK_UP;
  // With KeyPreview on, the form's handler runs first and leaves the key alone, so it goes on to
  // the list and moves the highlight up.
  form.KeyDown(key, 0);
  EXPECT_EQ(order, (std::vector<std::string>{"form", "list"}));
  EXPECT_EQ(list.ItemIndex, 0);

  order.clear();
  key = 'Z';
  form.KeyDown(key, 0);  // the previewing form swallows it
  // A key set to 0 by the form does not reach the list's handler at all.
  EXPECT_EQ(order, (std::vector<std::string>{"form"}));
}

TEST_F(Forms, KeyUpFollowsTheSameRoad) {
  TListBox list(&form);
  std::vector<std::string> order;
  form.OnKeyUp = [&](TObject*, WORD&, TShiftState) { order.push_back("form"); };
  list.OnKeyUp = [&](TObject*, WORD& key, TShiftState shift) {
    EXPECT_EQ(key, 'X');
    EXPECT_EQ(shift, ssCtrl);
    order.push_back("list");
  };
  WORD key = 'X';
  // Without focus the form gets the key. After SetFocus only the list does, since KeyPreview is
  // off, so each handler writes one line.
  form.KeyUp(key, ssCtrl);
  list.SetFocus();
  form.KeyUp(key, ssCtrl);
  EXPECT_EQ(order, (std::vector<std::string>{"form", "list"}));
}

TEST_F(Forms, FocusNeedsAShownEnabledControlAndReturnsToTheFormWhenItGoes) {
  TGroupBox box(&form);
  TListBox inner(&box);
  TListBox other(&form);
  EXPECT_TRUE(form.Focused());
  // No active control and a focused form are the same state: the form itself takes the keys.
  EXPECT_EQ(form.ActiveControl(), nullptr);

  inner.SetFocus();
  EXPECT_TRUE(inner.Focused());
  EXPECT_FALSE(form.Focused());
  EXPECT_EQ(form.ActiveControl(), &inner);

  box.Hide();  // hiding the box takes the focus from what is in it
  EXPECT_FALSE(inner.Focused());
  EXPECT_TRUE(form.Focused());
  inner.SetFocus();  // a control in a hidden box cannot take it
  EXPECT_TRUE(form.Focused());
  box.Show();

  other.SetFocus();
  other.Enabled = false;
  // Disabling a control takes the focus from it, and the next call shows that it cannot get it
  // back while disabled.
  EXPECT_TRUE(form.Focused());
  other.SetFocus();
  EXPECT_TRUE(form.Focused());
  // Needed for the next step, since SetFocus has no effect on a disabled control.
  other.Enabled = true;

  other.SetFocus();
  form.SetFocus();  // the form itself takes the keys again
  EXPECT_TRUE(form.Focused());
  EXPECT_FALSE(other.Focused());
  form.SetActiveControl(&inner);
  EXPECT_TRUE(inner.Focused());
  {
    // The form holds a pointer to its active control, so a control that is destroyed must be
    // forgotten or the next key would go to a dead object. The focus falls to the form and not
    // back to inner, which had it before.
    TListBox shortlived(&form);
    shortlived.SetFocus();
    EXPECT_EQ(form.ActiveControl(), &shortlived);
  }
  EXPECT_EQ(form.ActiveControl(), nullptr);  // a destroyed control leaves no focus behind
}

// ---- list lines --------------------------------------------------------------------------

TEST_F(Forms, ListLinesAndTheHighlight) {
  TListBox list(&form);
  TStrings& items = list.Items();
  items.Add("Potion");
  items.Add(SJ("剣"));
  items.Add("Potion");
  EXPECT_EQ(items.Count(), 3);
  EXPECT_EQ(items[1], SJ("剣"));
  // The search ignores the case of letters and gives the first of several equal lines, here 0 and
  // not 2.
  EXPECT_EQ(items.IndexOf("POTION"), 0);
  EXPECT_EQ(items.IndexOf(SJ("剣")), 1);
  EXPECT_EQ(items.IndexOf("Ether"), -1);
  // Letters are folded, the second byte of a double-byte character is not: 0x82 0x61 differs from 0x82 0x41.
  items.Add("\x82\x61");
  EXPECT_EQ(items.IndexOf("\x82\x41"), -1);
  EXPECT_EQ(items.IndexOf("\x82\x61"), 3);
  try {
    (void)items[4];
    // The list has four lines by now, 0 to 3, so 4 is the first index out of range.
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "List index out of bounds (4)");
  }
  EXPECT_THROW((void)items[-1], Exception);

  list.ItemIndex = 2;
  EXPECT_EQ(list.ItemIndex, 2);
  list.ItemIndex = 9;
  // An index out of range is no error for the highlight, unlike for reading a line. It just clears
  // the highlight.
  EXPECT_EQ(list.ItemIndex, -1);
  // A line is highlighted first so that Clear has something to reset.
  list.ItemIndex = 1;
  items.Clear();
  EXPECT_EQ(items.Count(), 0);
  EXPECT_EQ(list.ItemIndex, -1);
  list.ItemIndex = 0;  // an empty list highlights nothing
  EXPECT_EQ(list.ItemIndex, -1);
}

TEST_F(Forms, ListKeepsTheHighlightedLineInView) {
  TListBox list(&form);
  list.ItemHeight = 10;
  // The border takes 4 of the 34 rows, and the other 30 hold three lines of 10.
  list.SetBounds(0, 0, 80, 4 + 3 * 10);  // three lines inside the border
  for (int i = 0; i < 10; ++i) list.Items().Add(std::to_string(i));
  list.ItemIndex = 5;
  EXPECT_EQ(list.TopIndex(), 3);
  list.ItemIndex = 4;
  EXPECT_EQ(list.TopIndex(), 3);
  list.ItemIndex = 1;
  EXPECT_EQ(list.TopIndex(), 1);
  list.SetFocus();
  // Twenty presses are more than the lines left, so the highlight stops at 9 and the view at 7, 8
  // and 9.
  for (int i = 0; i < 20; ++i) {
    WORD key = VK_DOWN;
    form.KeyDown(key, 0);
  }
  EXPECT_EQ(list.ItemIndex, 9);
  EXPECT_EQ(list.TopIndex(), 7);
}

TEST_F(Forms, ListShowsTheHighlightedLineInTheHighlightColour) {
  form.Show();
  TListBox list(&form);
  list.BorderStyle = TBorderStyle::bsNone;
  list.ItemHeight = 20;
  list.SetBounds(0, 0, 100, 60);
  list.Items().Add("one");
  list.Items().Add("two");
  // At x 90 the short texts have ended, so the pixel shows the ground of the line and not a
  // letter.
  EXPECT_EQ(shown_at(90, 25), Px(clWindow));
  list.ItemIndex = 1;
  EXPECT_EQ(shown_at(90, 25), Px(clHighlight));
  EXPECT_EQ(shown_at(90, 5), Px(clWindow));
  // Row 45 lies below the two lines, where the empty part of the list keeps the window colour.
  EXPECT_EQ(shown_at(90, 45), Px(clWindow));
}

}  // namespace
