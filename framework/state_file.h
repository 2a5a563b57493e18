// The save-and-restore stream for the machine state. Saving and restoring are not offered: every data
// operation reports a panic that names itself, and a read leaves its destination unchanged.
#pragma once

#include <cstdio>

#include "framework/logio.h"

class state_file {
 public:
  state_file(const char *name, const char *options);
  explicit state_file(FILE *stream);
  ~state_file();
  state_file(const state_file &) = delete;
  state_file &operator=(const state_file &) = delete;

  FILE *get_handle(void);
  void write(Bit8u);
  void write(Bit16u);
  void write(Bit32u);
  void write(Bit64u);
  void write(const void *, size_t);
  void read(Bit8u &);
  void read(Bit16u &);
  void read(Bit32u &);
  void read(Bit64u &);
  void read(void *, size_t);
  void write_check(const char *);
  void read_check(const char *);

 private:
  void init(void);
  FILE *file;
  logfunctions *log;
};

extern state_file state_stuff;
