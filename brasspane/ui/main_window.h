// Brasspane's main window: two panes with their source lists and path fields, the log list, the
// command buttons, the progress bar and the status bar. It owns no phone logic: it calls the phone
// link, the pane models and the command modules, and applies the layout and enabling rules.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <array>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brasspane/panes/pane_item.h"
#include "brasspane/panes/source_list.h"
#include "brasspane/phonelink/session.h"
#include "brasspane/seems/seem_lists.h"
#include "brasspane/settings/catalogue.h"
#include "brasspane/settings/config.h"
#include "brasspane/transfers/replace_question.h"
#include "brasspane/ui/questions.h"
#include "brasspane/window/commands.h"
#include "brasspane/window/layout.h"
#include "brasspane/window/rules.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

namespace brasspane {

class GuiStatus;
class GuiProgress;
class LogBridge;
class Pane;

// What the program was started with.
struct StartOptions {
  std::filesystem::path programFolder;
  std::string device = "usb";
  std::string screenshot;         // --screenshot FILE
  bool describe = false;          // --describe: the window's contents as text on stdout
  std::string packageArgument;    // the first argument: a batch package or skin pack
  bool interactive = true;        // false in tests: message boxes answer themselves
};

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(const StartOptions& options, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The start-up sequence after the window exists. False: the program must end now (exit code in
  // ExitCode()).
  bool StartUp();
  int ExitCode() const { return exitCode_; }

  // --- State and parts for the command modules --------------------------------------------
  const std::filesystem::path& ProgramFolder() const { return options_.programFolder; }
  const StartOptions& Options() const { return options_; }
  const MessageCatalogue& Catalogue() const { return catalogue_; }
  std::string Msg(int index) const { return catalogue_.MessageText(index); }
  ConfigRecord& Config() { return config_; }
  SeemLists& Seems() { return seems_; }
  PhoneSession& Session() { return *session_; }
  p2k::PhoneLink& Link() { return session_->Link(); }
  p2k::StatusSink& Status();
  p2k::ProgressSink& Progress();
  void LogLine(const std::string& text);

  // The panes. Commands act on the active pane (and the other one as their target).
  Pane& Active() const { return *active_; }
  Pane& Other(const Pane& pane) const { return *panes_[&pane == panes_[0] ? 1 : 0]; }
  Pane& Other() const { return Other(*active_); }
  // By side: 0 left, 1 right.
  Pane& PaneAt(int side) const { return *panes_[side == 0 ? 0 : 1]; }
  void SetActivePane(Pane& pane);
  bool PhoneAttached() const;
  bool PackageRunning() const { return packageRunning_; }
  void SetPackageRunning(bool on) { packageRunning_ = on; }

  // --- What the panes share ---------------------------------------------------------------
  // The list of the phone volume `volume`, loaded from the phone behind the wait window when it
  // is stale (one list per volume: panes on different volumes never share one).
  const p2k::PhoneFileList& LoadPhoneList(char volume);
  void MarkPhoneListStale() { session_->Link().MarkFileListsStale(); }
  // The source list entry `entry` (both panes' lists hold the same entries).
  std::optional<SourceItem> SourceItemAt(int entry);
  // The phone slot last chosen (0-3, 4 for the seems) and its text ("/a", "/b", ...).
  int PhoneSlot() const { return phoneSlot_; }
  void SetPhoneSlot(int slot) { phoneSlot_ = slot; }
  std::string PhoneSlotText() const;
  // PhoneAttach and, when the phone is there, ReadPhoneInfo, behind the wait window.
  bool AttachInBackground();
  // The name column's width from the layout.
  int NameColumnWidth() const { return nameColumnWidth_; }
  // Shows or hides both panes (the file commands hide them while they work).
  void SetPanesVisible(bool visible);
  // The progress bar back to empty and the log at its newest line, once work has ended.
  void ResetProgress();

  // Runs `work` in a worker thread behind the wait window ("Please wait until operation
  // complete!"). The window may be closed early; Wait() then waits for the worker's end.
  class Worker {
   public:
    ~Worker();
    void Wait();
    bool Done() const { return done_->load(); }

   private:
    friend class MainWindow;
    std::shared_ptr<std::atomic<bool>> done_ = std::make_shared<std::atomic<bool>>(false);
    std::thread thread_;
  };
  // With `cancel`, the wait window has a Cancel button that sets it (the work stops when it
  // next looks).
  std::unique_ptr<Worker> RunBehindWaitWindow(std::function<void()> work,
                                              std::atomic<bool>* cancel = nullptr);
  // Runs `work` behind the wait window and returns once it has ended. With `cancel`, the wait
  // window's Cancel sets it; the window keeps painting meanwhile but takes no input.
  void RunAndWait(std::function<void()> work, std::atomic<bool>* cancel = nullptr);

  // Commands: every command ID runs through Dispatch; modules register the actions they own.
  void Dispatch(int id);
  void RegisterCommand(Command command, std::function<void()> action);
  bool CommandRegistered(Command command) const;

  // Questions and message boxes, answerable by tests.
  enum class Answer { Yes, No };
  using QuestionHook = std::function<Answer(const QString& title, const QString& text)>;
  Answer Ask(const QString& title, const QString& text, Answer preferred = Answer::Yes);
  // A question with a list that may be long: shown with the list in a scrolling field, No the
  // default. A question hook gets the whole text.
  Answer AskWithList(const ListQuestion& question);
  // The question before a file is replaced, and the answers of one command (its "all" answers
  // stand for the command's other items).
  ReplaceAnswer AskReplace(const ReplaceQuestion& question);
  ReplaceDecisions NewReplaceDecisions();
  // The question before a delete; true when the person agreed.
  bool AskDelete(const DeleteQuestion& question);
  void Inform(const QString& title, const QString& text, bool warning = true);
  void SetQuestionHook(QuestionHook hook) { questionHook_ = std::move(hook); }
  std::vector<std::pair<QString, QString>> TakeMessages();  // boxes shown (non-interactive)

  // The close sequence; `save` false after a package run.
  void CloseSequence();

  // Start-up steps that other parts of the program provide.
  std::function<void()> onShellIntegration;               // file types, companion program
  std::function<void()> onUpdateCheck;                    // newer release online
  std::function<void(const std::string&)> onPackage;      // runs a package argument, then ends
  std::function<void()> onPanesReady;                     // drop and paste on the panes
  // What opening a phone file or a seem record does (the transfers provide it).
  std::function<void(Pane& pane, int row)> onOpenPhoneFile;
  std::function<void(Pane& pane, int row)> onOpenSeemRecord;

  // Renders the window into a PNG file.
  bool SaveScreenshot(const QString& file);
  // What the window shows, as text (title, status bar, both panes, the log), and a line per
  // visible control: control NAME x,y,w,h inside|clipped "ACCESSIBLE NAME" (window coordinates).
  std::string Describe() const;
  // The measured needs of the controls (fonts and captions) that the layout follows.
  const LayoutMetrics& Metrics() const { return metrics_; }

  // Test access: the layout rectangles currently applied, by control ID.
  QWidget* Control(int id) const;

 signals:
  void PhoneAttachedChanged(bool attached);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BuildMenu();
  void ApplyLayout();
  void MeasureControls();
  void LayoutStatusParts();
  void ApplyEnabling(const Pane& pane);
  void RebuildSourceLists();
  // The source lists again from the phone volumes last seen (and the favourites).
  void RefreshSourceItems();
  void OnAttachEvent(bool attached);
  void ApplyStatus(int part, const QString& text);
  // The active pane's marks in the status bar.
  void ShowMarkedSummary();
  void ApplyLogEnlargement(bool enlarged);
  void ListRightPaneAgain();
  void OnSplitterMouse(QEvent* event);
  void RegisterBuiltInCommands();
  void SwitchPanes();
  void SelectAndStep();
  void AddFavourite();
  void DeleteFavourite();
  void DiscoverNumbers();
  void RestartPhone();

  StartOptions options_;
  int exitCode_ = 0;
  MessageCatalogue catalogue_;
  ConfigRecord config_;
  SeemLists seems_;
  std::unique_ptr<PhoneSession> session_;
  std::unique_ptr<GuiStatus> status_;
  std::unique_ptr<GuiProgress> progress_;
  LogBridge* logBridge_ = nullptr;

  std::array<Pane*, 2> panes_{};  // left, right
  Pane* active_ = nullptr;
  QListWidget* log_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QWidget* statusBar_ = nullptr;
  std::array<QLabel*, 4> statusParts_{};
  QLabel* markedPart_ = nullptr;  // "3 files, 12345 bytes marked" of the active pane
  std::map<int, QWidget*> controls_;
  std::map<int, QAction*> menuActions_;
  QMenu* contextMenu_ = nullptr;
  std::vector<QAction*> contextActions_;

  std::map<Command, std::function<void()>> commands_;
  bool tabSwitch_ = false;
  int nameColumnWidth_ = 140;
  LayoutMetrics metrics_;
  bool packageRunning_ = false;
  bool closing_ = false;
  bool started_ = false;
  bool splitterDrag_ = false;
  std::optional<int> splitterX_;
  std::unique_ptr<Worker> listWorker_;
  std::vector<SourceItem> sourceItems_;
  mutable std::mutex sourceMutex_;
  std::atomic<int> phoneSlot_{0};
  std::optional<std::vector<std::string>> phoneVolumes_;
  std::vector<std::string> favourites_;
  std::vector<LocalDrive> drives_;
  QuestionHook questionHook_;
  std::vector<std::pair<QString, QString>> messages_;

  friend class GuiStatus;
};

}  // namespace brasspane
