/*
 * Sends messages by queueing a private copy, stamped with a reply address, on the target looper's
 * port. The port is shared, so it outlives its looper and a late send meets a closed port.
 */
#include "platform/beos/messenger.h"

#include "platform/beos/looper.h"
#include "platform/beos/message.h"
#include "platform/beos/message_port.h"

BMessenger::BMessenger() = default;

BMessenger::BMessenger(const BHandler *handler) {
  if (handler && handler->Looper()) port_ = handler->Looper()->port_;
}

BMessenger::~BMessenger() = default;

bool BMessenger::IsValid() const { return port_ && !port_->is_closed(); }

status_t BMessenger::SendMessage(BMessage *message, BHandler *replyTo, bigtime_t timeout) const {
  return deliver(*message, BMessenger(replyTo), timeout);
}

status_t BMessenger::SendMessage(uint32 command, BHandler *replyTo) const {
  BMessage message(command);
  return SendMessage(&message, replyTo);
}

status_t BMessenger::deliver(const BMessage &message, const BMessenger &reply_to, bigtime_t timeout) const {
  if (!port_) return B_BAD_PORT_ID;
  // The copy leaves the caller's message unchanged and free for reuse, and replaces any return
  // address it carried.
  auto copy = std::make_unique<BMessage>(message);
  copy->return_address_ = reply_to;
  return port_->write(std::move(copy), timeout);
}
