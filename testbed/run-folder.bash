# What the start and stop scripts know of a state folder's run folder $run
# (sourced): its stand-ins' keeper, the processes that hold its locks, and a
# wait for a lock that says what it waits for and gives up naming the holders.
# QX_TESTBED_WAIT_SECONDS bounds every wait of a start for another party (a
# lock another start or the keeper holds, the keeper's settings): 300 seconds
# by default, far above an honest wait.
wait_seconds=${QX_TESTBED_WAIT_SECONDS:-300}

# The stand-ins' keeper, named in their lock file: its id while it runs, also
# while it stops them (a process named there whose output is not the
# keeper's, keeper.out, is not the keeper: another process may have its id
# now); nothing otherwise.
keeper() {
  local pid
  pid=$(cat "$run/standins.lock" 2>/dev/null) || return 0
  if [[ $pid =~ ^[0-9]+$ && /proc/$pid/fd/1 -ef $run/keeper.out ]]; then echo "$pid"; fi
}

# The command line of each process named, one a line.
describe() {
  local pid
  for pid; do echo "  process $pid: $(tr '\0' ' ' < "/proc/$pid/cmdline" 2>/dev/null)"; done
}

# The processes but this script that hold a lock of the file $1 that a lock
# of the kind $2 ("shared" or "exclusive") waits for: a shared one waits for
# an exclusive holder only.
lock_holders() {
  local path=$1 kind=$2 fd target kinds='(READ|WRITE)'
  [[ $kind == shared ]] && kinds=WRITE
  while read -r fd target; do
    [[ $target == "$path" ]] || continue
    if grep -Eqs "^lock:.*FLOCK +ADVISORY +$kinds " "${fd/\/fd\//\/fdinfo\/}"; then
      fd=${fd#/proc/}
      [[ ${fd%%/*} == "$$" ]] || echo "${fd%%/*}"
    fi
  done < <(find /proc/[0-9]*/fd -mindepth 1 -maxdepth 1 -printf '%p %l\n' 2>/dev/null | grep -F " $path") | sort -un
}

# Takes the lock of the file $3, open as descriptor $2, of the kind $1
# ("shared" or "exclusive") for $4 (what is waited for, as a phrase): at once
# when it is free; otherwise it says what it waits for and who holds the
# lock, and waits at most wait_seconds. Fails, naming the holders, then.
take_lock() {
  local kind=$1 fd=$2 path=$3 what=$4 mode=()
  [[ $kind == shared ]] && mode=(-s)
  flock -n "${mode[@]}" "$fd" && return 0
  echo "testbed: waiting for $what (its lock $path is held by:" >&2
  describe $(lock_holders "$path" "$kind") >&2
  echo "testbed:   at most $wait_seconds seconds)" >&2
  flock -w "$wait_seconds" "${mode[@]}" "$fd" && return 0
  echo "testbed: gave up after $wait_seconds seconds waiting for $what; its lock $path is still held by:" >&2
  describe $(lock_holders "$path" "$kind") >&2
  return 1
}
