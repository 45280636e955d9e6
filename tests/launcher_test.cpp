// The launcher and the credits form: their design, the tab order, and what each button does,
// the viewer's start and wait included.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/data/binfiles.h"
#include "game/data/tables.h"
#include "game/data/textfile.h"
#include "game/state.h"
#include "game/tuvane_u1.h"
#include "game/tuvane_u2.h"
#include "game/tuvane_u3.h"
#include "tests/field_fixture.h"
#include "tests/support/environment.h"
#include "vcl/application.h"
#include "vcl/display.h"
#include "vcl/graphics.h"
#include "vcl/process.h"
#include "vcl/sjis.h"

namespace tuvane {
namespace {

namespace fs = std::filesystem;
using vcl::TButton;
using vcl::TControl;

// Measures real time, not the test world's clock, because the tests that use it launch real
// processes or look for one.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string utf8(const vcl::AnsiString& s) {
  return vcl::Cp932ToUtf8(s);
}

// A state file whose saved position and flags tell it from the new-game state.
std::string state_file(uint8_t saved_x, uint8_t saved_y, uint8_t flag0) {
  // The image is built from pointers to these locals, so they have to live until write_state_image
  // returns. Everything but the position and flag 0 is zero or default, which keeps a loaded file
  // easy to recognise.
  auto fl = std::make_unique<std::array<uint8_t, 256>>();
  auto ch = std::make_unique<std::array<tcharacter, kCharacterCount>>();
  fl->fill(0);
  (*fl)[0] = flag0;
  for (auto& c : *ch) c = tcharacter{};
  uint8_t slot2 = 0, slot3 = 0, x = saved_x, y = saved_y;
  uint8_t presence[kPresenceMaps][kActorCount]{};
  return write_state_image(StateImage{fl.get(), ch.get(), &slot2, &slot3, &x, &y, &presence});
}

// Builds the three forms over a temporary game folder and leaves the launcher lying over the game
// form, the state from which each test begins. Tests act through press() and choose(), which send
// keys to the launcher, and read the result from the forms, the global game state and the recorded
// dialogs. Because the forms find each other through the globals Form1 to Form3, and the display
// and process services are global pointers too, SetUp and TearDown have to install and remove them
// in step with the objects.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Game state is global and would otherwise carry over from an earlier test. The files have to
    // be in place before the forms are made below.
    reset_game_state();
    fieldtest::write_field_files(world);
    std::vector<titem> it(256);
    it[3] = titem{"sword", "", 1, 1, 5};
    TextWriter wi;
    write_items(wi, it.data(), it.size());
    world.write("item.dat", wi.text());
    world.write("mystate_master.sta", state_file(1, 1, 0));

