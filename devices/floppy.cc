// The floppy controller's set-up, reset, registers, phases and timer. The commands and the DMA side
// are in floppy_commands.cc, the disks and their image files in floppy_media.cc.
#include "devices/floppy.h"

#include <cstring>

#include "devices/devices.h"
#include "devices/plugins.h"
#include "framework/options.h"
#include "framework/pc_system.h"

// Serves the guest's port accesses and moves the controller between its idle, execution and result
// phases. Bytes written to 0x3F5 go to the command code; enter_result_phase lays out the answer,
// which is read back through the same port, and the last byte read makes the controller idle
// again. SEEK, RECALIBRATE and READ ID stay pending until a one-shot timer calls timer(). The
// methods share the struct s, and init must run first because it registers the DMA channel, the
// interrupt and both timers.
zv_floppy_ctrl_c *theFloppyController = nullptr;

ZV_DEFINE_PLUGIN(floppy, zv_floppy_ctrl_c, theFloppyController, floppy, "floppy")

namespace {
const char kDeviceName[] = "Floppy Drive";
const Bit32u kNoTimer = 10000;
const Bit32u kDefaultCommandDelay = 50000;
// Once out of reset the controller takes commands at once and polls the four drives; the changed ready
// lines it finds raise the reset's interrupt a fraction of a millisecond later, whatever the command
// delay (which times seeks and transfers).
const Bit32u kResetInterruptDelay = 250;
}  // namespace

zv_floppy_ctrl_c::zv_floppy_ctrl_c() {
  put("FDD");
  settype(1);
  memset(&s, 0, sizeof s);
  // Zero is a valid host file descriptor, so after the memset each drive has to be marked closed
  // explicitly.
  for (floppy_t &m : s.media) m.fd = -1;
  s.floppy_timer_index = kNoTimer;
  s.reset_timer_index = kNoTimer;
}

zv_floppy_ctrl_c::~zv_floppy_ctrl_c() {
  for (floppy_t &m : s.media) close_media(&m);
  ldebug("Exit.");
}

// Values below 1 become 1 before the conversion to unsigned, which would otherwise turn -1 into an
// enormous delay.
Bit32u zv_floppy_ctrl_c::command_delay(void) const {
  if (!zv_options.Ofloppy_command_delay) return kDefaultCommandDelay;
  Bit32s delay = zv_options.Ofloppy_command_delay->get();
  return delay < 1 ? 1 : Bit32u(delay);
}

void zv_floppy_ctrl_c::init(void) {
  ldebug("Init: floppy controller, two drives, DMA channel 2, IRQ 6");
  // The callbacks are named from the DMA controller's side: dma_read brings bytes from guest
  // memory for the disk, dma_write fetches disk bytes for guest memory.
  zv_devices.dma->registerDMA8Channel(2, dma_read, dma_write, kDeviceName);
  zv_devices.register_irq(6, kDeviceName);
  for (unsigned port = 0x3F2; port <= 0x3F7; port++) {
    zv_devices.register_io_read_handler(this, read_handler, port, kDeviceName, 1);
    zv_devices.register_io_write_handler(this, write_handler, port, kDeviceName, 1);
  }
  setup_drives();
  if (s.floppy_timer_index == kNoTimer) {
    s.floppy_timer_index = Bit32u(zv_pc_system.register_timer(this, timer_handler, command_delay(), 0, 0, "floppy"));
  }
  if (s.reset_timer_index == kNoTimer) {
    s.reset_timer_index =
        Bit32u(zv_pc_system.register_timer(this, reset_timer_handler, kResetInterruptDelay, 0, 0, "floppy reset"));
  }
  ldebug("zv_options.Ofloppy_command_delay = %u", command_delay());
}

// Runs for a reset of the PC and, as a soft reset, when the guest sets bit 2 of port 0x3F2 again.
// The soft kind must keep digital_output, which the guest has just written.
void zv_floppy_ctrl_c::reset(unsigned type) {
  s.reset_sense_count = 0;
  s.pending_irq = false;
  s.main_status = 0;
  s.status0 = s.status1 = s.status2 = s.status3 = 0;
  if (type == ZV_RESET_HARD) {
    // Bits 2 and 3 set: out of reset with DMA and interrupts enabled, both motors off, drive 0
    // selected.
    s.digital_output = 0x0C;
    for (Bit8u &di : s.digital_input) di |= 0x80;
    s.data_rate = 0;
  }
  for (unsigned d = 0; d < 4; d++) s.cylinder[d] = s.head[d] = s.sector[d] = 0;
  zv_devices.pic->lower_irq(6);
  zv_devices.dma->set_DRQ(2, 0);
  // The index is still kNoTimer if init has not run. Stopping the timer drops the interrupt of an
  // earlier reset.
  if (s.reset_timer_index != kNoTimer) zv_pc_system.deactivate_timer(s.reset_timer_index);
  enter_idle_phase();
}

