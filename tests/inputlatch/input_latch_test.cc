// The input-capture add-on loaded into the input server: capture requests from windows and their
// replies, and the events that reach the window, the system or both. The input server's event path
// and its application loop are two threads, as on the real system.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/beos/input_server.h"
#include "platform/beos/input_server_filter.h"
#include "platform/beos/screen.h"
#include "tests/inputlatch/capture_window.h"

namespace {

constexpr uint32 kMarker = zv_four_char_code("mark");  // an event no filter touches

std::string code(uint32 what) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = char(what >> (24 - 8 * i));
  return s;
}

std::unique_ptr<BMessage> mouse_moved(float x, float y, int32 buttons = 1) {
  auto event = std::make_unique<BMessage>(B_MOUSE_MOVED);
  event->AddPoint("where", BPoint(x, y));
  event->AddInt32("buttons", buttons);
  return event;
}

std::unique_ptr<BMessage> event(uint32 what, int32 key = 0) {
  auto e = std::make_unique<BMessage>(what);
  e->AddInt32("key", key);
  return e;
}

class InputLatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    zv_beos::set_main_screen_frame(BRect(0, 0, 1023, 767));
    server_ = std::make_unique<InputServer>();
    server_->Run();
    ASSERT_TRUE(server_->LoadFilterAddOn(ZV_INPUTLATCH_PATH));
    window_.Run();
    other_.Run();
  }
  void TearDown() override { server_.reset(); }

  // Sends the event down the event path, then a marker, and returns the what codes the system got
  // from the event (empty when the filter withheld it).
  std::string to_system(std::unique_ptr<BMessage> e, std::unique_ptr<BMessage> *seen = nullptr) {
    server_->EnqueueEvent(std::move(e));
    server_->EnqueueEvent(std::make_unique<BMessage>(kMarker));
    std::string got;
    for (;;) {
      std::unique_ptr<BMessage> m = server_->NextSystemEvent(5000000);
      if (!m) return got + "<nothing>";
      if (m->what == kMarker) return got;
      got += code(m->what);
      if (seen) *seen = std::move(m);
    }
  }

  std::unique_ptr<InputServer> server_;
  capture_window window_, other_;
};

TEST_F(InputLatchTest, StartRequestsAndTheirReplies) {
  // No target: refused as a bad request; so is a mask of 0.
  window_.request(kCaptureStart, 3, /*with_target=*/false);
  EXPECT_EQ(window_.next()->what, kCaptureBadRequest);
  EXPECT_EQ(window_.start(0), kCaptureBadRequest);
  EXPECT_EQ(to_system(event(B_KEY_DOWN)), "_KYD");

  EXPECT_EQ(window_.start(3), kCaptureStarted);
  EXPECT_EQ(other_.start(1), kCaptureRefused);

  // A stop from any sender ends the capture and gets no reply: the next reply the other window sees
  // is the one to its own start.
  other_.request(kCaptureStop, 0);
  EXPECT_EQ(other_.start(1), kCaptureStarted);
  EXPECT_EQ(window_.start(2), kCaptureRefused);

  // Unknown commands get nothing; requests never reach the application's own handler.
  other_.request(zv_four_char_code("what"), 1);
  EXPECT_EQ(other_.start(1), kCaptureStarted);
}

TEST_F(InputLatchTest, CaptureSendsEventsToTheTargetAndWithholdsThem) {
  ASSERT_EQ(window_.start(3), kCaptureStarted);
  for (uint32 what : {B_KEY_DOWN, B_KEY_UP, B_UNMAPPED_KEY_DOWN, B_UNMAPPED_KEY_UP, B_MOUSE_DOWN, B_MOUSE_UP,
                      B_MOUSE_WHEEL_CHANGED}) {
    EXPECT_EQ(to_system(event(what, 42)), "") << code(what);
    std::unique_ptr<BMessage> got = window_.next();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->what, what);
    int32 key = 0;
    EXPECT_EQ(got->FindInt32("key", &key), B_OK);
    EXPECT_EQ(key, 42);
  }
  EXPECT_EQ(to_system(event(zv_four_char_code("othr"))), "othr");
}

