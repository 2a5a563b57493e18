// The header-bar button actions of the display-library base and the text snapshot they share.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cpu/cpu.h"
#include "devices/devices.h"
#include "framework/pc_system.h"
#include "gui/gui.h"
#include "gui/gui_options.h"

// The VGA adapter's text snapshot is this many bytes long; rows beyond it are not read.
static const unsigned kTextSnapshotSize = 32768;

// Takes the first byte of each two-byte screen cell, drops trailing spaces and ends each row with
// a newline. The outputs are set only on success, so callers that get -1 have nothing to free.
int zv_gui_c::make_text_snapshot(char **snapshot, Bit32u *length) {
  if (!zv_devices.vga_present()) return -1;
  Bit8u *raw = nullptr;
  unsigned rows = 0, cols = 0;
  zv_devices.vga->get_text_snapshot(&raw, &rows, &cols);
  if (rows == 0 || raw == nullptr) return -1;
  // Room for each full row with its newline, plus the final zero. For 80 by 25 this allocates 2051
  // bytes, of which at most 2026 are used.
  char *text = new char[(cols + 2) * rows + 1];
  Bit32u len = 0;
  for (unsigned y = 0; y < rows; y++) {
    unsigned row_start = y * cols * 2;
    // With 80 columns, row 204 starts at byte 32640 and is cut after 64 characters by the inner
    // loop's check; row 205 would start at 32800, so the copy stops.
    if (row_start >= kTextSnapshotSize) break;
    // Bounds the trimming below: without it, a blank first row would bring len to 0 and read
    // text[-1].
    Bit32u line_start = len;
    for (unsigned x = 0; x < cols && row_start + 2 * x < kTextSnapshotSize; x++) {
      text[len++] = char(raw[row_start + 2 * x]);
    }
    while (len > line_start && text[len - 1] == ' ') len--;
    text[len++] = '\n';
  }
  text[len] = 0;
  *snapshot = text;
  *length = len;
  return 0;
}

// Asks the drive for the opposite state, then lets update_drive_status_buttons read back what the
// drive reports. If the drive did not take the change, the flag and picture follow the drive, not
// the request.
void zv_gui_c::floppyA_handler(void) {
  zv_gui_c *gui = zv_gui;
  if (zv_gui_opt_num(ZV_OPT_FLOPPYA_DEVTYPE, ZV_GUI_FLOPPY_NONE) == ZV_GUI_FLOPPY_NONE) return;
  if (!zv_devices.floppy_present()) return;
  gui->floppy_a_inserted = !gui->floppy_a_inserted;
  zv_devices.floppy->set_media_status(0, gui->floppy_a_inserted);
  gui->update_drive_status_buttons();
}

void zv_gui_c::floppyB_handler(void) {
  zv_gui_c *gui = zv_gui;
  if (zv_gui_opt_num(ZV_OPT_FLOPPYB_DEVTYPE, ZV_GUI_FLOPPY_NONE) == ZV_GUI_FLOPPY_NONE) return;
  if (!zv_devices.floppy_present()) return;
  gui->floppy_b_inserted = !gui->floppy_b_inserted;
  zv_devices.floppy->set_media_status(1, gui->floppy_b_inserted);
  gui->update_drive_status_buttons();
}

void zv_gui_c::cdromD_handler(void) {
  zv_gui_c *gui = zv_gui;
  if (!zv_devices.hard_drive_present()) return;
  Bit32u handle = zv_devices.hard_drive->get_first_cd_handle();
  // With this interface the click asks for the CD settings instead of toggling. The medium is
  // ejected and inserted again only after the dialog succeeds; a missing drive id or a negative
  // answer leaves it alone.
  if (!strcmp(zv_gui_opt_choice_name(ZV_OPT_CONFIG_INTERFACE, "textconfig"), "wx")) {
    int id = zv_gui_first_cdrom_id();
    if (id < 0 || zv_gui_ask_param(id) < 0) return;
    unsigned status = zv_devices.hard_drive->set_cd_media_status(handle, 0);
    printf("eject disk, new_status is %d\n", int(status));
    status = zv_devices.hard_drive->set_cd_media_status(handle, 1);
    printf("insert disk, new_status is %d\n", int(status));
    fflush(stdout);
    gui->cdrom_inserted = status;
  } else {
    gui->cdrom_inserted = zv_devices.hard_drive->set_cd_media_status(handle, !gui->cdrom_inserted);
  }
  gui->update_drive_status_buttons();
}

// Changes only the option; the button picture is swapped in mouse_enabled_changed.
void zv_gui_c::toggle_mouse_enable(void) {
  bool old = zv_gui_opt_bool(ZV_OPT_MOUSE_ENABLED);
  zv_gui->ldebug("toggle mouse_enabled, now %d", int(!old));
  zv_gui_opt_set_bool(ZV_OPT_MOUSE_ENABLED, !old);
}

