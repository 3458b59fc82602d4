# Shared by the end-to-end scripts (sourced, not run): a private X server, and waits that poll
# with a bound instead of sleeping a fixed time.

# Starts Xvfb and exports DISPLAY; its process id is left in $xvfb. The server picks a free
# display number itself and writes it to a pipe once it accepts clients.
# Argument: a folder for the pipe and the server's log.
start_xserver() {
  local folder=$1 number
  mkfifo "$folder/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
  xvfb=$!
  read -r -t 30 number <"$folder/display" || { cat "$folder/xvfb.log"; return 1; }
  export DISPLAY=:$number
}

# Runs the command until it succeeds, every tenth of a second for at most the given seconds;
# fails with the message when time runs out. Arguments: SECONDS MESSAGE COMMAND...
poll() {
  local deadline=$((SECONDS + $1)) message=$2
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "$message"; return 1; }
    sleep 0.1
  done
}

# Prints the id of the first visible window whose title matches, waiting up to 30 seconds.
visible_window() {
  timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}

# True while the window with this id is on the screen.
window_shown() {
  xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$1"
}

# True while the window with this id is the only one on the screen besides the root window.
only_window_shown() {
  [ "$(xdotool search --onlyvisible --name '' 2>/dev/null | grep -vx "$(xdotool search --maxdepth 0 --name '' 2>/dev/null)")" = "$1" ]
}

# True when the window with this id has the keyboard.
has_keyboard() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}

# Prints what is on the screen: every visible window with its title and place, the window with the
# keyboard, and where a screenshot of the whole screen was kept. For the log of a failed run.
show_screen() {
  local id shot X Y WIDTH HEIGHT SCREEN
  echo "visible windows:"
  for id in $(xdotool search --onlyvisible --name '' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id" 2>/dev/null)" 2>/dev/null || continue
    echo "  $id '$(xdotool getwindowname "$id" 2>/dev/null)' at $X,$Y size ${WIDTH}x$HEIGHT"
  done
  echo "keyboard: $(xdotool getwindowfocus 2>/dev/null || echo none)"
  shot=$(mktemp --tmpdir pixelblend-e2e-XXXXXX.png)
  import -window root "$shot" && echo "screenshot: $shot"
}

# Makes the test's work folder ($work) and starts the X server for it, with Qt left to choose
# the X server. When the script ends, a failed run shows the screen, the window program
# ($program, where the script set it) and the server end, and the folder goes.
begin_session() {
  work=$(mktemp -d)
  program=
  trap end_session EXIT
  start_xserver "$work"
  unset QT_QPA_PLATFORM
}

end_session() {
  [ $? -eq 0 ] || [ -z "${xvfb:-}" ] || show_screen
  [ -n "$program" ] && kill "$program" 2>/dev/null || true
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
