// The 8254 programmable interval timer chip: three 16-bit down counters with GATE inputs and OUT
// outputs, modes 0-5 in binary or BCD, counter latch and read-back. The chip knows nothing of time:
// its owner advances it by a number of input clocks, and each counter keeps in `next_change_time`
// how many clocks may pass before it needs an exact step, so long stretches cost one subtraction.
#pragma once

#include "framework/logio.h"

class pit_82C54 : public logfunctions {
 public:
  enum rw_status { LSB = 0, MSB = 1, LSB_mult = 2, MSB_mult = 3 };

  struct counter_type {
    bool GATE;
    bool OUT;
    Bit32u count;  // as the guest reads it (binary, or four BCD digits)
    Bit16u count_latch;
    Bit16u initial_count;
    Bit8u status_byte;
    Bit8u rw;
    Bit8u mode;
    bool bcd;
    bool null_count;
    bool latch_lsb_pending;
    bool latch_msb_pending;
    bool status_latched;
    Bit32u count_binary;
    bool gate_triggered;
    rw_status write_state;
    rw_status read_state;
    bool has_count;
    bool phase_flag;
    bool odd_count;
    bool reload_due;
    Bit32u next_change_time;
  };

  pit_82C54();
  void init(void);
  void reset(unsigned) {}
  void clock_all(Bit32u cycles);
  Bit8u read(Bit8u address);
  void write(Bit8u address, Bit8u data);
  void set_GATE(Bit8u cnum, bool level);
  bool read_OUT(Bit8u cnum);
  bool read_GATE(Bit8u cnum);
  Bit32u get_clock_event_time(Bit8u cnum) const { return cnum < 3 ? counter[cnum].next_change_time : 0; }
  // The clocks until the next exact step of counter 0, or of another counter when that comes first;
  // 0 while counter 0 has no step to make.
  Bit32u get_next_event_time(void) const {
    Bit32u result = counter[0].next_change_time;
    for (int i = 1; i < 3; i++) {
      Bit32u t = counter[i].next_change_time;
      if (t && t < result) result = t;
    }
    return result;
  }
  // OUT of counter 0 (the timer interrupt) without read_OUT's range check.
  bool out0(void) const { return counter[0].OUT; }
  void print_cnum(Bit8u cnum);

  counter_type counter[3];
  Bit8u control_word;
  bool latch_warning_given;

 private:
  void clock_multiple(Bit8u cnum, Bit32u cycles);
  void clock(Bit8u cnum);
  void load(counter_type &c, bool warn_half_loaded);
  void decrement(counter_type &c);
  void decrement_multiple(counter_type &c, Bit64u n);
  // decrement_multiple with its usual case (no wrap through zero, binary) inline.
  void count_down(counter_type &c, Bit64u n);
  static bool just_reloaded(const counter_type &c);
  // `cycles` clocks of a counter with no exact step to make (next_change_time 0).
  void run_free(counter_type &c, Bit32u cycles);
  void set_count(counter_type &c, Bit32u value);
  void set_count_to_binary(counter_type &c);
  void set_binary_to_count(counter_type &c);
  void set_OUT(counter_type &c, bool value) { c.OUT = value; }
  void latch_counter(counter_type &c);
  void set_read_state(counter_type &c, rw_status state);
  // Clocks until the end of the current mode-3 half period, starting from the live count.
  Bit32u mode3_remaining(const counter_type &c) const;
};
