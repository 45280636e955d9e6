#!/usr/bin/env bash
# The real key state under a virtual X server: keys held with xdotool are seen at once by a program
# that processes no events; the numeric pad follows Num Lock; without a display every key reads up.
set -euo pipefail
if [ "${1:-}" = "--inside" ]; then inside=1; shift; else inside=0; fi
probe="$(readlink -f "$1")"

fail() { echo "FAIL: $*"; exit 1; }

# check DESCRIPTION "VK..." "EXPECTED": reads the codes and compares.
check() {
  local got
  got=$("$probe" state $2)
  [ "$got" = "$3" ] || fail "$1: got '$got', expected '$3'"
  echo "ok   $1: $got"
}

# held DESCRIPTION "KEYSYM..." "VK..." "EXPECTED": holds the keys, checks, lets them go.
held() {
  xdotool keydown $2
  check "$1" "$3" "$4"
  xdotool keyup $2
}

inner() {
  # VK: 37 left, 38 up, 39 right, 40 down, 100 numpad 4, 104 numpad 8, 98 numpad 2, 96 numpad 0,
  # 45 insert, 36 home, 12 clear, 13 return, 32 space, 27 escape, 16 shift, 17 control, 90 Z, 53 '5'.
  check "nothing held" "37 100 13 32 90" "37:0 100:0 13:0 32:0 90:0"
  held "left arrow" Left "37 100 39" "37:1 100:0 39:0"
  held "up arrow" Up "38 104 40" "38:1 104:0 40:0"
  held "Z" z "90 88 83" "90:1 88:0 83:0"
  held "space" space "32 13" "32:1 13:0"
  held "Return" Return "13 32" "13:1 32:0"
  held "pad Enter" KP_Enter "13" "13:1"
  held "Escape" Escape "27 13" "27:1 13:0"
  held "Shift and Control" "Shift_L Control_R" "16 17" "16:1 17:1"
  held "digit 5" 5 "53 101" "53:1 101:0"
  # Num Lock off (the server starts so): the pad gives the codes printed on its keys.
  held "pad 4, Num Lock off" KP_Left "37 100" "37:1 100:0"
  held "pad 8 and 2, Num Lock off" "KP_Up KP_Down" "38 104 40 98" "38:1 104:0 40:1 98:0"
  held "pad 0, 7 and 5, Num Lock off" "KP_Insert KP_Home KP_Begin" "45 96 36 103 12 101" \
    "45:1 96:0 36:1 103:0 12:1 101:0"
  xdotool key Num_Lock
  # Num Lock on: the same physical keys give the digit codes.
  held "pad 4, Num Lock on" KP_Left "37 100" "37:0 100:1"
  held "pad 8 and 2, Num Lock on" "KP_Up KP_Down" "38 104 40 98" "38:0 104:1 40:0 98:1"
  held "pad 0, 7 and 5, Num Lock on" "KP_Insert KP_Home KP_Begin" "45 96 36 103 12 101" \
    "45:0 96:1 36:0 103:1 12:0 101:1"
  held "left arrow, Num Lock on" Left "37 100" "37:1 100:0"
  held "Shift and pad 4, Num Lock on" "Shift_L KP_Left" "37 100 16" "37:1 100:0 16:1"
  xdotool key Num_Lock
  held "pad 4, Num Lock off again" KP_Left "37 100" "37:1 100:0"
  check "all released" "37 100 16 17 13" "37:0 100:0 16:0 17:0 13:0"
  # One input update asks the server for the key map once, however many keys it reads.
  local queries
  xdotool keydown KP_Left
  queries=$("$probe" count 37 38 39 40 100 104 102 98 90 32 88 13)
  xdotool keyup KP_Left
  [ "$queries" = "queries 1" ] || fail "one update: got '$queries', expected 'queries 1'"
  echo "ok   one update, one key map: $queries"

  # A busy loop with no event processing sees the key as soon as the server has it.
  local out
  out=$(mktemp)
  "$probe" wait 39 3000 >"$out" &
  local pid=$!
  for _ in $(seq 1 100); do grep -q ready "$out" && break; sleep 0.02; done
  grep -q ready "$out" || fail "the probe did not start"
  local before after seen
  before=$(date +%s%N)
  xdotool keydown Right
  after=$(date +%s%N)
  wait "$pid" || fail "the held key was never seen: $(cat "$out")"
  xdotool keyup Right
  seen=$(awk '/seen/{print $2}' "$out")
  rm -f "$out"
  echo "ok   right arrow seen $(( (seen - before) / 1000 )) us after xdotool started," \
    "$(( (seen - after) / 1000 )) us after it returned"
  [ $(( seen - after )) -lt 20000000 ] || fail "the key was seen more than 20 ms after it was sent"

  # Without a display every key reads up, and nothing crashes.
  got=$(env -u DISPLAY "$probe" state 37 100 13 90) || fail "the probe failed without a display"
  [ "$got" = "37:0 100:0 13:0 90:0" ] || fail "without a display: got '$got'"
  got=$(DISPLAY=:4711 "$probe" state 37 13) || fail "the probe failed with an unreachable display"
  [ "$got" = "37:0 13:0" ] || fail "with an unreachable display: got '$got'"
  echo "ok   without a display every key reads up"
  echo "key state smoke test passed"
}

if [ "$inside" = 1 ]; then
  inner
else
  # -noreset: the server keeps its state (held keys, Num Lock) between the clients of the script.
  xvfb-run -a -s "-screen 0 640x480x24 -noreset" bash "$(readlink -f "$0")" --inside "$probe"
fi
