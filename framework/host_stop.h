// Requests from outside the guest to end the run: an ending signal, the closed window, a fatal message
// raised on another thread. The simulation thread acts on them at the device hub's next timer event;
// where no emulated time passes, as when a guest fault repeats without an instruction completing, the
// processor looks at this flag after each fault instead.
#pragma once

#include <atomic>

// Non-zero while a request waits. Lock-free, so that a signal handler may set it.
extern std::atomic<int> zv_host_stop_requested;

inline void zv_request_host_stop(void) { zv_host_stop_requested.store(1, std::memory_order_relaxed); }

// On the simulation thread, between instructions: carries out the waiting requests as the device hub's
// timer would (a fatal message from another thread, a signal, the closed window). Does not return when
// one ends the run.
void zv_serve_host_stop(void);
