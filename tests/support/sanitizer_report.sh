# Sanitizer reports in a run's standard error (sourced; bash). A report does not always show in the
# exit code: AddressSanitizer and UndefinedBehaviorSanitizer end the run with 1, the code many guest
# runs end with anyway, and a leak report may follow a run that ended as it should.
#
#   zv_sanitizer_report FILE
#     True when FILE holds a report of AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer;
#     then prints the report's first 40 lines.
zv_sanitizer_report() {
  local pattern='^==[0-9]+==(ERROR: [A-Za-z]+Sanitizer|[A-Za-z]+Sanitizer has encountered)|: runtime error: '
  grep -qE -- "$pattern" "$1" 2>/dev/null || return 1
  echo "--- sanitizer report"
  sed -nE "/$pattern/,\$p" "$1" | head -n 40
  return 0
}
