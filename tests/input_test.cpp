// The game input component: key layouts, cached and live reading, mode changes, joysticks.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <vector>

#include "input/GInput.h"
#include "vcl/controls.h"
#include "vcl/joystick.h"
#include "vcl/keyboard_focus.h"
#include "vcl/keystate.h"

namespace {

using vcl::VK_DOWN;
using vcl::VK_LEFT;
using vcl::VK_NUMPAD0;
using vcl::VK_NUMPAD1;
using vcl::VK_NUMPAD2;
using vcl::VK_NUMPAD4;
using vcl::VK_NUMPAD6;
using vcl::VK_NUMPAD8;
using vcl::VK_RETURN;
using vcl::VK_RIGHT;
using vcl::VK_SPACE;
using vcl::VK_UP;

// Installs fake keys and joysticks for each test.
class InputTest : public ::testing::Test {
 protected:
  // googletest builds a new fixture object for each test, so the two fakes start fresh every time
  // and no pressed key or connected joystick leaks from one test into the next.
  void SetUp() override {
    vcl::SetKeyState(&keys);
    vcl::SetJoysticks(&joysticks);
  }
  // The installed pointers refer to members of this fixture, so they are withdrawn before the
  // object is destroyed.
  void TearDown() override {
    vcl::SetKeyState(nullptr);
    vcl::SetJoysticks(nullptr);
  }

  // The six inputs as a string of 0 and 1, index 0 first.
  static std::string States(TGameInput& input) {
    std::string s;
    for (int i = 0; i < 6; ++i) s += input.GetState(i) ? '1' : '0';
    return s;
  }
  static std::string States(TCustomStick& stick) {
    std::string s;
    for (int i = 0; i < 6; ++i) s += stick.GetState(i) ? '1' : '0';
    return s;
  }

  // The limits are taken as signed values and stored as unsigned ones, so -1 becomes 0xFFFFFFFF;
  // the wrap-around test depends on that. Position and failure flags are left as they were.
  void Connect(int id, int xmin, int xmax, int ymin, int ymax) {
    auto& d = joysticks.devices[id];
    d.connected = true;
    d.caps.wXmin = static_cast<std::uint32_t>(xmin);
    d.caps.wXmax = static_cast<std::uint32_t>(xmax);
    d.caps.wYmin = static_cast<std::uint32_t>(ymin);
    d.caps.wYmax = static_cast<std::uint32_t>(ymax);
  }
  // Leaving out the last argument releases all buttons, because the whole button mask is
  // overwritten on each call.
  void Move(int id, int x, int y, std::uint32_t buttons = 0) {
    auto& d = joysticks.devices[id];
    d.pos.wXpos = static_cast<std::uint32_t>(x);
    d.pos.wYpos = static_cast<std::uint32_t>(y);
    d.pos.wButtons = buttons;
  }

  // A key stays down until Release is called for it, so keys pressed earlier in a test still count
  // in later checks.
  vcl::FakeKeyState keys;
  vcl::FakeJoysticks joysticks;
};

// ---- key layouts ----

struct KeyCase {
  TInputMode mode;
  int key;
  // For example "000100" means that only GetState(3), the down direction, is true.
  const char* states;  // inputs 0..5 while only this key is down
};

// googletest finds this by argument-dependent lookup and uses it to show the parameter of a
// failing case in readable form instead of as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << "mode " << static_cast<int>(c.mode) << " key " << c.key << " -> " << c.states;
}

class KeyLayoutTest : public InputTest, public ::testing::WithParamInterface<KeyCase> {};

