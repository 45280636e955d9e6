// The game input component and its sticks.
#include "input/GInput.h"

#include "vcl/joystick.h"
#include "vcl/keystate.h"

namespace {

// Answers whether one of six inputs is active, from a joystick or a set of keys. TGameInput owns
// one stick and forwards queries and updates to it; changing the mode replaces the stick. With
// FAutoUpdate a query reads the device itself, otherwise it answers from what the last Update
// stored. The joystick also needs a successful calibration before its axes count, which its Update
// tries by itself.
constexpr int kEntries = 6;

bool InRange(int Index) {
  return Index >= 0 && Index < kEntries;
}

// Lower + (Upper - Lower) div 3 and Upper - (Upper - Lower) div 3 in signed 32-bit arithmetic that
// wraps instead of overflowing, the division truncating toward zero.
std::int32_t Third(std::uint32_t Lower, std::uint32_t Upper) {
  // The cast comes before the division so that reversed limits give a negative third: Lower 10 and
  // Upper 0 make -10 / 3 = -3.
  return static_cast<std::int32_t>(Upper - Lower) / 3;
}
std::int32_t Add(std::uint32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(a + static_cast<std::uint32_t>(b));
}
std::int32_t Sub(std::uint32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(a - static_cast<std::uint32_t>(b));
}

}  // namespace

// ---- TJoyStick ----

TJoyStick::TJoyStick(int JoyId) : FJoyId(JoyId) {}

void TJoyStick::Calibrate() {
  vcl::JOYCAPS caps;
  if (vcl::joyGetDevCaps(static_cast<std::uint32_t>(FJoyId), &caps) != vcl::JOYERR_NOERROR) {
    // Only this flag is cleared, so the next Update tries to calibrate again.
    FCalibrated = false;
    return;
  }
  const std::int32_t x_third = Third(caps.wXmin, caps.wXmax);
  const std::int32_t y_third = Third(caps.wYmin, caps.wYmax);
  // With limits 0 and 65535 the third is 21845, so low is 21845 and high is 43690; GetState
  // compares strictly, so both of these values still lie in the dead zone.
  FXLow = Add(caps.wXmin, x_third);
  FXHigh = Sub(caps.wXmax, x_third);
  FYLow = Add(caps.wYmin, y_third);
  FYHigh = Sub(caps.wYmax, y_third);
  FCalibrated = true;
  thresholds_set_ = true;
}

bool TJoyStick::Update() {
  // A failed calibration does not stop the read below, so the buttons work even without axis
  // limits.
  if (!FCalibrated) Calibrate();
  vcl::JOYINFO info;
  if (vcl::joyGetPos(static_cast<std::uint32_t>(FJoyId), &info) != vcl::JOYERR_NOERROR) return false;
  FX = static_cast<std::int32_t>(info.wXpos);
  FY = static_cast<std::int32_t>(info.wYpos);
  FButtons = info.wButtons;
  return true;
}

bool TJoyStick::GetState(int Index) {
  // Each query polls the device anew, so queries for several inputs in one tick may see different
  // moments. A failed read goes unnoticed here and the last good reading answers.
  if (FAutoUpdate) Update();
  switch (Index) {
    case 0:
      return thresholds_set_ && FX < FXLow;
    case 1:
      return thresholds_set_ && FY < FYLow;
    case 2:
      // Without the flag, thresholds still at 0 would make any positive reading count as right:
      // 32767 > 0.
      return thresholds_set_ && FX > FXHigh;
    case 3:
      return thresholds_set_ && FY > FYHigh;
    case 4:
      return (FButtons & vcl::JOY_BUTTON1) != 0;
    case 5:
      return (FButtons & vcl::JOY_BUTTON2) != 0;
    default:
      return false;
  }
}

// ---- TKeyStick ----

void TKeyStick::SetKeys(std::uint8_t Index, std::span<const std::uint16_t> Keys) {
  if (Index >= kEntries) return;
  auto& slots = FKeys[Index].Keys;
  // Every slot is written, so a shorter list also clears old keys: {'S'} leaves S, 0, 0.
  for (std::size_t k = 0; k < slots.size(); ++k) slots[k] = k < Keys.size() ? Keys[k] : 0;
}

void TKeyStick::ReadKey(int Index) {
  if (!InRange(Index)) return;
  TKeyEntry& entry = FKeys[Index];
  bool found = false;
  for (std::uint16_t key : entry.Keys) {
    // Bit 0x8000 means the key is down now; the mask drops the other bits of the key state. Code 0
    // marks an empty slot and is not queried.
    if (key != 0 && (vcl::GetAsyncKeyState(key) & 0x8000) != 0) {
      found = true;
      break;
    }
  }
  entry.Pressed = found;
}