Bit32u zv_floppy_ctrl_c::read_handler(void *this_ptr, Bit32u port, unsigned length) {
  return static_cast<zv_floppy_ctrl_c *>(this_ptr)->read(port, length);
}

void zv_floppy_ctrl_c::write_handler(void *this_ptr, Bit32u port, Bit32u value, unsigned length) {
  static_cast<zv_floppy_ctrl_c *>(this_ptr)->write(port, value, length);
}

void zv_floppy_ctrl_c::timer_handler(void *this_ptr) { static_cast<zv_floppy_ctrl_c *>(this_ptr)->timer(); }

void zv_floppy_ctrl_c::reset_timer_handler(void *this_ptr) {
  static_cast<zv_floppy_ctrl_c *>(this_ptr)->reset_interrupt();
}

Bit32u zv_floppy_ctrl_c::read(Bit32u port, unsigned length) {
  unsigned drive = s.digital_output & 3;
  switch (port) {
    case 0x3F2:
      return s.digital_output;
    case 0x3F3:
      // For example, 0x1C (drive 0, its motor on) reads as 2, 0x2D (drive 1, its motor on) as 1,
      // and 0x0C (no motor on) as 3.
      if (drive == 0 && (s.digital_output & 0x10)) return 2;
      if (drive == 1 && (s.digital_output & 0x20)) return 1;
      return 3;
    case 0x3F4:
      return s.main_status;
    case 0x3F5: {
      if (s.result_size == 0) {
        error("port 0x3f5: no results to read");
        s.main_status = 0;
        return s.result[0];
      }
      if (s.result_index >= s.result_size) {
        // No result phase is running: the last byte of the latest one, without side effects.
        return s.result[s.result_size - 1];
      }
      Bit8u value = s.result[s.result_index++];
      s.main_status &= 0xF0;
      if (s.result_index >= s.result_size) {
        // After a reset four SENSE INTERRUPT STATUS commands are due. Clearing the flag before the
        // last one is answered would make the next be treated as invalid.
        if (!s.reset_sense_count) s.pending_irq = false;
        zv_devices.pic->lower_irq(6);
        enter_idle_phase();
      }
      return value;
    }
    case 0x3F6:
      // The ATA controller's control block shares this port; with no such controller the bus floats.
      if (!zv_devices.hard_drive_present()) return 0xFF;
      return zv_devices.hard_drive->virt_read_handler(port, length) & 0xFF;
    case 0x3F7: {
      Bit32u low = zv_devices.hard_drive_present() ? zv_devices.hard_drive->virt_read_handler(0x3F7, length) : 0xFF;
      // Bit 7 is the selected drive's disk change flag; the other seven bits belong to the ATA
      // controller and read as ones without it.
      return (low & 0x7F) | (s.digital_input[drive] & 0x80);
    }
    default:
      return 0xFF;
  }
}

void zv_floppy_ctrl_c::write(Bit32u port, Bit32u value, unsigned length) {
  Bit8u v = Bit8u(value);
  switch (port) {
    case 0x3F2: {
      if (!(v & 0x08)) ldebug("DMA and interrupt capabilities disabled");
      Bit8u previous = s.digital_output;
      s.digital_output = v;
      // Only a change of bit 2 matters: writing 0x1C over 0x0C starts a motor and disturbs nothing
      // else.
      if (!(previous & 0x04) && (v & 0x04)) {
        leave_reset();
      } else if ((previous & 0x04) && !(v & 0x04)) {
        // Held in reset: whatever was under way is dropped, nothing is taken until the bit is set again.
        zv_pc_system.deactivate_timer(s.floppy_timer_index);
        zv_pc_system.deactivate_timer(s.reset_timer_index);
        zv_devices.dma->set_DRQ(2, 0);
        s.main_status = 0x10;
        s.pending_command = 0xFE;
      }
      ldebug("io_write: digital output register");
      ldebug("  motor on, drive1 = %d", (v & 0x20) > 0);
      ldebug("  motor on, drive0 = %d", (v & 0x10) > 0);
      ldebug("  dma_and_interrupt_enable=%02x", v & 0x08);
      ldebug("  normal_operation=%02x", v & 0x04);
      ldebug("  drive_select=%02x", v & 0x03);
      if (s.device_type[v & 0x03] == ZV_FLOPPY_NONE) ldebug("WARNING: not existing drive selected");
      break;
    }
    case 0x3F3:
      error("io_write ignored: 0x%04x = 0x%02x", unsigned(port), unsigned(v));
      break;
    case 0x3F4:
      error("io_write: data rate select register unsupported");
      break;
    case 0x3F5:
      write_data_port(v);
      break;
    case 0x3F6:
      ldebug("io_write: reserved register 0x3f6 unsupported");
      if (zv_devices.hard_drive_present()) zv_devices.hard_drive->virt_write_handler(port, value, length);
      break;
    case 0x3F7: {
      static const char *const kRates[4] = {"  500 Kbps", "  300 Kbps", "  250 Kbps", "  1 Mbps"};
      s.data_rate = v & 3;
      ldebug("io_write: config control register");
      ldebug("%s", kRates[s.data_rate]);
      break;
    }
    default:
      break;
  }
}