// The same layout is checked through both reading paths. AutoUpdate has to be off before Update is
// called, since a key stick's Update reads nothing while live reading is on.
TEST_P(KeyLayoutTest, OnlyTheKeysOfAnEntryMakeItActive) {
  const KeyCase& c = GetParam();
  TGameInput input;
  input.InputMode = c.mode;
  keys.Press(c.key);
  // Live reading (the game's setting).
  EXPECT_EQ(States(input), c.states);
  // Cached reading after an Update.
  input.AutoUpdate = false;
  ASSERT_TRUE(input.Update());
  EXPECT_EQ(States(input), c.states);
  // Once the key is up again, nothing is active.
  keys.Release(c.key);
  // The cached readings still hold the key as down from the Update above; switching back to live
  // reading makes the next query ask the key state again.
  input.AutoUpdate = true;
  EXPECT_EQ(States(input), "000000");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyLayoutTest,
    ::testing::Values(
        // The arrows / numeric pad layout: first and second keys of every entry.
        KeyCase{imKeyBoard, VK_LEFT, "100000"}, KeyCase{imKeyBoard, VK_NUMPAD4, "100000"},
        KeyCase{imKeyBoard, VK_UP, "010000"}, KeyCase{imKeyBoard, VK_NUMPAD8, "010000"},
        KeyCase{imKeyBoard, VK_RIGHT, "001000"}, KeyCase{imKeyBoard, VK_NUMPAD6, "001000"},
        KeyCase{imKeyBoard, VK_DOWN, "000100"}, KeyCase{imKeyBoard, VK_NUMPAD2, "000100"},
        KeyCase{imKeyBoard, 'Z', "000010"}, KeyCase{imKeyBoard, VK_SPACE, "000010"},
        KeyCase{imKeyBoard, 'X', "000001"}, KeyCase{imKeyBoard, VK_RETURN, "000001"},
        KeyCase{imKeyBoard, VK_NUMPAD0, "000000"}, KeyCase{imKeyBoard, VK_NUMPAD1, "000000"},
        KeyCase{imKeyBoard, 'S', "000000"}, KeyCase{imKeyBoard, 'C', "000000"},
        // The left-hand layout: one key per entry, C for down and not D.
        KeyCase{imKeyLeft, 'S', "100000"}, KeyCase{imKeyLeft, 'E', "010000"},
        KeyCase{imKeyLeft, 'F', "001000"}, KeyCase{imKeyLeft, 'C', "000100"},
        KeyCase{imKeyLeft, 'D', "000000"}, KeyCase{imKeyLeft, 'Z', "000010"},
        KeyCase{imKeyLeft, 'X', "000001"}, KeyCase{imKeyLeft, VK_LEFT, "000000"},
        KeyCase{imKeyLeft, VK_NUMPAD4, "000000"}, KeyCase{imKeyLeft, VK_SPACE, "000000"},
        KeyCase{imKeyLeft, VK_RETURN, "000000"},
        // The right-hand layout: numeric pad 0 and 1 are the buttons, Z and X are not.
        KeyCase{imKeyRight, VK_LEFT, "100000"}, KeyCase{imKeyRight, VK_NUMPAD4, "100000"},
        KeyCase{imKeyRight, VK_UP, "010000"}, KeyCase{imKeyRight, VK_NUMPAD8, "010000"},
        KeyCase{imKeyRight, VK_RIGHT, "001000"}, KeyCase{imKeyRight, VK_NUMPAD6, "001000"},
        KeyCase{imKeyRight, VK_DOWN, "000100"}, KeyCase{imKeyRight, VK_NUMPAD2, "000100"},
        KeyCase{imKeyRight, VK_NUMPAD0, "000010"}, KeyCase{imKeyRight, VK_SPACE, "000010"},
        KeyCase{imKeyRight, VK_NUMPAD1, "000001"}, KeyCase{imKeyRight, VK_RETURN, "000001"},
        KeyCase{imKeyRight, 'Z', "000000"}, KeyCase{imKeyRight, 'X', "000000"}));

// Each key belongs to a different entry: numeric pad 8 sets index 1, the left arrow index 0 and
// Return index 5, which gives "110001". The first two also show that both key columns work at the
// same time.
TEST_F(InputTest, SeveralKeysAtOnceMakeSeveralInputsActive) {
  TGameInput input;
  keys.Press(VK_NUMPAD8);
  keys.Press(VK_LEFT);
  keys.Press(VK_RETURN);
  EXPECT_EQ(States(input), "110001");
}

