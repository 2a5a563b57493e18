// Our own layer in place of the DOS C library's port I/O: one byte per IN or OUT instruction. The
// bytes go to a pluggable peer that stands for whatever answers on the bus (a scripted peer in tests).
// With no peer installed nothing answers: reads see the floating bus (all ones) and writes are lost.
// Standard I/O and exit are the host C library's.
#pragma once

#include <cstdint>

// Reads one byte from the port (0-255).
int inp(unsigned port);
// Writes the low byte of value to the port; returns the byte written.
int outp(unsigned port, int value);

namespace zv_dos {

// What sits on the far side of the port bus.
class port_peer {
public:
  virtual ~port_peer() = default;
  virtual uint8_t read_port(uint16_t port) = 0;
  virtual void write_port(uint16_t port, uint8_t value) = 0;
};

// Installs the peer that answers every port; nullptr removes it (nothing answers). The caller keeps
// the peer alive while it is installed.
void set_port_peer(port_peer *peer);

}  // namespace zv_dos