// Clearing pending_command is what lets write_data_port accept a new command. The low four status
// bits, set per drive by SEEK and RECALIBRATE, are kept until a result phase overwrites them.
void zv_floppy_ctrl_c::enter_idle_phase(void) {
  s.main_status = Bit8u(0x80 | (s.main_status & 0x0F));
  s.command_index = 0;
  s.command_complete = true;
  s.command_size = 0;
  s.pending_command = 0;
  s.floppy_buffer_index = 0;
}

// Picks the answer by pending_command, so the caller must have set the status registers and the
// drive's position and must not have gone idle yet. Status 0xD0 tells the guest that a byte is
// ready to be read.
void zv_floppy_ctrl_c::enter_result_phase(void) {
  unsigned drive = s.digital_output & 3;
  s.result_index = 0;
  s.main_status = 0xD0;
  // An invalid command answers its ST0 alone; SENSE DRIVE STATUS answers ST3 even when the ST0 of an
  // invalid command before it is still there.
  if ((s.status0 & 0xC0) == 0x80 && s.pending_command != 0x04) {
    s.result_size = 1;
    s.result[0] = s.status0;
    return;
  }
  switch (s.pending_command) {
    case 0x04:
      s.result_size = 1;
      s.result[0] = s.status3;
      break;
    case 0x08:
      s.result_size = 2;
      s.result[0] = s.status0;
      s.result[1] = s.cylinder[drive];
      break;
    case 0x45:
    case 0x46:
    case 0x4A:
    case 0x4D:
    case 0x66:
    case 0xC5:
    case 0xC6:
    case 0xE6:
      s.result_size = 7;
      s.result[0] = s.status0;
      s.result[1] = s.status1;
      s.result[2] = s.status2;
      s.result[3] = s.cylinder[drive];
      s.result[4] = s.head[drive];
      s.result[5] = s.sector[drive];
      s.result[6] = 2;  // size code of 512-byte sectors
      // Of the results built here, only these seven-byte ones are announced by an interrupt.
      raise_interrupt();
      break;
    default:
      break;
  }
}

void zv_floppy_ctrl_c::raise_interrupt(void) {
  zv_devices.pic->raise_irq(6);
  s.pending_irq = true;
  s.reset_sense_count = 0;
}

// Completes the command that armed the timer. SEEK and RECALIBRATE stored the new cylinder when
// they were issued, so only the outcome is settled here.
void zv_floppy_ctrl_c::timer(void) {
  unsigned drive = s.digital_output & 3;
  switch (s.pending_command) {
    case 0x07:  // recalibrate
    case 0x0F:  // seek
      // Seek end plus head and drive: head 1 on drive 0 gives 0x24.
      s.status0 = Bit8u(0x20 | (s.head[drive] << 2) | drive);
      if (s.device_type[drive] == ZV_FLOPPY_NONE) {
        s.status0 |= 0x50;
      } else if (drive > 1 || !s.media_present[drive]) {
        s.status0 |= 0x40;
        s.status1 = 0x25;
        s.status2 = 0x31;
      }
      if (drive > 1) return;
      // A completed seek with a disk in the drive clears the disk change flag; without a disk it
      // stays set.
      if (s.media_present[drive]) s.digital_input[drive] &= 0x7F;
      enter_idle_phase();
      // There is no result phase: the guest collects ST0 with SENSE INTERRUPT STATUS, which needs
      // the pending flag set here.
      raise_interrupt();
      break;
    case 0x4A:  // read ID
      enter_result_phase();
      break;
    // The delay can run out after a reset has cleared the pending command; nothing is left to
    // finish.
    case 0x00:
      break;
    default:
      panic("floppy:timer(): unknown case %02x", unsigned(s.pending_command));
      break;
  }
}

// The timer is armed after reset, which stops that same timer; the other order would lose the
// interrupt.
void zv_floppy_ctrl_c::leave_reset(void) {
  reset(ZV_RESET_SOFT);  // idle: the main status asks for a command byte
  zv_pc_system.activate_timer(s.reset_timer_index, kResetInterruptDelay, 0);
}

// The count is set last because raise_interrupt zeroes it.
void zv_floppy_ctrl_c::reset_interrupt(void) {
  s.status0 = 0xC0;
  raise_interrupt();
  s.reset_sense_count = 4;  // the next four SENSE INTERRUPT STATUS report drives 0 to 3
}