    world.screen.width = 1024;
    world.screen.height = 768;
    display.screen = &world.screen;
    // The display fake is a fixture member, so it outlives the forms; TearDown takes the pointer
    // away again once they are gone.
    vcl::SetDisplaySettings(&display);
    display_in_desktop_mode = true;
    display_mode_known = false;
    game = std::make_unique<TForm1>();
    Form1 = game.get();
    launcher = std::make_unique<TForm2>();
    Form2 = launcher.get();
    credits = std::make_unique<TForm3>();
    Form3 = credits.get();
    // The message is evaluated only when the assertion fails, so front() isn't called on an empty
    // list.
    ASSERT_TRUE(world.dialogs.shown.empty()) << utf8(world.dialogs.shown.front());
    // As at the first activation: the game form with the launcher over it.
    game->Show();
    // Activating the game form is what brings up the launcher, as the next line checks.
    game->Activate();
    ASSERT_TRUE(launcher->Visible);
    if (const char* p = std::getenv("PATH")) saved_path = p;
  }
  void TearDown() override {
    if (saved_path) setenv("PATH", saved_path->c_str(), 1);
    // Fake processes are locals of the test bodies and no longer exist here, so the pointer is
    // dropped before the forms are taken down.
    vcl::SetProcesses(nullptr);
    Form3 = nullptr;
    Form2 = nullptr;
    Form1 = nullptr;
    // Forms go in the reverse of the order they were made, after their globals are cleared, so no
    // global points to a destroyed form.
    credits.reset();
    launcher.reset();
    game.reset();
    vcl::SetDisplaySettings(nullptr);
  }

  // A key as the window system delivers it to the launcher.
  void press(vcl::WORD key, vcl::TShiftState shift = 0) {
    // The handler gets a variable of its own to work on, as VCL key handlers take the key by
    // reference and may change it.
    vcl::WORD k = key;
    launcher->KeyDown(k, shift);
  }
  // A click by keyboard: Tab to the button, then Enter.
  void choose(TButton& button) {
    // Seven buttons are in the tab cycle, so eight presses are enough to reach any of them from
    // any other, and the bound keeps a broken tab order from looping forever. From Button1,
    // Button3 takes three presses; a button that already has the focus takes none.
    for (int i = 0; i < 8 && !button.Focused(); ++i) press(vcl::VK_TAB);
    // A failed ASSERT leaves only this helper: Enter isn't pressed, but the calling test goes on.
    ASSERT_TRUE(button.Focused());
    press(vcl::VK_RETURN);
  }
  // A folder of its own on the search path and nothing else there.
  fs::path search_path_only_folder() {
    // The folder lies beside the game folder, not in it, so a viewer found there can only have
    // come from the search path. Replacing PATH whole also hides any viewer installed on the
    // machine.
    const fs::path dir = world.folder().parent_path() / (world.folder().filename().string() + "-path");
    fs::create_directories(dir);
    // Listed at once so that the destructor removes it however the test ends.
    extra_folders.push_back(dir);
    setenv("PATH", dir.c_str(), 1);
    return dir;
  }
  void put_standin(const fs::path& folder) {
    fs::copy_file(VIEWER_STANDIN, folder / kViewerProgram, fs::copy_options::overwrite_existing);
  }

  testenv::World world;
  vcl::FakeDisplaySettings display{{vcl::DisplayMode{1024, 768, 60, 0}, vcl::DisplayMode{800, 600, 60, 1}},
                                   0};
  std::unique_ptr<TForm1> game;
  std::unique_ptr<TForm2> launcher;
  std::unique_ptr<TForm3> credits;
  // Empty when PATH wasn't set at the start, in which case TearDown leaves the variable alone.
  std::optional<std::string> saved_path;
  std::vector<fs::path> extra_folders;

 public:
  ~LauncherTest() override {
    // The error code form of remove_all reports a failure without throwing, which matters in a
    // destructor: an exception leaving it would end the whole test run.
    std::error_code ec;
    for (const fs::path& d : extra_folders) fs::remove_all(d, ec);
  }
};

// One row of expected layout. A null caption means the text isn't compared, and pixels is the
// font's height, not its point size.
struct Design {
  const TControl* control;
  int left, top, width, height;
  const char* caption;
  const char* face;
  int pixels;
  vcl::TColor font_colour;
};

void expect_design(const Design& d) {
  const TControl& c = *d.control;
  // Failures are labelled with the control's name, or with its caption when it has none.
  const std::string name = c.Name.empty() ? utf8(c.Caption) : c.Name;
  EXPECT_EQ(c.Left, d.left) << name;
  EXPECT_EQ(c.Top, d.top) << name;
  EXPECT_EQ(c.Width, d.width) << name;
  EXPECT_EQ(c.Height, d.height) << name;
  if (d.caption) {
    EXPECT_EQ(utf8(c.Caption), d.caption) << name;
  }
  EXPECT_EQ(utf8(c.Font.Name), d.face) << name;
  EXPECT_EQ(c.Font.Height(), d.pixels) << name;
  EXPECT_EQ(c.Font.Color, d.font_colour) << name;
}

