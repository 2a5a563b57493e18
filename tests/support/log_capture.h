// Test helpers: capture what the loggers write, and quiet or restore log actions.
#pragma once

#include <cstdio>
#include <string>

#include "framework/logio.h"

// Redirects the log sink `io` into a temporary file for the lifetime of the object.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  // Everything written to the log since construction (or the last clear).
  std::string text();
  void clear();
  bool contains(const std::string &needle) { return text().find(needle) != std::string::npos; }

 private:
  FILE *file_;
  FILE *previous_;
};

// Sets the action of one level in every registered logger and restores the previous actions (and the
// defaults for new loggers) when it goes out of scope.
class ScopedLogAction {
 public:
  ScopedLogAction(int level, int action);
  ~ScopedLogAction();

 private:
  int level_;
  int previous_default_;
};
