#pragma once
// The media player: one piece of music at a time (MIDI, WAV or Ogg, told from the file's contents),
// with a notification when a command ends.
//
// Notifications follow the media control interface of old: a command asked to notify reports
// nvSuccessful when it has completed; for a play that is when the piece's end is reached, as its own
// length says (a MIDI piece's last event, its end of track included, timed by its tempo map). A notifying
// play that is cut short by Stop, Close or Open (which closes first) reports nvAborted; one whose
// notification is taken over by another notifying Play while it runs reports nvSuperseded (the piece goes on
// and the new play reports its end). A command that fails throws and reports nothing. Every report reaches
// OnNotify on the GUI thread through a timer of vcl/timers.h, never from inside the command or the audio
// thread; the end of a piece is reported by a timer due at that moment, so a handler that plays again
// restarts the piece at once.
//
// Without an audio device the player keeps the same times and reports, and nothing sounds.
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
  // does not notify; open and close wait and do not notify. A play that waits returns when the
  // piece has ended (it sleeps on the clock).
  void SetWait(bool wait);
  void SetNotify(bool notify);
  Property<bool> AutoRewind{true};
  Property<bool> Visible{false};

  // Opens FileName (vcl/music_length.h), closing an open file first (which interrupts its play).
  // Throws Exception with the player's message when the file cannot be opened or read.
  void Open();
  // Closes the open file (nothing when none is open).
  void Close();
  // Plays from the current position to the end; at the end with AutoRewind, from the beginning.
  // Throws when no file is open.
  void Play();
  // Stops at the current position (a later Play goes on from there). Throws when no file is open.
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

// Opens the piece `name` of the program folder (looked up as FindInProgramFolder does, never
// outside the folder) and plays it from the start without waiting, asking for its end to be
// notified and rewinding at its end: an OnNotify that plays again on nvSuccessful loops it. A name
// that finds no file closes the player (as an open that fails does) and throws EFOpenError; a file
// that cannot be opened or played throws the player's Exception.
void PlayLoopedFromProgramFolder(TMediaPlayer& player, const std::string& name);

}  // namespace vcl
