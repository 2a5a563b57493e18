// The 8042 keyboard controller: ports 0x60 and 0x64, controller commands, the output buffer and its
// queues, the service tick and the device's life cycle.
#include "devices/keyboard.h"

#include <cstring>
#include <initializer_list>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "devices/plugins.h"
#include "framework/pc_system.h"
#include "framework/state_file.h"

// Null until the plugin's init function runs; from then on it points to the same object as
// zv_devices.keyboard.
zv_keyb_c *theKeyboard = nullptr;

namespace {
const char kControllerName[] = "8042 Keyboard controller";
const char kMouseIrqName[] = "8042 Keyboard controller (PS/2 mouse)";
}  // namespace

// Builds the object and publishes it; the ports, interrupts and timer are claimed later, in
// init().
int libkeyboard_LTX_plugin_init(void *plugin, unsigned type, int, char *[]) {
  theKeyboard = new zv_keyb_c();
  zv_devices.keyboard = theKeyboard;
  pluginRegisterDeviceDevmodel(plugin, type, theKeyboard, "keyboard");
  return 0;
}

void libkeyboard_LTX_plugin_fini(void) {
  if (theKeyboard) theKeyboard->info("keyboard plugin_fini");
}

// init() runs delete[] on paste_buffer before it clears it, so the pointer has to be null from
// construction on.
zv_keyb_c::zv_keyb_c() {
  put("KBD");
  settype(9);
  memset(&s, 0, sizeof s);
  paste_buffer = nullptr;
  paste_length = paste_position = 0;
  paste_delay_ticks = 0;
  stop_paste = false;
  timer_handle = ZV_NULL_TIMER_HANDLE;
  count_before_paste = 0;
  self_tested = false;
}

zv_keyb_c::~zv_keyb_c() {
  delete[] paste_buffer;
  paste_buffer = nullptr;
  ldebug("Exit.");
}

void zv_keyb_c::init(void) {
  ldebug("Init $Id: keyboard.cc, 8042 controller with PS/2 mouse $");
  zv_devices.register_irq(1, kControllerName);
  zv_devices.register_irq(12, kMouseIrqName);
  for (unsigned port : {0x60u, 0x64u}) {
    zv_devices.register_io_read_handler(this, read_handler, port, kControllerName, 1);
    zv_devices.register_io_write_handler(this, write_handler, port, kControllerName, 1);
  }
  // The option holds 1 to 0xFFFFFFFF microseconds; read once, so later changes do not reach the timer.
  Bit32u delay = Bit32u(zv_keyb_option(ZV_OPT_KEYBOARD_SERIAL_DELAY, 20000));
  // Narrowing to 32 bits can leave 0, so the timer period is held to at least one microsecond.
  if (delay == 0) delay = 1;
  timer_handle = zv_pc_system.register_timer(this, timer_handler, delay, 1, 1, kControllerName);

  // This leaves led_status and scanning_enabled alone, which is why both are set separately below.
  resetinternals(true);

  s.kbd_buffer.led_status = 0;
  s.kbd_buffer.scanning_enabled = 1;

  memset(&s.mouse_buffer, 0, sizeof s.mouse_buffer);
  memset(s.controller_Q, 0, sizeof s.controller_Q);
  s.controller_Qsize = 0;
  s.controller_Qsource = 0;

  s.parity_error = 0;
  s.timeout_error = 0;
  s.aux_output_full = 0;
  s.keyswitch = 1;
  s.command_data = 1;
  s.system_flag = 0;
  s.input_full = 0;
  s.outb = 0;
  s.kbd_clock_enabled = 1;
  // The auxiliary side starts disabled: periodic() holds mouse bytes back until command 0xA8, or a
  // command byte with bit 5 clear, enables it.
  s.aux_clock_enabled = 0;
  s.allow_irq1 = 1;
  s.allow_irq12 = 1;
  s.kbd_output_buffer = 0;
  s.aux_output_buffer = 0;
  s.lastcomm = 0;
  s.expect_data_byte = 0;
  s.expect_mouse_parameter = 0;
  s.last_mouse_command = 0;
  s.service_pending = 0;
  s.irq1_requested = 0;
  s.irq12_requested = 0;
  s.scancode_translate = 1;
  s.expect_scancode_set = 0;
  // Stored one below the set's number, so 1 stands for scancode set 2.
  s.scancode_set = 1;

  set_mouse_defaults(MOUSE_MODE_RESET);
  s.saved_mode = 0;
  s.button_status = 0;
  s.delayed_dx = 0;
  s.delayed_dy = 0;

  delete[] paste_buffer;
  paste_buffer = nullptr;
  paste_length = paste_position = 0;
  stop_paste = false;
  count_before_paste = 0;
  paste_delay_changed();

  // Tell the BIOS that a keyboard is attached (equipment byte, bit 2).
  if (zv_devices.cmos_present()) {
    Bit32u equipment = zv_devices.cmos->get_reg(0x14);
    zv_devices.cmos->set_reg(0x14, equipment | 0x04);
  }
}

