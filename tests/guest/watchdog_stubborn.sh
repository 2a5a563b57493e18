#!/usr/bin/env bash
# Stands in for zelva under run_guest.sh in the watchdog test: a run that ignores SIGTERM and never
# ends. It writes its process number to the file ZV_STUBBORN_PID.
trap '' TERM
echo $$ >"$ZV_STUBBORN_PID"
while :; do sleep 1; done
