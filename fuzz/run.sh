#!/usr/bin/env bash
# Runs the fuzz targets (fuzz/build.sh builds those of the data readers and the battle target, the
# fuzz preset the event target), all at once, for a fixed time each.
#   fuzz/run.sh [OUT_DIR] [CONTENT_DIR]
# OUT_DIR holds the targets (default build/fuzz); CONTENT_DIR the compiled sample game (default
# build/bin), whose files join the small seeds of fuzz/seeds when it exists. FUZZ_SECONDS sets the
# time of each target (default 600), FUZZ_TARGETS the targets to run (default: all four). Exits
# non-zero when a target finds a crash, a failed check or a sanitizer report; the input is kept in
# OUT_DIR/artifacts.
set -euo pipefail

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$src/build/fuzz}"
content="${2:-$src/build/bin}"
seconds="${FUZZ_SECONDS:-600}"
read -r -a targets <<<"${FUZZ_TARGETS:-textfile map event battle}"

for t in "${targets[@]}"; do
  if [ ! -x "$out/${t}_fuzz" ]; then
    echo "$out/${t}_fuzz is missing: run fuzz/build.sh first" >&2
    exit 2
  fi
  rm -rf "$out/seeds/$t"
  mkdir -p "$out/seeds/$t" "$out/corpus/$t" "$out/artifacts"
  if [ -d "$src/fuzz/seeds/$t" ]; then cp "$src/fuzz/seeds/$t"/* "$out/seeds/$t/"; fi
done

# Seeds from the compiled sample game: whole small files and pieces of the large ones.
if [ -d "$content" ] && [ -f "$content/map0.dat" ]; then
  s="$out/seeds/textfile"
  for f in enemy.dat magic.dat item.dat map0.da2 map1.da2; do cp "$content/$f" "$s/"; done
  head -n 189 "$content/map0.eve" >"$s/map0.eve.head"     # the first event: 21 steps of 9 lines
  sed -n '9073,9450p' "$content/map0.eve" >"$s/map0.eve.mid"
  head -n 99 "$content/item.eve" >"$s/item.eve.head"

  s="$out/seeds/map"
  sep() { printf '\xff\xfe\xfd\xfc'; }
  for n in 0 1 2 3 4; do
    {
      cat "$content/map$n.dat"; sep
      cat "$content/map$n.da2"; sep
      head -n 945 "$content/map$n.eve"; sep
      head -n 495 "$content/item.eve"; sep
      head -n 70 "$content/enemy.dat"; sep
      head -n 80 "$content/magic.dat"; sep
      head -n 50 "$content/item.dat"
    } >"$s/load$n.bin"
  done
  {
    head -c 20000 "$content/map0.dat"; sep
    cat "$content/map0.da2"; sep
    sed -n '1,189p' "$content/map0.eve"; sep
    sep
    cat "$content/enemy.dat"
  } >"$s/short_map0.bin"
  {
    cat "$content/map0.dat"; sep
    cat "$content/map0.da2"; sep
    cat "$content/map0.eve"; sep
    cat "$content/item.eve"; sep
    cat "$content/enemy.dat"; sep
    cat "$content/magic.dat"; sep
    cat "$content/item.dat"
  } >"$s/full_map0.bin"

  # The events of each map (and the item events) as step records of the event target.
  python3 - "$content" "$out/seeds/event" <<'PY'
import struct, sys
content, seeds = sys.argv[1], sys.argv[2]
def steps(name, per_event):
    lines = open(f"{content}/{name}", "rb").read().split(b"\r\n")
    out = []
    for k in range(len(lines) // 9):
        f = lines[9 * k:9 * k + 9]
        num = lambda v: int(v.split()[0]) if v.split() else 0
        out.append((k, num(f[0]) & 255, f[1][:255], [num(v) & 255 for v in f[2:7]], num(f[7]), num(f[8]) & 255))
    return out
def record(where, addr, st):
    k, cmd, text, (a, b, c, fl, it), gold, br = st
    gold = max(-2**31, min(2**31 - 1, gold))
    return (bytes([where]) + struct.pack("<H", addr) + bytes([cmd, a, b, c, fl, it]) + struct.pack("<i", gold)
            + bytes([br, len(text)]) + text)
items = [s for s in steps("item.eve", 11) if s[1] or s[2]]
for m in range(5):
    evs = [s for s in steps(f"map{m}.eve", 21) if s[1] or s[2]]
    for part in range(0, len(evs), 60):
        first = evs[part][0] // 21
        head = bytes([0, 0]) + struct.pack("<i", m) + bytes([1]) + struct.pack("<i", 500) + struct.pack("<i", 0)
        head += bytes([first, evs[part][0] % 21, 1, 0, part & 1]) + bytes(24) + bytes([30, 30] * 31)
        body = b"".join(record(0, s[0], s) for s in evs[part:part + 60])
        body += b"".join(record(1, s[0], s) for s in items[:20])
        open(f"{seeds}/map{m}_{part}.bin", "wb").write(head + body)
PY
else
  echo "No compiled sample game in $content: fuzzing from the small seeds only"
fi

echo "Fuzzing ${targets[*]} for ${seconds} s each (logs in $out)"
pids=()
for t in "${targets[@]}"; do
  extra=()
  if [ -f "$src/fuzz/$t.dict" ]; then extra+=(-dict="$src/fuzz/$t.dict"); fi
  # The event and battle targets run the game form headless over the sample game; the window
  # system's and the font library's allocations kept for the process's life are no leaks of the game.
  asan="${ASAN_OPTIONS:-}"
  if [ "$t" = event ]; then
    extra+=(-detect_leaks=0)
    asan="detect_leaks=0${asan:+:$asan}"
  fi
  # A battle's input is long (the records, then the commands): let the inputs grow to 4 kB.
  if [ "$t" = battle ]; then extra+=(-max_len=4096); fi
  folder="$(cd "$content" 2>/dev/null && pwd || echo "$content")"
  ASAN_OPTIONS="$asan" TUVANE_FUZZ_CONTENT="$folder" TUVANE_CONTENT="$folder" \
  LSAN_OPTIONS="suppressions=$src/fuzz/battle.lsan${LSAN_OPTIONS:+:$LSAN_OPTIONS}" \
  "$out/${t}_fuzz" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 -rss_limit_mb=4096 "${extra[@]}" \
    -artifact_prefix="$out/artifacts/$t-" \
    "$out/corpus/$t" "$out/seeds/$t" >"$out/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t="${targets[$i]}"
  if wait "${pids[$i]}"; then
    echo "== $t: no crash"
  else
    echo "== $t: FAILED (see $out/$t.log and $out/artifacts)"
    status=1
  fi
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$out/$t.log" | tail -2 || true
  grep -E '^stat::' "$out/$t.log" || true
  grep -E 'ERROR|SUMMARY|check failed|runtime error' "$out/$t.log" | head -5 || true
done
exit $status
