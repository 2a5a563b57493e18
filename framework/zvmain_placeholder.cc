// Placeholder start-up until the option tree and the configuration interface land.
#include <cstdio>

#include "framework/logio.h"
#include "framework/quit.h"

int zvmain(int, char *[]) {
  zv_mark_sim_thread();
  fprintf(stderr, "zelva: start-up is not built yet\n");
  return 1;
}
