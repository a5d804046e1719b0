# The set-up both window tests share, sourced once they have read their arguments (vorn and
# close_window must be set; label, when set, goes into every FAILED line). Skips the test (exit 77)
# when Xvfb, ImageMagick's import or xdotool is missing; otherwise makes $work, removed at exit
# together with the server and the program, and defines:
#   fail MESSAGE      prints FAILED and ends the test with 1
#   wait_until SECONDS COMMAND...
#                     runs COMMAND every 0.2 s until it succeeds (0) or SECONDS have passed (1):
#                     every wait is for a condition, bounded generously for a loaded machine
#   start_xvfb SCREEN starts a private server (SCREEN as WIDTHxHEIGHTxDEPTH) and exports DISPLAY
#   start_vorn ARG... starts $vorn ARG... in $work/run (output in $work/vorn.log) and waits up to
#                     60 s for its window (titled Vorn, or Vorn - the game's name), whose id it
#                     leaves in $window
#   close_vorn        closes the window as a window manager would; the program must end with 0
#                     within 60 s

for tool in Xvfb import xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed (apt-get install xvfb imagemagick xdotool)"
    exit 77
  fi
done

work=$(mktemp -d /tmp/vorn-window-XXXXXX)
xvfb_pid= vorn_pid= window=
cleanup() {
  [ -n "$vorn_pid" ] && kill "$vorn_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED${label:+ ($label)}: $*"; exit 1; }

wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  wait_until 60 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=:$(head -n1 "$work/display")
}

# The program's window, once it exists; fails the test when the program has ended.
find_window() {
  window=$(xdotool search --name '^Vorn( - .*)?$' 2>/dev/null | head -n1)
  [ -n "$window" ] && return 0
  kill -0 "$vorn_pid" 2>/dev/null || fail "vorn ended early: $(cat "$work/vorn.log")"
  return 1
}
vorn_ended() { ! kill -0 "$vorn_pid" 2>/dev/null; }

start_vorn() {
  (cd "$work/run" && exec "$vorn" "$@" >"$work/vorn.log" 2>&1) &
  vorn_pid=$!
  wait_until 60 find_window && return 0
  fail "no window named Vorn appeared in 60 s: $(xdotool search --name . 2>&1 | head -n5) $(cat "$work/vorn.log")"
}

close_vorn() {
  "$close_window" "$window" || fail "could not close the window"
  wait_until 60 vorn_ended || fail "vorn did not end within 60 s after its window was closed"
  local code=0
  wait "$vorn_pid" || code=$?
  vorn_pid=
  [ "$code" -eq 0 ] || fail "vorn ended with $code: $(cat "$work/vorn.log")"
}