bool TKeyStick::GetState(int Index) {
  if (!InRange(Index)) return false;
  if (FAutoUpdate) ReadKey(Index);
  return FKeys[Index].Pressed;
}

bool TKeyStick::Update() {
  // With FAutoUpdate, GetState reads its entry again before answering, so a scan here would be
  // wasted.
  if (!FAutoUpdate) {
    for (int i = 0; i < kEntries; ++i) ReadKey(i);
  }
  return true;
}

// ---- the stick builders ----

TKeyStick* CreateKeyBoardStick() {
  // The caller owns the new stick; SetInputMode hands it to FStick.
  auto* stick = new TKeyStick;
  stick->SetKeys(0, {vcl::VK_LEFT, vcl::VK_NUMPAD4});
  stick->SetKeys(1, {vcl::VK_UP, vcl::VK_NUMPAD8});
  stick->SetKeys(2, {vcl::VK_RIGHT, vcl::VK_NUMPAD6});
  stick->SetKeys(3, {vcl::VK_DOWN, vcl::VK_NUMPAD2});
  stick->SetKeys(4, {'Z', vcl::VK_SPACE});
  stick->SetKeys(5, {'X', vcl::VK_RETURN});
  return stick;
}

// Shares no key with the right layout, so the two can be used side by side on one keyboard; Z and
// X do also belong to the imKeyBoard layout.
TKeyStick* CreateKeyLeftStick() {
  auto* stick = new TKeyStick;
  stick->SetKeys(0, {'S'});
  stick->SetKeys(1, {'E'});
  stick->SetKeys(2, {'F'});
  stick->SetKeys(3, {'C'});
  stick->SetKeys(4, {'Z'});
  stick->SetKeys(5, {'X'});
  return stick;
}

TKeyStick* CreateKeyRightStick() {
  auto* stick = new TKeyStick;
  stick->SetKeys(0, {vcl::VK_LEFT, vcl::VK_NUMPAD4});
  stick->SetKeys(1, {vcl::VK_UP, vcl::VK_NUMPAD8});
  stick->SetKeys(2, {vcl::VK_RIGHT, vcl::VK_NUMPAD6});
  stick->SetKeys(3, {vcl::VK_DOWN, vcl::VK_NUMPAD2});
  stick->SetKeys(4, {vcl::VK_NUMPAD0, vcl::VK_SPACE});
  stick->SetKeys(5, {vcl::VK_NUMPAD1, vcl::VK_RETURN});
  return stick;
}

// ---- TGameInput ----

TGameInput::TGameInput(vcl::TComponent* /*AOwner*/) {
  // Must come before AutoUpdate: this assignment creates the stick on which AutoUpdate is stored.
  InputMode = imKeyBoard;
  AutoUpdate = true;
}

TGameInput::~TGameInput() = default;

bool TGameInput::GetState(int Index) {
  return FStick->GetState(Index);
}

bool TGameInput::Update() {
  return FStick->Update();
}

void TGameInput::SetInputMode(TInputMode Value) {
  // The FStick test lets the constructor's first call through, when there is no stick yet whatever
  // FInputMode holds.
  if (FStick && Value == FInputMode) return;
  // Saved before the reset because the setting lives in the old stick. Its cached readings and
  // calibration are not carried over.
  const bool auto_update = FStick ? FStick->FAutoUpdate : false;
  FStick.reset();
  switch (Value) {
    case imJoyStick1:
      FStick.reset(new TJoyStick(0));
      break;
    case imJoyStick2:
      FStick.reset(new TJoyStick(1));
      break;
    case imKeyLeft:
      FStick.reset(CreateKeyLeftStick());
      break;
    case imKeyRight:
      FStick.reset(CreateKeyRightStick());
      break;
    case imKeyBoard:
    default:  // the mode is always one of the five: anything else is the keyboard
      // Corrects the value too, so that FInputMode below records the layout really in use.
      Value = imKeyBoard;
      FStick.reset(CreateKeyBoardStick());
      break;
  }
  FInputMode = Value;
  FStick->FAutoUpdate = auto_update;
}

bool TGameInput::GetAutoUpdate() const {
  return FStick->FAutoUpdate;
}

void TGameInput::SetAutoUpdate(bool Value) {
  FStick->FAutoUpdate = Value;
}
