# The watchdog of the test runners that start zelva (sourced; bash). A run that outlives its time
# limit is taken as hung: before it is ended, the stacks of every thread of every zelva process under
# it go to the runner's standard output, which is the test's output in CTest, and the runner's
# failure report adds the tails of the run's logs, so that a hang seen once in CI can be read from the
# CI log alone. CTest's own limit for such a test lies later (tests/guest/CMakeLists.txt), leaving the
# watchdog the time for this.
#
#   zv_watch LIMIT COMMAND [ARGUMENT...]
#     Runs the command with the caller's redirections, like `timeout LIMIT COMMAND...`, and returns
#     its exit code. After LIMIT seconds the watchdog prints "watchdog: ..." and the stacks (gdb, or
#     what /proc tells of each thread where gdb cannot attach), sends SIGTERM to the zelva processes
#     (a run that still works ends in order and writes its logs), and ZV_WATCH_GRACE seconds (5) later
#     SIGKILL to whatever is left of the command. zv_watch then returns 124, as timeout does.

# The runner's own standard output, before a call redirects it to the run's files.
exec {zv_watch_out}>&1

# The process and every process below it, one number a line.
zv_watch_tree() {
  local f line rest pid
  local -A parent=()
  for f in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$f" || continue  # the process may have ended since the listing
    pid=${line%% *}
    rest=${line##*) }  # after the command name: state, parent, ...
    rest=${rest#* }
    parent[$pid]=${rest%% *}
  done
  local -a queue=("$1")
  while [ ${#queue[@]} -gt 0 ]; do
    local p=${queue[0]}
    queue=("${queue[@]:1}")
    echo "$p"
    for pid in "${!parent[@]}"; do
      [ "${parent[$pid]}" = "$p" ] && queue+=("$pid")
    done
  done
}

# Every thread's stack of one process: gdb's backtraces, else each thread's name, state, wait channel
# and (where readable) kernel stack.
zv_watch_stacks() {
  local pid=$1 out task
  if command -v gdb >/dev/null 2>&1; then
    out=$(timeout 20 gdb -nx -batch -p "$pid" -ex 'set pagination off' -ex 'thread apply all bt' </dev/null 2>&1 |
      grep -v -e '^\[New LWP' -e 'libthread_db' -e '^\[Thread debugging')
    if grep -q '^Thread ' <<<"$out"; then
      printf '%s\n' "$out"
      return
    fi
    printf 'gdb could not read the threads:\n%s\n' "$(tail -n 5 <<<"$out")"
  else
    echo "gdb is not installed (scripts/install-deps.sh installs it)"
  fi
  for task in /proc/"$pid"/task/*; do
    printf 'thread %s "%s" state %s waiting in %s\n' "${task##*/}" "$(cat "$task/comm" 2>/dev/null)" \
      "$(awk '{ sub(/.*\) /, ""); print $1 }' "$task/stat" 2>/dev/null)" "$(cat "$task/wchan" 2>/dev/null)"
    [ -r "$task/stack" ] && sed 's/^/    /' "$task/stack" 2>/dev/null
  done
}

zv_watch_fire() {
  local pid=$1 limit=$2 p
  local -a tree zelvas=()
  mapfile -t tree < <(zv_watch_tree "$pid")
  for p in "${tree[@]}"; do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = zelva ] && zelvas+=("$p")
  done
  echo "watchdog: still running after $limit s, taken as hung: ${#zelvas[@]} zelva process(es) below $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  for p in "${zelvas[@]}"; do
    echo "--- watchdog: threads of zelva process $p"
    zv_watch_stacks "$p"
  done
  echo "--- watchdog: ending the run"
  [ ${#zelvas[@]} -gt 0 ] && kill -TERM "${zelvas[@]}" 2>/dev/null
  local waited=0
  while kill -0 "$pid" 2>/dev/null && [ $waited -lt $((${ZV_WATCH_GRACE:-5} * 10)) ]; do
    sleep 0.1
    waited=$((waited + 1))
  done
  kill -KILL "${tree[@]}" 2>/dev/null
}

zv_watch() {
  local limit=$1
  shift
  local fired
  fired=$(mktemp "${TMPDIR:-/tmp}/zvwatch.XXXXXX")
  rm -f "$fired"
  "$@" {zv_watch_out}>&- &
  local pid=$!
  (
    nap=""
    trap 'kill $nap 2>/dev/null; exit 0' TERM
    sleep "$limit" </dev/null >/dev/null 2>&1 &
    nap=$!
    wait "$nap"
    kill -0 "$pid" 2>/dev/null || exit 0
    : >"$fired"
    trap - TERM
    zv_watch_fire "$pid" "$limit"
  ) </dev/null >&$zv_watch_out 2>&1 &
  local dog=$!
  wait "$pid" 2>/dev/null  # no notice of a killed run in the run's own error output
  local code=$?
  if [ -e "$fired" ]; then
    wait "$dog"
    rm -f "$fired"
    return 124
  fi
  kill "$dog" 2>/dev/null
  wait "$dog" 2>/dev/null
  return $code
}
