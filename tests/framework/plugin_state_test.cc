// The device plug registry and the state file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/plugins.h"
#include "framework/state_file.h"
#include "tests/support/log_capture.h"

namespace {

// One log for all tracing devices, so that a single comparison covers the order between devices as
// well as the calls made. It is emptied before each phase.
std::vector<std::string> calls;

// Writes each lifecycle call with the device's name into the shared log. The name is kept as a
// pointer, so the string passed in must outlive the device; the tests use literals.
class TracingDevice : public zv_devmodel_c {
 public:
  explicit TracingDevice(const char *name) : name_(name) {}
  void init_mem(zv_mem_c *) override { calls.push_back(std::string("mem ") + name_); }
  void init(void) override { calls.push_back(std::string("init ") + name_); }
  void reset(unsigned kind) override { calls.push_back(std::string("reset ") + name_ + " " + std::to_string(kind)); }

 private:
  const char *name_;
};

TEST(PluginRegistry, ListsOptionalDevicesAndDrivesThemInOrder) {
  TracingDevice core("core"), first("first"), second("second");
  pluginRegisterDeviceDevmodel(nullptr, ZV_PLUGTYPE_CORE, &core, "test-core");
  pluginRegisterDeviceDevmodel(nullptr, ZV_PLUGTYPE_OPTIONAL, &first, "test-first");
  pluginRegisterDeviceDevmodel(nullptr, ZV_PLUGTYPE_OPTIONAL, &second, "test-second");
  EXPECT_TRUE(pluginDevicePresent("test-first"));
  // The core device was registered too, but the presence lookup does not report it, and it is
  // missing from the call lists below.
  EXPECT_FALSE(pluginDevicePresent("test-core"));
  calls.clear();
  zv_init_plugins();
  // Initialization takes two passes: init_mem runs for both devices before the first init, so a
  // device's init can count on the memory set-up of the others.
  EXPECT_EQ(calls, (std::vector<std::string>{"mem first", "mem second", "init first", "init second"}));
  calls.clear();
  zv_reset_plugins(ZV_RESET_SOFT);
  // The reset kind reaches the devices as a number, and ZV_RESET_SOFT prints as 10.
  EXPECT_EQ(calls, (std::vector<std::string>{"reset first 10", "reset second 10"}));
  // The devices leave the list for the other tests of this program.
  for (device_t *d = devices; d; d = d->next) {
    // The registry holds plain pointers to these stack objects. The entries stay linked with a
    // null devmodel, which later passes over the list have to skip.
    if (d->devmodel == &first || d->devmodel == &second) d->devmodel = nullptr;
  }
}

TEST(PluginRegistry, NullDeviceIsReportedAndNeverCalled) {
  // With the panic action set to report, the test can continue after the failed assertion.
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  LogCapture capture;
  pluginRegisterDeviceDevmodel(nullptr, ZV_PLUGTYPE_OPTIONAL, nullptr, "test-null");
  EXPECT_TRUE(capture.contains("failed assertion \"devmodel != NULL\" at plugin:"));
  // Both passes meet the null entry registered above. Getting through them without a crash is the
  // check.
  zv_init_plugins();
  zv_reset_plugins(ZV_RESET_HARD);
}

TEST(PluginRegistry, StartupFillsTheHooks) {
  // The registration hooks are pointers, so this must run before anything is registered through
  // them.
  plugin_startup();
  EXPECT_NE(pluginRegisterIRQ, nullptr);
  EXPECT_NE(pluginRegisterTimer, nullptr);
  pluginSetHRQ(1);
  EXPECT_EQ(pluginHRQ, 1u);

  // A width mask beyond byte, word and doubleword is the registry's assertion.
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  LogCapture capture;
  static int device;
  auto read = [](void *, Bit32u, unsigned) -> Bit32u { return 0; };
  // A mask of 9 fails the mask<8 assertion, and the registration returns 0.
  EXPECT_EQ(pluginRegisterIOReadHandler(&device, read, 0xFFF0, "test-mask", 9), 0);
  EXPECT_TRUE(capture.contains("failed assertion \"mask<8\" at plugin:")) << capture.text();
}

TEST(StateFile, EveryDataOperationIsAPanicThatNamesItself) {
  ScopedLogAction quiet(ZV_LOG_PANIC, ZV_ACT_REPORT);
  LogCapture capture;
  state_file state("x", "y");
  EXPECT_EQ(state.get_handle(), nullptr);
  EXPECT_TRUE(capture.contains("i[STAT ] state_file::get_handle()"));
  char block[4] = {1, 2, 3, 4};
  state.write(block, sizeof block);
  EXPECT_TRUE(capture.contains(">>PANIC<< state_file::write(const void *, size_t)"));
  // 77 is a marker: the failed read must leave its argument as it was.
  Bit32u value = 77;
  state.read(value);
  EXPECT_EQ(value, 77u);
  EXPECT_TRUE(capture.contains(">>PANIC<< state_file::read(uint32 &)"));
  state.write_check("mark");
  EXPECT_TRUE(capture.contains(">>PANIC<< state_file::write_check()"));
}

}  // namespace
