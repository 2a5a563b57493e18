// sndpilot's side of the control protocol of the emulated sound card on I/O port 0x333: single-byte
// writes and reads, no time-out. A wrong reply byte prints its message and ends the program (code 1).
#pragma once

#include <cstdint>

constexpr unsigned card_control_port = 0x333;

// Shows the emulator's info string with this index.
void show_info_string(int16_t index);
// Loads the six bytes of the patch translation.
void load_patch_translation(const uint8_t bytes[6]);
// Resets the patch translation table.
void reset_patch_translation();
// Sends one MIDI data byte.
void send_midi_byte(uint8_t byte);