TEST_F(InputLatchTest, KeyboardOnlyCaptureLetsMouseEventsPassUnchanged) {
  ASSERT_EQ(window_.start(kCaptureKeyboard), kCaptureStarted);
  std::unique_ptr<BMessage> seen;
  EXPECT_EQ(to_system(mouse_moved(10, 20, 1), &seen), "_MMV");
  BPoint where, motion;
  int32 buttons = 0;
  EXPECT_EQ(seen->FindPoint("where", &where), B_OK);
  EXPECT_EQ(where, BPoint(10, 20));
  EXPECT_EQ(seen->FindInt32("buttons", &buttons), B_OK);
  EXPECT_EQ(buttons, 1);
  EXPECT_EQ(seen->FindPoint("motion", &motion), B_NAME_NOT_FOUND);
  EXPECT_EQ(to_system(event(B_MOUSE_DOWN)), "_MDN");
  EXPECT_EQ(to_system(event(B_KEY_DOWN)), "");
  EXPECT_EQ(window_.next()->what, B_KEY_DOWN);
}

TEST_F(InputLatchTest, MouseMotionIsRelativeToTheParkedPointer) {
  ASSERT_EQ(window_.start(kCaptureMouse), kCaptureStarted);

  // The first movement is moved to the centre and also goes to the system, which parks its pointer.
  std::unique_ptr<BMessage> seen;
  EXPECT_EQ(to_system(mouse_moved(100, 200, 1), &seen), "_MMV");
  BPoint where, motion;
  int32 buttons = -1;
  ASSERT_EQ(seen->FindPoint("where", &where), B_OK);
  EXPECT_EQ(where, BPoint(511.5f, 383.5f));
  ASSERT_EQ(seen->FindInt32("buttons", &buttons), B_OK);
  EXPECT_EQ(buttons, 0);
  std::unique_ptr<BMessage> first = window_.next();
  ASSERT_EQ(first->FindPoint("motion", &motion), B_OK);
  EXPECT_EQ(motion, BPoint(0, 0));

  // Later movements reach only the target, as motion from the centre.
  EXPECT_EQ(to_system(mouse_moved(520, 380)), "");
  std::unique_ptr<BMessage> later = window_.next();
  ASSERT_EQ(later->FindPoint("motion", &motion), B_OK);
  EXPECT_EQ(motion, BPoint(8.5f, -3.5f));
  ASSERT_EQ(later->FindPoint("where", &where), B_OK);
  EXPECT_EQ(where, BPoint(520, 380));
}

TEST_F(InputLatchTest, CopiesGoToTargetAndSystemWithoutMotion) {
  ASSERT_EQ(window_.start(3, /*copy=*/1), kCaptureStarted);
  std::unique_ptr<BMessage> seen;
  EXPECT_EQ(to_system(mouse_moved(100, 200), &seen), "_MMV");
  BPoint where, motion;
  ASSERT_EQ(seen->FindPoint("where", &where), B_OK);
  EXPECT_EQ(where, BPoint(100, 200));  // not recentred
  std::unique_ptr<BMessage> got = window_.next();
  EXPECT_EQ(got->FindPoint("motion", &motion), B_NAME_NOT_FOUND);
  EXPECT_EQ(to_system(event(B_KEY_DOWN)), "_KYD");
  EXPECT_EQ(window_.next()->what, B_KEY_DOWN);
}

TEST_F(InputLatchTest, RequestFromTheTargetReplacesItsOptions) {
  ASSERT_EQ(window_.start(kCaptureKeyboard), kCaptureStarted);
  ASSERT_EQ(window_.start(kCaptureMouse), kCaptureStarted);
  EXPECT_EQ(to_system(event(B_KEY_DOWN)), "_KYD");
  EXPECT_EQ(to_system(mouse_moved(1, 1)), "_MMV");  // recentred anew
  EXPECT_EQ(window_.next()->what, B_MOUSE_MOVED);
  // A mask of 0 from the target itself is a bad request and ends the capture.
  EXPECT_EQ(window_.start(0), kCaptureBadRequest);
  EXPECT_EQ(to_system(mouse_moved(2, 2)), "_MMV");
  EXPECT_EQ(other_.start(1), kCaptureStarted);
}

TEST_F(InputLatchTest, GoneTargetLosesTheCaptureAndTheEventGoesToTheSystem) {
  ASSERT_EQ(window_.start(kCaptureKeyboard), kCaptureStarted);
  window_.Quit();
  EXPECT_EQ(to_system(event(B_KEY_DOWN)), "_KYD");
  EXPECT_EQ(other_.start(kCaptureKeyboard), kCaptureStarted);  // nobody captures any more
}

