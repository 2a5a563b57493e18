// Our own layer in place of the BeOS application kit, for the input-server add-on: basic types,
// status codes and the results of message filters. Everything lives in memory; loopers run real
// threads. Only what the add-on and its tests use is here.
#pragma once

#include <cstdint>

typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef int32 status_t;
typedef int64 bigtime_t;  // microseconds
typedef int32 thread_id;

// Failures are negative; their values are this layer's own.
constexpr status_t B_OK = 0;
constexpr status_t B_ERROR = -1;
constexpr status_t B_BAD_VALUE = -3;
constexpr status_t B_TIMED_OUT = -4;
constexpr status_t B_WOULD_BLOCK = -5;
constexpr status_t B_BAD_PORT_ID = -6;
constexpr status_t B_NAME_NOT_FOUND = -7;
constexpr status_t B_BAD_TYPE = -8;
constexpr status_t B_BAD_REPLY = -9;

constexpr bigtime_t B_INFINITE_TIMEOUT = INT64_MAX;
constexpr int32 B_LOOPER_PORT_DEFAULT_CAPACITY = 200;

enum filter_result { B_SKIP_MESSAGE, B_DISPATCH_MESSAGE };

// A what code from its four characters in the usual big-endian order: "CFrq" is 0x43467271.
constexpr uint32 zv_four_char_code(const char (&c)[5]) {
  return uint32(uint8_t(c[0])) << 24 | uint32(uint8_t(c[1])) << 16 | uint32(uint8_t(c[2])) << 8 |
         uint32(uint8_t(c[3]));
}

// What codes of the input events.
constexpr uint32 B_MOUSE_DOWN = zv_four_char_code("_MDN");
constexpr uint32 B_MOUSE_UP = zv_four_char_code("_MUP");
constexpr uint32 B_MOUSE_MOVED = zv_four_char_code("_MMV");
constexpr uint32 B_MOUSE_WHEEL_CHANGED = zv_four_char_code("_MWC");
constexpr uint32 B_KEY_DOWN = zv_four_char_code("_KYD");
constexpr uint32 B_KEY_UP = zv_four_char_code("_KYU");
constexpr uint32 B_UNMAPPED_KEY_DOWN = zv_four_char_code("_UKD");
constexpr uint32 B_UNMAPPED_KEY_UP = zv_four_char_code("_UKU");
