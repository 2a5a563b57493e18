// Start-up helpers: command-line configuration lines and the string reversal.
#include <gtest/gtest.h>

#include <string>

#include "framework/startup.h"
#include "tests/framework/options_fixture.h"

namespace {

using StartupTest = OptionsTest;

TEST_F(StartupTest, EveryCommandLineConfigurationLineIsParsed) {
  std::string a0 = "zelva", a1 = "megs: 16", a2 = "bogus: 1", a3 = "ips: 3000000";
  char *argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  EXPECT_EQ(zv_parse_cmdline(1, 4, argv), -1);
  EXPECT_EQ(zv_options.Omegs->get(), 16);
  EXPECT_EQ(zv_options.Oips->get(), 3000000);
  EXPECT_TRUE(logged("parsing arg 2, bogus: 1"));
  EXPECT_TRUE(logged("cmdline args: directive 'bogus' not understood"));
  EXPECT_EQ(a2, "bogus: 1");  // the argument itself is left as it was
}

TEST(StartupHelpers, StringReversal) {
  char abc[] = "abc", empty[] = "";
  EXPECT_STREQ(zv_strrev(abc), "cba");
  EXPECT_STREQ(zv_strrev(empty), "");
  EXPECT_EQ(zv_strrev(nullptr), nullptr);
}

}  // namespace
