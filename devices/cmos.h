// The real-time clock with its 64 bytes of battery-backed CMOS memory: index port 0x70, data port
// 0x71, BCD time registers ticking once per emulated second with an update-in-progress window, and
// periodic, update-ended and alarm interrupts on line 8.
#pragma once

#include "devices/iodev.h"
#include "framework/pc_system.h"

#define ZV_NUM_CMOS_REGS 64

class zv_cmos_c : public zv_cmos_stub_c {
 public:
  zv_cmos_c();
  ~zv_cmos_c() override;
  void init(void) override;
  void reset(unsigned type) override;
  Bit32u get_reg(unsigned reg) override;
  void set_reg(unsigned reg, Bit32u value) override;
  time_t get_timeval(void) override { return s.timeval; }
  void checksum_cmos(void) override;
  // Sets the clock from a "clock:time0" value (1 local time, 2 UTC, else seconds since the epoch)
  // and writes it into the registers.
  void set_time0(Bit64s time0);
  // Replaces all 64 registers with the contents of a 64-byte image file.
  void read_image(const char *path);

  static Bit32u read_handler(void *context, Bit32u port, unsigned length);
  static void write_handler(void *context, Bit32u port, Bit32u value, unsigned length);
  static void periodic_timer_handler(void *context);
  static void one_second_timer_handler(void *context);
  static void uip_timer_handler(void *context);

  struct {
    int periodic_timer_id;
    Bit32u periodic_usec;
    int second_timer_id;
    int uip_timer_id;
    Bit32s timeval;
    Bit8u index_reg;
    bool time_dirty;
    Bit8u reg[ZV_NUM_CMOS_REGS];
  } s;

  // Where the clock's timers run: on the PC system's emulated time, or under real-time pacing
  // ("clock:sync" realtime or both) on the virtual timer, whose time follows the host clock, so that
  // the clock keeps the host's seconds whatever speed the emulation reaches. Chosen by init.
  struct time_base_t {
    bool host_paced;
    int register_timer(void *context, zv_timer_handler_t callback, Bit32u usec, bool continuous);
    void activate_timer(int id, Bit32u usec, bool continuous);
    void deactivate_timer(int id);
  } time_base;

 private:
  Bit32u read(Bit32u port);
  void write(Bit32u port, Bit32u value);
  void write_data(Bit8u value);
  void CRA_change(void);
  void periodic_timer(void);
  void one_second_timer(void);
  void uip_timer(void);
  void update_clock(void);
  void update_timeval(void);
  void set_initial_time(Bit64s time0);
};

extern zv_cmos_c *theCmosDevice;
