; Not a workload: shuts down at once. bench/run.sh times it to learn the fixed cost of starting and
; ending a run, which it reports and takes off the other workloads' wall time for the net figure.
%include "guest.inc"
GUEST_BEGIN
        cli
        SHUTDOWN
GUEST_END
