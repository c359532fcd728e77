// GoogleTest main of the test programs without windows: each runs in folders of its own.
#include <gtest/gtest.h>

#include "tests/support/isolated_environment.h"

int main(int argc, char** argv) {
  testsupport::IsolatedEnvironment environment;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
