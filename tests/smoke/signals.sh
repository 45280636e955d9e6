#!/usr/bin/env bash
# Ending the real game from outside, under a virtual X server (1024 x 768, an 800 x 600 mode added):
# SIGTERM (with the display switched to 800 x 600, and again under an open message box) and SIGINT
# each end it within a second, normally and with the desktop's size back; the window manager's close request on the launcher ends it, on
# the credits brings the launcher back; the credits are placed by the screen's size at the time
# they are shown, after another program changed it. Without a sound card the log holds the game's
# one line about it and nothing of the sound library's own.
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
exe="$(readlink -f "$1")"
here="$(dirname "$(readlink -f "$0")")"
out="${SMOKE_OUT:-$(dirname "$exe")/../smoke}/signals"
mkdir -p "$out"
# shellcheck source=common.sh
. "$here/common.sh"
# A sanitizer build checks for leaks at a normal end: the system libraries' own are not the game's.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp:print_suppressions=0"

fail() {
  echo "FAILED: $*"
  for log in "$out"/*.log; do echo "--- $log"; cat "$log"; done
  exit 1
}

visible_windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | sort || true; }
root_size() { xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
# Waits up to 5 s for a command's output to be the expected text.
wait_for() {
  local want="$1"; shift
  for _ in $(seq 1 50); do
    [ "$("$@")" = "$want" ] && return 0
    sleep 0.1
  done
  return 1
}
window_count() { visible_windows | grep -c . || true; }

# The game form with the launcher over it.
start_with_launcher() {
  start_tuvane "$1"
  wait_for 2 window_count || fail "no launcher over the game form"
  sleep 1
}

# ends_within SECONDS: waits for the game to end; fails when it runs on, or ends with a failure.
ends_within() {
  local rounds=$(($1 * 20)) rc=0
  for _ in $(seq 1 "$rounds"); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$pid" 2>/dev/null && fail "tuvane still runs $1 s later"
  wait "$pid" || rc=$?
  [ "$rc" = 0 ] || fail "tuvane ended with status $rc"
}

# The window of the game's at a point of the screen (the top one there: no window manager).
window_at() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool getmouselocation --shell | awk -F= '/^WINDOW=/{print $2}'
}

inner() {
  set -euo pipefail
  python3 "$here/xvfb_add_mode.py" 800x600

  # ---- SIGTERM while the display is switched ----
  start_with_launcher "$out/term.log"
  xdotool mousemove $((112 + 256 + 68)) $((64 + 520 + 12)) click 1
  wait_for 800x600 root_size || fail "the display did not switch to 800 x 600"
  sleep 0.5
  kill -TERM "$pid"
  ends_within 1
  [ "$(root_size)" = 1024x768 ] || fail "after SIGTERM the screen is $(root_size)"
  echo "ok   SIGTERM ends the game with the display restored"

  # ---- SIGINT, with no sound card to be found ----
  cd "$(dirname "$exe")"
  env -u SDL_AUDIODRIVER ALSA_CARD=tuvane-no-such-card QT_QPA_PLATFORM=xcb "$exe" >"$out/int.log" 2>&1 &
  pid=$!
  wait_for 2 window_count || fail "no launcher over the game form"
  sleep 0.5
  kill -INT "$pid"
  ends_within 1
  echo "ok   SIGINT ends the game"
  if grep -q "no audio device" "$out/int.log"; then
    [ "$(grep -c . "$out/int.log")" = 1 ] || fail "more than the one line about the sound"
    echo "ok   without a sound card the log holds one line: $(cat "$out/int.log")"
  fi

  # ---- SIGTERM while a message box is open (continue without a saved game) ----
  if [ ! -e "$(dirname "$exe")/mystate.sta" ]; then
    start_with_launcher "$out/box.log"
    xdotool mousemove $((112 + 311 + 84)) $((64 + 340 + 15)) click 1
    sleep 1.5
    [ "$(window_count)" = 2 ] || fail "no message box over the game form ($(window_count) windows)"
    kill -TERM "$pid"
    ends_within 1
    echo "ok   SIGTERM ends the game while a message box is open"
  else
    echo "a saved game lies in the program folder: the message-box case is not tried"
  fi

  # ---- the window manager's close: the credits go back, the launcher quits ----
  start_with_launcher "$out/close.log"
  xdotool mousemove $((112 + 311 + 84)) $((64 + 376 + 15)) click 1
  wait_for 3 window_count || fail "the credits did not come"
  credits=$(window_at 150 100)
  [ "$(geometry_of "$credits")" = "112 64 800 600" ] || fail "the credits stand at $(geometry_of "$credits")"
  python3 "$here/xwindow.py" close "$credits"
  wait_for 2 window_count || fail "closing the credits did not bring the launcher back"
  kill -0 "$pid" 2>/dev/null || fail "closing the credits ended the game"
  echo "ok   the window manager's close on the credits goes back to the launcher"

  # Another program makes the screen 800 x 600: the credits are placed by the new size.
  python3 "$here/xwindow.py" size 800x600
  wait_for 800x600 root_size || fail "the screen did not become 800 x 600"
  sleep 0.5
  xdotool mousemove $((112 + 311 + 84)) $((64 + 376 + 15)) click 1
  wait_for 3 window_count || fail "the credits did not come the second time"
  credits=$(window_at 150 100)
  [ "$(geometry_of "$credits")" = "0 0 800 600" ] || fail "on the smaller screen the credits stand at $(geometry_of "$credits")"
  echo "ok   the credits follow a screen size changed by another program"
  xdotool mousemove $((7 + 71)) $((8 + 22)) click 1
  wait_for 2 window_count || fail "戻る did not close the credits"
  python3 "$here/xwindow.py" size 1024x768
  wait_for 1024x768 root_size || fail "the screen did not come back to 1024 x 768"
  sleep 0.5

  launcher=$(window_at $((112 + 200)) $((64 + 100)))
  python3 "$here/xwindow.py" close "$launcher"
  ends_within 2
  echo "ok   the window manager's close on the launcher ends the game"
  echo "smoke test passed"
}

if [ "$inside" = 1 ]; then
  inner
else
  xvfb-run -a -s "-screen 0 1024x768x24 -wr -noreset" bash "$(readlink -f "$0")" --inside "$exe"
fi
