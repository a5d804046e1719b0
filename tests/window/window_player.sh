#!/usr/bin/env bash
# What a player meets in a real window under a private Xvfb server:
#   window_player.sh VORN WINDOW_PICTURE CLOSE_WINDOW CARTRIDGE TAP_CARTRIDGE
# started without a cartridge, the start screen stays up with its text and closing it saves
# nothing; on the picture cartridge, a window resized to odd sizes shows the picture at whole
# multiples, centred (its shape kept); on the tap cartridge, ten taps of Enter, of 10 and 1 ms,
# reach the pad as ten presses of Start (counted by the cartridge in work RAM, read back from
# the state file that closing the window writes).
# Exit 77 (skipped) when Xvfb, ImageMagick's import or xdotool is missing.
set -u
vorn=$1 window_picture=$2 close_window=$3 cartridge=$4 tap_cartridge=$5

. "$(dirname "$0")/window_session.sh"

start_xvfb 1280x960x24
mkdir -p "$work/reference" "$work/run/save"
screenshot() { import -window root -depth 8 "ppm:$work/screen.ppm" || fail "no screenshot"; }

# The start screen: the window's 340 x 239 client area at (90, 70) shows text, and stays.
start_vorn --window
xdotool mousemove 200 150
text_shown() { screenshot; "$window_picture" bright "$work/screen.ppm" 90 70 340 239 >/dev/null; }
wait_until 60 text_shown || fail "the start screen shows no text"
sleep 3
kill -0 "$vorn_pid" 2>/dev/null || fail "vorn ended without a cartridge: $(cat "$work/vorn.log")"
text_shown || fail "the start screen went away"
close_vorn
[ -z "$(ls "$work/run/save")" ] || fail "closing the start screen saved: $(ls "$work/run/save")"

# Odd window sizes: the largest whole multiple of the picture, centred in the client area.
cp "$cartridge" "$work/run/picture.bin"
(cd "$work/reference" && "$window_picture" reference "$work/run/picture.bin" windowed 5 "$work/window.ppm") ||
  fail "the headless reference run failed"
start_vorn --window picture.bin
xdotool mousemove 200 150
screen_shows() { screenshot; "$window_picture" compare "$@" >/dev/null 2>&1; }
shows() {
  local step=$1
  shift
  wait_until 60 screen_shows "$work/window.ppm" "$work/screen.ppm" "$@" && return 0
  "$window_picture" compare "$work/window.ppm" "$work/screen.ppm" "$@"
  fail "$step: the screen differs ($(xdotool getwindowgeometry "$window" | tr '\n' ' '))"
}
xdotool windowsize "$window" 777 555
shows "777 x 555: twice, at (158, 123)" 158 123 2 32
xdotool windowsize "$window" 501 801
shows "501 x 801: once, at (180, 358)" 180 358 1 32
close_vorn

# Taps shorter than a frame.
cp "$tap_cartridge" "$work/run/tap.bin"
start_vorn --window tap.bin
xdotool mousemove 200 150
sleep 1
# One xdotool for each tap, so that nothing but its length lies between the press and the release:
# five of 10 ms, five of 1 ms (which the screen's own key state misses about half the time).
for length in 0.01 0.01 0.01 0.01 0.01 0.001 0.001 0.001 0.001 0.001; do
  xdotool keydown Return sleep "$length" keyup Return
  sleep 0.3
done
close_vorn
state="$work/run/save/tap.auto.gsx"
[ -f "$state" ] || fail "closing wrote no state file"
presses=$(od -An -tu1 -j 9336 -N1 "$state" | tr -d ' ')
[ "$presses" = 10 ] || fail "ten taps of 10 and 1 ms made $presses presses of Start"
echo "PASSED: the start screen stays, odd window sizes keep the picture's shape, 10 ms and 1 ms taps reach the pad"
