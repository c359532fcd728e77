// Writes the tuner's program icon for the desktop.
//   orvandel_make_icon ICON_FILE
#include <QGuiApplication>
#include <cstdio>

#include "orvandel/gui/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvandel_make_icon ICON_FILE\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (!orvandel::ProgramIcon().pixmap(64, 64).save(argv[1], "PNG")) {
    std::fprintf(stderr, "orvandel_make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
