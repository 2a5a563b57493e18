#!/usr/bin/env bash
# Program-level checks of zelva's command line, start menu and exit codes: cli.sh ZELVA CASE
# Each case runs the real program in a scratch directory and checks its exit code and output.
set -u
zelva=$1 case=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zvcli.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export HOME="$work"
fail=0

run() {  # run INPUT ARGS...: runs zelva with INPUT on standard input
  local input=$1
  shift
  printf '%s' "$input" | timeout 20 "$zelva" "$@" >out.txt 2>err.txt
  code=$?
}
want_code() { [ "$code" = "$1" ] || { echo "exit code $code, expected $1"; fail=1; }; }
has() {  # has FILE TEXT: the file holds the text (fixed string)
  grep -qF -- "$2" "$1" || { echo "$1 lacks: $2"; fail=1; }
}
lacks() { ! grep -qF -- "$2" "$1" || { echo "$1 holds: $2"; fail=1; }; }

menu_text() {
  cat <<'MENU'
------------------------------
Zelva Configuration: Main Menu
------------------------------

This is the Zelva Configuration Interface, where you can describe the
machine that you want to simulate.  Zelva has already searched for a
configuration file (typically called zelvarc.txt) and loaded it if it
could be found.  When you are satisfied with the configuration, go
ahead and start the simulation.

You can also start zelva with the -q option to skip these menus.

1. Restore factory default configuration
2. Read options from...
3. Edit options
4. Save options to...
5. Begin simulation
6. Quit now

MENU
  printf 'Please choose one: [%s] ' "$1"
}

case $case in
  help)
    for flag in --help -h -hxyz; do
      run "" "$flag"
      want_code 0
      has err.txt "Usage: zelva [flags] [zelvarc options]"
      has err.txt "zelvarc section in the user documentation or the man page of zelvarc."
    done
    has err.txt "$(printf '%23s' '')Zelva x86 Emulator 2.1.1"
    has err.txt "$(printf '%27s' '')February 08, 2004"
    ;;
  unknown_flag)
    run "" -x
    want_code 1
    has err.txt "Usage: zelva [flags] [zelvarc options]"
    has err.txt ">>PANIC<< command line arg '-x' was not understood"
    has err.txt "Zelva is exiting with the following message:"
    ;;
  missing_file_name)
    run "" -f
    want_code 1
    has err.txt "-f must be followed by a filename"
    run "" -qf
    want_code 1
    has err.txt "-qf must be followed by a filename"
    ;;
  start_menu)
    run "" -n
    want_code 0
    menu_text 2 >want.txt
    cmp -s want.txt out.txt || { echo "start menu differs:"; diff want.txt out.txt; fail=1; }
    run "6
" -n
    want_code 1
    echo "megs: 8" >zelvarc
    run "" -f zelvarc
    want_code 0
    has out.txt "Please choose one: [5] "
    ;;
  quick_start_without_file)
    run "" -q
    want_code 0
    has err.txt "Switching off quick start, because no configuration file was found."
    has out.txt "Please choose one: [2] "
    ;;
  flags_end_at_the_first_configuration_line)
    run "" -n megs:16 -q
    want_code 1
    has err.txt "parsing arg 2, megs:16"
    has err.txt "cmdline args: a zelvarc option needs at least one parameter"
    ;;
  refused_lines)
    printf 'megs: 16\nbogus: 1\n' >zelvarc
    run "" -f zelvarc
    want_code 1
    has err.txt ">>PANIC<< zelvarc: directive 'bogus' not understood"
    run "" -n "bogus: 2"
    want_code 1
    has err.txt "cmdline args: directive 'bogus' not understood"
    run "" -f missing.rc
    want_code 1
    has err.txt "reading from missing.rc failed"
    # A panic action that is not fatal: start-up gives up, still with exit code 1.
    printf 'panic: action=report\n' >zelvarc
    run "" -f zelvarc "bogus: 3"
    want_code 1
    has err.txt "There were errors while parsing the command line"
    ;;
  quick_start_goes_to_hardware)
    printf 'megs: 8\nlog: zelva.log\n' >zelvarc
    run "" -qf zelvarc
    want_code 1
    # The only line on standard output is the front end's own exit notice, never a menu.
    ! grep -v '^# In zv_win32_gui_c::exit(void)!$' out.txt | grep -q . || { echo "quick start showed a menu:"; cat out.txt; fail=1; }
    has zelva.log "System configuration"
    has zelva.log "No romimage to load. Is your zelvarc file loaded/valid ?"
    printf 'megs: 2048\n' >zelvarc
    run "" -qf zelvarc
    want_code 1
    has err.txt "2048 megabytes do not fit the memory size"
    ;;
  log_question)
    # An error whose action is ask: the question on standard error, "die" ends the run, "cont" goes on.
    printf 'megs: 8\nerror: action=ask\n' >zelvarc
    run "die
" -qf zelvarc
    want_code 1
    has err.txt "Event type: ERROR"
    has err.txt "Message: No romimage to load. Is your zelvarc file loaded/valid ?"
    has err.txt "A ERROR has occurred.  Do you want to:"
    has out.txt "Choose one of the actions above: [die] "
    has err.txt "Zelva is exiting with the following message:"
    has err.txt "[     ] No romimage to load. Is your zelvarc file loaded/valid ?"
    run "cont
" -qf zelvarc
    want_code 1
    has err.txt ">>PANIC<< ROM: System BIOS image undefined."
    ;;
  fatal_info_action)
    # Every info message ends the run, including the ones the shutdown itself writes.
    printf 'info: action=fatal\n' >zelvarc
    run "" -qf zelvarc
    want_code 1
    has err.txt "Zelva is exiting with the following message:"
    ;;
  *)
    echo "unknown case $case"
    fail=1
    ;;
esac
if [ $fail != 0 ]; then
  echo "--- stdout"; tail -n 30 out.txt
  echo "--- stderr"; tail -n 30 err.txt
fi
exit $fail
