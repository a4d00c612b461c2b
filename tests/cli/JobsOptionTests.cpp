/*
 * Runs the command on four example photos with different worker counts and compares each output,
 * byte for byte, with a run that leaves the count unset. Counts that are zero, negative or not a
 * number must end with exit code 2.
 */
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

std::string program() { return std::string("'") + PLM_CLI_PATH + "'"; }

std::string examplePhotos() {
  const std::string folder = std::string(PLM_PROJECT_SOURCE_DIR) + "/examples/photos/";
  return "'" + folder + "red_mug.png' '" + folder + "blue_shirt.png' '" + folder + "green_bottle.png' '" + folder +
         "yellow_lamp.png'";
}

}  // namespace

// However many workers run, the report is the same and in input order.
TEST(JobsOption, AnyWorkerCountGivesTheSameReport) {
  const plm_test::CommandResult reference = plm_test::RunCommand(program() + " colours " + examplePhotos());
  ASSERT_EQ(reference.exitCode, 0) << reference.err;
  // The option is tried in its short and long forms, and both before and after the subcommand. The
  // spaces at both ends separate it from the program and the photos.
  const char* kForms[] = {" -j 1 colours ", " --jobs 3 colours ", " colours -j 2 "};
  for (const char* form : kForms) {
    const plm_test::CommandResult result = plm_test::RunCommand(program() + form + examplePhotos());
    EXPECT_EQ(result.exitCode, 0) << form << result.err;
    EXPECT_EQ(result.out, reference.out) << form;
  }
}

TEST(JobsOption, ANonPositiveCountIsAUsageError) {
  for (const char* count : {"0", "-1", "many"}) {
    const plm_test::CommandResult result =
        plm_test::RunCommand(program() + " -j " + count + " colours " + examplePhotos());
    EXPECT_EQ(result.exitCode, 2) << count;
  }
}
