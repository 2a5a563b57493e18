/*
 * Forwards byte-wide port access to the one installed peer, if there is one.
 */
#include "platform/dos/dos_ports.h"

namespace {
zv_dos::port_peer *installed_peer = nullptr;
}

void zv_dos::set_port_peer(port_peer *peer) { installed_peer = peer; }

int inp(unsigned port) {
  if (!installed_peer) return 0xFF;  // no device drives the bus
  return installed_peer->read_port(static_cast<uint16_t>(port));
}

int outp(unsigned port, int value) {
  // A value of 0x1234 is sent and returned as 0x34, and returned even with no peer.
  uint8_t byte = static_cast<uint8_t>(value);
  if (installed_peer) installed_peer->write_port(static_cast<uint16_t>(port), byte);
  return byte;
}
