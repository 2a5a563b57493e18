/*
 * Points the shared log sink at a temporary file, or overrides the action of one log level, and
 * undoes it in the destructor; nested objects must therefore end in reverse order.
 */
#include "tests/support/log_capture.h"

#include <unistd.h>

LogCapture::LogCapture() {
  if (!io) io = new iofunctions(stderr);
  previous_ = io->get_stream();
  file_ = tmpfile();
  io->init_log(file_);
}

LogCapture::~LogCapture() {
  io->init_log(previous_ ? previous_ : stderr);
  fclose(file_);
}

std::string LogCapture::text() {
  fflush(file_);
  long end = ftell(file_);
  std::string out(static_cast<size_t>(end), '\0');
  rewind(file_);
  size_t n = fread(out.data(), 1, out.size(), file_);
  out.resize(n);
  // Reading moved the position that the logger writes at, so it returns to the end for later
  // messages.
  fseek(file_, 0, SEEK_END);
  return out;
}

void LogCapture::clear() {
  io->reset_repeat_counts();
  fflush(file_);
  if (ftruncate(fileno(file_), 0) != 0) return;
  rewind(file_);
}

ScopedLogAction::ScopedLogAction(int level, int action) : level_(level) {
  previous_default_ = logfunctions::default_onoff[level];
  logfunctions::default_onoff[level] = action;
  io->set_log_action(level, action);
}

ScopedLogAction::~ScopedLogAction() {
  logfunctions::default_onoff[level_] = previous_default_;
  io->set_log_action(level_, previous_default_);
}