TEST_F(InputTest, LayoutsHoldTwoKeysPerEntryExceptTheLeftOne) {
  for (auto* make : {&CreateKeyBoardStick, &CreateKeyRightStick, &CreateKeyLeftStick}) {
    // The Create functions hand over a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<TKeyStick> stick(make());
    const std::size_t keys_per_entry = make == &CreateKeyLeftStick ? 1 : 2;
    EXPECT_FALSE(stick->FAutoUpdate);
    for (const TKeyEntry& entry : stick->FKeys) {
      // Compares in both directions: the used slots must be non-zero and the rest zero. With two
      // keys per entry, slots 0 and 1 are filled and slot 2 is empty, so keys are packed from the
      // front.
      for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(entry.Keys[k] != 0, k < keys_per_entry);
      EXPECT_FALSE(entry.Pressed);
    }
  }
}

// ---- the key stick ----

TEST_F(InputTest, SetKeysFillsMissingSlotsWithZeroIgnoresExtraKeysAndKeepsPressed) {
  TKeyStick stick;
  // Set by hand, so that a SetKeys which reset the whole entry would be noticed.
  stick.FKeys[2].Pressed = true;
  stick.SetKeys(2, {'A', 'B', 'C', 'D'});
  EXPECT_EQ(stick.FKeys[2].Keys, (std::array<std::uint16_t, 3>{'A', 'B', 'C'}));
  EXPECT_TRUE(stick.FKeys[2].Pressed);
  // A shorter list must also clear what the longer one left behind; otherwise 'B' and 'C' would
  // remain bound to this entry.
  stick.SetKeys(2, {'Q'});
  EXPECT_EQ(stick.FKeys[2].Keys, (std::array<std::uint16_t, 3>{'Q', 0, 0}));
  stick.SetKeys(2, {});
  EXPECT_EQ(stick.FKeys[2].Keys, (std::array<std::uint16_t, 3>{0, 0, 0}));
  // The third slot is read too.
  stick.SetKeys(3, {'A', 'B', 'C'});
  // Only the third key is down, so a true result can come from no other slot. ReadKey stores its
  // answer in Pressed, without an Update.
  keys.Press('C');
  stick.ReadKey(3);
  EXPECT_TRUE(stick.FKeys[3].Pressed);
  // There is no seventh entry: nothing changes.
  std::array<std::array<std::uint16_t, 3>, 6> before;
  // A snapshot of all six entries, since an index past the end must not land in any of them. 6 is
  // the first such index and 255 the largest that fits an unsigned byte.
  for (int i = 0; i < 6; ++i) before[i] = stick.FKeys[i].Keys;
  stick.SetKeys(6, {'A'});
  stick.SetKeys(255, {'A'});
  for (int i = 0; i < 6; ++i) EXPECT_EQ(stick.FKeys[i].Keys, before[i]) << i;
}

TEST_F(InputTest, AnEmptySlotNeverCountsAsDown) {
  TKeyStick stick;
  // Makes each GetState below read the keys anew, so the answers are not just the initial Pressed
  // values.
  stick.FAutoUpdate = true;
  keys.Press(0);  // even a key state claiming that code 0 is down
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(stick.GetState(i)) << i;
}

TEST_F(InputTest, KeyStickIndicesOutsideTheSixEntriesAreFalse) {
  // Left and X drive entries 0 and 5, the neighbours of the invalid indices -1 and 6. An index
  // clamped to the valid range would therefore answer true and fail the test.
  keys.Press(VK_LEFT);
  keys.Press('X');
  TGameInput input;
  for (bool live : {true, false}) {
    input.AutoUpdate = live;
    // Fills the cache for the second pass; in the live pass it has no effect on the readings.
    input.Update();
    for (int index : {-1, 6, 7, 255, INT_MIN, INT_MAX}) EXPECT_FALSE(input.GetState(index)) << index;
    EXPECT_TRUE(input.GetState(0));
    EXPECT_TRUE(input.GetState(5));
  }
  TKeyStick stick;
  // There is no expectation for these two calls: the test passes if they return without touching
  // memory outside the entries.
  stick.ReadKey(-1);  // reads nothing, touches nothing
  stick.ReadKey(6);
}

