/*
 * Talks to the emulated card by writing a command byte, then its parameters, and comparing the
 * reply read from the same port with the expected one. The exported functions all send their
 * command through write_command, so the presence check runs before the first command byte. A wrong
 * reply ends the process, so callers get no status back.
 */
#include "sndpilot/card.h"

#include <cstdio>
#include <cstdlib>

#include "platform/dos/dos_ports.h"
#include "sndpilot/state.h"

namespace {

constexpr uint8_t ack = 0xFE;

void write_byte(uint8_t value) { outp(card_control_port, value); }

void expect_reply(uint8_t expected, const char *message) {
  if (static_cast<uint8_t>(inp(card_control_port)) == expected) return;
  std::printf("Zelva emulator/SB16 error: %s\n", message);
  std::exit(1);
}

// Checks once per run, before the first command byte, that the emulator answers on the port.
void check_emulator_once() {
  if (emulator_checked) return;
  emulator_checked = 1;
  // Nine 0x01 bytes and then 0x0A go out before anything is read; the replies must be 0xFE and
  // then 0x55.
  for (int i = 0; i < 9; ++i) write_byte(0x01);
  write_byte(0x0A);
  expect_reply(ack, "no check ACK: Emulator not present");
  expect_reply(0x55, "Emulator not present");
}

void write_command(uint8_t command) {
  check_emulator_once();
  write_byte(command);
}

}  // namespace

void show_info_string(int16_t index) {
  write_command(0x05);
  write_byte(static_cast<uint8_t>(index));
  expect_reply(ack, "no info ACK");
  std::printf("Emulator info string %d:", index);
  // The string ends at 0xFF, which is not printed, or at a line feed, which is.
  for (;;) {
    uint8_t c = static_cast<uint8_t>(inp(card_control_port));
    if (c == 0xFF) break;
    std::putchar(c);
    if (c == '\n') break;
  }
}

void load_patch_translation(const uint8_t bytes[6]) {
  write_command(0x04);
  // The acknowledgement follows the command byte here, before the data; the info and MIDI commands
  // send their parameter first.
  expect_reply(ack, "no load remap ACK");
  for (int i = 0; i < 6; ++i) write_byte(bytes[i]);
  expect_reply(0x06, "insufficient data");
}

void reset_patch_translation() {
  write_command(0x07);
  expect_reply(ack, "no table reset ACK");
}

void send_midi_byte(uint8_t byte) {
  write_command(0x0B);
  write_byte(byte);
  expect_reply(ack, "no midi data ACK");
}