// Keeps the controller's registers and queues as they are. A paste in progress is only flagged to
// stop here; its buffer is not freed.
void zv_keyb_c::reset(unsigned) {
  if (paste_buffer) stop_paste = true;
}

// Empties the keyboard queue and goes back to scancode set 2 with translation on. The output
// buffer is not touched, so a byte already placed there can still be read. Callers that want to
// send a reply must queue it afterwards.
void zv_keyb_c::resetinternals(bool powerup) {
  s.kbd_buffer.num_elements = 0;
  memset(s.kbd_buffer.buffer, 0, sizeof s.kbd_buffer.buffer);
  s.kbd_buffer.head = 0;
  s.kbd_buffer.expect_typematic = 0;
  s.expect_scancode_set = 0;
  s.scancode_set = 1;
  s.scancode_translate = 1;
  if (powerup) {
    s.kbd_buffer.expect_led_write = 0;
    // These match a typematic byte of 0x2B: delay index 1 is 500 ms, and rate 0x0B works out at
    // about 10.9 characters per second.
    s.kbd_buffer.typematic_delay = 1;
    s.kbd_buffer.typematic_rate = 0x0B;
  }
}

// Bits 4 and 5 are disable bits, hence the negations. Straight after init() the result is 0x63:
// translation 0x40, auxiliary side disabled 0x20, both interrupts allowed 0x03.
// write_controller_data() takes the same layout apart for command 0x60.
Bit8u zv_keyb_c::command_byte(void) const {
  return Bit8u((s.scancode_translate << 6) | ((!s.aux_clock_enabled) << 5) | ((!s.kbd_clock_enabled) << 4) |
               (s.system_flag << 2) | (s.allow_irq12 << 1) | s.allow_irq1);
}

Bit8u zv_keyb_c::get_kbd_enable(void) {
  ldebug("get_kbd_enable(): getting kbd_clock_enabled of: %02x", s.kbd_clock_enabled);
  return Bit8u(s.kbd_clock_enabled);
}

// ---------------------------------------------------------------------------------------------------
// Ports

Bit32u zv_keyb_c::read_handler(void *this_ptr, Bit32u address, unsigned io_len) {
  // this_ptr is the object that init() passed when it registered the port.
  return static_cast<zv_keyb_c *>(this_ptr)->read(address, io_len);
}

void zv_keyb_c::write_handler(void *this_ptr, Bit32u address, Bit32u value, unsigned io_len) {
  static_cast<zv_keyb_c *>(this_ptr)->write(address, value, io_len);
}

// Call this only with controller_Qsize above 0, since the count is unsigned and is decremented
// without a check. The caller passes the request flag to set together with the permission that
// governs it.
void zv_keyb_c::deliver_controller_queue(Bit32u allow, Bit32u *requested) {
  s.aux_output_buffer = s.controller_Q[0];
  s.outb = 1;
  s.aux_output_full = 1;
  if (allow) *requested = 1;
  memmove(&s.controller_Q[0], &s.controller_Q[1], ZV_KBD_CONTROLLER_QSIZE - 1);
  s.controller_Qsize--;
}