TEST_F(InputTest, WithoutAutoUpdateAnswersComeFromTheLastUpdate) {
  TGameInput input;
  input.AutoUpdate = false;
  // Stores a reading with no key down, which is what the query after the key press must still
  // return.
  ASSERT_TRUE(input.Update());
  keys.Press(VK_UP);
  EXPECT_FALSE(input.GetState(1)) << "a key pressed after the last Update is not seen";
  ASSERT_TRUE(input.Update());
  EXPECT_TRUE(input.GetState(1));
  keys.Release(VK_UP);
  EXPECT_TRUE(input.GetState(1)) << "nor is its release";
  ASSERT_TRUE(input.Update());
  EXPECT_FALSE(input.GetState(1));
}

TEST_F(InputTest, WithAutoUpdateEveryQueryReadsTheKeysAndUpdateReadsNothing) {
  TGameInput input;
  keys.Press(VK_DOWN);
  EXPECT_TRUE(input.GetState(3));
  keys.Release(VK_DOWN);
  EXPECT_FALSE(input.GetState(3));

  // Update leaves the cached readings alone.
  TKeyStick* stick = CreateKeyBoardStick();
  std::unique_ptr<TKeyStick> owned(stick);
  // The stick is used directly here because its stored Pressed flags have to be inspected, and
  // GetState would refresh them in live mode.
  stick->FAutoUpdate = true;
  keys.Press(VK_LEFT);
  // Success is reported although nothing was read; the key is down, so a real read would have set
  // Pressed in entry 0.
  EXPECT_TRUE(stick->Update());
  EXPECT_FALSE(stick->FKeys[0].Pressed);
}

// ---- the component ----

TEST_F(InputTest, ANewComponentReadsTheKeyboardLayoutLive) {
  TGameInput input;
  // InputMode acts as a property whose assignment can swap the stick; get() gives googletest the
  // plain enum value to compare.
  EXPECT_EQ(input.InputMode.get(), imKeyBoard);
  EXPECT_TRUE(input.AutoUpdate);
  ASSERT_NE(dynamic_cast<TKeyStick*>(input.Stick()), nullptr);
  keys.Press(VK_SPACE);
  EXPECT_TRUE(input.GetState(4));
}

TEST_F(InputTest, SettingTheCurrentModeKeepsTheStickAndItsReadings) {
  TGameInput input;
  input.AutoUpdate = false;
  keys.Press('Z');
  input.Update();
  // Z is released before the mode is assigned, so a true answer afterwards can only be the stored
  // reading, not a new one.
  keys.Release('Z');
  TCustomStick* before = input.Stick();
  input.InputMode = imKeyBoard;
  // An equal address alone could also be a new object in reused memory, so the surviving reading
  // is checked as well.
  EXPECT_EQ(input.Stick(), before);
  EXPECT_TRUE(input.GetState(4)) << "the cached reading survives";
}

TEST_F(InputTest, AnotherModeReplacesTheStickAndKeepsAutoUpdate) {
  TGameInput input;
  // Neighbouring modes differ, so each assignment causes a real change. The list ends with the
  // mode it begins with, so the second pass skips its first entry.
  const TInputMode modes[] = {imKeyLeft, imJoyStick1, imJoyStick2, imKeyRight, imKeyBoard, imKeyLeft};
  for (bool auto_update : {false, true}) {
    input.AutoUpdate = auto_update;
    for (TInputMode mode : modes) {
      if (mode == input.InputMode) continue;
      input.InputMode = mode;
      EXPECT_EQ(input.InputMode.get(), mode);
      const bool joystick_mode = mode == imJoyStick1 || mode == imJoyStick2;
      EXPECT_EQ(dynamic_cast<TJoyStick*>(input.Stick()) != nullptr, joystick_mode);
      EXPECT_EQ(input.AutoUpdate.get(), auto_update) << "mode " << static_cast<int>(mode);
      // The setting lives on the stick that does the reading, so the new stick must have received
      // it too, not just the component's property.
      EXPECT_EQ(input.Stick()->FAutoUpdate, auto_update);
    }
  }
}

