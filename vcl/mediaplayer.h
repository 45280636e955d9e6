#pragma once
// The media player: one MIDI piece at a time, with a notification when a command ends.
#include <memory>
#include <string>

#include "vcl/property.h"
#include "vcl/types.h"

namespace vcl {

// The result a notification carries.
enum class TMPNotifyValues { nvSuccessful, nvSuperseded, nvAborted, nvFailure };

class TMediaPlayer : public TObject {
 public:
  TMediaPlayer();
  ~TMediaPlayer() override;
  TMediaPlayer(const TMediaPlayer&) = delete;
  TMediaPlayer& operator=(const TMediaPlayer&) = delete;

  Property<std::string> FileName;
  // Flags for the next command only. Unset, a play notifies and does not wait; a stop waits and
  // does not notify.
  void SetWait(bool wait);
  void SetNotify(bool notify);
  Property<bool> AutoRewind{true};
  Property<bool> Visible{false};

  // Opens FileName, closing an open file first (which interrupts its play). Throws Exception with
  // the player's message when the file cannot be opened.
  void Open();
  void Close();
  void Play();
  // Throws when no file is open.
  void Stop();
  // The result of the notified command, valid inside OnNotify.
  TMPNotifyValues NotifyValue() const;
  // Raised on the GUI thread when a notified command ends.
  TNotifyEvent OnNotify;

  // For tests: whether a piece is playing now, its length in ms, and the position in ms.
  bool Playing() const;
  long LengthMs() const;
  long PositionMs() const;
  bool Silent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vcl