Bit32u zv_keyb_c::read(Bit32u address, unsigned) {
  // Reading the status changes nothing, so the guest may poll it. With only keyswitch and
  // command_data set, as after init(), it is 0x18; a waiting keyboard byte makes it 0x19 and a
  // mouse byte 0x39.
  if (address == 0x64) {
    return (s.parity_error << 7) | (s.timeout_error << 6) | (s.aux_output_full << 5) | (s.keyswitch << 4) |
           (s.command_data << 3) | (s.system_flag << 2) | (s.input_full << 1) | s.outb;
  }
  if (address != 0x60) {
    panic("unknown address in io read to keyboard port %x", address);
    return 0;
  }
  Bit8u value;
  // outb is set for bytes from either side, so aux_output_full has to be tested first to tell a
  // mouse byte from a keyboard byte.
  if (s.aux_output_full) {
    value = s.aux_output_buffer;
    s.aux_output_buffer = 0;
    s.outb = 0;
    s.aux_output_full = 0;
    s.irq12_requested = 0;
    // Must follow the clearing above, because it sets outb, aux_output_full and possibly the
    // request again for the next queued byte.
    if (s.controller_Qsize) deliver_controller_queue(s.allow_irq12, &s.irq12_requested);
    // The line drops even when a queued byte has just taken the buffer. That byte's request is
    // raised by a later tick, so the guest gets a fresh interrupt for it.
    zv_devices.pic->lower_irq(12);
    activate_timer();
    ldebug("READ(%02x) (from mouse) = %02x", address, value);
    return value;
  }
  if (s.outb) {
    value = s.kbd_output_buffer;
    s.outb = 0;
    s.aux_output_full = 0;
    s.irq1_requested = 0;
    if (s.controller_Qsize) {
      ldebug("s.controller_Qsize: %02X", s.controller_Qsize);
      deliver_controller_queue(s.allow_irq1, &s.irq1_requested);
    }
    zv_devices.pic->lower_irq(1);
    // periodic() stops its countdown when it finds the output buffer full, so emptying the buffer
    // has to start it again.
    activate_timer();
    ldebug("READ(%02x) = %02x", address, value);
    return value;
  }
  ldebug("num_elements = %d", s.kbd_buffer.num_elements);
  ldebug("read from port 60h with outb empty");
  // The keyboard buffer is not cleared by a read, so reading again with nothing waiting repeats
  // the last keyboard byte.
  return s.kbd_output_buffer;
}

void zv_keyb_c::write(Bit32u address, Bit32u value32, unsigned) {
  Bit8u value = Bit8u(value32);
  ldebug("keyboard: 8-bit write to %04x = %02x", address, value);
  if (address == 0x60) {
    write_controller_data(value);
  } else if (address == 0x64) {
    write_controller_command(value);
  } else {
    panic("unknown address in zv_keyb_c::write()");
  }
}

void zv_keyb_c::write_controller_data(Bit8u value) {
  if (!s.expect_data_byte) {
    // A byte for the keyboard itself.
    s.expect_data_byte = 0;
    s.command_data = 0;
    if (!s.kbd_clock_enabled) error("keyboard disabled & send of byte %02x to kbd", value);
    kbd_ctrl_to_kbd(value);
    return;
  }
  // The flag serves for one byte: a second write to port 0x60 goes to the keyboard unless another
  // command asks for data. lastcomm still holds the command that this byte completes.
  s.expect_data_byte = 0;
  s.command_data = 0;
  switch (s.lastcomm) {
    case 0x60: {
      s.allow_irq12 = (value >> 1) & 1;
      s.system_flag = (value >> 2) & 1;
      s.allow_irq1 = value & 1;
      // The clock bits are inverted: 1 disables. A value of 0x47 allows both interrupts, sets the
      // system flag, enables both sides and keeps translation on.
      set_kbd_clock_enable(!(value & 0x10));
      set_aux_clock_enable(!(value & 0x20));
      // A byte may have arrived while its interrupt was not allowed. Requesting it now lets the
      // next tick announce that byte.
      if (s.allow_irq12 && s.aux_output_full) {
        s.irq12_requested = 1;
      } else if (s.allow_irq1 && s.outb) {
        s.irq1_requested = 1;
      }
      ldebug(" allow_irq12 set to %u", s.allow_irq12);
      if (!(value & 0x40)) error("keyboard: (mch) scan convert turned off");
      s.scancode_translate = (value >> 6) & 1;
      break;
    }
    case 0xD1:
      ldebug("write output port with value %02xh", value);
      // Bit 1 switches the A20 line; bit 0 is active low, so writing it as 0 asks for a processor
      // reset.
      zv_pc_system.set_enable_a20((value & 0x02) != 0);
      if (!(value & 0x01)) panic("IO write: processor reset requested!");
      break;
    case 0xD2:
      // Commands 0xD2 and 0xD3 hand the guest's own byte back to it, as if it came from the
      // keyboard (source 0) or the mouse (source 1).
      controller_enQ(value, 0);
      break;
    case 0xD3:
      controller_enQ(value, 1);
      break;
    case 0xD4:
      kbd_ctrl_to_mouse(value);
      break;
    default:
      panic("=== unsupported write to port 60h(lastcomm=%02x): %02x", s.lastcomm, value);
      break;
  }
}