TEST_F(LauncherTest, TheLauncherIsLaidOutAsDesigned) {
  EXPECT_EQ(launcher->BorderStyle, vcl::TBorderStyle::bsNone);
  EXPECT_EQ(launcher->Color, vcl::clBlack);
  EXPECT_EQ(launcher->Left, 112);
  EXPECT_EQ(launcher->Top, 64);
  EXPECT_EQ(launcher->Width, 800);
  EXPECT_EQ(launcher->Height, 600);

  // The frame covers columns 364 to 424 (364 + 61 - 1) and rows 28 to 280 (28 + 253 - 1). Its
  // clear brush lets the title inside show through. The drawing test below probes these same
  // edges.
  EXPECT_EQ(launcher->Shape1.Left, 364);
  EXPECT_EQ(launcher->Shape1.Top, 28);
  EXPECT_EQ(launcher->Shape1.Width, 61);
  EXPECT_EQ(launcher->Shape1.Height, 253);
  EXPECT_TRUE(launcher->Shape1.BrushClear);
  EXPECT_EQ(launcher->Shape1.Pen.Color, vcl::clWhite);

  const char* kai = "HG正楷書体-PRO";
  // The box is as wide as one 48-pixel character and 240 high, room for 240 / 48 = 5 lines. Word
  // wrap, checked below, then stands the five-character title upright.
  expect_design({&launcher->Label2, 371, 36, 48, 240, "ミナ・ロウ", kai, 48, vcl::clWhite});
  expect_design({&launcher->Label1, 263, 452, 266, 57,
                 "セーブは１つしかできません。「新しくする」を選択するとそれ以前のデータは消去されます", kai,
                 19, vcl::clWhite});
  for (const vcl::TLabel* l : {&launcher->Label1, &launcher->Label2}) {
    EXPECT_TRUE(l->WordWrap);
    EXPECT_EQ(l->Color, vcl::clBlack);
  }

  // The tab order is held apart from the design because it doesn't follow the button numbers:
  // Button7 comes third and Button4 last.
  struct ButtonDesign {
    const TButton* button;
    int tab_order;
    Design design;
  };
  const ButtonDesign buttons[] = {
      {&launcher->Button1, 0, {&launcher->Button1, 311, 304, 169, 30, "zada", kai, 19, vcl::clBlack}},
      {&launcher->Button2, 1, {&launcher->Button2, 311, 340, 169, 30, "続きをする", kai, 19, vcl::clBlack}},
      {&launcher->Button7, 2, {&launcher->Button7, 311, 376, 169, 30, "情報", kai, 19, vcl::clBlack}},
      {&launcher->Button3, 3, {&launcher->Button3, 311, 412, 169, 30, "新しく始める", kai, 19, vcl::clBlack}},
      {&launcher->Button5,
       4,
       {&launcher->Button5, 256, 520, 137, 25, "画面サイズ変更", kai, 19, vcl::clBlack}},
      {&launcher->Button6,
       5,
       {&launcher->Button6, 395, 520, 142, 25, "画面サイズ戻す", kai, 19, vcl::clBlack}},
      {&launcher->Button4, 6, {&launcher->Button4, 326, 568, 140, 25, "止める", kai, 19, vcl::clBlack}},
  };
  for (const ButtonDesign& b : buttons) {
    expect_design(b.design);
    EXPECT_EQ(b.button->TabOrder, b.tab_order) << b.button->Name;
  }
}

