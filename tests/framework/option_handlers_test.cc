// Option change handlers once the simulation runs: what reaches the devices, and the deferred SIGINT
// and tick-quit paths of the simulator interface.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "devices/devices.h"
#include "framework/quit.h"
#include "framework/startup.h"
#include "tests/framework/options_fixture.h"

namespace {

// One log shared by the three recorders, so a test can check the order of calls across devices and
// not only within one.
struct Calls {
  std::vector<std::string> log;
};

class RecordingKeyboard : public zv_keyb_stub_c {
 public:
  explicit RecordingKeyboard(Calls *c) : calls(c) {}
  void paste_delay_changed(void) override { calls->log.push_back("paste"); }
  void mouse_enabled_changed(bool on) override { calls->log.push_back(on ? "mouse on" : "mouse off"); }
  Calls *calls;
};

class RecordingHardDrive : public zv_hard_drive_stub_c {
 public:
  explicit RecordingHardDrive(Calls *c) : calls(c) {}
  // Gives each drive its own handle: channel 1, device 1 is 3 and channel 0, device 1 is 1, the
  // numbers after "cd" in the expected lists.
  Bit32u get_device_handle(Bit8u channel, Bit8u device) override { return channel * 2 + device; }
  unsigned set_cd_media_status(Bit32u handle, unsigned status) override {
    calls->log.push_back("cd " + std::to_string(handle) + " " + std::to_string(status));
    return status;
  }
  Calls *calls;
};

class RecordingFloppy : public zv_floppy_stub_c {
 public:
  explicit RecordingFloppy(Calls *c) : calls(c) {}
  unsigned set_media_status(unsigned drive, unsigned status) override {
    calls->log.push_back("fd " + std::to_string(drive) + " " + std::to_string(status));
    return status;
  }
  Calls *calls;
};

class RunningHandlersTest : public OptionsTest {
 protected:
  void SetUp() override {
    // The recorders are swapped in after the base class has built the option tree, and TearDown
    // goes the other way round, so the tree is taken down with the original devices in place.
    OptionsTest::SetUp();
    saved_keyboard_ = zv_devices.keyboard;
    saved_hard_drive_ = zv_devices.hard_drive;
    saved_floppy_ = zv_devices.floppy;
    zv_devices.keyboard = &keyboard_;
    zv_devices.hard_drive = &hard_drive_;
    zv_devices.floppy = &floppy_;
  }
  void TearDown() override {
    zv_devices.keyboard = saved_keyboard_;
    zv_devices.hard_drive = saved_hard_drive_;
    zv_devices.floppy = saved_floppy_;
    OptionsTest::TearDown();
  }
  Calls calls_;
  RecordingKeyboard keyboard_{&calls_};
  RecordingHardDrive hard_drive_{&calls_};
  RecordingFloppy floppy_{&calls_};

 private:
  zv_keyb_stub_c *saved_keyboard_;
  zv_hard_drive_stub_c *saved_hard_drive_;
  zv_floppy_stub_c *saved_floppy_;
};

TEST_F(RunningHandlersTest, DevicesHearOfChangesOnlyOnceTheSimulationRuns) {
  zv_options.Omouse_enabled->set(1);
  zv_options.Okeyboard_paste_delay->set(5000);
  zv_options.atadevice[1][1].Ostatus->set(ZV_MEDIA_EJECTED);
  EXPECT_TRUE(calls_.log.empty());

  SIM->set_init_done(1);
  // The value is 1 already, yet "mouse on" is expected: the handler runs on a set even when the
  // value does not change.
  zv_options.Omouse_enabled->set(1);
  zv_options.Okeyboard_paste_delay->set(6000);
  zv_options.atadevice[1][1].Ostatus->set(ZV_MEDIA_INSERTED);
  zv_options.atadevice[1][1].Ostatus->set(ZV_MEDIA_EJECTED);
  zv_options.floppyb.Ostatus->set(ZV_MEDIA_INSERTED);
  SIM->set_init_done(0);
  const std::vector<std::string> want = {"mouse on", "paste", "cd 3 1", "cd 3 0", "fd 1 1"};
  EXPECT_EQ(calls_.log, want);
}

TEST_F(RunningHandlersTest, CdromPathAtRunTimeNeedsAPresentCdrom) {
  zv_atadevice_options &dev = zv_options.atadevice[0][1];
  SIM->set_init_done(1);
  // No CD-ROM is present yet, and one cannot be added while the simulation runs, so the path is
  // refused and the drive stays absent.
  dev.Opath->set("cd.iso");
  EXPECT_TRUE(logged("Cannot add a cdrom drive at runtime"));
  EXPECT_TRUE(logged("Device is not a cdrom drive"));
  EXPECT_EQ(dev.Opresent->get(), 0);
  // Back to the configuration phase, where setting the type adds the drive. The log is cleared
  // afterwards so that the list below holds just the reload.
  SIM->set_init_done(0);
  dev.Otype->set(ZV_ATA_DEVICE_CDROM);  // present, inserted
  SIM->set_init_done(1);
  calls_.log.clear();
  dev.Opath->set("other.iso");  // reloaded: eject, then insert
  const std::vector<std::string> want = {"cd 1 0", "cd 1 1"};
  EXPECT_EQ(calls_.log, want);
  calls_.log.clear();
  dev.Opath->set("");  // ejected first
  SIM->set_init_done(0);
  // ASSERT stops the test here, as reading element 0 of an empty vector would be undefined.
  ASSERT_FALSE(calls_.log.empty());
  EXPECT_EQ(calls_.log[0], "cd 1 0");
}

TEST_F(RunningHandlersTest, SigintIsHandledOnTheNextTickNotInTheHandler) {
  // The handler is called as a plain function and must only note the signal, since logging is not
  // allowed inside a real signal handler. The panic comes from the check that follows.
  zv_signal_handler(SIGINT);
  EXPECT_FALSE(logged("SIGNAL"));
  zv_check_pending_signal();
  EXPECT_TRUE(logged(">>PANIC<< SIGNAL 2 caught"));
  capture_.clear();
  zv_check_pending_signal();  // handled once
  EXPECT_FALSE(logged("SIGNAL"));
}

// Answers a tick with -1, the request to quit, and other events with 0, by writing to the event it
// was given and returning that same event.
ZvEvent *quit_on_tick(void *, ZvEvent *event) {
  event->retcode = event->type == ZV_EVT_TICK ? -1 : 0;
  return event;
}

TEST_F(RunningHandlersTest, TickAnsweredNegativeQuitsWithExitCodeZero) {
  SIM->set_notify_callback(quit_on_tick, nullptr);
  zv_quit_context_t context{true};
  SIM->set_quit_context(&context);
  int code = -1;
  try {
    SIM->periodic();
  } catch (const zv_quit_exception &quit) {
    code = quit.exit_code;
  }
  // The context is a local variable, so the interface must drop its pointer before the function
  // ends.
  SIM->set_quit_context(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(logged("Zelva thread has been asked to quit."));
}

}  // namespace
