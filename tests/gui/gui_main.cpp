// GoogleTest main for tests that drive real Qt widgets on the offscreen platform. Each test
// program runs in folders of its own (runtime, configuration, data, home, temporary files), made
// before Qt reads the environment.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/isolated_environment.h"

int main(int argc, char** argv) {
  testsupport::IsolatedEnvironment environment;
  // Offscreen, unless a variant of it is asked for (a configuration with a larger screen for
  // pictures at 200 %).
  if (!qgetenv("QT_QPA_PLATFORM").startsWith("offscreen")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int result;
  {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    result = RUN_ALL_TESTS();
  }
  return result;
}