TEST_F(LauncherTest, TheTitleStandsVerticallyOneCharacterALineInsideItsFrame) {
  vcl::TBitmap shot;
  launcher->Grab(shot);
  const vcl::TCanvas* s = shot.Canvas();
  // Counts bright pixels in a rectangle whose right and bottom edges are excluded. One colour byte
  // is enough to tell white from black.
  auto lit = [&](int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) n += (s->Pixel(x, y) & 0xFF) > 0x80 ? 1 : 0;
    return n;
  };
  // Each of the five lines of the title box holds a character.
  for (int line = 0; line < 5; ++line)
    EXPECT_GT(lit(371, 36 + 48 * line, 419, 36 + 48 * (line + 1)), 20) << line;
  // Beside the title, inside the frame, nothing is drawn; the frame itself is white.
  EXPECT_EQ(lit(366, 30, 370, 278), 0);
  // The gaps lie between frame and title: columns 366 to 369 on the left, where the title starts
  // at 371, and 420 to 422 on the right, before the frame's column 424. A character spilling out
  // of its box would light them.
  EXPECT_EQ(lit(420, 30, 423, 278), 0);
  EXPECT_EQ(s->Pixel(364, 100), 0xFFFFFFu);
  EXPECT_EQ(s->Pixel(424, 100), 0xFFFFFFu);
  EXPECT_EQ(s->Pixel(390, 28), 0xFFFFFFu);
  EXPECT_EQ(s->Pixel(390, 280), 0xFFFFFFu);
  // The buttons show their face.
  EXPECT_EQ(s->Pixel(311 + 10, 412 + 15), vcl::ColorToPixel(vcl::clBtnFace));
  EXPECT_EQ(s->Pixel(326 + 5, 568 + 12), vcl::ColorToPixel(vcl::clBtnFace));
}

TEST_F(LauncherTest, TabGoesThroughTheButtonsInTheirOrderFromTheViewerButton) {
  EXPECT_TRUE(launcher->Button1.Focused());
  std::vector<std::string> order;
  // Seven presses make one full round, so the last entry has to be the button the round started
  // from.
  for (int i = 0; i < 7; ++i) {
    press(vcl::VK_TAB);
    order.push_back(launcher->ActiveControl()->Name);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Button2", "Button7", "Button3", "Button5", "Button6", "Button4",
                                             "Button1"}));
  // Going backwards from the first button wraps round to the last.
  press(vcl::VK_TAB, vcl::ssShift);
  EXPECT_TRUE(launcher->Button4.Focused());
}

TEST_F(LauncherTest, NewGameClosesTheLauncherShowsTheGameFormAndStartsTheGame) {
  choose(launcher->Button3);
  EXPECT_TRUE(world.dialogs.shown.empty()) << utf8(world.dialogs.shown.front());
  EXPECT_FALSE(launcher->Visible);
  EXPECT_TRUE(game->Visible);
  // Timer1, Timer2, Timer4 and Timer5 all have to run once play has begun.
  for (vcl::TTimer* t : {&game->Timer1, &game->Timer2, &game->Timer4, &game->Timer5}) EXPECT_TRUE(t->Enabled);
  // The new game's own starting place, which differs from the (1, 1) written into
  // mystate_master.sta by SetUp.
  EXPECT_EQ(actors[0].x, 24);
  EXPECT_EQ(actors[0].y, 46);
  EXPECT_EQ(character_names[0], SJ("コンラ"));
  // Starting a new game doesn't by itself write a save.
  EXPECT_FALSE(fs::exists(world.file("mystate.sta")));
}

TEST_F(LauncherTest, ContinueLoadsTheSavedGame) {
  // Position (10, 11) and flag 0 set to 1 differ both from the master state and from the new-game
  // start, so finding them afterwards proves this file was read.
  world.write("mystate.sta", state_file(10, 11, 1));
  TextWriter wi;
  std::vector<titem> it(256);
  // Item 7 is absent from the item.dat written in SetUp, so a count of 2 can only come from
  // youritem.dat.
  it[7] = titem{"lamp", "", 2, 1, 0};
  write_items(wi, it.data(), it.size());
  world.write("youritem.dat", wi.text());
  world.write("midi.dat", "\r\n");

  choose(launcher->Button2);
  EXPECT_TRUE(world.dialogs.shown.empty()) << utf8(world.dialogs.shown.front());
  EXPECT_FALSE(launcher->Visible);
  EXPECT_TRUE(game->Visible);
  EXPECT_EQ(actors[0].x, 10);
  EXPECT_EQ(actors[0].y, 11);
  EXPECT_EQ(flags[0], 1);
  EXPECT_EQ(items[7].count, 2);
  EXPECT_TRUE(game->Timer1.Enabled);
}

