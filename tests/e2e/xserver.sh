# Shared by the end-to-end scripts (sourced, not run): a private X server, and waits that poll
# with a bound instead of sleeping a fixed time.

# Starts Xvfb on a display number it picks itself and exports DISPLAY; its process id is left
# in $xvfb. Argument: a folder for the server's pipe and log.
start_xserver() {
  local folder=$1
  mkfifo "$folder/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" 2>"$folder/xvfb.log" &
  xvfb=$!
  local number
  read -r -t 30 number <"$folder/display" || { cat "$folder/xvfb.log"; return 1; }
  export DISPLAY=:$number
}

# Runs the command every tenth of a second until it succeeds; fails after SECONDS.
# Arguments: SECONDS COMMAND...
wait_until() {
  local seconds=$1
  shift
  local tries=$((seconds * 10))
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.1
  done
}

# Prints the id of the first visible window whose title matches, waiting up to 30 seconds.
visible_window() {
  timeout 30 xdotool search --sync --onlyvisible --name "$1" | head -n 1
}

# True while the window with this id is mapped.
window_shown() {
  xdotool search --onlyvisible --name '' 2>/dev/null | grep -qx "$1"
}

# True when the window with this id has the keyboard.
has_keyboard() {
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}