void zv_gui_c::power_handler(void) {
  zv_user_quit = 1;
  // Makes panics fatal before raising one, so that a milder configured action does not apply to
  // the power button. The lines after the panic matter only if it returns.
  zv_gui->set_action(ZV_LOG_PANIC, ZV_ACT_FATAL);
  zv_gui->panic("POWER button turned off.");
  fprintf(stderr, "Zelva is exiting because you pressed the power button.\n");
  SIM->quit_sim(1);
}

void zv_gui_c::reset_handler(void) {
  zv_gui->info("system RESET callback.");
  zv_pc_system.ResetSignal(PCS_SET);
  zv_cpu.reset(ZV_RESET_HARD);
}

void zv_gui_c::config_handler(void) {
  if (strcmp(zv_gui_opt_choice_name(ZV_OPT_DISPLAY_LIBRARY, "win32"), "rfb") != 0) zv_gui_runtime_config();
}

// Except under the wx interface, the name is fixed, so each press replaces the previous
// snapshot.txt. The text buffer is owned here and is freed on the cancel path too.
void zv_gui_c::snapshot_handler(void) {
  char *text = nullptr;
  Bit32u len = 0;
  if (make_text_snapshot(&text, &len) < 0) {
    zv_gui->error("snapshot button failed, mode not implemented");
    return;
  }
  char filename[512];
  if (!strcmp(zv_gui_opt_choice_name(ZV_OPT_CONFIG_INTERFACE, "textconfig"), "wx")) {
    if (zv_gui_ask_filename(filename, sizeof(filename), "Save snapshot as...", "snapshot.txt", 4) < 0) {
      delete[] text;
      return;
    }
    // Guarantees an ending zero even if the dialog filled all 512 bytes.
    filename[sizeof(filename) - 1] = 0;
  } else {
    strcpy(filename, "snapshot.txt");
  }
  FILE *fp = fopen(filename, "wb");
  if (fp == nullptr) {
    zv_gui->error("could not open '%s' for writing", filename);
  } else {
    if (fwrite(text, 1, len, fp) != len) zv_gui->error("could not write '%s'", filename);
    // Buffered data may be written only at the close, so a full disk can first show up here.
    if (fclose(fp) != 0) zv_gui->error("could not write '%s'", filename);
  }
  delete[] text;
}

void zv_gui_c::copy_handler(void) {
  char *text = nullptr;
  Bit32u len = 0;
  if (make_text_snapshot(&text, &len) < 0) {
    zv_gui->info("copy button failed, mode not implemented");
    return;
  }
  // A zero result, which the base class gives by default, sends the text to copy.txt instead.
  if (!zv_gui->set_clipboard_text(text, len)) {
    FILE *fp = fopen("copy.txt", "w");
    if (fp == nullptr) {
      zv_gui->error("could not open '%s' for writing", "copy.txt");
    } else {
      if (fwrite(text, 1, len, fp) != len) zv_gui->error("could not write '%s'", "copy.txt");
      if (fclose(fp) != 0) zv_gui->error("could not write '%s'", "copy.txt");
    }
  }
  delete[] text;
}

// Compares the screen text with snapchk.txt and reports only a pass. A missing reference, a screen
// not in text mode or a mismatch returns silently.
void zv_gui_c::snapshot_checker(void *context) {
  zv_gui_c *gui = static_cast<zv_gui_c *>(context);
  FILE *fp = fopen("snapchk.txt", "rb");
  if (fp == nullptr) return;
  char *raw_text = nullptr;
  Bit32u len = 0;
  if (make_text_snapshot(&raw_text, &len) < 0) {
    fclose(fp);
    return;
  }
  // The buffers are owned here so that they are freed even when a fatal pass message ends the run.
  std::unique_ptr<char[]> text(raw_text);
  std::vector<char> compare(len);
  size_t got = fread(compare.data(), 1, len, fp);
  fclose(fp);
  // A reference shorter than the screen text cannot pass, with or without a mask; of a longer one
  // only the first len bytes are read.
  bool ok = got == len;
  bool masked = false;
  FILE *maskfp = fopen("snapmask.txt", "rb");
  if (maskfp != nullptr) {
    // Where the mask file holds the reference byte the screen must match it; any other byte lets
    // that position differ. Positions the mask file does not reach are not masked.
    std::vector<char> mask(compare);
    size_t mask_got = fread(mask.data(), 1, len, maskfp);
    (void)mask_got;
    fclose(maskfp);
    masked = true;
    for (Bit32u i = 0; ok && i < len; i++) {
      // If the screen shows 7 where the reference has 3, a mask byte of 3 fails the check and a
      // mask byte of X lets it through.
      if (text[i] != compare[i] && mask[i] == compare[i]) ok = false;
    }
  }
  if (!ok) return;
  // An exact match gives the plain message even when a mask file exists; the other message means
  // that the mask excused at least one difference.
  if (memcmp(text.get(), compare.data(), len) == 0) {
    gui->pass("Test Passed.");
  } else if (masked) {
    gui->pass("Test Passed with Mask.");
  }
}