TEST_F(LauncherTest, ContinueWithoutASaveReportsItAndPlaysTheNewGame) {
  choose(launcher->Button2);
  // Exactly one dialog is expected, and it doesn't stop play: the launcher closes and the game
  // begins at the new-game position.
  ASSERT_EQ(world.dialogs.shown.size(), 1u);
  EXPECT_FALSE(launcher->Visible);
  EXPECT_TRUE(game->Visible);
  EXPECT_EQ(actors[0].x, 24);
  EXPECT_TRUE(game->Timer1.Enabled);
}

TEST_F(LauncherTest, CreditsComeOverTheLauncherAndGoBack) {
  choose(launcher->Button7);
  EXPECT_TRUE(credits->Visible);
  // The launcher stays visible beneath the credits, so closing them has nothing to bring back.
  EXPECT_TRUE(launcher->Visible);
  EXPECT_EQ(credits->Left, 112);
  EXPECT_EQ(credits->Top, 64);
  // The way back is the credits form's only button, focused when it comes.
  EXPECT_TRUE(credits->Button6.Focused());
  // Space presses a focused button as well; the other tests use Enter.
  vcl::WORD key = vcl::VK_SPACE;
  credits->KeyDown(key, 0);
  EXPECT_FALSE(credits->Visible);
  EXPECT_TRUE(launcher->Visible);
  EXPECT_TRUE(game->Visible);
}

TEST_F(LauncherTest, TheCreditsFormIsLaidOutAsDesigned) {
  const char* kai = "HG正楷書体-PRO";
  // The captions of the three labels that follow are passed as null, so only their box and font
  // are compared.
  expect_design({&credits->Button6, 7, 8, 142, 45, "戻る", kai, 19, vcl::clBlack});
  // Labels with their own box keep it; the others take their text's size at their place.
  expect_design({&credits->Label2, 323, 476, 466, 61, nullptr, kai, 19, vcl::clWhite});
  expect_design({&credits->Label1, 147, 48, 322, 57, nullptr, kai, 19, vcl::clWhite});
  expect_design({&credits->Label7, 575, 12, 197, 192, nullptr, kai, 48, vcl::clWhite});
  struct Placed {
    const vcl::TLabel* label;
    int left, top, pixels;
    const char* face;
  } placed[] = {
      {&credits->Label8, 3, 364, 96, "ＭＳ Ｐ明朝"}, {&credits->Label3, 11, 240, 29, kai},
      {&credits->Label4, 407, 280, 19, kai},         {&credits->Label5, 447, 300, 19, kai},
      {&credits->Label6, 387, 544, 19, kai},
  };
  for (const Placed& p : placed) {
    // Width and height aren't compared for these five, since they depend on how the text measures
    // in the font in use; only the right edge is held to the form's 800 pixels.
    EXPECT_EQ(p.label->Left, p.left);
    EXPECT_EQ(p.label->Top, p.top);
    EXPECT_EQ(p.label->Font.Height(), p.pixels);
    EXPECT_EQ(utf8(p.label->Font.Name), p.face);
    EXPECT_EQ(p.label->Font.Color, vcl::clWhite);
    // The whole text stays on the form.
    EXPECT_LE(p.label->Left + p.label->Width, 800) << utf8(p.label->Caption);
  }
  for (const vcl::TLabel* l : {&credits->Label1, &credits->Label2, &credits->Label3, &credits->Label4,
                               &credits->Label5, &credits->Label6, &credits->Label7, &credits->Label8}) {
    EXPECT_FALSE(l->Caption.get().empty());
    EXPECT_EQ(l->Color, vcl::clBlack);
    // The credits name this game's own makers and work, and point at no page or file outside
    // the program folder.
    const std::string text = utf8(l->Caption);
    for (const char* word : {"移植", "オリジナル", "原作", "README", "http", "www", ".md"})
      EXPECT_EQ(text.find(word), std::string::npos) << text << " has " << word;
  }
  EXPECT_NE(utf8(credits->Label8.Caption).find("tuvane"), std::string::npos);
}

