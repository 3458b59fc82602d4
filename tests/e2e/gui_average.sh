#!/usr/bin/env bash
# Uses the finished window program as a person would, in a real X server: starts it from its
# folder, clicks the average button, reads the title bar and checks a screenshot of the result.
# Arguments: the folder of the programs, the screenshot checker, and the folder the samples should
# come from (the programs' folder when not given).
set -euo pipefail
bin=$1
checker=$2
samples=${3:-$bin}
source "$(dirname "$0")/xserver.sh"

begin_session

(cd "$bin" && exec ./pixelblend-gui) &
program=$!

find_window() {
  kill -0 "$program" 2>/dev/null || { echo "the window program ended"; exit 1; }
  window=$(xdotool search --onlyvisible --name '画像処理' 2>/dev/null | head -n 1)
  [ -n "$window" ]
}
window=
poll 30 "no window appeared" find_window
# No window manager runs, so the client area starts at the window's own place.
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $window at $X,$Y size ${WIDTH}x$HEIGHT"
[ "$WIDTH" -eq 568 ] && [ "$HEIGHT" -eq 360 ] || { echo "client area is ${WIDTH}x$HEIGHT, not 568x360"; exit 1; }

# The average button: left 4560, top 3840, 3615 x 375 twips, at 15 twips a pixel.
xdotool mousemove --sync $((X + 304 + 120)) $((Y + 256 + 12)) click 1

title=
title_reports_time() {
  title=$(xdotool getwindowname "$window")
  [[ "$title" == *ミリ秒 ]]
}
poll 30 "the title never reported a time" title_reports_time
echo "title: $title"
[[ "$title" =~ ^画像処理（各種ブレンド）　－　所要時間\ ：\ [0-9]+ミリ秒$ ]] || { echo "unexpected title"; exit 1; }

# The result area repaints after the title changes; a screenshot is checked until it shows the
# blend, and the last check's report stands when time runs out.
result_shown() {
  import -window root "$work/screen.png" &&
    "$checker" "$work/screen.png" "$samples/sample1.bmp" "$samples/sample2.bmp" "$X" "$Y" >"$work/check.log" 2>&1
}
poll 10 "the result area never showed the average" result_shown || { cat "$work/check.log"; exit 1; }
cat "$work/check.log"
