#!/usr/bin/env bash
# Uses the finished window program as a person would, in a real X server: starts it from its
# folder, clicks the average button, reads the title bar and checks a screenshot of the result.
# Arguments: the folder of the programs and samples, and the screenshot checker.
set -euo pipefail
bin=$1
checker=$2

work=$(mktemp -d)
# The server picks a free display number itself and writes it to the pipe once it accepts clients.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
program=
cleanup() {
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

read -r -t 30 display_number <"$work/display" || { cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$display_number

unset QT_QPA_PLATFORM
(cd "$bin" && exec ./pixelblend-gui) &
program=$!

window=$(xdotool search --sync --onlyvisible --name '画像処理' | head -n 1)
# No window manager runs, so the client area starts at the window's own place.
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $window at $X,$Y size ${WIDTH}x$HEIGHT"
[ "$WIDTH" -eq 568 ] && [ "$HEIGHT" -eq 360 ] || { echo "client area is ${WIDTH}x$HEIGHT, not 568x360"; exit 1; }

# The average button: left 4560, top 3840, 3615 x 375 twips, at 15 twips a pixel.
xdotool mousemove --sync $((X + 304 + 120)) $((Y + 256 + 12)) click 1

title=
for _ in $(seq 100); do
  title=$(xdotool getwindowname "$window")
  [[ "$title" == *ミリ秒 ]] && break
  sleep 0.1
done
echo "title: $title"
[[ "$title" =~ ^画像処理（各種ブレンド）　－　所要時間\ ：\ [0-9]+ミリ秒$ ]] || { echo "unexpected title"; exit 1; }

sleep 0.5
import -window root "$work/screen.png"
"$checker" "$work/screen.png" "$bin/sample1.bmp" "$bin/sample2.bmp" "$X" "$Y"