TEST_F(InputTest, EachModeBuildsItsStick) {
  TGameInput input;
  input.InputMode = imJoyStick1;
  auto* joy = dynamic_cast<TJoyStick*>(input.Stick());
  ASSERT_NE(joy, nullptr);
  // The ids count from 0: imJoyStick1 reads device 0 and imJoyStick2 reads device 1.
  EXPECT_EQ(joy->FJoyId, 0);
  input.InputMode = imJoyStick2;
  // The pointer is fetched again after the mode change, because the stick it pointed to has been
  // replaced.
  joy = dynamic_cast<TJoyStick*>(input.Stick());
  ASSERT_NE(joy, nullptr);
  EXPECT_EQ(joy->FJoyId, 1);

  input.InputMode = imKeyLeft;
  keys.Press('C');
  EXPECT_EQ(States(input), "000100");
  input.InputMode = imKeyRight;
  // C is still held from the step before but is bound to nothing in this layout, so only index 5
  // is active.
  keys.Press(VK_NUMPAD1);
  EXPECT_EQ(States(input), "000001");
}

TEST_F(InputTest, AModeChangeLosesTheOldStickReadings) {
  TGameInput input;
  input.AutoUpdate = false;
  keys.Press('Z');
  input.Update();
  EXPECT_TRUE(input.GetState(4));
  input.InputMode = imKeyRight;
  // Z is still down at this point, so false shows that the cached state did not move over to the
  // new stick.
  EXPECT_FALSE(input.GetState(4)) << "a new stick has read nothing yet";
  input.Update();
  EXPECT_FALSE(input.GetState(4)) << "Z is no button in the right-hand layout";
}

// ---- joysticks ----

TEST_F(InputTest, ANewJoystickHasOnlyItsId) {
  // No device is connected here, and none is needed: the limits are only fetched by Calibrate or
  // by the first Update.
  TJoyStick joy(1);
  EXPECT_EQ(joy.FJoyId, 1);
  EXPECT_FALSE(joy.FAutoUpdate);
  EXPECT_FALSE(joy.FCalibrated);
  for (std::int32_t v : {joy.FXLow, joy.FXHigh, joy.FYLow, joy.FYHigh, joy.FX, joy.FY}) EXPECT_EQ(v, 0);
  EXPECT_EQ(joy.FButtons, 0u);
}

struct ThresholdCase {
  int min, max;
  // low is min + (max - min) div 3 and high is max - (max - min) div 3. For 0 to 301 the third is
  // 100, giving 100 and 201, so the remainder of the division widens the dead zone.
  int low, high;  // expected thresholds
};

class JoyThresholdTest : public InputTest, public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(JoyThresholdTest, TheMiddleThirdIsTheDeadZone) {
  const ThresholdCase& c = GetParam();
  // Both axes with the same limits; the other axis rests in the middle of its dead zone.
  Connect(0, c.min, c.max, c.min, c.max);
  TJoyStick joy(0);
  // Halfway between the thresholds, for example 100 + 101 / 2 = 150 for 0 to 301. Keeping one axis
  // here means that only the probed axis can make an input active.
  const int rest = c.low + (c.high - c.low) / 2;
  Move(0, rest, rest);
  // Calibrate is not called explicitly: the first Update fetches the limits before the thresholds
  // are compared below.
  ASSERT_TRUE(joy.Update());
  ASSERT_TRUE(joy.FCalibrated);
  EXPECT_EQ(joy.FXLow, c.low);
  EXPECT_EQ(joy.FXHigh, c.high);
  EXPECT_EQ(joy.FYLow, c.low);
  EXPECT_EQ(joy.FYHigh, c.high);

  // X drives indices 0 and 2, Y drives 1 and 3, so the same position gives different strings for
  // the two axes.
  struct Probe {
    int pos;
    const char* x_states;  // inputs 0..5 with X at pos
    const char* y_states;  // with Y at pos
  };
  // The comparisons are strict and the thresholds themselves belong to the dead zone. With 0 to
  // 300, position 99 is left, 100 to 200 is nothing and 201 is right.
  const Probe probes[] = {
      {c.low - 1, "100000", "010000"},  {c.low, "000000", "000000"},  {c.low + 1, "000000", "000000"},
      {c.high - 1, "000000", "000000"}, {c.high, "000000", "000000"}, {c.high + 1, "001000", "000100"},
  };
  for (const Probe& p : probes) {
    Move(0, p.pos, rest);
    // FAutoUpdate is off on a new stick, so each move has to be fetched with Update before States
    // can see it.
    joy.Update();
    EXPECT_EQ(States(joy), p.x_states) << "x " << p.pos;
    Move(0, rest, p.pos);
    joy.Update();
    EXPECT_EQ(States(joy), p.y_states) << "y " << p.pos;
  }
}

