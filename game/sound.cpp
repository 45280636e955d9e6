// Sound effects and music.
#include "game/tuvane_u1.h"
#include "vcl/application.h"
#include "vcl/files.h"
#include "vcl/sjis.h"

namespace tuvane {

using namespace vcl;

namespace {
constexpr int kCancelChannel = 2;
constexpr int kConfirmChannel = 3;
constexpr int kAttackChannel = 0;
constexpr int kEnemyAttackChannel = 1;

// Puts a newly opened wave into `cancel_wave` and releases the one it held (a play of it that is
// still queued sounds to its end).
void replace_cancel_wave(TWaveMix& mixer, HWAVE wave) {
  const HWAVE old = cancel_wave;
  cancel_wave = wave;
  if (old != 0 && old != wave) mixer.FreeWave(old);
}

// A sound that failed to open at start-up has no wave: it stays silent.
void play_if_loaded(TWaveMix& mixer, int channel, HWAVE wave) {
  if (wave != 0) mixer.Play(channel, wave, nullptr, 0, 0);
}
}  // namespace

void TForm1::play_sound_effect(uint8_t n) {
  switch (n) {
    case 0:
      replace_cancel_wave(WaveMix1, WaveMix1.OpenWave(PathForReading("button1.wav")));
      WaveMix1.Play(kCancelChannel, cancel_wave, nullptr, 0, 0);
      break;
    case 1:
      play_if_loaded(WaveMix1, kConfirmChannel, confirm_wave);
      break;
    case 2:
      play_if_loaded(WaveMix1, kAttackChannel, attack_wave0);
      break;
    case 3:
      play_if_loaded(WaveMix1, kEnemyAttackChannel, attack_wave1);
      break;
    default:
      break;
  }
}

void TForm1::play_wave_file(const bytes& name) {
  try {
    replace_cancel_wave(WaveMix1, WaveMix1.OpenWave(PathForReading(name)));
    WaveMix1.Play(kCancelChannel, cancel_wave, nullptr, 0, 0);
  } catch (const std::exception&) {
    ShowMessage(SJ("wavファイルロード失敗です"));
  }
}

void TForm1::play_music_file(const bytes& name) {
  if (name.empty()) {
    current_music.clear();
    try {
      mid_p.Stop();
    } catch (const std::exception&) {
      // Nothing was playing.
    }
    return;
  }
  current_music = name;
  try {
    PlayLoopedFromProgramFolder(mid_p, name);
  } catch (const std::exception&) {
    ShowMessage(SJ("midiファイルロード失敗です"));
  }
}

void TForm1::mid_pNotify(TObject*) {
  if (mid_p.NotifyValue() == TMPNotifyValues::nvSuccessful) mid_p.Play();
}

}  // namespace tuvane
