// The interval timer: the 8254 at ports 0x40-0x43 with the system control port 0x61, driving IRQ 0.
// It turns the microseconds of the virtual timer into chip clocks (1,193,181 per second), brings the
// chip up to date at every port access and when its virtual timer falls due, and arms that timer for
// the chip's next pending event only.
#pragma once

#include "devices/pit82c54.h"

class state_file;

class zv_pit_c : public logfunctions {
 public:
  zv_pit_c();
  int init(void);
  void reset(unsigned) {}
  void SaveState(class state_file *fd);
  void LoadState(class state_file *fd);
  static void timer_handler(void *context);
  void handle_timer(void);

  static Bit32u read_handler(void *context, Bit32u port, unsigned length);
  static void write_handler(void *context, Bit32u port, Bit32u value, unsigned length);

  struct {
    pit_82C54 timer;
    bool speaker_data;
    Bit32u refresh_toggle;
    int timer_id;
    Bit64u last_usec;
    Bit32u last_next_event_time;
    Bit64u ticks_done;
    Bit64u usec_done;
  } s;

 private:
  Bit32u read(Bit32u port);
  void write(Bit32u port, Bit32u value);
  void periodic(Bit32u usec);
  void rearm(Bit64u time_passed);
  void log_state(void);
};

extern zv_pit_c zv_pit;
