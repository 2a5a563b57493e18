// A table of entries by instruction handler, for the lookups that class a decoded instruction
// (cpu/plain_insns.cc, cpu/in_place_insns.cc).
#pragma once

#include <cstddef>

#include "cpu/cpu.h"

// Open addressing over 2^BITS slots, one load a probe, kept at most an eighth full, so that a lookup
// seldom probes twice whatever addresses the link gives the handlers (self-modifying code decodes
// again all the time). Entry has a member `handler`; of two entries for one handler the later counts.
template <typename Entry, unsigned BITS> class zv_handler_index {
 public:
  template <std::size_t N> explicit zv_handler_index(const Entry (&entries)[N]) {
    static_assert(N * 8 < kSlots, "the table stays at most an eighth full");
    for (const Entry &e : entries) {
      unsigned k = hash(e.handler);
      while (key[k] && key[k] != e.handler) k = (k + 1) % kSlots;
      key[k] = e.handler;
      entry[k] = &e;
    }
  }
  const Entry *find(ZvExecutePtr_t h) const {
    for (unsigned k = hash(h);; k = (k + 1) % kSlots) {
      if (!key[k]) return nullptr;
      if (key[k] == h) return entry[k];
    }
  }

 private:
  static constexpr unsigned kSlots = 1u << BITS;
  static unsigned hash(ZvExecutePtr_t h) {
    return unsigned((reinterpret_cast<Bit64u>(h) * 0x9E3779B97F4A7C15ull) >> (64 - BITS));
  }
  ZvExecutePtr_t key[kSlots] = {};
  const Entry *entry[kSlots] = {};
};
