#!/usr/bin/env bash
# Program-level checks of the sndpilot binary: sndpilot_cli.sh SNDPILOT CASE
# The binary runs on its own port layer, where no sound card answers (every read is all ones).
set -u
sndpilot=$1 case=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zvsnd.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0

run() {  # run INPUT ARGS...: runs sndpilot with INPUT on standard input
  local input=$1
  shift
  printf '%s' "$input" | timeout 20 "$sndpilot" "$@" >out.txt 2>err.txt
  code=$?
}
want_code() { [ "$code" = "$1" ] || { echo "exit code $code, expected $1"; fail=1; }; }
want_out() {  # want_out TEXT: standard output is exactly the text
  [ "$(cat out.txt)" = "$1" ] || { echo "output:"; cat out.txt; echo "expected:"; printf '%s\n' "$1"; fail=1; }
}
no_card="Zelva emulator/SB16 error: no check ACK: Emulator not present"
hint="sndpilot -h gives a list of command line options."

case $case in
  usage)
    run "" -h -r
    want_code 0
    [ "$(wc -l <out.txt)" = 17 ] || { echo "usage is not 17 lines"; fail=1; }
    grep -qxF 'Usage: sndpilot [-i #] [-t #,#,#,#,#,#] [-r] [-m #,..] [-f filename]' out.txt || fail=1
    ;;
  no_card)
    for args in "-r" "-i 1" "-m 1" "-t 1,2,3,4,5,6"; do
      run "" $args
      want_code 1
      want_out "$no_card"
    done
    ;;
  no_arguments)
    run ""
    want_code 0
    want_out ""
    run $'# nothing\nr\n'
    want_code 1
    want_out "$no_card"
    ;;
  bad_words)
    run "" -x
    want_code 1
    want_out "Unknown option 'x'."$'\n'"$hint"
    run "" -v -m
    want_code 1
    want_out "Option 'm' needs an argument."$'\n'"$hint"
    run "" stray
    want_code 1
    want_out "Unknown command 'stray'."$'\n'"$hint"
    ;;
  parse_error_sends_nothing)
    run "" -t 1,2,200,4,5,6
    want_code 0
    want_out "Parse error in value 2 in the command line. Command ignored."
    ;;
  command_files)
    for i in 1 2 3 4 5 6 7 8 9 10 11; do echo "f file$((i + 1))" >"file$i"; done
    run "" -f file1
    want_code 1
    want_out 'Error - Too many nested "f" commands.'
    printf 'x\n' >file11
    run "" -f file2 -f absent
    want_code 0
    want_out "Command x  in line 1 of file file11 not recognized."$'\n'"File absent not found."
    ;;
  *)
    echo "unknown case $case"
    exit 2
    ;;
esac
exit $fail
