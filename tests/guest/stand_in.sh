# Steps shared by the scripts that stand in for zelva under run_guest.sh (sourced, not run).

# The waits have no time limit of their own: a run that never gets there is ended by the runner's
# watchdog, which shows its threads first.

# Starts the real program ZV_REAL_ZELVA with the given arguments, its standard output in guest.out,
# and waits while it runs until that output holds TEXT. Sets pid.
#   zv_start_until TEXT ARGS...
zv_start_until() {
  local text=$1
  shift
  "$ZV_REAL_ZELVA" "$@" >guest.out &
  pid=$!
  until grep -q "$text" guest.out; do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
}

# Ends the run $pid as xkill does, by killing the X connection of its window (whose title starts with
# TITLE); when the run ends without such a window the script exits with 99.
zv_xkill_run() {
  local title=$1 window=""
  while kill -0 "$pid" 2>/dev/null; do
    window=$(xwininfo -root -tree | awk -v t="\"$title" 'index($0, t) { print $1; exit }')
    [ -n "$window" ] && break
    sleep 0.05
  done
  if [ -z "$window" ]; then
    echo "no window to kill" >&2
    kill -s KILL "$pid"
    exit 99
  fi
  xkill -id "$window" >/dev/null
}

# True when the log says the run ended in order after the message EXPECTED.
zv_ended_in_order() {
  grep -q "$1" zelva.log && grep -q "restoring default signal behavior" zelva.log
}
