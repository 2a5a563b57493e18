# Steps shared by the scripts that stand in for zelva under run_guest.sh (sourced, not run).

# Starts the real program ZV_REAL_ZELVA with the given arguments, its standard output in guest.out,
# and waits up to TRIES x 0.05 s until that output holds TEXT. Sets pid.
#   zv_start_until TEXT TRIES ARGS...
zv_start_until() {
  local text=$1 tries=$2
  shift 2
  "$ZV_REAL_ZELVA" "$@" >guest.out &
  pid=$!
  for _ in $(seq "$tries"); do
    grep -q "$text" guest.out && break
    sleep 0.05
  done
}

# Ends the run $pid as xkill does, by killing the X connection of its window (whose title starts with
# TITLE); without such a window within 10 s the run is killed and the script exits with 99.
zv_xkill_run() {
  local title=$1 window=""
  for _ in $(seq 200); do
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
