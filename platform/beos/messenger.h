// A messenger names the looper that receives its messages. Copies name the same target; a messenger
// whose looper has quit (or that names nothing) fails every send with B_BAD_PORT_ID.
#pragma once

#include <memory>

#include "platform/beos/beos_types.h"

class BHandler;
class BMessage;

namespace zv_beos {
class message_port;
}

class BMessenger {
public:
  BMessenger();
  // Targets the handler's looper; names nothing when the handler belongs to none.
  explicit BMessenger(const BHandler *handler);
  BMessenger(const BMessenger &) = default;
  BMessenger &operator=(const BMessenger &) = default;
  ~BMessenger();

  bool IsValid() const;  // the target still takes messages

  // Sends a copy of the message; replies to it go to replyTo's looper (nowhere when nullptr). Waits up
  // to the time-out for room in the target's queue.
  status_t SendMessage(BMessage *message, BHandler *replyTo = nullptr,
                       bigtime_t timeout = B_INFINITE_TIMEOUT) const;
  status_t SendMessage(uint32 command, BHandler *replyTo = nullptr) const;

  bool operator==(const BMessenger &other) const { return port_ == other.port_; }
  bool operator!=(const BMessenger &other) const { return port_ != other.port_; }

private:
  friend class BMessage;
  status_t deliver(const BMessage &message, const BMessenger &reply_to, bigtime_t timeout) const;

  std::shared_ptr<zv_beos::message_port> port_;
};
