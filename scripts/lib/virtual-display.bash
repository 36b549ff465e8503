# Shared by the end-to-end scripts: a virtual X server with a window manager,
# and finding a window by its exact title. Source it; needs Xvfb, openbox,
# wmctrl and xdpyinfo.

virtual_display_xvfb_pid=""
virtual_display_wm_pid=""

# Starts Xvfb on a free display and openbox on it, logging into DIR, and
# exports DISPLAY. Tries three times (another X server may be starting at the
# same moment); returns non-zero when they do not come up.
start_virtual_display() {
  local attempt
  for attempt in 1 2 3; do
    try_virtual_display "$1" && return 0
    echo "virtual display: attempt $attempt failed" >&2
    stop_virtual_display
    sleep 1
  done
  return 1
}

try_virtual_display() {
  local dir=$1
  rm -f "$dir/display"
  exec 3>"$dir/display"
  # -noreset: by default the server resets when its last client leaves, and
  # a client connecting then (openbox, right after xdpyinfo) is refused.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$dir/xvfb.log" 2>&1 &
  virtual_display_xvfb_pid=$!
  exec 3>&-
  local _
  for _ in $(seq 100); do
    [ -s "$dir/display" ] && break
    sleep 0.1
  done
  if [ ! -s "$dir/display" ]; then
    echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$dir/display")"
  for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! xdpyinfo >/dev/null 2>&1; then
    echo "display $DISPLAY does not answer" >&2
    return 1
  fi
  openbox --sm-disable >"$dir/openbox.log" 2>&1 &
  virtual_display_wm_pid=$!
  for _ in $(seq 100); do
    wmctrl -m >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "openbox did not start: $(cat "$dir/openbox.log")" >&2
  return 1
}

# Ends the window manager and the X server started above.
stop_virtual_display() {
  local pid
  for pid in $virtual_display_wm_pid $virtual_display_xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  virtual_display_wm_pid=""
  virtual_display_xvfb_pid=""
}

# Prints the id of the first window whose title is exactly TITLE.
find_window() {
  local title=$1 id _desktop _host name
  wmctrl -l 2>/dev/null | while read -r id _desktop _host name; do
    if [ "$name" = "$title" ]; then
      echo "$id"
      break
    fi
  done
}

# Waits up to SECONDS for a window titled TITLE while process PID runs, and
# prints its id (nothing when none appeared).
wait_for_window() {
  local title=$1 pid=$2 seconds=$3 id="" _
  for _ in $(seq $((seconds * 10))); do
    id=$(find_window "$title")
    [ -n "$id" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "$id"
}

# Waits up to SECONDS for process PID to end; returns non-zero if it runs on.
wait_for_exit() {
  local pid=$1 seconds=$2 _
  for _ in $(seq $((seconds * 10))); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}
