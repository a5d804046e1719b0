#!/usr/bin/env bash
# The real program in a real window under a private Xvfb server:
#   window_test.sh fullscreen|windowed|pal-fullscreen VORN WINDOW_PICTURE CLOSE_WINDOW CARTRIDGE
# starts VORN on the cartridge (which draws one fixed screen), compares a screenshot with the picture
# the headless platform presents for the same cartridge, then closes the window as a window manager
# would and checks that the program ends with 0 and wrote its automatic state file. pal-fullscreen runs a PAL
# console (--region eu), on which the cartridge's 30-row mode shows all 240 lines.
# Exit 77 (skipped) when Xvfb, ImageMagick's import or xdotool is missing.
set -u
mode=$1 vorn=$2 window_picture=$3 close_window=$4 cartridge=$5
display=$mode region=()
[ "$mode" = pal-fullscreen ] && display=fullscreen region=(--region eu)

label=$mode
. "$(dirname "$0")/window_session.sh"

# A private server on a free display number, 640 x 480 at 24 bits.
start_xvfb 640x480x24

# The expected picture, from the headless platform in a directory of its own.
mkdir -p "$work/reference" "$work/run/save"
cp "$cartridge" "$work/run/picture.bin"
(cd "$work/reference" &&
  "$window_picture" reference "$work/run/picture.bin" "$display" 5 "$work/expected.ppm" ${region[1]:+"${region[1]}"}) ||
  fail "the headless reference run failed"
if [ "$mode" = pal-fullscreen ]; then
  [ "$(head -c 11 "$work/expected.ppm" | tail -n1)" = "320 240" ] || fail "the PAL picture is not 240 lines tall"
fi

# The program, in its own directory with a save folder.
option=--window
[ "$display" = fullscreen ] && option=--fullscreen
start_vorn "$option" "${region[@]}" picture.bin
if [ "$display" = fullscreen ]; then
  # The 320 x 240 logical screen fills the 640 x 480 display: each picture pixel is 2 x 2; a 224-line
  # picture is centred in it (8 lines above, 16 screen rows), a 240-line one fills it.
  where=(0 16 2 16)
  [ "$mode" = pal-fullscreen ] && where=(0 0 2 16)
else
  # The window's client area is 340 x 239 at (90, 70); the 1:1 picture is centred in it at (100, 77).
  where=(100 77 1 32)
fi
# The screen shows the picture: taken and compared until it does (the first frames, a switch to
# fullscreen and a PAL console's change to 30 rows all come before it settles).
screen_matches() {
  import -window root -depth 8 "ppm:$work/screen.ppm" || fail "no screenshot"
  "$window_picture" compare "$work/expected.ppm" "$work/screen.ppm" "${where[@]}" >/dev/null 2>&1
}
matched=
wait_until 90 screen_matches && matched=1
if [ -z "$matched" ]; then
  "$window_picture" compare "$work/expected.ppm" "$work/screen.ppm" "${where[@]}"
  fail "the screen differs from the headless picture after 90 s"
fi

close_vorn
state="$work/run/save/picture.auto.gsx"
[ -f "$state" ] || fail "closing the window wrote no state file: $(ls "$work/run/save")"
size=$(stat -c %s "$state")
[ "$size" -eq 140408 ] || fail "the state file is $size bytes"
echo "PASSED ($mode): the screen matches the headless picture; closing wrote the state file"
