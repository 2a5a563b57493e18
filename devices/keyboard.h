// The 8042 keyboard controller with its AT keyboard and the PS/2 mouse on the auxiliary port.
//
// The guest talks to it through ports 0x60 (data) and 0x64 (status and command). Bytes for the guest
// wait in three queues: the keyboard's 16-byte queue, the mouse's 48-byte queue and the controller's
// own 5-byte queue of replies that arrived while the output buffer was full. A continuous PC-system
// timer (one "Keyboard serial delay" per tick) moves a byte into the output buffer and raises the
// interrupt requested at the previous tick.
#pragma once

#include "devices/iodev.h"

class state_file;

#define ZV_KBD_ELEMENTS 16
#define ZV_MOUSE_BUFF_SIZE 48
#define ZV_KBD_CONTROLLER_QSIZE 5

// Mouse modes.
#define MOUSE_MODE_RESET 10
#define MOUSE_MODE_STREAM 11
#define MOUSE_MODE_REMOTE 12
#define MOUSE_MODE_WRAP 13

class zv_keyb_c : public zv_keyb_stub_c {
 public:
  zv_keyb_c();
  ~zv_keyb_c() override;

  void init(void) override;
  void reset(unsigned type) override;
  void mouse_motion(int delta_x, int delta_y, unsigned button_state) override;
  void gen_scancode(Bit32u key) override;
  bool ready_for_key(void) override;
  void paste_bytes(Bit8u *bytes, Bit32s length) override;
  void paste_delay_changed(void) override;
  void mouse_enabled_changed(bool enabled) override;

  static Bit32u read_handler(void *this_ptr, Bit32u address, unsigned io_len);
  static void write_handler(void *this_ptr, Bit32u address, Bit32u value, unsigned io_len);
  static void timer_handler(void *this_ptr);

  // The service tick: moves a waiting byte into the output buffer and returns the interrupt requests
  // of the previous tick (bit 0 IRQ 1, bit 1 IRQ 12).
  unsigned periodic(Bit32u usec_delta);
  void activate_timer(void);
  void set_kbd_clock_enable(Bit8u value);
  void set_aux_clock_enable(Bit8u value);
  Bit8u get_kbd_enable(void);

  void command_while_output_full(Bit8u value);
  void controller_enQ(Bit8u data, unsigned source);
  void kbd_enQ(Bit8u scancode);
  void kbd_enQ_imm(Bit8u value);
  void kbd_ctrl_to_kbd(Bit8u value);
  void resetinternals(bool powerup);

  void kbd_ctrl_to_mouse(Bit8u value);
  void set_mouse_defaults(Bit8u mode);
  void create_mouse_packet(bool force_enq);
  bool mouse_enQ_packet(Bit8u b1, Bit8u b2, Bit8u b3);
  void mouse_enQ(Bit8u data);

  void service_paste_buf(void);

  int SaveState(state_file *fd);
  int LoadState(state_file *fd);

  // The command byte as the guest reads it with controller command 0x20.
  Bit8u command_byte(void) const;

  struct {
    Bit32u parity_error;
    Bit32u timeout_error;
    Bit32u aux_output_full;
    Bit32u keyswitch;
    Bit32u command_data;
    Bit32u system_flag;
    Bit32u input_full;
    Bit32u outb;
    Bit32u kbd_clock_enabled;
    Bit32u aux_clock_enabled;
    Bit32u allow_irq1;
    Bit32u allow_irq12;
    Bit8u kbd_output_buffer;
    Bit8u aux_output_buffer;
    Bit8u lastcomm;
    Bit8u expect_data_byte;
    Bit8u expect_mouse_parameter;
    Bit8u last_mouse_command;
    Bit32u service_pending;
    Bit32u irq1_requested;
    Bit32u irq12_requested;
    Bit32u scancode_translate;
    Bit32u expect_scancode_set;
    Bit8u scancode_set;

    Bit8u sample_rate;
    Bit8u resolution_cpmm;
    Bit8u scaling;
    Bit8u mode;
    Bit8u saved_mode;
    Bit32u enable;
    Bit8u button_status;
    Bit16s delayed_dx;
    Bit16s delayed_dy;

    struct {
      int num_elements;
      Bit8u buffer[ZV_KBD_ELEMENTS];
      int head;
      Bit32u expect_typematic;
      Bit32u expect_led_write;
      Bit8u typematic_delay;
      Bit8u typematic_rate;
      Bit8u led_status;
      Bit32u scanning_enabled;
    } kbd_buffer;

    struct {
      int num_elements;
      Bit8u buffer[ZV_MOUSE_BUFF_SIZE];
      int head;
    } mouse_buffer;

    Bit8u controller_Q[ZV_KBD_CONTROLLER_QSIZE];
    Bit32u controller_Qsize;
    Bit32u controller_Qsource;
  } s;

  Bit8u *paste_buffer;
  Bit32u paste_length;
  Bit32u paste_position;
  Bit32u paste_delay_ticks;
  bool stop_paste;
  int timer_handle;

 private:
  Bit32u read(Bit32u address, unsigned io_len);
  void write(Bit32u address, Bit32u value, unsigned io_len);
  void write_controller_command(Bit8u value);
  void write_controller_data(Bit8u value);
  // Moves the first byte of the controller queue into the output buffer as mouse-side data.
  void deliver_controller_queue(Bit32u allow, Bit32u *requested);

  Bit32u count_before_paste;
  bool self_tested;
};

extern zv_keyb_c *theKeyboard;

// Option values the controller reads (by option id; defaults when the option tree has no such option).
Bit64s zv_keyb_option(int id, Bit64s fallback);
#define ZV_OPT_MOUSE_ENABLED 306
#define ZV_OPT_KEYBOARD_SERIAL_DELAY 319
#define ZV_OPT_KEYBOARD_PASTE_DELAY 320
#define ZV_OPT_KEYBOARD_TYPE 321
