/*
 * Runs a message loop on a thread that reads the port, applies the common filters and calls the
 * target handler with the looper's lock held. Quit() sets quit_ and closes the port, which wakes
 * the blocked read and ends the loop. Lock() and the loop both check quit_ again once they hold
 * the lock, because Quit() does not take it.
 */
#include "platform/beos/looper.h"

#include <algorithm>

#include "platform/beos/message.h"
#include "platform/beos/message_filter.h"
#include "platform/beos/message_port.h"

BHandler::BHandler(const char *) {}
BHandler::~BHandler() = default;
void BHandler::MessageReceived(BMessage *) {}

// A capacity of zero or less becomes 1. The looper is also its own handler, so a messenger made
// from it finds this port.
BLooper::BLooper(const char *name, int32 port_capacity)
    : BHandler(name),
      port_(std::make_shared<zv_beos::message_port>(port_capacity > 0 ? size_t(port_capacity) : 1)) {
  looper_ = this;
}

BLooper::~BLooper() {
  Quit();
  for (BMessageFilter *filter : filters_) delete filter;
}

thread_id BLooper::Run() {
  // A looper runs once: a second Run() fails while the thread is joinable, and so does Run() after
  // Quit().
  if (thread_.joinable() || quit_) return B_ERROR;
  thread_ = std::thread(&BLooper::loop, this);
  static std::atomic<thread_id> next_id{1};
  return next_id++;
}

void BLooper::Quit() {
  quit_ = true;
  port_->close();
  // A thread cannot join itself, so Quit() called from a message handler returns at once and the
  // loop ends after that handler.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool BLooper::Lock() {
  if (quit_) return false;
  lock_.lock();
  // Quit() may have come while this thread waited for the lock; the caller must not call Unlock()
  // after false.
  if (quit_) {
    lock_.unlock();
    return false;
  }
  return true;
}

void BLooper::Unlock() { lock_.unlock(); }

void BLooper::AddCommonFilter(BMessageFilter *filter) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  filter->looper_ = this;
  filters_.push_back(filter);
}

bool BLooper::RemoveCommonFilter(BMessageFilter *filter) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto it = std::find(filters_.begin(), filters_.end(), filter);
  if (it == filters_.end()) return false;
  // Ownership goes back to the caller here, since the destructor deletes only filters still in the
  // list.
  filters_.erase(it);
  filter->looper_ = nullptr;
  return true;
}

void BLooper::DispatchMessage(BMessage *message, BHandler *handler) { handler->MessageReceived(message); }

void BLooper::loop() {
  while (std::unique_ptr<BMessage> message = port_->read()) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (quit_) break;
    dispatch(message.get());
  }
}

void BLooper::dispatch(BMessage *message) {
  BHandler *target = this;
  // A filter may remove filters while it runs, so walk a copy.
  std::vector<BMessageFilter *> filters = filters_;
  for (BMessageFilter *filter : filters) {
    if (filter->Command() != message->what) continue;
    if (filter->Filter(message, &target) == B_SKIP_MESSAGE) return;
  }
  // A filter that sets the target to nullptr drops the message even though it answered
  // B_DISPATCH_MESSAGE.
  if (target) DispatchMessage(message, target);
}
