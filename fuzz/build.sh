#!/usr/bin/env bash
# Builds the libFuzzer targets of the data readers with clang (ASan + UBSan, every report fatal).
#   fuzz/build.sh [OUT_DIR]      (default: build/fuzz under the source tree)
# Kept apart from the CMake build, which uses g++.
set -euo pipefail

src="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${1:-$src/build/fuzz}"
mkdir -p "$out"

cxx="${FUZZ_CXX:-}"
if [ -z "$cxx" ]; then
  for c in clang++-14 clang++; do
    if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
  done
fi

# clang and its fuzzer runtime: installed here when missing (the normal build does not need them).
probe="$out/.probe.cpp"
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' >"$probe"
if [ -z "$cxx" ] || ! "$cxx" -fsanitize=fuzzer "$probe" -o "$out/.probe" 2>/dev/null; then
  echo "Installing clang-14 libclang-rt-14-dev for the fuzz targets"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends clang-14 libclang-rt-14-dev
  cxx=clang++-14
  "$cxx" -fsanitize=fuzzer "$probe" -o "$out/.probe"
fi
rm -f "$probe" "$out/.probe"

flags=(-std=c++20 -g -O1 -fno-omit-frame-pointer -Wall -Wextra
       -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all -I"$src")
data_sources=("$src"/game/data/textfile.cpp "$src"/game/data/tables.cpp "$src"/game/data/binfiles.cpp
              "$src"/game/state.cpp)

qt_flags=($(pkg-config --cflags Qt6Gui) -fPIC)
qt_libs=($(pkg-config --libs Qt6Gui))
sdl_flags=($(pkg-config --cflags sdl2))
sdl_libs=($(pkg-config --libs sdl2))

echo "Building the fuzz targets into $out with $cxx"
"$cxx" "${flags[@]}" "$src"/fuzz/textfile_fuzz.cpp "$src"/game/data/textfile.cpp -o "$out/textfile_fuzz" &
"$cxx" "${flags[@]}" "$src"/fuzz/map_fuzz.cpp "${data_sources[@]}" -o "$out/map_fuzz" &
"$cxx" "${flags[@]}" "$src"/fuzz/state_fuzz.cpp "${data_sources[@]}" -o "$out/state_fuzz" &
"$cxx" "${flags[@]}" "${sdl_flags[@]}" "$src"/fuzz/wave_fuzz.cpp "$src"/vcl/wave_file.cpp "${sdl_libs[@]}" \
  -o "$out/wave_fuzz" &
"$cxx" "${flags[@]}" "${qt_flags[@]}" "$src"/fuzz/bitmap_fuzz.cpp "$src"/vcl/bitmap_file.cpp "$src"/vcl/graphics.cpp \
  "$src"/vcl/fonts.cpp "$src"/vcl/sjis.cpp "$src"/vcl/files.cpp "${qt_libs[@]}" -o "$out/bitmap_fuzz" &
"$cxx" "${flags[@]}" "$src"/fuzz/midi_fuzz.cpp "$src"/vcl/midi_length.cpp -o "$out/midi_fuzz" &
"$cxx" "${flags[@]}" "$src"/fuzz/names_fuzz.cpp "$src"/vcl/files.cpp "$src"/vcl/sjis.cpp -o "$out/names_fuzz" &
status=0
for job in $(jobs -p); do wait "$job" || status=1; done
exit $status
