// The seem tools of the main window: the seem functions window (F6, SeemFunc, Seem > Functions),
// the seem manager (Seem > Old dialog) and the USB command tester (Ctrl+Alt+5 while a phone is
// attached), and the file dialogs they share.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "brasspane/seems/seem_functions.h"

class QWidget;

namespace brasspane {

class MainWindow;

// Registers the three commands with the window.
void InstallSeemTools(MainWindow& window);

// Every seem write asks first with the list of the bytes it changes (old value -> new value),
// wherever it starts: the seem functions window, a ".seem" file copied to the phone, an edited
// record, the seem manager. True when the person agreed. Changes without a byte that differs
// write nothing: the person is told so and the answer is false.
// `lead` comes before the list, `title` is the question's title.
bool AskSeemWrite(MainWindow& window, const std::vector<SeemRecordChange>& changes,
                  const QString& lead = {}, const QString& title = "Write seems");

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
