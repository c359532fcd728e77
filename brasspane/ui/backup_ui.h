// The window's whole-phone backup: Phone > Back up..., Verify backup..., Compare with
// backup..., Restore... and Undo last package...,
// each run in a worker thread behind a progress window that can cancel it.
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QDialog;

namespace brasspane {

class MainWindow;

// Adds the Phone menu to the window; its items are enabled while a phone is attached.
void InstallBackupUi(MainWindow& window);

// The folder a backup is kept in: asks with a folder dialog. A picker set here answers instead
// (tests); an empty one brings the dialog back.
using BackupFolderPicker = std::function<std::optional<QString>(const QString& title)>;
void SetBackupFolderPicker(BackupFolderPicker picker);

// Called with every dialog of the backup (progress, plan, result) once it shows, so that a test
// can read it and press its buttons.
using BackupDialogHook = std::function<void(QDialog* dialog)>;
void SetBackupDialogHook(BackupDialogHook hook);

}  // namespace brasspane
