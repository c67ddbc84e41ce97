# shellcheck shell=bash
# Helpers of the test fixture scripts here (sourced): stopping a daemon by its pid
# file, a free port, and the watchdog that stops a fixture once its owner has ended.
#
# A fixture exports FIXTURE_DIR, its folder, before it starts anything, and a pid
# file is trusted only for a process that has it in its environment or names a
# file in it on its command line (sshd clears its environment), so that a stale
# pid file never stops another process.

# Whether process $1 was started by the fixture in FIXTURE_DIR.
ours() {
  [[ "$1" =~ ^[0-9]+$ ]] || return 1
  tr '\0' '\n' <"/proc/$1/environ" 2>/dev/null | grep -qxF "FIXTURE_DIR=$FIXTURE_DIR" ||
    tr '\0' '\n' <"/proc/$1/cmdline" 2>/dev/null | grep -qF "$FIXTURE_DIR/"
}

# Ends the processes whose ids are in the pid files given: TERM to all, then
# KILL to those still there after 10 s.
stop_pid_files() {
  local pids=() pid file
  for file in "$@"; do
    pid="$(cat "$file" 2>/dev/null)" && ours "$pid" && kill -TERM "$pid" 2>/dev/null &&
      pids+=("$pid")
    rm -f "$file"
  done
  for _ in $(seq 100); do
    local alive=()
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done
    ((${#alive[@]})) || return 0
    pids=("${alive[@]}")
    sleep 0.1
  done
  kill -KILL "${pids[@]}" 2>/dev/null
  return 0
}

# A TCP port of 127.0.0.1 that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Starts, detached, a watchdog that runs "$1 stop $2" once process $3 has ended;
# its pid goes to $2/watchdog.pid (setsid runs it in the background job's own
# process, so that $! is its pid).
start_watchdog() {
  # shellcheck disable=SC2016 # expanded by the watchdog's own shell
  setsid bash -c '
    while kill -0 "$3" 2>/dev/null; do sleep 1; done
    WATCHDOG_SELF=$$ "$1" stop "$2"' watchdog "$1" "$2" "$3" \
    </dev/null >>"$2/watchdog.log" 2>&1 &
  echo $! >"$2/watchdog.pid"
}

# Stops the watchdog of fixture directory $1, unless this is the watchdog itself.
stop_watchdog() {
  if [[ -f "$1/watchdog.pid" && "$(cat "$1/watchdog.pid")" != "${WATCHDOG_SELF:-}" ]]; then
    stop_pid_files "$1/watchdog.pid"
  fi
  rm -f "$1/watchdog.pid"
}

# The last lines of every log of fixture directory $1, for a fixture that did not
# come up.
show_logs() {
  for log in "$1"/*.log; do
    [[ -s "$log" ]] || continue
    echo "--- $log" >&2
    tail -n 15 "$log" >&2
  done
}
