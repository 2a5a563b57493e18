// A window that asks the input-capture filter for events, as an emulator's display window would: a
// looper that keeps every message it receives for the test to read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "inputlatch/capture_protocol.h"
#include "platform/beos/application.h"
#include "platform/beos/looper.h"
#include "platform/beos/message.h"
#include "platform/beos/message_port.h"
#include "platform/beos/messenger.h"

class capture_window : public BLooper {
public:
  static constexpr uint32 kHold = zv_four_char_code("hold");  // keeps the window busy until released

  explicit capture_window(int32 port_capacity = B_LOOPER_PORT_DEFAULT_CAPACITY)
      : BLooper("capture window", port_capacity), inbox_(std::make_shared<zv_beos::message_port>(4096)) {}
  ~capture_window() override {
    release();
    Quit();
  }

  void MessageReceived(BMessage *message) override {
    if (message->what == kHold) {
      std::unique_lock<std::mutex> lock(hold_mutex_);
      holding_ = true;
      hold_cv_.notify_all();
      hold_cv_.wait(lock, [this] { return !holding_; });
      return;
    }
    inbox_->write(std::make_unique<BMessage>(*message), B_INFINITE_TIMEOUT);
  }

  // The next message the window received, or nullptr after 5 seconds.
  std::unique_ptr<BMessage> next() { return inbox_->read(5000000); }

  // Sends a capture request from this window to the input server's application.
  void request(int32 command, int32 input, bool with_target = true, int copy = -1) {
    BMessage message(kCaptureRequest);
    message.AddInt32("command", command);
    if (with_target) message.AddMessenger("target", BMessenger(this));
    message.AddInt32("input", input);
    if (copy >= 0) message.AddBool("copy", copy != 0);
    BMessenger(be_app).SendMessage(&message, this);
  }
  // Sends a start request and returns the what code of the reply (0 when none came).
  uint32 start(int32 input, int copy = -1) {
    request(kCaptureStart, input, true, copy);
    std::unique_ptr<BMessage> reply = next();
    return reply ? reply->what : 0;
  }

  // Makes the window's loop wait inside one message until release().
  void hold() {
    BMessenger(this).SendMessage(kHold);
    std::unique_lock<std::mutex> lock(hold_mutex_);
    hold_cv_.wait(lock, [this] { return holding_; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(hold_mutex_);
    holding_ = false;
    hold_cv_.notify_all();
  }

private:
  std::shared_ptr<zv_beos::message_port> inbox_;
  std::mutex hold_mutex_;
  std::condition_variable hold_cv_;
  bool holding_ = false;
};
