#include "brasspane/app/features.h"

#include "brasspane/ui/main_window.h"

namespace brasspane {

void InstallFeatures(MainWindow& window) {
  (void)window;
}

}  // namespace brasspane
