/*
 * Runs the command twice on the same photo: first normally, to show that the photo is readable,
 * then into /dev/full, where the failure can only come from writing.
 */
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

// Results written into a full device must not be reported as done.
TEST(CommandOutput, AFailedWriteOfTheResultsExitsWithOne) {
  const std::string photo = std::string(PLM_PROJECT_SOURCE_DIR) + "/examples/photos/red_mug.png";
  const plm_test::CommandResult done =
      plm_test::RunCommand(std::string("'") + PLM_CLI_PATH + "' colours '" + photo + "'");
  ASSERT_EQ(done.exitCode, 0) << done.err;

  // The braces keep this redirection in force even if another is added after the command.
  const plm_test::CommandResult full =
      plm_test::RunCommand(std::string("{ '") + PLM_CLI_PATH + "' colours '" + photo + "' --json >/dev/full; }");
  EXPECT_EQ(full.exitCode, 1);
  EXPECT_NE(full.err.find("plmimage: cannot write the results"), std::string::npos) << full.err;
}
