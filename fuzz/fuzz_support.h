// Shared pieces of the fuzz targets: quiet, non-fatal logging and a private scratch directory.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "framework/logio.h"

namespace zv_fuzz {

// Panics and errors report instead of ending the run, so the fuzzer explores past them; the log goes
// to /dev/null so that the fuzzer's own output stays readable.
inline void quiet_logging() {
  static bool done = false;
  if (done) return;
  done = true;
  if (!genlog) genlog = new logfunctions(io);
  FILE *sink = std::fopen("/dev/null", "w");
  if (sink) io->init_log(sink);
  for (int level = 0; level < N_LOGLEV; level++) {
    int action = level == ZV_LOG_DEBUG ? ZV_ACT_IGNORE : ZV_ACT_REPORT;
    logfunctions::default_onoff[level] = action;
    io->set_log_action(level, action);
  }
}

// A scratch directory made once per process; the targets write their input files into it.
inline const std::string &scratch_dir() {
  static std::string dir = [] {
    char tmpl[] = "/tmp/zv_fuzz_XXXXXX";
    const char *made = mkdtemp(tmpl);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

inline std::string scratch_path(const char *name) { return scratch_dir() + "/" + name; }

inline bool write_file(const std::string &path, const void *data, size_t size) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace zv_fuzz
