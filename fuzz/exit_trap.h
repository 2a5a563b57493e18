// Some readers end the program with exit() on an error, as they should. The fuzz targets are linked
// with exit, fopen and fclose wrapped: while a run is trapped, exit() throws `exited` back to the
// target instead, and the files the run left open are closed afterwards.
#pragma once

namespace zv_fuzz {

struct exited {
  int status;
};

void begin_trap();
void end_trap();

// Runs `body` with exit() trapped; closes the files it opened and left open.
template <typename F>
void run_trapped(F body) {
  begin_trap();
  try {
    body();
  } catch (const exited &) {
  }
  end_trap();
}

}  // namespace zv_fuzz