INSTANTIATE_TEST_SUITE_P(Axes, JoyThresholdTest,
                         ::testing::Values(ThresholdCase{0, 300, 100, 200}, ThresholdCase{0, 301, 100, 201},
                                           ThresholdCase{0, 65535, 21845, 43690},
                                           ThresholdCase{1000, 4000, 2000, 3000},
                                           ThresholdCase{0, 302, 100, 202}));

TEST_F(InputTest, ThresholdsUseSignedDivisionTruncatingTowardZero) {
  // Limits the wrong way round: (0 - 10) div 3 is -3, not -4.
  Connect(0, 10, 0, 10, 0);
  TJoyStick joy(0);
  joy.Calibrate();
  ASSERT_TRUE(joy.FCalibrated);
  // 10 + (-3) = 7, and the high threshold is 0 - (-3) = 3. Rounding down to -4 would give 6 and 4
  // instead.
  EXPECT_EQ(joy.FXLow, 7);
  EXPECT_EQ(joy.FXHigh, 3);
  // Limits far apart wrap as 32-bit values do, without overflowing.
  Connect(0, 0, -1, INT_MIN, INT_MAX);
  // A second Calibrate on an already calibrated stick asks the device again and replaces all four
  // thresholds.
  joy.Calibrate();
  EXPECT_EQ(joy.FXLow, 0);  // (-1 - 0) div 3 = 0
  // The limit was stored as 0xFFFFFFFF and is read back as the signed value -1; the third is 0, so
  // it stays unchanged.
  EXPECT_EQ(joy.FXHigh, -1);
  EXPECT_EQ(joy.FYLow, INT_MIN);  // (INT_MAX - INT_MIN) wraps to -1, div 3 = 0
  EXPECT_EQ(joy.FYHigh, INT_MAX);
}

TEST_F(InputTest, JoystickButtonsAreBitsZeroAndOne) {
  Connect(0, 0, 300, 0, 300);
  TJoyStick joy(0);
  joy.FAutoUpdate = true;
  const struct {
    std::uint32_t bits;
    const char* states;
  } cases[] = {{0, "000000"}, {1, "000010"}, {2, "000001"},
               {3, "000011"}, {4, "000000"}, {0xFFFFFFFC, "000000"}};
  for (const auto& c : cases) {
    // With limits 0 to 300 the dead zone is 100 to 200, so 150 on both axes leaves only the
    // buttons to show. 0xFFFFFFFC sets all bits except the two that count.
    Move(0, 150, 150, c.bits);
    EXPECT_EQ(States(joy), c.states) << c.bits;
  }
}

TEST_F(InputTest, JoystickIndicesOutsideZeroToFiveAreFalse) {
  Connect(0, 0, 300, 0, 300);
  TJoyStick joy(0);
  joy.FAutoUpdate = true;
  for (int x : {0, 300}) {
    // With the axes at either end and all button bits set, several inputs are active at once, so
    // an invalid index that fell through to a direction or a button would answer true.
    Move(0, x, x, 0xFFFFFFFF);
    for (int index : {-1, 6, 7, INT_MIN, INT_MAX}) EXPECT_FALSE(joy.GetState(index)) << index;
    EXPECT_TRUE(joy.GetState(4));
  }
}

