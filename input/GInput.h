#pragma once
// The game input component: six inputs (four directions and two buttons) read from the keyboard in
// one of three key layouts, or from one of two joysticks.
//
// Input indices, the same for every stick and for the component:
//   0 left, 1 up, 2 right, 3 down, 4 button 1, 5 button 2.
//
// The component owns one "stick" of its current input mode and forwards every question to it. Keys
// are read from the key state at the moment of the query (vcl/keystate.h), not from key events, so
// the component also works inside loops that dispatch no messages.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>

#include "vcl/controls.h"
#include "vcl/types.h"

// Input modes, in this order (one byte).
enum TInputMode : std::uint8_t {
  imJoyStick1,  // joystick id 0
  imJoyStick2,  // joystick id 1
  imKeyBoard,   // arrows / numeric pad, Z / Space, X / Enter
  imKeyLeft,    // S E F C, Z, X
  imKeyRight,   // arrows / numeric pad, numeric pad 0 / Space, numeric pad 1 / Enter
};

// A source of the six inputs.
class TCustomStick : public vcl::TObject {
 public:
  // Read the device on every query; when false, queries answer from the last Update.
  bool FAutoUpdate = false;

  // Whether input Index is active.
  virtual bool GetState(int Index) = 0;
  // Refreshes the cached state; the result tells success.
  virtual bool Update() = 0;
};

// One of the two joysticks. Its axes are split in thirds: the middle third is the dead zone.
class TJoyStick : public TCustomStick {
 public:
  // Stores the id (0 or 1); the stick starts uncalibrated, every other field 0.
  explicit TJoyStick(int JoyId);

  // Reads the axis limits and sets the thresholds; on failure the stick stays (or becomes)
  // uncalibrated and the thresholds keep their values.
  void Calibrate();
  // Index 0..3 compare the last reading with the thresholds (false until a calibration has once
  // succeeded; after a later failed one, the thresholds it kept still count), 4 and 5 are buttons 1
  // and 2; every other index is false.
  bool GetState(int Index) override;
  // Calibrates first when not calibrated, then reads the position. A failed read answers false
  // and keeps the last good reading.
  bool Update() override;

  std::int32_t FJoyId = 0;
  bool FCalibrated = false;
  std::int32_t FXLow = 0;
  std::int32_t FXHigh = 0;
  std::int32_t FYLow = 0;
  std::int32_t FYHigh = 0;
  std::int32_t FX = 0;
  std::int32_t FY = 0;
  std::uint32_t FButtons = 0;

 private:
  bool thresholds_set_ = false;  // a calibration has succeeded once
};

// The keys of one input: up to three Windows virtual-key codes (0 = no key in this slot), and the
// input's last reading.
struct TKeyEntry {
  std::array<std::uint16_t, 3> Keys{};
  bool Pressed = false;
};

// The keyboard in one key layout.
class TKeyStick : public TCustomStick {
 public:
  // Stores Keys[0..2] in the slots of entry Index (0 for a missing element; keys beyond the third
  // are ignored). Pressed is left alone. An index above 5 changes nothing.
  void SetKeys(std::uint8_t Index, std::span<const std::uint16_t> Keys);
  void SetKeys(std::uint8_t Index, std::initializer_list<std::uint16_t> Keys) {
    SetKeys(Index, std::span<const std::uint16_t>(Keys.begin(), Keys.size()));
  }
  // Pressed of entry Index := whether one of its keys is down now. An index outside 0..5 reads nothing.
  void ReadKey(int Index);
  // With FAutoUpdate, reads the entry first; answers its Pressed. An index outside 0..5 is false.
  bool GetState(int Index) override;
  // Without FAutoUpdate, reads all six entries; with it, reads nothing. Always true.
  bool Update() override;

  std::array<TKeyEntry, 6> FKeys{};
};

// The stick builders: a new key stick of each layout.
TKeyStick* CreateKeyBoardStick();
TKeyStick* CreateKeyLeftStick();
TKeyStick* CreateKeyRightStick();

// The non-visual component a form holds. A new one reads the imKeyBoard layout live
// (InputMode imKeyBoard, AutoUpdate true).
class TGameInput : public vcl::TComponent {
 public:
  explicit TGameInput(vcl::TComponent* AOwner = nullptr);
  ~TGameInput() override;
  TGameInput(const TGameInput&) = delete;
  TGameInput& operator=(const TGameInput&) = delete;

  // The owned stick's answer for the same index.
  bool GetState(int Index);
  // The owned stick's Update; its result is passed on.
  bool Update();

  // Setting the current mode changes nothing; another mode replaces the stick and carries its
  // AutoUpdate over.
  void SetInputMode(TInputMode Value);
  bool GetAutoUpdate() const;
  void SetAutoUpdate(bool Value);

  // The current stick (never empty).
  TCustomStick* Stick() const { return FStick.get(); }

  // InputMode: read from FInputMode, written through SetInputMode.
  class TInputModeProperty {
   public:
    explicit TInputModeProperty(TGameInput& owner) : owner_(owner) {}
    TInputModeProperty(const TInputModeProperty&) = delete;
    TInputModeProperty& operator=(const TInputModeProperty& other) { return *this = other.get(); }
    TInputModeProperty& operator=(TInputMode value) {
      owner_.SetInputMode(value);
      return *this;
    }
    operator TInputMode() const { return get(); }
    TInputMode get() const { return owner_.FInputMode; }

   private:
    TGameInput& owner_;
  };

  // AutoUpdate: read and written through GetAutoUpdate and SetAutoUpdate (the stick's FAutoUpdate).
  class TAutoUpdateProperty {
   public:
    explicit TAutoUpdateProperty(TGameInput& owner) : owner_(owner) {}
    TAutoUpdateProperty(const TAutoUpdateProperty&) = delete;
    TAutoUpdateProperty& operator=(const TAutoUpdateProperty& other) { return *this = other.get(); }
    TAutoUpdateProperty& operator=(bool value) {
      owner_.SetAutoUpdate(value);
      return *this;
    }
    operator bool() const { return get(); }
    bool get() const { return owner_.GetAutoUpdate(); }

   private:
    TGameInput& owner_;
  };

  TInputModeProperty InputMode{*this};
  TAutoUpdateProperty AutoUpdate{*this};

 private:
  TInputMode FInputMode = imJoyStick1;  // until the constructor sets imKeyBoard
  std::unique_ptr<TCustomStick> FStick;
};
