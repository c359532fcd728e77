// "Check the phone connection" of both windows: the connection check's report (the same text as
// `brasspane-cli doctor`) in a window of its own, with a button that looks again.
#pragma once

class QWidget;

namespace common {

// Shows the report; returns when the person closes it.
void ShowConnectionCheck(QWidget* parent);

}  // namespace common