// A new command cancels a data byte the previous one was still waiting for. Commands that need one
// set expect_data_byte again and finish in write_controller_data().
void zv_keyb_c::write_controller_command(Bit8u value) {
  s.lastcomm = value;
  s.expect_data_byte = 0;
  s.command_data = 1;
  switch (value) {
    case 0x20:
      ldebug("get keyboard command byte");
      // Tested before controller_enQ(), which would otherwise queue the reply behind the unread
      // byte.
      if (s.outb) {
        command_while_output_full(value);
        break;
      }
      controller_enQ(command_byte(), 0);
      break;
    case 0x60:
      ldebug("write command byte");
      s.expect_data_byte = 1;
      break;
    case 0xA0:
      ldebug("keyboard BIOS name not supported");
      break;
    case 0xA1:
      ldebug("keyboard BIOS version not supported");
      break;
    case 0xA7:
      ldebug("aux device disabled");
      set_aux_clock_enable(0);
      break;
    case 0xA8:
      ldebug("aux device enabled");
      set_aux_clock_enable(1);
      break;
    // All three answer 0x00; for the interface tests 0xA9 and 0xAB that means no error was found.
    case 0xA9:
    case 0xAB:
    case 0xC0:
      if (s.outb) {
        command_while_output_full(value);
        break;
      }
      controller_enQ(0x00, 0);
      break;
    case 0xAA:
      ldebug("Self Test");
      if (!self_tested) {
        // The first self test after start-up empties whatever the BIOS left waiting.
        self_tested = true;
        // With outb cleared, the test below passes and 0x55 goes straight into the output buffer.
        // Neither init() nor reset() clears self_tested, so this happens once per object.
        s.controller_Qsize = 0;
        s.outb = 0;
      }
      if (s.outb) {
        command_while_output_full(value);
        break;
      }
      s.system_flag = 1;
      controller_enQ(0x55, 0);
      break;
    case 0xAD:
      ldebug("keyboard disabled");
      set_kbd_clock_enable(0);
      break;
    case 0xAE:
      ldebug("keyboard enabled");
      set_kbd_clock_enable(1);
      break;
    case 0xC1:
    case 0xC2:
    case 0xE0:
      panic("io write 0x64: command = %02xh", value);
      break;
    case 0xD0: {
      ldebug("io write to port 64h, command d0h (partial)");
      if (s.outb) {
        command_while_output_full(value);
        break;
      }
      // outb has just been found clear, so bit 4 comes out as 0. With A20 on and aux_output_full
      // clear the reply is 0x03.
      Bit8u port = Bit8u(0x01 | (zv_pc_system.get_enable_a20() ? 0x02 : 0) | (s.outb << 4) |
                         (s.aux_output_full << 5));
      controller_enQ(port, 0);
      break;
    }
    case 0xD1:
      ldebug("write output port");
      s.expect_data_byte = 1;
      break;
    case 0xD2:
      ldebug("io write 0x64: write keyboard output buffer");
      s.expect_data_byte = 1;
      break;
    case 0xD3:
      ldebug("io write 0x64: command = 0xD3(write mouse outb)");
      s.expect_data_byte = 1;
      break;
    case 0xD4:
      ldebug("io write 0x64: command = 0xD4 (write to mouse)");
      s.expect_data_byte = 1;
      break;
    case 0xDD:
      zv_pc_system.set_enable_a20(0);
      break;
    case 0xDF:
      zv_pc_system.set_enable_a20(1);
      break;
    case 0xFE:
      info("system reset");
      zv_pc_system.ResetSignal(PCS_SET);
      zv_cpu.reset(ZV_RESET_HARD);
      break;
    default:
      // 0xFE has its own case above; the other values from 0xF0 up are accepted without effect,
      // while unknown ones below that panic.
      if (value >= 0xF0) {
        ldebug("io write to port 64h, useless command %02x", value);
      } else {
        panic("unsupported io write to keyboard port %x, value = %x", 0x64, value);
      }
      break;
  }
}

