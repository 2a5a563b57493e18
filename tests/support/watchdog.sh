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
#   zv_watch_end PID WHY
#     The same report and end for a run that a runner drives itself (run_typing.sh).

# The runner's own standard output, before a call redirects it to the run's files.
exec {zv_watch_out}>&1

# The process and every process below it, one a line: its number and its start time (so that a
# number the system has since given to another process is not taken for it).
zv_watch_tree() {
  local f line rest pid
  local -a fields
  local -A parent=() started=()
  for f in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$f" || continue  # the process may have ended since the listing
    pid=${line%% *}
    rest=${line##*) }  # the fields after the command name: state, parent, ...
    read -r -a fields <<<"$rest"
    parent[$pid]=${fields[1]}
    started[$pid]=${fields[19]}
  done
  [ -n "${started[$1]:-}" ] || return 0
  local -a queue=("$1")
  while [ ${#queue[@]} -gt 0 ]; do
    local p=${queue[0]}
    queue=("${queue[@]:1}")
    echo "$p ${started[$p]}"
    for pid in "${!parent[@]}"; do
      [ "${parent[$pid]}" = "$p" ] && queue+=("$pid")
    done
  done
}

# True when process PID is still the one that started at START, and has not ended (a process that
# ended stays listed until its parent takes its exit code).
zv_watch_same() {
  local line
  read -r line 2>/dev/null <"/proc/$1/stat" || return 1
  local -a fields
  read -r -a fields <<<"${line##*) }"
  [ "${fields[0]}" != Z ] && [ "${fields[19]}" = "$2" ]
}

# True when process PID is there and has not ended.
zv_watch_alive() {
  local line
  read -r line 2>/dev/null <"/proc/$1/stat" || return 1
  line=${line##*) }
  [ "${line%% *}" != Z ]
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

# zv_watch_end PID WHY: ends the run PID taken as hung for the reason WHY: prints "watchdog: WHY,
# taken as hung", the stacks of every zelva process under it, and ends it (SIGTERM to the zelva
# processes, SIGKILL to what is left ZV_WATCH_GRACE seconds later). For runners that drive a run
# themselves; zv_watch calls it at the run's limit.
zv_watch_end() {
  local pid=$1 why=$2 p start line
  local -a tree zelvas=()
  mapfile -t tree < <(zv_watch_tree "$pid")
  [ ${#tree[@]} -gt 0 ] || return 0
  for line in "${tree[@]}"; do
    p=${line% *}
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = zelva ] && zelvas+=("$p")
  done
  echo "watchdog: $why, taken as hung: ${#zelvas[@]} zelva process(es) below $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)"
  for p in "${zelvas[@]}"; do
    echo "--- watchdog: threads of zelva process $p"
    zv_watch_stacks "$p"
  done
  echo "--- watchdog: ending the run"
  [ ${#zelvas[@]} -gt 0 ] && kill -TERM "${zelvas[@]}" 2>/dev/null
  local waited=0
  while [ $waited -lt $((${ZV_WATCH_GRACE:-5} * 10)) ] && zv_watch_same "${tree[0]% *}" "${tree[0]#* }"; do
    sleep 0.1
    waited=$((waited + 1))
  done
  # What is left, as listed then and, while the run itself is there, as listed now (children started
  # since), each only while it is still the same process.
  if zv_watch_same "${tree[0]% *}" "${tree[0]#* }"; then mapfile -t -O ${#tree[@]} tree < <(zv_watch_tree "$pid"); fi
  for line in "${tree[@]}"; do
    p=${line% *}
    start=${line#* }
    zv_watch_same "$p" "$start" && kill -KILL "$p" 2>/dev/null
  done
  return 0
}

# The watchdog of one run: waits on standard input, which reaches its end when the run has ended,
# for at most LIMIT seconds; then ends the run.
zv_watch_dog() {
  local pid=$1 limit=$2 fired=$3 line
  read -r -t "$limit" line
  [ $? -gt 128 ] || return 0  # the run ended in time
  zv_watch_alive "$pid" || return 0
  : >"$fired"
  zv_watch_end "$pid" "still running after $limit s"
}

zv_watch() {
  local limit=$1
  shift
  local fired
  fired=$(mktemp "${TMPDIR:-/tmp}/zvwatch.XXXXXX")
  rm -f "$fired"
  "$@" {zv_watch_out}>&- &
  local pid=$!
  # The watchdog is told of the run's end by the end of its input, never by a signal: a signal that
  # reaches a subshell before it is set up runs the caller's exit trap there (which, in the runners,
  # removes the run's files).
  local dog_input
  exec {dog_input}> >(zv_watch_dog "$pid" "$limit" "$fired" >&$zv_watch_out 2>&1)
  local dog=$!
  wait "$pid" 2>/dev/null  # no notice of a killed run in the run's own error output
  local code=$?
  exec {dog_input}>&-
  wait "$dog"
  if [ -e "$fired" ]; then
    rm -f "$fired"
    return 124
  fi
  return $code
}
