/*
 * Reads a status-bar part's text by its object name, or empty when absent.
 */
#include "tests/gui/brasspane_fixture.h"

#include <QLabel>

namespace testsupport {

std::string BrasspaneWindowTest::StatusText(int part) const {
  auto* label = window_->findChild<QLabel*>(QString("status%1").arg(part));
  return label ? label->text().toStdString() : std::string();
}

}  // namespace testsupport
