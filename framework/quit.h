// How a run ends. Every stop of the simulation unwinds the simulation thread to the quit context in
// zvmain by throwing zv_quit_exception; it is the only exception type used for leaving the run, and
// it is thrown only by the simulator interface's quit_sim (or by the logger when no interface exists).
// Frames between the throw and the quit context may hold objects with destructors: they run.
#pragma once

struct zv_quit_exception {
  int exit_code;
};
