// The slowdown timer: with "clock:sync" slowdown or both, sleeps the simulation thread a millisecond
// at a time while emulated time runs more than a second ahead of the host clock.
#pragma once

#include "framework/logio.h"

class zv_slowdown_timer_c : public logfunctions {
 public:
  zv_slowdown_timer_c();
  void init(void);
  void reset(unsigned) {}
  static void timer_handler(void *context);
  void handle_timer(void);

  Bit64s host_start_usec;
  Bit64u emulated_start_usec;
  Bit64u paced_usec;
  Bit32u pc_timer_id;
  float max_multiplier;
  Bit64u quantum_usec;

  // Host clock in microseconds (whole seconds) and the sleep; tests replace them.
  Bit64s (*host_clock)(void);
  void (*sleep_usec)(Bit64u usec);
};

extern zv_slowdown_timer_c zv_slowdown_timer;
