// A bounded queue of messages between threads: the port behind every looper. Writers wait for room up
// to a time-out; a closed port refuses everything, so messengers of a looper that has gone fail.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/beos/beos_types.h"

class BMessage;

namespace zv_beos {

class message_port {
public:
  explicit message_port(size_t capacity);
  ~message_port();

  // Takes the message over. B_BAD_PORT_ID when closed, B_TIMED_OUT (B_WOULD_BLOCK for a zero
  // time-out) when there was no room in time.
  status_t write(std::unique_ptr<BMessage> message, bigtime_t timeout);
  // The oldest message, waiting up to the time-out; nullptr on time-out or once the port is closed.
  std::unique_ptr<BMessage> read(bigtime_t timeout = B_INFINITE_TIMEOUT);
  // Refuses further writes, drops what waits and wakes every waiter.
  void close();
  bool is_closed() const;

private:
  mutable std::mutex mutex_;
  std::condition_variable readable_, writable_;
  std::deque<std::unique_ptr<BMessage>> queue_;
  size_t capacity_;
  bool closed_ = false;
};

}  // namespace zv_beos
