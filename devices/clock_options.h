// The clock and CMOS options the timers and the CMOS read, looked up through the simulator
// interface by option id (a missing option gives its default).
#pragma once

#include "framework/option_read.h"
#include "framework/param.h"
#include "framework/siminterface.h"

namespace zv_clock_option {

constexpr zv_id kIps = 302;
constexpr zv_id kCmosImagePath = 480;
constexpr zv_id kCmosImageEnabled = 481;
constexpr zv_id kTime0 = 483;
constexpr zv_id kSync = 484;

// "clock:sync" choices.
constexpr int kSyncNone = 0;
constexpr int kSyncRealtime = 1;
constexpr int kSyncSlowdown = 2;
constexpr int kSyncBoth = 3;

inline Bit64s number(zv_id id, Bit64s fallback) {
  if (!SIM) return fallback;
  zv_param_num_c *p = dynamic_cast<zv_param_num_c *>(SIM->get_param(id));
  return p ? p->get() : fallback;
}

inline int sync(void) { return int(number(kSync, kSyncNone)); }
inline bool realtime_sync(void) { return sync() == kSyncRealtime || sync() == kSyncBoth; }
inline bool slowdown_sync(void) { return sync() == kSyncSlowdown || sync() == kSyncBoth; }
inline Bit64s time0(void) { return number(kTime0, 1); }
inline Bit64u ips(void) { return Bit64u(number(kIps, 500000)); }
inline bool cmos_image_enabled(void) { return number(kCmosImageEnabled, 0) != 0; }
inline const char *cmos_image_path(void) { return zv_option_text(kCmosImagePath, ""); }

}  // namespace zv_clock_option
