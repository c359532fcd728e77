// brasspane: the dual-pane file manager for P2K phones.
//   brasspane [--device usb|virtual:DIR] [--home DIR] [--screenshot FILE] [PACKAGE]
#include <QApplication>
#include <QTimer>

#include <iostream>

#include "brasspane/app/gui_main.h"

int main(int argc, char** argv) { return brasspane::RunBrasspane(argc, argv); }