// ---------------------------------------------------------------------------------------------------
// Interface enables and the queues towards the guest

void zv_keyb_c::set_kbd_clock_enable(Bit8u value) {
  if (!value) {
    s.kbd_clock_enabled = 0;
    return;
  }
  // The old state has to be read before it is overwritten, because only a change from off to on
  // starts the service countdown. If a byte is still unread, read() starts it instead. Disabling
  // keeps the queued scancodes.
  bool was_enabled = s.kbd_clock_enabled;
  s.kbd_clock_enabled = 1;
  if (!was_enabled && !s.outb) activate_timer();
}

void zv_keyb_c::set_aux_clock_enable(Bit8u value) {
  ldebug("set_aux_clock_enable(%u)", value);
  if (!value) {
    s.aux_clock_enabled = 0;
    return;
  }
  bool was_enabled = s.aux_clock_enabled;
  s.aux_clock_enabled = 1;
  if (!was_enabled && !s.outb) activate_timer();
}

// service_pending is a countdown that periodic() lowers by its usec_delta. timer_handler() passes
// 1, so a value of 1 runs out at the next tick; a countdown already running is left alone.
void zv_keyb_c::activate_timer(void) {
  if (s.service_pending == 0) s.service_pending = 1;
}

// A command that answers with a byte came while the output buffer still holds one the guest has not
// read: the command is dropped and the guest sees no answer. Drivers meet this in a normal start (a
// keyboard's late acknowledgement arrives after they emptied the buffer) and read the command byte
// again until two reads agree, so it is a trace, not an error.
void zv_keyb_c::command_while_output_full(Bit8u value) {
  info("kbd: OUTB set and command 0x%02x encountered", value);
}

// Source 0 is the keyboard side, any other value the mouse side. With the output buffer free the
// byte goes straight in, ready to be read before the next tick; only the interrupt waits for one.
void zv_keyb_c::controller_enQ(Bit8u data, unsigned source) {
  ldebug("controller_enQ(%02x) source=%02x", data, source);
  if (s.outb) {
    // A reply of several bytes (a mouse's reset answer) waits here behind the first: normal traffic.
    ldebug("controller_enQ(): OUTB set!");
    if (s.controller_Qsize >= ZV_KBD_CONTROLLER_QSIZE) {
      // No room: the byte is dropped.
      panic("controller_enq(): controller_Q full!");
      return;
    }
    s.controller_Q[s.controller_Qsize++] = data;
    s.controller_Qsource = source;
    return;
  }
  // aux_output_full tells read() which of the two buffers holds the byte, so it has to change
  // together with the buffer.
  if (source == 0) {
    s.kbd_output_buffer = data;
    s.aux_output_full = 0;
    if (s.allow_irq1) s.irq1_requested = 1;
  } else {
    s.aux_output_buffer = data;
    s.aux_output_full = 1;
    if (s.allow_irq12) s.irq12_requested = 1;
  }
  s.input_full = 0;
  s.outb = 1;
}

// Appends to a ring: with head 14 and 3 elements the new byte goes to (14 + 3) % 16 = 1. A byte
// that finds all 16 slots taken is dropped with a log line.
void zv_keyb_c::kbd_enQ(Bit8u scancode) {
  ldebug("kbd_enQ(0x%02x)", scancode);
  if (s.kbd_buffer.num_elements >= ZV_KBD_ELEMENTS) {
    info("internal keyboard buffer full, ignoring scancode.(%02x)", scancode);
    return;
  }
  ldebug("kbd_enQ: putting scancode 0x%02x in internal buffer", scancode);
  int tail = (s.kbd_buffer.head + s.kbd_buffer.num_elements) % ZV_KBD_ELEMENTS;
  s.kbd_buffer.buffer[tail] = scancode;
  s.kbd_buffer.num_elements++;
  // When the countdown is not started here, read() or set_kbd_clock_enable() starts it once the
  // obstacle is gone.
  if (!s.outb && s.kbd_clock_enabled) {
    activate_timer();
    ldebug("activating timer...");
  }
}