TEST_F(InputLatchTest, TargetThatCannotTakeAnEventWithinOneSecondLosesTheCapture) {
  capture_window slow(/*port_capacity=*/1);
  slow.Run();
  ASSERT_EQ(slow.start(kCaptureKeyboard), kCaptureStarted);
  slow.hold();  // busy: its port has room for one more message
  EXPECT_EQ(to_system(event(B_KEY_DOWN, 1)), "");
  EXPECT_EQ(to_system(event(B_KEY_DOWN, 2)), "_KYD");  // waited one second, then given up
  EXPECT_EQ(to_system(event(B_KEY_DOWN, 3)), "_KYD");
  slow.release();
  int32 key = 0;
  std::unique_ptr<BMessage> got = slow.next();
  ASSERT_TRUE(got);
  got->FindInt32("key", &key);
  EXPECT_EQ(key, 1);
}

TEST_F(InputLatchTest, EveryEventReachesExactlyOneSideWhileRequestsRace) {
  // The event path filters keys while the application loop handles starts and stops; no event may
  // be lost or doubled, whatever the interleaving.
  constexpr int kEvents = 2000, kStarts = 200;
  std::thread requests([this] {
    for (int i = 0; i < kStarts; ++i) {
      window_.request(kCaptureStart, kCaptureKeyboard);
      window_.request(kCaptureStop, 0);
    }
  });
  for (int i = 0; i < kEvents; ++i) server_->EnqueueEvent(event(B_KEY_DOWN, i));
  requests.join();
  server_->EnqueueEvent(std::make_unique<BMessage>(kMarker));
  int to_system_count = 0;
  for (std::unique_ptr<BMessage> m; (m = server_->NextSystemEvent(5000000)) && m->what != kMarker;)
    ++to_system_count;

  // Every captured event was in the window's queue before the marker reached the system, so it comes
  // before the reply to one more start.
  window_.request(kCaptureStart, kCaptureKeyboard);
  int to_window_count = 0, replies = 0;
  while (replies < kStarts + 1) {
    std::unique_ptr<BMessage> m = window_.next();
    ASSERT_TRUE(m);
    if (m->what == B_KEY_DOWN) ++to_window_count;
    if (m->what == kCaptureStarted) ++replies;
  }
  EXPECT_EQ(to_window_count + to_system_count, kEvents);
}

// An application that keeps the what codes of the messages it handles itself.
class recording_app : public BApplication {
public:
  recording_app() : BApplication("application/x-vnd.zv-test"), seen_(std::make_shared<zv_beos::message_port>(64)) {}
  ~recording_app() override { Quit(); }
  void MessageReceived(BMessage *message) override {
    seen_->write(std::make_unique<BMessage>(*message), B_INFINITE_TIMEOUT);
  }
  std::unique_ptr<BMessage> next() { return seen_->read(5000000); }

private:
  std::shared_ptr<zv_beos::message_port> seen_;
};

TEST(InputLatchAddOn, RedirectorIsTakenBackWhenTheFilterIsDeleted) {
  recording_app app;
  app.Run();
  void *add_on = dlopen(ZV_INPUTLATCH_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(add_on, nullptr) << dlerror();
  auto instantiate = reinterpret_cast<BInputServerFilter *(*)()>(dlsym(add_on, "instantiate_input_filter"));
  ASSERT_NE(instantiate, nullptr);
  BInputServerFilter *filter = instantiate();
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->InitCheck(), B_OK);

  capture_window window;
  window.Run();
  // While the filter is there the application never sees a request.
  EXPECT_EQ(window.start(kCaptureKeyboard), kCaptureStarted);
  BMessenger(&app).SendMessage(kMarker);
  EXPECT_EQ(app.next()->what, kMarker);

  delete filter;
  window.request(kCaptureStart, kCaptureKeyboard);
  std::unique_ptr<BMessage> seen = app.next();
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->what, kCaptureRequest);  // reached the application itself, not the deleted filter
  app.Quit();
  dlclose(add_on);
}

TEST(InputLatchAddOn, OnlyTheEntryPointIsExported) {
  void *add_on = dlopen(ZV_INPUTLATCH_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(add_on, nullptr) << dlerror();
  EXPECT_NE(dlsym(add_on, "instantiate_input_filter"), nullptr);
  EXPECT_EQ(dlsym(add_on, "_ZN10InputLatch6FilterEP8BMessageP5BList"), nullptr);
  dlclose(add_on);
  InputServer server;
  EXPECT_FALSE(server.LoadFilterAddOn("/nonexistent/inputlatch.so"));
}

}  // namespace
