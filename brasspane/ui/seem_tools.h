// The seem tools of the main window: the seem functions window (F6, SeemFunc, Seem > Functions),
// the seem manager (Seem > Old dialog) and the USB command tester (Ctrl+Alt+5 while a phone is
// attached), and the file dialogs they share.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace brasspane {

class MainWindow;

// Registers the three commands with the window.
void InstallSeemTools(MainWindow& window);

// A file dialog as the tools ask for it.
struct FilePickRequest {
  bool save = false;
  QString initialName;    // the name the dialog starts with
  QStringList filters;    // "Motorola Seem Files (*.seem)", "All Files (*)"
  QString defaultSuffix;  // appended to a chosen name that has no suffix
};
// Shows the file dialog; nullopt when it is cancelled. A picker set with SetFilePicker answers
// instead (tests); an empty one brings the dialog back. A window that runs without a person
// (no picker, not interactive) gets nullopt.
using FilePicker = std::function<std::optional<QString>(const FilePickRequest&)>;
void SetFilePicker(FilePicker picker);
std::optional<QString> PickFile(MainWindow& window, QWidget* parent,
                                const FilePickRequest& request);

// Template rectangles in dialog units, in pixels (the dialogs' 8-point font).
inline QRect DialogUnits(int x, int y, int w, int h) {
  return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

}  // namespace brasspane
