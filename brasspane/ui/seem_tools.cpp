/*
 * Registers the three seem tool commands with the main window, and provides the write confirmation
 * and file picking the tools share. Each command opens its dialog through OpenTool, which keeps at
 * most one visible window per tool in a QPointer slot of a state object shared by the command
 * lambdas. PickFile answers from a picker installed with SetFilePicker when there is one, returns
 * nothing in a non-interactive run, and only otherwise shows a QFileDialog.
 */
#include "brasspane/ui/seem_tools.h"

#include <QFileDialog>
#include <QPointer>
#include <memory>

#include "brasspane/ui/main_window.h"
#include "brasspane/ui/seem_functions_dialog.h"
#include "brasspane/ui/seem_manager_dialog.h"
#include "brasspane/ui/usb_tester_dialog.h"

namespace brasspane {

namespace {

// Function-local static, made on first use; SetFilePicker replaces it and PickFile reads it.
FilePicker& Picker() {
  static FilePicker picker;
  return picker;
}

// The open windows and what outlives them.
struct SeemToolsState {
  QPointer<QDialog> functions, manager, tester;
  // Made once per InstallSeemTools and handed to every new tester window, so it outlives each of
  // them.
  std::shared_ptr<UsbTesterState> testerState = std::make_shared<UsbTesterState>();
};

// Shows a modal tool window that deletes itself when closed; a second request raises the open one.
template <typename Dialog, typename... Args>
void OpenTool(QPointer<QDialog>& slot, MainWindow& window, Args&&... args) {
  // The slot turns null once the dialog is deleted; a closed dialog still waiting for deletion is
  // invisible, so a new one is made instead.
  if (slot && slot->isVisible()) {  // a closed one may still wait for its deletion
    slot->raise();
    slot->activateWindow();
    return;
  }
  auto* dialog = new Dialog(window, std::forward<Args>(args)...);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::ApplicationModal);
  slot = dialog;
  dialog->show();
}

}  // namespace

void SetFilePicker(FilePicker picker) { Picker() = std::move(picker); }

bool AskSeemWrite(MainWindow& window, const std::vector<SeemRecordChange>& changes,
                  const QString& lead, const QString& title) {
  // Changes without bytes are dropped; when none is left, the person is told and no question is
  // asked.
  std::vector<SeemRecordChange> changing;
  for (const SeemRecordChange& c : changes)
    if (!c.bytes.empty()) changing.push_back(c);
  if (changing.empty()) {
    window.Inform(title, "No byte differs from what the phone holds: nothing is written.",
                  false);
    return false;
  }
  ListQuestion question;
  question.title = title;
  question.lead = (lead.isEmpty() ? QString() : lead + "\n\n") +
                  "These bytes of the phone's seems will change (old value -> new value):";
  question.list = QString::fromStdString(DescribeSeemChanges(changing));
  question.question = "A seem write cannot be undone. Write them to the phone?";
  return window.AskWithList(question) == MainWindow::Answer::Yes;
}

std::optional<QString> PickFile(MainWindow& window, QWidget* parent,
                                const FilePickRequest& request) {
  // An empty std::function tests false, so only an installed picker is called here.
  if (Picker()) return Picker()(request);
  if (!window.Options().interactive) return std::nullopt;
  QFileDialog dialog(parent);
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilters(request.filters);
  dialog.setDefaultSuffix(request.defaultSuffix);
  dialog.selectFile(request.initialName);
  // Cancelling, or accepting with nothing selected, yields nullopt; otherwise the first selected
  // file.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front();
}

void InstallSeemTools(MainWindow& window) {
  // Each lambda holds a copy of the shared state, so the slots live as long as the registered
  // commands; window is captured by reference and must outlive them.
  auto state = std::make_shared<SeemToolsState>();
  window.RegisterCommand(Command::SeemFunctions, [&window, state] {
    OpenTool<SeemFunctionsDialog>(state->functions, window);
  });
  window.RegisterCommand(Command::SeemManager,
                         [&window, state] { OpenTool<SeemManagerDialog>(state->manager, window); });
  window.RegisterCommand(Command::UsbTester, [&window, state] {
    // The tester talks to an opened interface only.
    if (!window.PhoneAttached()) return;
    OpenTool<UsbTesterDialog>(state->tester, window, state->testerState);
  });
}

}  // namespace brasspane