TEST_F(InputTest, AFailedPositionReadKeepsTheLastGoodReading) {
  Connect(1, 0, 300, 0, 300);
  TGameInput input;
  input.InputMode = imJoyStick2;
  input.AutoUpdate = false;
  // X 10 is below 100 and sets index 0, Y 290 is above 200 and sets index 3, and button bit 0 sets
  // index 4.
  Move(1, 10, 290, 1);
  ASSERT_TRUE(input.Update());
  EXPECT_EQ(States(input), "100110");

  joysticks.devices[1].pos_fail = true;
  // The device now holds the opposite state, which would read as "011001"; the unchanged string
  // proves that neither position nor buttons were taken from the failed read.
  Move(1, 290, 10, 2);
  EXPECT_FALSE(input.Update());
  EXPECT_EQ(States(input), "100110");
  input.AutoUpdate = true;  // every query now tries (and fails) to read
  EXPECT_EQ(States(input), "100110");

  joysticks.devices[1].pos_fail = false;
  // AutoUpdate is still on, so the queries themselves fetch the new position without a call to
  // Update.
  EXPECT_EQ(States(input), "011001");
}

TEST_F(InputTest, WithoutAJoystickUpdateFailsAndNothingIsActive) {
  TGameInput input;
  input.InputMode = imJoyStick1;
  // AutoUpdate has its default value of true here. A key stick would answer true without reading,
  // but a joystick goes to the device and reports the failure.
  EXPECT_FALSE(input.Update());
  EXPECT_EQ(States(input), "000000");
  EXPECT_FALSE(dynamic_cast<TJoyStick*>(input.Stick())->FCalibrated);

  // Calibration is tried again on every update, so a joystick plugged in later works.
  Connect(0, 0, 300, 0, 300);
  // X at 0 is below the threshold of 100, while Y at 150 lies in the dead zone, so left is the
  // only direction.
  Move(0, 0, 150);
  EXPECT_TRUE(input.Update());
  EXPECT_TRUE(dynamic_cast<TJoyStick*>(input.Stick())->FCalibrated);
  EXPECT_EQ(States(input), "100000");
}

TEST_F(InputTest, JoystickIdsAreSeparate) {
  Connect(1, 0, 300, 0, 300);
  // Both axes at the minimum and both button bits set give left, up and the two buttons on device
  // 1; device 0 is not connected and must show none of it.
  Move(1, 0, 0, 3);
  TGameInput input;
  input.InputMode = imJoyStick1;
  EXPECT_EQ(States(input), "000000");
  input.InputMode = imJoyStick2;
  EXPECT_EQ(States(input), "110011");
}

TEST_F(InputTest, AFailedCapabilityQueryUncalibratesAndKeepsTheThresholds) {
  // The axes have different ranges, so the thresholds 100 and 200 for X and 200 and 400 for Y
  // would reveal a mix-up of the two.
  Connect(0, 0, 300, 0, 600);
  TJoyStick joy(0);
  joy.Calibrate();
  ASSERT_TRUE(joy.FCalibrated);
  joysticks.devices[0].caps_fail = true;
  joy.Calibrate();
  EXPECT_FALSE(joy.FCalibrated);
  EXPECT_EQ(joy.FXLow, 100);
  EXPECT_EQ(joy.FXHigh, 200);
  EXPECT_EQ(joy.FYLow, 200);
  EXPECT_EQ(joy.FYHigh, 400);
}

TEST_F(InputTest, AJoystickWhoseLaterCalibrationFailsStillReportsDirections) {
  Connect(0, 0, 300, 0, 300);
  TJoyStick joy(0);
  joy.FAutoUpdate = true;
  Move(0, 150, 150, 0);
  // The first live query calibrates the stick, which provides the thresholds that the rest of the
  // test relies on.
  EXPECT_EQ(States(joy), "000000");
  joysticks.devices[0].caps_fail = true;
  // Called directly so that FCalibrated is dropped before the next position is read.
  joy.Calibrate();
  ASSERT_FALSE(joy.FCalibrated);
  // Each update tries the calibration again, fails, and the thresholds of the first one apply.
  Move(0, 10, 290, 2);
  // 10 is below the old low threshold of 100, 290 is above the old high one of 200, and button bit
  // 1 is index 5. FCalibrated alone therefore does not decide whether directions are reported.
  EXPECT_EQ(States(joy), "100101");
  Move(0, 290, 10, 0);
  EXPECT_EQ(States(joy), "011000");
  EXPECT_FALSE(joy.FCalibrated);
}