TEST_F(LauncherTest, QuitClosesTheGameForm) {
  choose(launcher->Button4);
  // Choosing Button4 closes the game form beneath, not just the launcher.
  EXPECT_FALSE(game->Visible);
  EXPECT_FALSE(back_buffer);  // the game form's close ran
}

// The window manager's close request (its close button, Alt+F4) reaches a form as a close event.
TEST_F(LauncherTest, TheWindowManagersCloseQuitsFromTheLauncherAndGoesBackFromTheCredits) {
  choose(launcher->Button7);
  ASSERT_TRUE(credits->Visible);
  // Closing the Qt widget sends the same close event as the window manager, so the form's own
  // close handling runs without a button being pressed.
  credits->widget()->close();
  EXPECT_FALSE(credits->Visible);
  EXPECT_TRUE(launcher->Visible);
  EXPECT_TRUE(game->Visible);
  // The back buffer still exists, which shows that closing the credits didn't run the game form's
  // close.
  EXPECT_TRUE(back_buffer);

  launcher->widget()->close();
  EXPECT_FALSE(game->Visible);
  EXPECT_FALSE(back_buffer);  // the game form's close ran
}

// ---- the viewer ----

TEST_F(LauncherTest, WithoutAViewerProgramTheLauncherComesBackAtOnce) {
  // With an empty folder as the whole search path, a viewer installed on the machine can't be
  // found.
  search_path_only_folder();
  const auto t0 = std::chrono::steady_clock::now();
  choose(launcher->Button1);
  EXPECT_LT(seconds_since(t0), 1.0);
  EXPECT_TRUE(launcher->Visible);
  // The game form stays hidden although no viewer ran: it was hidden for the launch, and only the
  // launcher returns.
  EXPECT_FALSE(game->Visible);
  EXPECT_TRUE(world.dialogs.shown.empty());
}

TEST_F(LauncherTest, WhileTheViewerRunsBothFormsAreHiddenAndTheWaitPausesEachRound) {
  vcl::FakeProcesses processes;
  // The fake reports its process as ended at the fourth poll, so the wait loop makes four rounds
  // with no real process.
  processes.polls_until_end = 4;
  int shown_while_running = 0;
  // Adds up how many of the two forms are visible in each round, so a total of 0 means neither was
  // seen in any of them.
  processes.while_running = [&] { shown_while_running += launcher->Visible + game->Visible; };
  vcl::SetProcesses(&processes);
  const auto start = world.clock.Milliseconds();
  choose(launcher->Button1);
  EXPECT_EQ(processes.started, (std::vector<std::string>{"quenor_p"}));
  EXPECT_EQ(processes.polls, 4);
  EXPECT_EQ(shown_while_running, 0);
  // Time is read from the world's clock: four rounds with a pause of at least one millisecond each
  // give 4 or more.
  EXPECT_GE(world.clock.Milliseconds() - start, 4);  // each round sleeps on the clock
  // The handle of the started process has to be closed exactly once.
  EXPECT_EQ(processes.closed, (std::vector<vcl::ProcessHandle>{1}));
  EXPECT_TRUE(launcher->Visible);
  EXPECT_FALSE(game->Visible);
}

TEST_F(LauncherTest, AViewerThatCannotStartBringsTheLauncherBackWithoutAWait) {
  vcl::FakeProcesses processes;
  processes.can_start = false;
  vcl::SetProcesses(&processes);
  choose(launcher->Button1);
  // The fake records the attempt even though it fails. Without a process there is nothing to poll
  // and no handle to close.
  EXPECT_EQ(processes.started.size(), 1u);
  EXPECT_EQ(processes.polls, 0);
  EXPECT_TRUE(processes.closed.empty());
  EXPECT_TRUE(launcher->Visible);
  EXPECT_FALSE(game->Visible);
}

