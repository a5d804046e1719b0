#!/usr/bin/env bash
# The program's controls in a real window under a private Xvfb server:
#   window_controls.sh VORN WINDOW_PICTURE CLOSE_WINDOW DROP_FILE CARTRIDGE
# starts VORN in a window on the cartridge (which draws one fixed screen) and, comparing a
# screenshot with the headless picture after each step: resizes the window to twice the picture,
# switches to fullscreen and back with Alt+Enter, holds Tab (unpaced), presses P twice (pause, go
# on), drops a copy of the cartridge (a name with a space) on the window, and closes it. The program
# must end with 0, having saved the first cartridge's state when the drop replaced it and the
# second's when the window closed.
# Exit 77 (skipped) when Xvfb, ImageMagick's import or xdotool is missing.
set -u
vorn=$1 window_picture=$2 close_window=$3 drop_file=$4 cartridge=$5

. "$(dirname "$0")/window_session.sh"

# 1280 x 960: fullscreen shows the 320 x 240 screen at exactly four times.
start_xvfb 1280x960x24

mkdir -p "$work/reference" "$work/run/save"
cp "$cartridge" "$work/run/picture.bin"
cp "$cartridge" "$work/run/other game.bin"
(cd "$work/reference" &&
  "$window_picture" reference "$work/run/picture.bin" windowed 5 "$work/window.ppm" &&
  "$window_picture" reference "$work/run/picture.bin" fullscreen 5 "$work/fullscreen.ppm") ||
  fail "the headless reference runs failed"

start_vorn --window picture.bin
xdotool mousemove 200 150   # with no window manager the keyboard goes to the window under the pointer

# shows STEP LEFT TOP SCALE BITS: the screen shows the picture there (tries for 60 s on a loaded machine).
screen_shows() {
  import -window root -depth 8 "ppm:$work/screen.ppm" || fail "no screenshot"
  "$window_picture" compare "$@" >/dev/null 2>&1
}
shows() {
  local step=$1 reference=$work/window.ppm
  shift
  [ "$4" = 16 ] && reference=$work/fullscreen.ppm
  wait_until 60 screen_shows "$reference" "$work/screen.ppm" "$@" && return 0
  "$window_picture" compare "$reference" "$work/screen.ppm" "$@"
  fail "$step: the screen differs from the headless picture ($(xdotool getwindowgeometry "$window" | tr '\n' ' '))"
}
# press KEYS: holds the keys long enough for the loop's poll to see them.
press() { xdotool keydown "$1"; sleep 0.3; xdotool keyup "$1"; }

# The client area is 340 x 239 at (90, 70): the 1:1 picture is centred in it at (100, 77).
shows "the first window" 100 77 1 32
# 680 x 500: twice the picture, 640 x 448, centred at (90 + 20, 70 + 26).
xdotool windowsize "$window" 680 500
shows "the resized window" 110 96 2 32
press alt+Return
shows "fullscreen after Alt+Enter" 0 32 4 16
press alt+Return
shows "the window again after Alt+Enter" 110 96 2 32
xdotool keydown Tab
shows "while Tab is held" 110 96 2 32
xdotool keyup Tab
press p
shows "paused" 110 96 2 32
press p
shows "going on" 110 96 2 32

"$drop_file" "$window" "$work/run/other game.bin" || fail "the drop did not go through"
save_written() { [ -n "$(ls "$work/run/save"/*.auto.gsx 2>/dev/null)" ]; }
wait_until 60 save_written || fail "the drop saved no state for the cartridge it replaced"
shows "after the drop" 110 96 2 32
grep -qi "couldn't load" "$work/vorn.log" && fail "the dropped file did not load: $(cat "$work/vorn.log")"

close_vorn
states=$(ls "$work/run/save"/*.auto.gsx | wc -l)
[ "$states" -eq 2 ] || fail "expected the automatic state files of both cartridges, found: $(ls "$work/run/save")"
echo "PASSED: resize, Alt+Enter both ways, Tab, P, a dropped file: the screen matched the headless picture after each"
