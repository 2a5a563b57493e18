/*
 * Routes the linker-wrapped exit, fopen and fclose through one process-wide flag and one set of
 * streams. While the flag is set, exit throws and each successful fopen is recorded. Any fclose
 * forgets its stream, so end_trap closes only what the run left open.
 */
#include "fuzz/exit_trap.h"

#include <cstdio>
#include <set>

namespace {

bool trapped = false;
std::set<std::FILE *> &open_files() {
  static auto *files = new std::set<std::FILE *>;
  return *files;
}

}  // namespace

extern "C" {
[[noreturn]] void __real_exit(int status);
std::FILE *__real_fopen(const char *path, const char *mode);
int __real_fclose(std::FILE *file);

[[noreturn]] void __wrap_exit(int status) {
  if (trapped) throw zv_fuzz::exited{status};
  __real_exit(status);
}
std::FILE *__wrap_fopen(const char *path, const char *mode) {
  std::FILE *file = __real_fopen(path, mode);
  if (file && trapped) open_files().insert(file);
  return file;
}
int __wrap_fclose(std::FILE *file) {
  open_files().erase(file);
  return __real_fclose(file);
}
}

namespace zv_fuzz {

void begin_trap() { trapped = true; }

void end_trap() {
  trapped = false;
  // Uses the real fclose because the wrapped one erases from the set being iterated.
  for (std::FILE *file : open_files()) __real_fclose(file);
  open_files().clear();
}

}  // namespace zv_fuzz
