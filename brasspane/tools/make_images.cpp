// Writes Brasspane's pictures that live as files: the icon templates of Templates/ (one PNG per
// template name) and the program icon for the desktop.
//   brasspane_make_images PROGRAM_FOLDER ICON_FILE
#include <QGuiApplication>
#include <cstdio>

#include "brasspane/ui/images.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: brasspane_make_images PROGRAM_FOLDER ICON_FILE\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const std::filesystem::path folder = argv[1];
  if (!brasspane::images::WriteTemplates(folder / "Templates")) {
    std::fprintf(stderr, "brasspane_make_images: cannot write %s/Templates\n", argv[1]);
    return 1;
  }
  if (!brasspane::images::ProgramIcon().pixmap(64, 64).save(argv[2], "PNG")) {
    std::fprintf(stderr, "brasspane_make_images: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
