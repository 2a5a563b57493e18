// The configuration examples users copy: every line of the ```zelvarc blocks in
// docs/configuration.md and every line of configs/zelvarc must be taken by the reader without a
// panic or an error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "framework/config.h"
#include "tests/framework/options_fixture.h"

namespace {

const std::string kSourceRoot = std::string(__FILE__).substr(0, std::string(__FILE__).rfind("/tests/"));

std::vector<std::string> lines_of(const std::string &path, bool only_example_blocks) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::string> lines;
  bool inside = !only_example_blocks;
  for (std::string line; std::getline(in, line);) {
    if (only_example_blocks && line.rfind("```", 0) == 0) {
      inside = line == "```zelvarc";
      continue;
    }
    if (inside && !line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

class ConfigurationDocs : public OptionsTest {
 protected:
  // Each line on a fresh option tree: accepted, and nothing logged at panic or error level.
  void expect_all_parse(const std::vector<std::string> &lines) {
    static const std::regex complaint("(^|\n)[0-9]+[pe]\\[");
    for (const std::string &line : lines) {
      fresh_options();
      capture_.clear();
      std::string copy = line;
      EXPECT_EQ(parse_line_unformatted("example", copy.data()), 0) << line;
      EXPECT_FALSE(std::regex_search(log(), complaint)) << line << "\n" << log();
    }
  }
};

TEST_F(ConfigurationDocs, EveryExampleLineParses) {
  std::vector<std::string> lines = lines_of(kSourceRoot + "/docs/configuration.md", true);
  EXPECT_FALSE(lines.empty());  // the blocks were found
  expect_all_parse(lines);
}

TEST_F(ConfigurationDocs, TheReadyConfigurationParses) {
  setenv("ZV_IMAGE", "/images/boot.iso", 1);
  expect_all_parse(lines_of(kSourceRoot + "/configs/zelvarc", false));
  unsetenv("ZV_IMAGE");
}

}  // namespace
