#!/usr/bin/env bash
# Stands in for zelva under run_guest.sh in the runner test (runner_check.sh), as ZV_STANDIN says:
#   stubborn  ignores SIGTERM and never ends; writes its process number to the file ZV_STUBBORN_PID
#   report    writes a sanitizer report to standard error and ends with exit code 1, as a run that
#             expects 1 does
case $ZV_STANDIN in
  stubborn)
    trap '' TERM
    echo $$ >"$ZV_STUBBORN_PID"
    while :; do sleep 1; done
    ;;
  report)
    printf '=================================================================\n'  >&2
    printf '==%d==ERROR: AddressSanitizer: heap-use-after-free on address 0x604000002070\n' $$ >&2
    printf 'READ of size 4 at 0x604000002070 thread T1\n' >&2
    exit 1
    ;;
esac
