// The program entry of zelva: keeps the command line for start-up and runs the main routine.
#include "framework/startup.h"

int main(int argc, char *argv[]) {
  zv_startup_flags.argc = argc;
  zv_startup_flags.argv = argv;
  return zvmain();
}
