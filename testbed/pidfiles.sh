# shellcheck shell=bash
# Pid files that tell the process they name from a later one that got its
# id after it ended: a pid file holds the process id and the start time of
# the process (clock ticks after boot, from /proc/PID/stat). Sourced by
# testbed/start, testbed/stop and scripts/start-client.

# The start time of process PID while it runs (not once it has ended,
# whether or not it has been collected).
process_start_time() {
  local stat fields
  [[ $1 =~ ^[0-9]+$ ]] && read -r stat 2>/dev/null < "/proc/$1/stat" || return 1
  # The fields after the program's name, which may hold spaces and ")".
  read -ra fields <<< "${stat##*) }"
  [[ ${fields[0]} != Z ]] && echo "${fields[19]}"
}

# Writes PIDFILE naming process PID.
record_process() {
  echo "$2 $(process_start_time "$2")" > "$1"
}

# The id of the process PIDFILE names, while it runs; fails when the file
# names none that runs (also when another process has taken its id since).
recorded_process() {
  local pid started
  read -r pid started 2>/dev/null < "$1" || return 1
  [[ -n $started && $(process_start_time "$pid") == "$started" ]] && echo "$pid"
}
