#pragma once

class QWidget;

namespace common {

// SIGTERM and SIGINT close `window` through its own close sequence, from the event loop. A signal
// that arrives before the loop runs is handled as soon as it does. Call once per process.
void CloseOnTerminateSignals(QWidget& window);

}  // namespace common