TEST_F(InputTest, AnUncalibratedJoystickReportsButtonsButNoDirection) {
  Connect(0, 0, 300, 0, 300);
  joysticks.devices[0].caps_fail = true;
  TJoyStick joy(0);
  joy.FAutoUpdate = true;
  // The thresholds of a new stick are 0, so a bare comparison would take 150 and 300 for right and
  // down. Without a successful calibration no direction may appear, while the button still does.
  for (int pos : {0, 150, 300}) {
    Move(0, pos, pos, 1);
    EXPECT_EQ(States(joy), "000010") << pos;
  }
  EXPECT_FALSE(joy.FCalibrated);
  joysticks.devices[0].caps_fail = false;
  Move(0, 300, 0, 0);
  // The capability query works again, so the live reads calibrate the stick on their own: X 300 is
  // right and Y 0 is up.
  EXPECT_EQ(States(joy), "011000");
}

// ---- the platform calls ----

TEST_F(InputTest, GetAsyncKeyStateSetsBit15WhileAKeyIsDown) {
  EXPECT_EQ(vcl::GetAsyncKeyState(VK_LEFT), 0);
  keys.Press(VK_LEFT);
  // A signed 16-bit value with bit 15 set becomes -32768 when widened, so the mask brings it back
  // to 0x8000. The exact comparison also requires the lower fifteen bits to be clear.
  EXPECT_EQ(vcl::GetAsyncKeyState(VK_LEFT) & 0xFFFF, 0x8000);
  EXPECT_EQ(vcl::GetAsyncKeyState(VK_RIGHT), 0);
  // Codes outside 0 to 255 must read as up instead of indexing beyond the key table.
  for (int code : {-1, 256, 70000}) EXPECT_EQ(vcl::GetAsyncKeyState(code), 0) << code;
}

TEST_F(InputTest, WhileAnotherProgramHasTheKeyboardEveryKeyReadsUp) {
  vcl::FakeKeyboardFocus focus;
  vcl::SetKeyboardFocus(&focus);
  TGameInput input;
  keys.Press(VK_LEFT);
  keys.Press('Z');
  EXPECT_EQ(States(input), "100010");
  // The fake keys stay pressed; only the focus changes, so the zero readings come from the focus
  // check and not from a release.
  focus.has_keyboard = false;
  EXPECT_EQ(vcl::GetAsyncKeyState(VK_LEFT), 0);
  EXPECT_EQ(States(input), "000000");
  input.AutoUpdate = false;
  // An Update without the keyboard stores all keys as up, and another Update is needed after the
  // focus returns before the held keys show again.
  input.Update();
  EXPECT_EQ(States(input), "000000");
  focus.has_keyboard = true;
  input.Update();
  EXPECT_EQ(States(input), "100010");
  // The focus object is local and TearDown does not withdraw it, so it must be removed here. The
  // checks above are EXPECT and not ASSERT, because a fatal failure would return before this line.
  vcl::SetKeyboardFocus(nullptr);
}

// The real joystick service on a machine without joysticks (skipped where one is plugged in).
TEST(RealJoysticks, FailWhenThereIsNone) {
  vcl::JOYCAPS caps;
  vcl::JOYINFO info;
  EXPECT_NE(vcl::joyGetDevCaps(2, &caps), vcl::JOYERR_NOERROR) << "only ids 0 and 1 exist";
  EXPECT_NE(vcl::joyGetPos(2, &info), vcl::JOYERR_NOERROR);
  // A null result pointer must give an error code, whether or not a joystick is present.
  EXPECT_NE(vcl::joyGetPos(0, nullptr), vcl::JOYERR_NOERROR);
  // GTEST_SKIP returns from the test, so the checks below run only when device 0 gives no
  // capabilities.
  if (vcl::joyGetDevCaps(0, &caps) == vcl::JOYERR_NOERROR) GTEST_SKIP() << "a joystick is connected";
  EXPECT_NE(vcl::joyGetPos(0, &info), vcl::JOYERR_NOERROR);
  TGameInput input;
  input.InputMode = imJoyStick1;
  EXPECT_FALSE(input.Update());
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(input.GetState(i)) << i;
}

}  // namespace
