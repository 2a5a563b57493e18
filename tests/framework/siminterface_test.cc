// The simulator interface: registry, typed lookups, log access, quit, media lookups and new disk
// images.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/quit.h"
#include "tests/framework/options_fixture.h"

namespace {

using SimInterfaceTest = OptionsTest;

TEST_F(SimInterfaceTest, RegistryIgnoresTheNullIdAndTypedLookupsCheckTheKind) {
  // ZVP_NULL has the number 301, as the message shows. A failed lookup is logged and gives a null
  // pointer.
  EXPECT_EQ(SIM->get_param(ZVP_NULL), nullptr);
  EXPECT_TRUE(logged("get_param can't find id 301"));
  zv_param_num_c anonymous(ZVP_NULL, "x", "", 0, 1, 0);
  // Registering under the null id reports success but stores nothing. That lets many anonymous
  // parameters share this id without a clash.
  EXPECT_EQ(SIM->register_param(ZVP_NULL, &anonymous), 0);
  EXPECT_EQ(SIM->get_param(ZVP_NULL), nullptr);

  EXPECT_NE(SIM->get_param_num(341), nullptr);  // a flag is a number
  EXPECT_NE(SIM->get_param_num(373), nullptr);  // so is a choice
  EXPECT_EQ(SIM->get_param_num(308), nullptr);  // a file name is not
  EXPECT_TRUE(logged("get_param_num 308 could not find an integer parameter with that id"));
  EXPECT_EQ(SIM->get_param_string(307), nullptr);
  EXPECT_TRUE(logged("get_param_string 307 could not find an integer parameter with that id"));
  EXPECT_EQ(SIM->get_param_bool(307), nullptr);
  EXPECT_TRUE(logged("get_param_bool 307 could not find a bool parameter with that id"));
  // The last id of the range has its slot too.
  EXPECT_EQ(SIM->get_param(ZVP_SEL_DISPLAY_LIBRARY), zv_options.Odisplay_library);
  // 600 lies outside the id range, so it trips the range assertion instead of giving the "can't
  // find" message for an empty slot.
  EXPECT_EQ(SIM->get_param(600), nullptr);
  EXPECT_TRUE(logged("failed assertion \"id >= ZVP_NULL && id < ZVP_THIS_IS_THE_LAST\""));
}

TEST_F(SimInterfaceTest, LogActionsForAllLoggersLeaveTheDefaultsAlone) {
  logfunctions a, b;
  // Read beforehand so that the later comparison does not depend on which default is configured.
  int before = SIM->get_default_log_action(ZV_LOG_PANIC);
  // The id -1 addresses every existing logger at once.
  SIM->set_log_action(-1, ZV_LOG_PANIC, ZV_ACT_IGNORE);
  EXPECT_EQ(a.get_action(ZV_LOG_PANIC), ZV_ACT_IGNORE);
  EXPECT_EQ(b.get_action(ZV_LOG_PANIC), ZV_ACT_IGNORE);
  EXPECT_EQ(SIM->get_default_log_action(ZV_LOG_PANIC), before);
  // A level beyond the known ones gives a placeholder text, so the result can be printed without a
  // null check.
  EXPECT_STREQ(SIM->get_log_level_name(7), "?");
  EXPECT_STREQ(SIM->get_action_name(3), "fatal");
  EXPECT_EQ(SIM->get_max_log_level(), 5);
}

TEST_F(SimInterfaceTest, QuitWithAnArmedContextLeavesWithTheCode) {
  zv_quit_context_t context{true};
  SIM->set_quit_context(&context);
  // -1 can't be mistaken for the expected 5, so the check below also fails if quit_sim returns
  // without throwing.
  int code = -1;
  try {
    SIM->quit_sim(5);
  } catch (const zv_quit_exception &quit) {
    code = quit.exit_code;
  }
  // The context is a local variable, so the interface must let go of its address before the test
  // returns.
  SIM->set_quit_context(nullptr);
  EXPECT_EQ(code, 5);
  EXPECT_EQ(SIM->get_exit_code(), 5);
}

TEST_F(SimInterfaceTest, CdromLookupsCountTypesAndPresence) {
  zv_options.atadevice[0][1].Otype->set(ZV_ATA_DEVICE_CDROM);
  zv_options.atadevice[1][0].Otype->set(ZV_ATA_DEVICE_CDROM);
  // The indexed lookup goes by the device type and still counts this absent drive.
  zv_options.atadevice[1][0].Opresent->set(0);
  zv_atadevice_options out{};
  int where = -1;
  // Level 1 means the second CD-ROM, counting from 0. Its position is channel * 2 + device, here 1
  // * 2 + 0 = 2.
  EXPECT_EQ(SIM->get_cdrom_options(1, &out, &where), 1);
  EXPECT_EQ(where, 2);
  // The options are handed out as the same pointers, so a change made through the result changes
  // the live configuration.
  EXPECT_EQ(out.Opath, zv_options.atadevice[1][0].Opath);
  EXPECT_EQ(SIM->get_cdrom_options(2, &out, &where), 0);

  // Channel 1 is not present, so its CD-ROM is not the first one; channel 0's slave is.
  zv_options.atadevice[1][0].Opresent->set(1);
  zv_options.atadevice[0][1].Opresent->set(0);
  EXPECT_EQ(SIM->get_first_cdrom(), nullptr);
  // The drive itself is already marked present. The lookup accepts it once its channel is present
  // too.
  zv_options.ata[1].Opresent->set(1);
  EXPECT_EQ(SIM->get_first_cdrom(), zv_options.atadevice[1][0].Omenu);
}

TEST_F(SimInterfaceTest, NewDiskImagesHaveTheirSizeAndAreNotOverwrittenUnasked) {
  char tmpl[] = "/tmp/zvdiskXXXXXX";
  std::string dir = mkdtemp(tmpl);
  std::string path = dir + "/x.img";
  struct stat st;
  // The size is given in sectors of 512 bytes: 20 * 512 = 10240.
  EXPECT_EQ(SIM->create_disk_image(path.c_str(), 20, 0), 0);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10240);
  // -1 means that the file exists and overwriting was not allowed, while -2 below means that it
  // could not be created, here for want of its directory.
  EXPECT_EQ(SIM->create_disk_image(path.c_str(), 20, 0), -1);
  // With overwriting allowed the old 10240 bytes are discarded. Zero sectors still leave a file of
  // one byte.
  EXPECT_EQ(SIM->create_disk_image(path.c_str(), 0, 1), 0);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1);
  EXPECT_EQ(SIM->create_disk_image((dir + "/no/dir.img").c_str(), 1, 0), -2);
  std::string cmd = "rm -rf '" + dir + "'";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// Answers every file-name question with a name as long as the buffer.
ZvEvent *long_answer(void *, ZvEvent *event) {
  if (event->type == ZV_EVT_ASK_PARAM) {
    static_cast<zv_param_string_c *>(event->param)->set("0123456789abcdef");
    // A return code of 0 marks the question as answered; ask_filename returns it to its caller.
    event->retcode = 0;
  }
  return event;
}

TEST_F(SimInterfaceTest, FileNameQuestionAlwaysTerminatesTheBuffer) {
  SIM->set_notify_callback(long_answer, nullptr);
  // One byte more than the size passed on. The last one is a guard that must still hold its X
  // afterwards.
  char buffer[9];
  memset(buffer, 'X', sizeof buffer);
  EXPECT_EQ(SIM->ask_filename(buffer, 8, "Name", "", 0), 0);
  // The 16-character answer is cut to seven characters, which leaves the eighth byte for the
  // terminator.
  EXPECT_STREQ(buffer, "0123456");
  EXPECT_EQ(buffer[8], 'X');
}

}  // namespace
