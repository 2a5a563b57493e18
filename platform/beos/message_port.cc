/*
 * Passes owned messages between threads in first-in, first-out order, with one mutex over the
 * queue and the closed flag. Writers sleep on writable_ and readers on readable_; each successful
 * operation wakes one waiter of the other kind. Closing is final and wakes both kinds.
 */
#include "platform/beos/message_port.h"

#include <chrono>

#include "platform/beos/message.h"

namespace zv_beos {

namespace {

// Waits on the condition until pred holds or the time-out passes; true when pred holds.
template <class Pred>
bool wait_for(std::condition_variable &cv, std::unique_lock<std::mutex> &lock, bigtime_t timeout, Pred pred) {
  // Handled apart because adding INT64_MAX microseconds to the current time would overflow the
  // deadline.
  if (timeout == B_INFINITE_TIMEOUT) {
    cv.wait(lock, pred);
    return true;
  }
  // A zero or negative time-out becomes 0, which tests the condition without a real wait.
  return cv.wait_for(lock, std::chrono::microseconds(timeout < 0 ? 0 : timeout), pred);
}

}  // namespace

message_port::message_port(size_t capacity) : capacity_(capacity ? capacity : 1) {}

message_port::~message_port() = default;

status_t message_port::write(std::unique_ptr<BMessage> message, bigtime_t timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  bool ready = wait_for(writable_, lock, timeout, [this] { return closed_ || queue_.size() < capacity_; });
  // Tested before ready, because closing also satisfies the wait condition.
  if (closed_) return B_BAD_PORT_ID;
  // With the queue full, a time-out of 0 gives B_WOULD_BLOCK and one of 5000 gives B_TIMED_OUT
  // after 5 ms.
  if (!ready) return timeout <= 0 ? B_WOULD_BLOCK : B_TIMED_OUT;
  queue_.push_back(std::move(message));
  readable_.notify_one();
  return B_OK;
}

std::unique_ptr<BMessage> message_port::read(bigtime_t timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  wait_for(readable_, lock, timeout, [this] { return closed_ || !queue_.empty(); });
  if (closed_ || queue_.empty()) return nullptr;
  std::unique_ptr<BMessage> message = std::move(queue_.front());
  queue_.pop_front();
  writable_.notify_one();
  return message;
}

void message_port::close() {
  // Declared outside the locked block, so the dropped messages are destroyed after the mutex is
  // released.
  std::deque<std::unique_ptr<BMessage>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  readable_.notify_all();
  writable_.notify_all();
}

bool message_port::is_closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

}  // namespace zv_beos