TEST_F(LauncherTest, TheLauncherComesBackWhenTheViewerEndsAndTheGameFormStaysHidden) {
  search_path_only_folder();
  put_standin(world.folder());
  const auto t0 = std::chrono::steady_clock::now();
  choose(launcher->Button1);
  // The copied viewer takes at least a quarter of a second, so an earlier return would mean the
  // launcher hadn't waited for it to end.
  EXPECT_GE(seconds_since(t0), 0.25);
  EXPECT_TRUE(launcher->Visible);
  EXPECT_FALSE(game->Visible);
  EXPECT_TRUE(world.dialogs.shown.empty());
}

// A viewer that writes its folder's name into the mark file, and the folder it stands in.
void put_marking_viewer(const fs::path& folder, const fs::path& mark, const std::string& who) {
  {
    // The inner block closes the file before it is made executable and run; its text would
    // otherwise still sit in the stream's buffer. Appending with >> lets several runs leave their
    // names in the order they happened.
    std::ofstream script(folder / kViewerProgram);
    script << "#!/bin/sh\necho " << who << " >> '" << mark.string() << "'\n";
  }
  // A file made through a stream has no execute permission, and the viewer couldn't be started
  // without it.
  chmod((folder / kViewerProgram).c_str(), 0755);
}

std::string read_text(const fs::path& p) {
  // A missing file reads as an empty string, so a viewer that never ran shows up as a failed
  // comparison.
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(LauncherTest, TheViewerIsLookedForInTheCurrentFolderBeforeTheSearchPath) {
  const fs::path path_dir = search_path_only_folder();
  // A third folder, apart from both the program folder and the search path, so that only the
  // current-folder rule can lead to it.
  const fs::path here = world.folder().parent_path() / (world.folder().filename().string() + "-here");
  fs::create_directories(here);
  extra_folders.push_back(here);
  const fs::path mark = path_dir / "ran";
  put_marking_viewer(path_dir, mark, "path");
  put_marking_viewer(here, mark, "here");
  // The current folder belongs to the whole process, so it is put back at the end for later tests,
  // and before the destructor deletes the folder.
  const fs::path saved_cwd = fs::current_path();
  fs::current_path(here);
  choose(launcher->Button1);
  // The launcher returns only after the viewer has ended, so the mark is complete when read. A
  // single line also shows that the search path's viewer didn't run as well.
  EXPECT_EQ(read_text(mark), "here\n");
  EXPECT_TRUE(launcher->Visible);

  // Gone from the current folder: the search path's runs.
  fs::remove(here / kViewerProgram);
  // Enter alone is enough because the focus is back on the viewer button. The second name is
  // appended to the first.
  press(vcl::VK_RETURN);
  EXPECT_EQ(read_text(mark), "here\npath\n");
  fs::current_path(saved_cwd);
}

TEST_F(LauncherTest, TheViewerIsLookedForInTheProgramFolderFirstThenAlongTheSearchPath) {
  // On the search path: a viewer that leaves a mark beside itself.
  const fs::path dir = search_path_only_folder();
  const fs::path mark = dir / "ran";
  {
    std::ofstream script(dir / kViewerProgram);
    script << "#!/bin/sh\necho ran > '" << mark.string() << "'\n";
  }
  chmod((dir / kViewerProgram).c_str(), 0755);
  choose(launcher->Button1);
  EXPECT_TRUE(fs::exists(mark));
  EXPECT_TRUE(launcher->Visible);

  // With one in the program folder too, that one runs.
  fs::remove(mark);
  put_standin(world.folder());
  const auto t0 = std::chrono::steady_clock::now();
  press(vcl::VK_RETURN);  // the viewer button has the focus again
  // The two viewers are told apart by time as well: the one in the program folder takes at least
  // 0.25 seconds and leaves no mark.
  EXPECT_GE(seconds_since(t0), 0.25);
  EXPECT_FALSE(fs::exists(mark));
  EXPECT_TRUE(launcher->Visible);
}

}  // namespace
}  // namespace tuvane
