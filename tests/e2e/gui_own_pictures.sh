#!/usr/bin/env bash
# Uses the finished window program with the keyboard only, as a person would, in a real X
# server: opens an own picture of the areas' size into the first source and one of another size
# into the second, blends them with the average button, saves the result, and checks that the
# saved file is the result area on the screen, pixel for pixel. Then starts the program with two
# own photos named on its command line, blends them with the brighten button, saves the result at
# full size with Ctrl+Shift+S under a bare name, and checks that the file got its extension and
# holds the exact rule applied to the two photos, as the command-line tool makes it. Then starts
# the program with sample1.bmp missing and checks that the window is on the screen while the
# message says so, centred over it. Arguments: the folder of the programs and samples, and the
# screen tools.
set -euo pipefail
bin=$1
tools=$2
source "$(dirname "$0")/xserver.sh"

begin_session

"$tools" pattern 256 100 3 "$work/own1.png"
"$tools" pattern 400 300 5 "$work/own2.png"

# The file dialogs start in the home folder, so with the pictures' folder as home the test types
# bare file names. A typed full path passes existing folders ("/", "/tmp", the work folder) on the
# way, and the dialog selects each in its list as it is typed; on a loaded machine an earlier
# selection can outlive the text, and Enter then opens that folder instead of taking the file.
(cd "$bin" && HOME=$work exec ./pixelblend-gui) &
program=$!
window=$(visible_window '画像処理')
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $window at $X,$Y"
# No window manager runs to give a new window the keyboard, so the test does.
xdotool windowfocus --sync "$window"

# Types a file name into the file dialog of this title and confirms it with Enter.
answer_file_dialog() {
  local title=$1 name=$2
  local dialog
  dialog=$(visible_window "$title") || { echo "no dialog '$title'"; return 1; }
  poll 30 "dialog '$title' does not get the keyboard" has_keyboard "$dialog" || return 1
  # A save dialog starts with a suggested name, which the typed one replaces.
  xdotool key ctrl+a
  xdotool type --delay 10 "$name"
  xdotool key Return
  poll 30 "dialog '$title' stays open" eval '! window_shown '"$dialog" || return 1
  # A window manager would give the keyboard back to the window; here the test does.
  xdotool windowfocus --sync "$window"
}

# True while the picture area whose outer edge starts at (x, y) in the window shows its focus frame.
area_focused() {
  import -window root "$work/focus.png" && "$tools" focus-frame "$work/focus.png" $((X + $1)) $((Y + $2))
}

xdotool key Tab         # from the weighted blend button to the first source
poll 10 "Tab did not bring the focus to the first source" area_focused 16 32
xdotool key ctrl+o
answer_file_dialog '画像を開く' own1.png
poll 10 "the first source did not get the focus back" area_focused 16 32
xdotool key Tab         # to the second source
poll 10 "Tab did not bring the focus to the second source" area_focused 288 32
xdotool key ctrl+o
answer_file_dialog '画像を開く' own2.png

# The click counts only once the window is alone on the screen again: a message left open over it
# would take the click. The average button: left 4560, top 3840, 3615 x 375 twips, at 15 twips a
# pixel.
poll 30 "something besides the window is still on the screen" only_window_shown "$window"
xdotool mousemove --sync $((X + 304 + 120)) $((Y + 256 + 12)) click 1
poll 30 "no blend ran" eval '[[ "$(xdotool getwindowname "$window")" == *ミリ秒 ]]'

xdotool key shift+Tab   # from the average button back to the result area
poll 10 "Shift+Tab did not bring the focus to the result area" area_focused 16 192
xdotool key ctrl+s
answer_file_dialog '名前を付けて保存' result.png
poll 30 "nothing saved" test -s "$work/result.png"

# Interiors: the designed place plus the 2-pixel edge. Screenshots are checked until they show
# both, and the last check's report stands when time runs out.
areas_shown() {
  import -window root "$work/screen.png" &&
    "$tools" same-area "$work/screen.png" $((X + 16 + 2)) $((Y + 32 + 2)) "$work/own1.png" >"$work/check.log" 2>&1 &&
    "$tools" same-area "$work/screen.png" $((X + 16 + 2)) $((Y + 192 + 2)) "$work/result.png" >>"$work/check.log" 2>&1
}
poll 10 "the first source is not the own picture as it is, or the saved file is not the result area" areas_shown ||
  { cat "$work/check.log"; exit 1; }
echo "the saved result is the result area on the screen"
kill "$program"
wait "$program" 2>/dev/null || true
program=

# Two own photos named on the command line, in place of the samples; the brighten button (left
# 4560, top 3360 twips) blends them, and the full-size result is saved from the keyboard with the
# focus still on that button.
"$tools" pattern 600 400 3 "$work/photo1.png"
"$tools" pattern 600 400 8 "$work/photo2.png"
(cd "$bin" && HOME=$work exec ./pixelblend-gui "$work/photo1.png" "$work/photo2.png") &
program=$!
window=$(visible_window '画像処理')
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool windowfocus --sync "$window"
poll 30 "something besides the window is on the screen" only_window_shown "$window"
xdotool mousemove --sync $((X + 304 + 120)) $((Y + 224 + 12)) click 1
poll 30 "no blend ran" eval '[[ "$(xdotool getwindowname "$window")" == *ミリ秒 ]]'
xdotool key ctrl+shift+s
answer_file_dialog '元の大きさで保存' full
poll 60 "nothing saved at full size" test -s "$work/full.png"
"$bin/pixelblend" brighten "$work/photo1.png" "$work/photo2.png" -o "$work/expected.png" >/dev/null
"$tools" same-area "$work/full.png" 0 0 "$work/expected.png" && "$tools" same-area "$work/expected.png" 0 0 "$work/full.png" ||
  { echo "the full-size result is not the exact rule applied to the two photos"; exit 1; }
echo "the full-size result is the exact rule applied to the two photos"
kill "$program"
wait "$program" 2>/dev/null || true
program=

# Started in a folder without sample1.bmp: the window shows, and the message over it.
mkdir "$work/missing"
cp "$bin/pixelblend-gui" "$bin/sample2.bmp" "$bin/sample3.bmp" "$bin/sample4.bmp" "$work/missing/"
(cd "$work/missing" && exec ./pixelblend-gui) &
program=$!
both_shown() { [ "$(xdotool search --onlyvisible --name '画像処理' | wc -l)" -ge 2 ]; }
poll 30 "the window and its message are not both on the screen" both_shown
main= message=
for id in $(xdotool search --onlyvisible --name '画像処理'); do
  eval "$(xdotool getwindowgeometry --shell "$id")"
  if [ "$WIDTH" -eq 568 ] && [ "$HEIGHT" -eq 360 ]; then
    main=$id main_x=$X main_y=$Y
  else
    message=$id message_x=$((X + WIDTH / 2)) message_y=$((Y + HEIGHT / 2))
  fi
done
[ -n "$main" ] && [ -n "$message" ] || { echo "the main window or the message is missing"; exit 1; }
echo "message centred at $message_x,$message_y over the window at $main_x,$main_y"
# Qt allows for a window frame it cannot see without a window manager (up to 10 across and 40
# down), so the centres may differ by that much.
dx=$((message_x - main_x - 284)) dy=$((message_y - main_y - 180))
[ "${dx#-}" -le 10 ] && [ "${dy#-}" -le 40 ] || { echo "the message is not centred over the window"; exit 1; }
echo "the message about the missing sample stands over the window"