// Places the value directly in the output buffer, ahead of any queued scancodes, so the guest can
// read it without waiting for a service tick. The queue's fill level is checked but the queue
// itself is not changed.
void zv_keyb_c::kbd_enQ_imm(Bit8u value) {
  if (s.kbd_buffer.num_elements >= ZV_KBD_ELEMENTS) {
    panic("internal keyboard buffer full (imm)");
    return;
  }
  s.kbd_output_buffer = value;
  s.outb = 1;
  if (s.allow_irq1) s.irq1_requested = 1;
}

// ---------------------------------------------------------------------------------------------------
// The service tick

void zv_keyb_c::timer_handler(void *this_ptr) {
  unsigned requests = static_cast<zv_keyb_c *>(this_ptr)->periodic(1);
  if (requests & 1) zv_devices.pic->raise_irq(1);
  if (requests & 2) zv_devices.pic->raise_irq(12);
}

// One tick hands out the requests made since the last one and then moves at most one byte into the
// output buffer. That byte's own request is left for the following tick, so the data is in place
// before its interrupt is raised.
unsigned zv_keyb_c::periodic(Bit32u usec_delta) {
  if (s.kbd_clock_enabled) {
    // Compared with "at least" so that lowering the paste delay while counting still fires.
    if (++count_before_paste >= paste_delay_ticks) {
      service_paste_buf();
      count_before_paste = 0;
    }
  }

  // Taken and cleared before any byte is moved, so that a request set further down survives until
  // the next tick. Both requests together give 1 | (1 << 1) = 3.
  unsigned requests = s.irq1_requested | (s.irq12_requested << 1);
  s.irq1_requested = 0;
  s.irq12_requested = 0;

  if (s.service_pending == 0) return requests;
  if (usec_delta < s.service_pending) {
    s.service_pending -= usec_delta;
    return requests;
  }
  s.service_pending = 0;

  if (s.outb) return requests;

  if (s.kbd_clock_enabled && s.kbd_buffer.num_elements) {
    ldebug("service_keyboard: key in internal buffer waiting");
    s.kbd_output_buffer = s.kbd_buffer.buffer[s.kbd_buffer.head];
    s.kbd_buffer.head = (s.kbd_buffer.head + 1) % ZV_KBD_ELEMENTS;
    s.kbd_buffer.num_elements--;
    s.outb = 1;
    if (s.allow_irq1) s.irq1_requested = 1;
    return requests;
  }

  create_mouse_packet(false);
  // Reached only when the keyboard had nothing to send, so scancodes go ahead of mouse bytes.
  if (s.aux_clock_enabled && s.mouse_buffer.num_elements) {
    ldebug("service_keyboard: key(from mouse) in internal buffer waiting");
    s.aux_output_buffer = s.mouse_buffer.buffer[s.mouse_buffer.head];
    s.mouse_buffer.head = (s.mouse_buffer.head + 1) % ZV_MOUSE_BUFF_SIZE;
    s.mouse_buffer.num_elements--;
    s.outb = 1;
    s.aux_output_full = 1;
    if (s.allow_irq12) s.irq12_requested = 1;
  } else {
    ldebug("service_keyboard(): no keys waiting");
  }
  return requests;
}

// ---------------------------------------------------------------------------------------------------
// State

int zv_keyb_c::SaveState(state_file *fd) {
  fd->write_check("keyboard start");
  // The structure is written as raw memory, so its layout is the saved format: adding, resizing or
  // moving a field changes it. Members outside s, such as the paste buffer and self_tested, are
  // not saved.
  fd->write(&s, sizeof s);
  fd->write_check("keyboard end");
  return 0;
}

int zv_keyb_c::LoadState(state_file *fd) {
  fd->read_check("keyboard start");
  fd->read(&s, sizeof s);
  fd->read_check("keyboard end");
  return 0;
}
