/*
 * Builds the two-pane main window from the control and menu tables, starts the phone session, and
 * restores the saved panes and window rectangle; CloseSequence saves them again. Buttons, menu
 * items and accelerator keys all go through Dispatch, which turns an ID and the active pane's side
 * into a Command and runs the action registered for it. Long work runs on a Worker thread while
 * the window keeps painting, and a wait window showing the newest log line appears if the work
 * outlasts a short delay. The layout is recomputed on every resize from measured control sizes.
 * Mouse events on the client area drive the pane splitter, and pointing at the log enlarges it.
 */
#include "brasspane/ui/main_window.h"

#include <unistd.h>

#include <cstdio>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QEventLoop>
#include <QTimer>
#include <QElapsedTimer>

#include "brasspane/panes/drives.h"
#include "brasspane/seems/discover.h"
#include "brasspane/transfers/file_transfer.h"
#include "brasspane/ui/accessible_names.h"
#include "brasspane/ui/bridges.h"
#include "brasspane/ui/images.h"
#include "brasspane/ui/pane.h"
#include "brasspane/ui/wait_dialog.h"
#include "brasspane/window/layout.h"
#include "common/accessible.h"
#include "common/rescue.h"
#include "common/text.h"

namespace brasspane {
namespace fs = std::filesystem;

namespace {

// Dialog units of the window template to pixels (the template's 8-point font).
QRect FromDialogUnits(int x, int y, int w, int h) {
  // A dialog unit is 3/2 pixel across and 13/8 pixel down, with integer division: (10, 8, 50, 14)
  // becomes (15, 13, 75, 22).
  return QRect(x * 3 / 2, y * 13 / 8, w * 3 / 2, h * 13 / 8);
}

// Right edges, in pixels, of the first three status parts; LayoutStatusParts pushes a part past
// its edge when its text needs more room.
constexpr int kStatusPartEdges[3] = {90, 180, 270};
// How long work runs before the wait window shows.
constexpr int kWaitWindowDelayMs = 200;
// Lines the log list keeps; older ones go to the .log file (a day of plugging stays small).
constexpr size_t kLogLinesKept = 1000;
// The layout works on the outer window size. The client area here is the window without its
// frame (8 pixels across) and without the menu bar; the status bar takes the last 21 pixels,
// below the progress bar, so the client height is H + 88 + 21 with H = window height - 141.
constexpr int kStatusBarHeight = 21;
// 141 - 88 - 21 = 32. Adding 32 to the client height and 8 to its width gives the outer size
// LayoutMainWindow expects; MeasureControls takes the same amounts back off.
constexpr int kLayoutHeightExtra = 141 - 88 - kStatusBarHeight;

// The image base of each command button, or 0 for every other control; the two re-read buttons
// share 4700.
int ButtonImage(int id) {
  switch (id) {
    case kViewButton: return 4100;
    case kAttributesButton: return 4200;
    case kCopyButton: return 4300;
    case kSeemFuncButton: return 4400;
    case kNewFolderButton: return 4500;
    case kDeleteButton: return 4600;
    case kEditButton: return 4800;
    case kRestartButton: return 4900;
    case kRereadLeft:
    case kRereadRight: return 4700;
    default: return 0;
  }
}

// Keypad0 maps to the plain 0 key and Digit5 to 5; AcceleratorFor tells keypad from main-row keys
// by the keypad modifier.
Qt::Key QtKey(AccelKey key) {
  switch (key) {
    case AccelKey::F1: return Qt::Key_F1;
    case AccelKey::F2: return Qt::Key_F2;
    case AccelKey::F3: return Qt::Key_F3;
    case AccelKey::F4: return Qt::Key_F4;
    case AccelKey::F5: return Qt::Key_F5;
    case AccelKey::F6: return Qt::Key_F6;
    case AccelKey::F7: return Qt::Key_F7;
    case AccelKey::F8: return Qt::Key_F8;
    case AccelKey::F9: return Qt::Key_F9;
    case AccelKey::F10: return Qt::Key_F10;
    case AccelKey::Delete: return Qt::Key_Delete;
    case AccelKey::Tab: return Qt::Key_Tab;
    case AccelKey::Keypad0: return Qt::Key_0;
    case AccelKey::R: return Qt::Key_R;
    case AccelKey::Backspace: return Qt::Key_Backspace;
    case AccelKey::Digit5: return Qt::Key_5;
  }
  return Qt::Key_unknown;
}

// The command ID of a key press, or 0.
int AcceleratorFor(const QKeyEvent* e) {
  const bool alt = e->modifiers() & Qt::AltModifier;
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  const bool shift = e->modifiers() & Qt::ShiftModifier;
  const bool keypad = e->modifiers() & Qt::KeypadModifier;
  int key = e->key();
  if (keypad && key == Qt::Key_Insert) key = Qt::Key_0;  // keypad 0 without NumLock
  // The first table entry whose key and all three modifiers match exactly wins. An extra modifier,
  // such as Ctrl with an entry for plain F5, matches nothing.
  for (const Accelerator& a : Accelerators()) {
    if (QtKey(a.key) != key || a.alt != alt || a.ctrl != ctrl || a.shift != shift) continue;
    // Keypad 0 fires only from the keypad and the digit-5 entry only from outside it, so keys that
    // produce the same code can carry different commands.
    if (a.key == AccelKey::Keypad0 && !keypad) continue;
    if (a.key == AccelKey::Digit5 && keypad) continue;
    return a.commandId;
  }
  return 0;
}

}  // namespace

// --- Worker -------------------------------------------------------------------------------

MainWindow::Worker::~Worker() { Wait(); }

// Joins the work thread. The destructor calls it too, so destroying a Worker blocks until its work
// has returned.
void MainWindow::Worker::Wait() {
  if (thread_.joinable()) thread_.join();
}

std::unique_ptr<MainWindow::Worker> MainWindow::RunBehindWaitWindow(std::function<void()> work,
                                                                    std::atomic<bool>* cancel) {
  // The thread gets its own copy of the done handle, so it can set the flag that the window reads
  // through the Worker.
  auto worker = std::make_unique<Worker>();
  auto done = worker->done_;
  worker->thread_ = std::thread([work = std::move(work), done] {
    work();
    done->store(true);
  });
  // Quick work (most single exchanges) ends before the wait window would show: the window goes on
  // painting meanwhile, and the wait window shows only for work that takes longer.
  if (!done->load()) {
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer since;
    since.start();
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (done->load() || since.elapsed() >= kWaitWindowDelayMs) loop.quit();
    });
    poll.start();
    // User input is held back while this loop runs, so no second command can start, but paint and
    // timer events are still handled. The loop ends after 200 ms at most, or as soon as the work
    // is done.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  p2k::LogList& log = session_->Log();
  // The dialog's text source reads the newest log line on each call; an empty log gives an empty
  // text.
  WaitDialog dialog(done, [&log] {
    const int n = static_cast<int>(log.Count());
    const std::string line = n ? log.Line(static_cast<size_t>(n - 1)) : std::string();
    return QString::fromLatin1(line.c_str());
  }, cancel, this);
  // The wait window opens only when the work is still running after the delay.
  if (!done->load()) dialog.exec();
  logBridge_->Flush();
  // The bar is cleared only once the work has finished, since unfinished work may still report
  // progress. The returned Worker may still be running; whoever holds it joins it when it is
  // destroyed.
  if (done->load()) ResetProgress();
  return worker;
}

void MainWindow::RunAndWait(std::function<void()> work, std::atomic<bool>* cancel) {
  // Never returns while the work runs. If the wait window closes before the work is done, the
  // cancel flag is raised and the loop below polls every 20 ms until the thread ends.
  const auto worker = RunBehindWaitWindow(std::move(work), cancel);
  if (!worker->Done()) {
    // Without a cancel flag, the work simply runs to its end.
    if (cancel) *cancel = true;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
      if (worker->Done()) loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  worker->Wait();
  logBridge_->Flush();
  ResetProgress();
}

void MainWindow::ResetProgress() {
  // The bar shows work in progress; once the work is over it is empty again.
  if (progress_) {
    progress_->SetRange(0, 100);
    progress_->SetPosition(0);
  }
  // Once the work is over, the log follows its newest line again.
  if (log_) log_->scrollToBottom();
}

// --- Construction -------------------------------------------------------------------------

MainWindow::MainWindow(const StartOptions& options, QWidget* parent)
    : QMainWindow(parent), options_(options) {
  // The window, every control and every menu action are named by their numeric ID, which Describe
  // and the naming of controls read back.
  setObjectName("1000");
  setWindowTitle(QString::fromLatin1(kMainWindowTitle.data(), kMainWindowTitle.size()));
  setWindowIcon(images::ProgramIcon());
  BuildControls();
  BuildMenu();
  // An application-wide filter, so accelerator keys reach eventFilter whichever child holds the
  // focus.
  qApp->installEventFilter(this);
  common::MakeWindowsAccessible();
}

MainWindow::~MainWindow() {
  qApp->removeEventFilter(this);
  // The list worker is joined first, while the link it uses still has its progress sink and the
  // session still exists.
  listWorker_.reset();
  if (session_) session_->Discovery().Stop();
  delete logBridge_;  // before the log it observes
  logBridge_ = nullptr;
  // The link stops reporting to the progress sink, which is destroyed along with the window.
  if (session_) session_->Link().SetProgress(nullptr);
}

// Returns nullptr for an ID that has no control.
QWidget* MainWindow::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void MainWindow::BuildControls() {
  // The client area gets mouse tracking and this filter, so plain mouse moves over the gap between
  // the panes reach OnSplitterMouse.
  auto* central = new QWidget(this);
  central->setObjectName("client");
  central->setMouseTracking(true);
  central->installEventFilter(this);
  setCentralWidget(central);
  QFont paneFont("Arial");
  paneFont.setPixelSize(12);  // a 15-pixel cell
  paneFont.setBold(true);

  // Both panes are built before the control table is read, because the table's list views, source
  // lists, path fields and re-read buttons are parts of the panes.
  for (int side = 0; side < 2; ++side) {
    auto* pane = new Pane(*this, side, central);
    pane->setFont(paneFont);
    pane->PathField()->setFont(paneFont);
    pane->SetBackground(images::Picture(502));
    pane->setMouseTracking(true);
    pane->viewport()->setMouseTracking(true);
    // A touched pane becomes active. During a Tab switch the button enabling is left alone until
    // the pane is activated, which clears tabSwitch_.
    connect(pane, &Pane::Touched, this, [this](Pane* touched) {
      SetActivePane(*touched);
      if (!tabSwitch_) ApplyEnabling(*touched);
    });
    connect(pane, &Pane::Activated, this, [this] { tabSwitch_ = false; });
    connect(pane, &Pane::MarksChanged, this, [this](Pane* changed) {
      if (changed == active_) ShowMarkedSummary();
    });
    pane->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both panes share the single context menu that BuildMenu finds in the menu table; until it
    // exists, a right click opens nothing.
    connect(pane, &QWidget::customContextMenuRequested, this, [this, pane](const QPoint& pos) {
      if (contextMenu_) contextMenu_->exec(pane->viewport()->mapToGlobal(pos));
    });
    panes_[static_cast<size_t>(side)] = pane;
  }
  active_ = panes_[0];

  for (const ControlDef& def : MainWindowControls()) {
    QWidget* w = nullptr;
    const QString text = QString::fromLatin1(def.templateText.data(), def.templateText.size());
    switch (def.kind) {
      case ControlKind::ListView:
        // Any ID other than the left one maps to the right pane's part.
        w = panes_[def.id == kLeftPane ? 0 : 1];
        break;
      case ControlKind::SourceList:
        w = panes_[def.id == kLeftSource ? 0 : 1]->SourceList();
        break;
      case ControlKind::PathField:
        w = panes_[def.id == kLeftPath ? 0 : 1]->PathField();
        break;
      case ControlKind::Button: {
        auto* button = def.id == kRereadLeft    ? panes_[0]->RereadButton()
                       : def.id == kRereadRight ? panes_[1]->RereadButton()
                                                : new QPushButton(central);
        button->setText(text);
        // Buttons never take the focus, so clicking one leaves the keyboard in the pane the
        // command works on.
        button->setFocusPolicy(Qt::NoFocus);
        const int id = def.id;
        // Clicks go through Dispatch like menu items and keys, so a button's command also depends
        // on which pane is active.
        connect(button, &QPushButton::clicked, this, [this, id] { Dispatch(id); });
        w = button;
        break;
      }
      case ControlKind::LogList: {
        log_ = new QListWidget(central);
        // Long lines wrap at the log's width instead of running off its right edge; the lines are
        // laid out in batches so that a long log stays quick.
        log_->setWordWrap(true);
        log_->setTextElideMode(Qt::ElideNone);
        log_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        log_->setResizeMode(QListView::Adjust);
        log_->setUniformItemSizes(false);
        log_->setLayoutMode(QListView::Batched);
        log_->setBatchSize(200);
        log_->setMouseTracking(true);
        log_->installEventFilter(this);
        w = log_;
        break;
      }
      case ControlKind::ProgressBar:
        progressBar_ = new QProgressBar(central);
        progressBar_->setTextVisible(false);
        progressBar_->setRange(0, 100);
        progressBar_->setValue(0);
        w = progressBar_;
        break;
      case ControlKind::StatusBar: {
        statusBar_ = new QWidget(central);
        // Four text parts plus a hidden part for the marked summary; LayoutStatusParts places them
        // and shows the summary part only when it has text.
        for (int i = 0; i < 4; ++i) {
          auto* label = new QLabel(statusBar_);
          label->setObjectName(QString("status%1").arg(i));
          label->setFrameShape(QFrame::Panel);
          label->setFrameShadow(QFrame::Sunken);
          label->setIndent(3);
          statusParts_[static_cast<size_t>(i)] = label;
        }
        markedPart_ = new QLabel(statusBar_);
        markedPart_->setObjectName("marked");
        markedPart_->setAccessibleName("Marked in the active pane");
        markedPart_->setFrameShape(QFrame::Panel);
        markedPart_->setFrameShadow(QFrame::Sunken);
        markedPart_->setIndent(3);
        markedPart_->hide();
        w = statusBar_;
        break;
      }
    }
    // The template geometry is only a start: ApplyLayout moves every control once the window size
    // is known.
    w->setObjectName(QString::number(def.id));
    QRect rect = FromDialogUnits(def.x, def.y, def.width, def.height);
    // A drop-down list's template height includes its dropped list.
    if (def.kind == ControlKind::SourceList) rect.setHeight(21);
    w->setGeometry(rect);
    w->setVisible(def.visible);
    w->setEnabled(def.enabled);
    controls_[def.id] = w;
  }
  // The left pane and its viewport report Enter events so that pointing at them shrinks the log
  // again; the log itself is watched for the opposite case.
  panes_[0]->installEventFilter(this);
  panes_[0]->viewport()->installEventFilter(this);
}

void MainWindow::BuildMenu() {
  // menus holds the QMenu made for each popup node, by table index. A node whose parent has no
  // menu yet, because the parent comes later or is not a popup, goes onto the menu bar.
  std::vector<QMenu*> menus(MainMenu().size(), nullptr);
  QMenuBar* bar = menuBar();
  bar->setObjectName("10000");
  const auto nodes = MainMenu();
  for (size_t i = 0; i < nodes.size(); ++i) {
    const MenuNode& node = nodes[i];
    const QString text = QString::fromLatin1(node.text.data(), node.text.size());
    QMenu* parentMenu = node.parent >= 0 ? menus[static_cast<size_t>(node.parent)] : nullptr;
    if (node.popup) {
      QMenu* menu = parentMenu ? parentMenu->addMenu(text) : bar->addMenu(text);
      if (node.id) menu->setObjectName(QString::number(node.id));
      menus[i] = menu;
      // The popup at ContextMenuNode becomes the panes' context menu. Its direct items, in table
      // order, form contextActions_, which ApplyEnabling indexes by position.
      if (static_cast<int>(i) == ContextMenuNode()) contextMenu_ = menu;
      continue;
    }
    QAction* action = parentMenu ? parentMenu->addAction(text) : bar->addAction(text);
    action->setObjectName(QString::number(node.id));
    const int id = node.id;
    connect(action, &QAction::triggered, this, [this, id] { Dispatch(id); });
    // Each action is also kept by ID; a later node with the same ID replaces the earlier one here.
    menuActions_[id] = action;
    if (node.parent == ContextMenuNode()) contextActions_.push_back(action);
  }
}

// --- Start-up and close ------------------------------------------------------------------

bool MainWindow::StartUp() {
  // 2. the message catalogue
  if (catalogue_.LoadMessageCatalogue(options_.programFolder) != 0) {
    Inform("Warning", "Message file not found Will exit now.");
    // The window does not start: StartUp returns false with exit code 1.
    exitCode_ = 1;
    return false;
  }
  status_ = std::make_unique<GuiStatus>(this);
  progress_ = std::make_unique<GuiProgress>(progressBar_);
  // 3. captions, configuration, seem lists
  for (auto& [id, w] : controls_) {
    // Buttons whose caption the catalogue holds take it; the others keep their template text.
    if (auto caption = ButtonCaption(id, catalogue_))
      if (auto* b = qobject_cast<QPushButton*>(w)) b->setText(QString::fromUtf8(caption->c_str()));
  }
  // A first start has no .config: the defaults hold, and the log says so (no box to click away).
  // Something in its place that cannot be read is worth a word at once.
  std::string configError;
  const auto configLoad = config_.LoadConfig(options_.programFolder / ".config", &configError);
  // The result is kept until the session exists, because LogLine needs the session's log.
  const bool configMissing = configLoad == ConfigRecord::LoadResult::Missing;
  if (configLoad == ConfigRecord::LoadResult::Unreadable)
    Inform("Warning", QString::fromStdString("Config file not found Defaults loaded.\n" +
                                             (options_.programFolder / ".config").string() +
                                             ": " + configError));
  const WarningSink warn = [this](const std::string& caption, const std::string& text) {
    Inform(QString::fromStdString(caption), QString::fromStdString(text));
  };
  seems_.LoadSeemList(options_.programFolder, warn);
  seems_.LoadSeemCategories(options_.programFolder, warn);

  std::string error;
  auto bus = PhoneSession::BusFor(options_.device, &error);
  if (!bus) {
    Inform("Warning", QString::fromStdString(error));
    // When the chosen device gives no bus, the USB bus is tried after the warning.
    bus = PhoneSession::BusFor("usb", &error);
  }
  session_ = std::make_unique<PhoneSession>(catalogue_, config_, std::move(bus));
  // The bridge needs both the session's log and the log list widget, so it is made right after the
  // session; KeepAtMost then caps the list at 1000 lines.
  logBridge_ = new LogBridge(session_->Log(), log_, this);
  session_->Log().KeepAtMost(kLogLinesKept, options_.programFolder / ".log");
  session_->Link().SetProgress(progress_.get());
  LogLine(Msg(42));
  LogLine(options_.programFolder.string());
  if (configMissing)
    LogLine("No settings saved yet (" + (options_.programFolder / ".config").string() +
            "): the defaults are used, and saved when Brasspane closes.");
  // Rescue copies of uploads an earlier run could not put back, with their commands.
  common::SetCommandContext(
      {common::CommandBesideExecutable("brasspane-cli"),
       options_.device.empty() || options_.device == "usb"
           ? std::vector<std::string>{}
           : std::vector<std::string>{"--device", options_.device}});
  for (const std::string& line : common::RescueCopyLines(common::ListRescueCopies({KeptCopyFolder()})))
    LogLine(common::EscapeControlBytes(line));
  std::error_code ec;
  // Relative paths later resolve against the program folder; a failure to change folder is
  // ignored.
  fs::current_path(options_.programFolder, ec);

  // 5-9. status bar, tool tips, images
  ApplyStatus(0, QString::fromUtf8(Msg(80).c_str()));
  ApplyStatus(1, QString::fromUtf8(Msg(78).c_str()));
  ApplyStatus(2, QString::fromUtf8(Msg(79).c_str()));
  ApplyStatus(3, QString::fromUtf8(Msg(77).c_str()));
  for (auto& [id, w] : controls_) {
    const std::string tip = TooltipText(id, catalogue_);
    if (!tip.empty()) w->setToolTip(QString::fromUtf8(tip.c_str()));
    // Only command buttons have a nonzero image, and each of them is a QPushButton.
    if (const int image = ButtonImage(id)) {
      auto* b = qobject_cast<QPushButton*>(w);
      b->setIcon(images::ButtonIcon(image));
      b->setIconSize(image == 4700 ? QSize(16, 16) : QSize(24, 24));
    }
  }
  NameMainWindowControls(*this);
  RegisterBuiltInCommands();

  // 10. shell integration, the first attachment attempt, the watch thread, the update check
  if (onShellIntegration) onShellIntegration();
  // Attach events come from the discovery watch thread, so they are queued onto the window's
  // thread before any widget is touched.
  session_->Discovery().AddObserver([this](p2k::AttachEvent e) {
    const bool attached = e.kind == p2k::AttachEvent::Attached;
    QMetaObject::invokeMethod(this, [this, attached] { OnAttachEvent(attached); },
                              Qt::QueuedConnection);
  });
  session_->Discovery().OpenTestCommandInterface();
  session_->Discovery().StartWatch(*status_);
  if (config_.CheckNewRelease() && onUpdateCheck) onUpdateCheck();

  // 11. a package on the command line takes over and ends the program
  if (!options_.packageArgument.empty() && onPackage) {
    onPackage(options_.packageArgument);
    // With a package argument the panes are never filled, and StartUp returns false as it does for
    // a failed start.
    return false;
  }

  // 12-14. both panes start as local panes
  drives_ = ListLocalDrives();
  if (!config_.Favourite().empty()) favourites_.push_back(config_.Favourite());
  RefreshSourceItems();  // the watch thread may have attached the phone meanwhile
  for (int side : {1, 0}) {
    int entry = side == 0 ? config_.LeftSource() : config_.RightSource();
    // A saved entry below the first local entry, or past the end of the current list, falls back
    // to kFallbackSourceEntry.
    if (entry < kFirstLocalSourceEntry || entry >= static_cast<int>(sourceItems_.size()))
      entry = kFallbackSourceEntry;
    panes_[side]->Start(entry, side == 0 ? config_.LeftPath() : config_.RightPath());
  }
  // 15.
  SetActivePane(*panes_[0]);
  // The first row of the left pane gets the cursor when the pane has any rows.
  if (panes_[0]->rowCount() > 0) panes_[0]->selectRow(0);
  panes_[0]->setFocus();
  LogLine(Msg(39));
  // 16. drop and paste
  if (onPanesReady) onPanesReady();
  // 17. the stored window rectangle
  // The stored rectangle is fitted to the screen first: a file may hold any four numbers.
  MeasureControls();
  const WindowRect r = config_.StoredWindowRect();
  // Without a screen, a 1024 by 768 area is assumed.
  const QRect area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  const QSize least = minimumSize();
  const ScreenRect fit = FitWindowRect(r.left, r.right, r.top, r.bottom,
                                       {area.x(), area.y(), area.width(), area.height()},
                                       {least.width(), least.height()});
  resize(fit.width, fit.height);
  // A stored rectangle with left 0 and top 0 counts as no position, so the fitted size is centred
  // in the available area instead.
  if (r.left != 0 || r.top != 0) move(fit.x, fit.y);
  else move(area.center() - QPoint(fit.width / 2, fit.height / 2));
  // started_ gates keys and Enter events in eventFilter, so nothing is dispatched before the panes
  // and commands exist.
  started_ = true;
  ApplyLayout();
  ResetProgress();
  return true;
}

void MainWindow::CloseSequence() {
  // Runs only once, even when a close is requested again.
  if (closing_) return;
  closing_ = true;
  if (session_) {
    // Discovery is stopped and the list worker joined before anything is saved, so no other thread
    // changes the session while it is written out.
    session_->Discovery().Stop();
    listWorker_.reset();
    config_.SetLeftPath(panes_[0]->PathText());
    config_.SetRightPath(panes_[1]->PathText());
    config_.SetLeftSource(panes_[0]->SourceEntry());
    config_.SetRightSource(panes_[1]->SourceEntry());
    // A maximised or minimised window saves its normal geometry, so the next start restores its
    // ordinary size; otherwise the frame rectangle is used. The rectangle is stored as left,
    // right, top, bottom.
    const QRect g = isMaximized() || isMinimized() ? normalGeometry() : frameGeometry();
    config_.SetStoredWindowRect({g.left(), g.left() + g.width(), g.top(), g.top() + g.height()});
    std::string error;
    if (!config_.SaveConfig(options_.programFolder / ".config", &error))
      Inform("Warning", QString::fromStdString("Cannot write .config: " + error));
    if (!session_->Log().SaveLogFile(options_.programFolder / ".log", &error))
      Inform("Warning", QString::fromStdString("Cannot write .log: " + error));
  }
}

// Every close runs CloseSequence and is then accepted; nothing here can refuse it.
void MainWindow::closeEvent(QCloseEvent* event) {
  CloseSequence();
  event->accept();
}

bool MainWindow::SaveScreenshot(const QString& file) {
  if (logBridge_) logBridge_->Flush();
  // Flushing the bridge and handling pending events lets the newest log lines paint before the
  // window is grabbed.
  QApplication::processEvents();
  return grab().save(file, "PNG");
}

std::string MainWindow::Describe() const {
  // Builds a plain-text picture of the window: the title, the four status parts, up to 12 rows of
  // three columns per pane, the whole log, and one line per visible control.
  std::string out = windowTitle().toStdString() + "\n";
  out += "status:";
  for (QLabel* part : statusParts_) out += " [" + part->text().toStdString() + "]";
  out += "\n";
  for (const Pane* view : panes_) {
    out += std::string(view->Side() == 0 ? "left" : "right") + " pane: " +
           view->SourceList()->currentText().toStdString() + "  " + view->PathText() + "\n";
    for (int row = 0; row < view->rowCount() && row < 12; ++row) {
      out += "  ";
      for (int col = 0; col < 3; ++col)
        out += (col ? " | " : "") + (view->item(row, col) ? view->item(row, col)->text().toStdString()
                                                           : std::string());
      out += "\n";
    }
    // Rows beyond the first 12 are only counted.
    if (view->rowCount() > 12) out += "  ... " + std::to_string(view->rowCount() - 12) + " more\n";
  }
  out += "log:\n";
  for (int i = 0; i < log_->count(); ++i) out += "  " + log_->item(i)->text().toStdString() + "\n";
  auto control = [&](const QWidget* w, const QString& name) {
    if (w && w->isVisibleTo(this)) out += common::DescribeControlLine(this, w, name) + "\n";
  };
  control(menuBar(), "menu");
  for (const auto& [id, w] : controls_) {
    QString name = w->objectName();
    // Buttons are named by their caption, other controls by their numeric object name.
    if (auto* b = qobject_cast<QPushButton*>(w)) name = b->text();
    control(w, name);
  }
  for (QLabel* part : statusParts_) control(part, part->objectName());
  return out;
}

// --- Messages ------------------------------------------------------------------------------

void MainWindow::LogLine(const std::string& text) { session_->Log().LogLine(text); }
// These return the sinks made in StartUp and must not be called before it has run.
p2k::StatusSink& MainWindow::Status() { return *status_; }
p2k::ProgressSink& MainWindow::Progress() { return *progress_; }

MainWindow::Answer MainWindow::Ask(const QString& title, const QString& text, Answer preferred) {
  // A question hook answers first. Without one, a window that is not interactive records the
  // question and answers No without asking.
  if (questionHook_) return questionHook_(title, text);
  if (!options_.interactive) {
    messages_.emplace_back(title, text);
    return Answer::No;
  }
  // The preferred answer becomes the default button.
  return QMessageBox::question(this, title, text, QMessageBox::Yes | QMessageBox::No,
                               preferred == Answer::Yes ? QMessageBox::Yes : QMessageBox::No) ==
                 QMessageBox::Yes
             ? Answer::Yes
             : Answer::No;
}

MainWindow::Answer MainWindow::AskWithList(const ListQuestion& question) {
  // Shown like the replace and delete questions, which a window without a person (tests) answers
  // through its dialog script; a question hook takes the whole text instead.
  if (questionHook_) return Ask(question.title, question.Text(), Answer::No);
  ListQuestionDialog dialog(question, this);
  const bool yes = dialog.exec() == QDialog::Accepted;
  // SetActivePane is called again on the same pane, which enables its path field and disables the
  // other one after the dialog.
  if (active_) SetActivePane(*active_);
  return yes ? Answer::Yes : Answer::No;
}

ReplaceAnswer MainWindow::AskReplace(const ReplaceQuestion& question) {
  const ReplaceAnswer answer = AskReplaceQuestion(question, this);
  if (active_) SetActivePane(*active_);  // the dialog took the focus, not the command's pane
  return answer;
}

ReplaceDecisions MainWindow::NewReplaceDecisions() {
  // Each replace question asked through this decisions object goes to AskReplace.
  return ReplaceDecisions([this](const ReplaceQuestion& q) { return AskReplace(q); });
}

bool MainWindow::AskDelete(const DeleteQuestion& question) {
  const bool yes = AskDeleteQuestion(question, this);
  if (active_) SetActivePane(*active_);
  return yes;
}

void MainWindow::Inform(const QString& title, const QString& text, bool warning) {
  if (!options_.interactive) {
    messages_.emplace_back(title, text);
    // Without a person, the message is kept for TakeMessages and written to standard error instead
    // of a box.
    std::fprintf(stderr, "brasspane: %s: %s\n", qPrintable(title), qPrintable(text));
    return;
  }
  if (warning) QMessageBox::warning(this, title, text);
  else QMessageBox::information(this, title, text);
}

std::vector<std::pair<QString, QString>> MainWindow::TakeMessages() {
  std::vector<std::pair<QString, QString>> out;
  // Swapping hands over every stored message and leaves the list empty for the next batch.
  out.swap(messages_);
  return out;
}

// --- Status, sources, attachment -----------------------------------------------------------

void MainWindow::ApplyStatus(int part, const QString& text) {
  // A part outside 0 to 3 changes no text but still lays the bar out again.
  if (part >= 0 && part < 4) statusParts_[static_cast<size_t>(part)]->setText(text);
  LayoutStatusParts();
}

void MainWindow::LayoutStatusParts() {
  // Parts at 90, 180, 270 and the rest, each part wider when its text needs it; what is marked
  // at the right end.
  int right = statusBar_->width();
  if (markedPart_ && !markedPart_->text().isEmpty()) {
    const int width = markedPart_->fontMetrics().horizontalAdvance(markedPart_->text()) + 12;
    right = std::max(0, right - width);
    markedPart_->setGeometry(right, 0, statusBar_->width() - right, statusBar_->height());
    markedPart_->show();
  } else if (markedPart_) {
    markedPart_->hide();
  }
  int x = 0;
  for (int i = 0; i < 4; ++i) {
    QLabel* label = statusParts_[static_cast<size_t>(i)];
    const int needed = label->fontMetrics().horizontalAdvance(label->text()) + 12;
    // The last part runs to `right`, or gets no width when the parts before it already reach past
    // it.
    const int end = i < 3 ? std::max(kStatusPartEdges[i], x + needed) : std::max(right, x);
    label->setGeometry(x, 0, std::max(end - x, 0), statusBar_->height());
    x = end;
  }
}

void MainWindow::ShowMarkedSummary() {
  if (!markedPart_ || !active_) return;
  markedPart_->setText(QString::fromStdString(active_->MarkedSummary()));
  LayoutStatusParts();
}

void MainWindow::RebuildSourceLists() {
  std::vector<SourceItem> items;
  {
    // The items are copied under the lock and the lists built outside it, so the watch thread is
    // not held while widgets change.
    std::lock_guard lock(sourceMutex_);
    items = sourceItems_;
  }
  for (Pane* pane : panes_) {
    QComboBox* combo = pane->SourceList();
    // Blocking signals keeps clear and addItem from reporting a source change to the pane.
    const QSignalBlocker block(combo);
    combo->clear();
    for (const SourceItem& item : items) {
      QIcon icon;
      switch (item.icon) {
        case SourceIcon::ProgramIcon: icon = images::ProgramIcon(); break;
        case SourceIcon::TemplateHlpIcon:
          icon = images::TemplateIcon(options_.programFolder, "_.hlp");
          break;
        case SourceIcon::FillerIcon: icon = images::FillerIcon(); break;
        case SourceIcon::DriveIcon: icon = images::DriveIcon(static_cast<int>(item.driveKind)); break;
      }
      combo->addItem(icon, QString::fromUtf8(item.text.c_str()));
    }
    // The empty phone slots keep their places (the seems are always entry 4) but are not offered:
    // a list of the same "(no volume)" twice tells nothing.
    if (auto* view = qobject_cast<QListView*>(combo->view()))
      for (int i = 0; i < static_cast<int>(items.size()) && i < kPhoneSlotCount; ++i)
        view->setRowHidden(i, items[static_cast<size_t>(i)].icon == SourceIcon::FillerIcon);
    // The pane keeps its entry when the list still has it; otherwise the last entry is shown.
    const int entry = std::min(pane->SourceEntry(), combo->count() - 1);
    combo->setCurrentIndex(entry);
  }
}

bool MainWindow::PhoneAttached() const {
  // Attached means ready: the phone's information has been read.
  return session_ && session_->Discovery().Attached();
}

void MainWindow::OnAttachEvent(bool attached) {
  // The seem functions button follows attachment, and the cached phone list is marked to be read
  // again.
  Control(kSeemFuncButton)->setEnabled(attached);
  MarkPhoneListStale();
  emit PhoneAttachedChanged(attached);
}

// --- Layout ------------------------------------------------------------------------------

void MainWindow::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  ApplyLayout();
}

void MainWindow::ApplyLayout() {
  QWidget* client = centralWidget();
  const MainWindowLayout layout =
      LayoutMainWindow(client->width() + 8, client->height() + kLayoutHeightExtra, metrics_);
  // Updates are off while the controls move, so the window repaints once at the end.
  client->setUpdatesEnabled(false);
  for (const ControlEdges& c : layout.controls) {
    QWidget* w = Control(c.id);
    if (!w) continue;
    QRect g = w->geometry();
    int left = g.left(), top = g.top(), right = g.left() + g.width(), bottom = g.top() + g.height();
    // Only the edges the layout gives are moved; the others keep the control's current geometry.
    if (c.edges.left) left = *c.edges.left;
    if (c.edges.top) top = *c.edges.top;
    if (c.edges.right) right = *c.edges.right;
    if (c.edges.bottom) bottom = *c.edges.bottom;
    if (c.id == kStatusBar) {  // below the progress bar, along the whole bottom
      left = 0;
      right = client->width();
      top = bottom;
      bottom = top + kStatusBarHeight;
    }
    w->setGeometry(left, top, std::max(right - left, 0), std::max(bottom - top, 0));
  }
  LayoutStatusParts();
  for (Pane* pane : panes_) {
    const bool seems = pane->Kind() == PaneKind::Seem;
    // Seem panes and file panes get different name column widths; the file width is also
    // remembered for FitColumns.
    if (auto width = brasspane::NameColumnWidth(layout, seems)) pane->setColumnWidth(0, *width);
  }
  if (layout.filePaneNameWidth) nameColumnWidth_ = *layout.filePaneNameWidth;
  for (Pane* pane : panes_) pane->FitColumns(nameColumnWidth_);
  client->setUpdatesEnabled(true);
}

void MainWindow::MeasureControls() {
  // Every control as wide as its text needs, at the font and scale in use; never narrower than
  // the template.
  LayoutMetrics m;
  for (int id : {kViewButton, kEditButton, kAttributesButton, kRestartButton, kSeemFuncButton,
                 kCopyButton, kNewFolderButton, kDeleteButton}) {
    const QSize hint = Control(id)->sizeHint();
    // The widest command button, plus 4 pixels, sets one width for all of them.
    m.buttonWidth = std::max(m.buttonWidth, hint.width() + 4);
    m.buttonHeight = std::max(m.buttonHeight, hint.height());
  }
  for (const Pane* pane : panes_) {
    const QPushButton* b = pane->RereadButton();
    m.rereadWidth = std::max(m.rereadWidth, b->sizeHint().width());
    m.sourceHeight = std::max(m.sourceHeight, b->sizeHint().height());
  }
  const QFontMetrics combo(panes_[0]->SourceList()->font());
  int widest = 0;
  for (int message = 115; message <= 122; ++message)
    widest = std::max(widest, combo.horizontalAdvance(QString::fromUtf8(Msg(message).c_str())));
  // icon, gaps, frame and the drop-down arrow
  m.sourceWidth = std::max(m.sourceWidth, widest + 16 + 40);
  m.sourceHeight = std::max(m.sourceHeight, panes_[0]->SourceList()->sizeHint().height());
  for (const Pane* pane : panes_) {
    QComboBox* c = pane->SourceList();
    // Long drive and favourite texts show whole in the dropped list.
    int longest = 0;
    for (int i = 0; i < c->count(); ++i) longest = std::max(longest, combo.horizontalAdvance(c->itemText(i)));
    // Only the dropped list is widened; the closed box keeps the layout width.
    c->view()->setMinimumWidth(longest + 16 + 24);
  }
  m.pathHeight = std::max(m.pathHeight, QFontMetrics(panes_[0]->PathField()->font()).height() + 4);
  // Six lines of the log at least, so that a message and what led to it can be read together.
  {
    // A probe line measures one row in the log's font; deleting the item takes it out of the list
    // again. With 15-pixel rows and a 1-pixel frame the log gets 6 × 15 + 2 + 2 = 94 pixels.
    auto* probe = new QListWidgetItem("Phone attached.");
    log_->addItem(probe);
    const int line = std::max(log_->sizeHintForRow(log_->row(probe)), log_->fontMetrics().height());
    delete probe;
    m.logHeight = 6 * line + 2 * log_->frameWidth() + 2;
  }
  metrics_ = m;
  const WindowSize least = MinimumWindowSize(m);
  const int menu = menuBar() ? menuBar()->sizeHint().height() : 0;
  // MinimumWindowSize works in outer-window sizes, so 8 and 32 are taken back off and the menu
  // bar's height is added.
  setMinimumSize(least.width - 8, least.height - kLayoutHeightExtra + menu);
}

void MainWindow::ApplyLogEnlargement(bool enlarged) {
  const MainWindowLayout layout = LayoutMainWindow(
      centralWidget()->width() + 8, centralWidget()->height() + kLayoutHeightExtra, metrics_);
  QRect logRect = log_->geometry();
  QRect paneRect = panes_[0]->geometry();
  // The log keeps its bottom edge and only its top moves; the left pane's bottom moves to match.
  const int logBottom = logRect.bottom() + 1;
  const int logTop = enlarged ? layout.log.raisedLogTop : layout.log.normalLogTop;
  const int paneBottom = enlarged ? layout.log.reducedPaneBottom : layout.log.normalPaneBottom;
  log_->setGeometry(logRect.left(), logTop, logRect.width(), std::max(logBottom - logTop, 0));
  panes_[0]->setGeometry(paneRect.left(), paneRect.top(), paneRect.width(),
                         std::max(paneBottom - paneRect.top(), 0));
  // Raised so that an enlarged log draws above the left pane it now overlaps.
  log_->raise();
  // Back at normal size, the log shows its newest line again.
  if (!enlarged) log_->scrollToBottom();
}

void MainWindow::ListRightPaneAgain() {
  Pane& right = *panes_[1];
  // Only a phone pane on source entry 0 or a local pane is listed again; any other pane is left as
  // it is.
  if (right.Kind() == PaneKind::Phone && right.SourceEntry() == 0) right.FillPhone();
  else if (right.Kind() == PaneKind::Local) right.FillLocal();
}

// Press, move and release arrive here through the client-area filter. A release ends a drag, a
// left press on the gap starts one, and a move either drags or sets the cursor.
void MainWindow::OnSplitterMouse(QEvent* event) {
  auto* e = static_cast<QMouseEvent*>(event);
  const QPoint p = e->position().toPoint();
  const QRect left = panes_[0]->geometry(), right = panes_[1]->geometry();
  if (event->type() == QEvent::MouseButtonRelease) {
    if (!splitterDrag_) return;
    splitterDrag_ = false;
    // Hiding and showing the right pane's source list and re-read button makes them repaint where
    // the drag left them.
    centralWidget()->unsetCursor();
    panes_[1]->SourceList()->hide();
    panes_[1]->SourceList()->show();
    panes_[1]->RereadButton()->hide();
    panes_[1]->RereadButton()->show();
    ListRightPaneAgain();
    return;
  }
  if (event->type() == QEvent::MouseButtonPress && e->button() == Qt::LeftButton &&
      IsOnSplitter(p.x(), p.y(), left.right() + 1, right.left(), right.bottom() + 1)) {
    splitterDrag_ = true;
    return;
  }
  if (event->type() != QEvent::MouseMove) return;
  if (splitterDrag_ && (e->buttons() & Qt::LeftButton)) {
    const SplitterDragResult r = DragSplitter(p.x(), left.left(), right.right() + 1, metrics_);
    // When DragSplitter reports stop, the drag ends there and the right pane is listed again at
    // its new width.
    if (r.stop) {
      splitterDrag_ = false;
      centralWidget()->unsetCursor();
      ListRightPaneAgain();
      return;
    }
    for (const ControlEdges& c : r.controls) {
      QWidget* w = Control(c.id);
      if (!w) continue;
      QRect g = w->geometry();
      int l = g.left(), rr = g.left() + g.width();
      if (c.edges.left) l = *c.edges.left;
      if (c.edges.right) rr = *c.edges.right;
      // Only horizontal edges move during a drag; tops and heights stay as they are.
      w->setGeometry(l, g.top(), std::max(rr - l, 0), g.height());
    }
    if (r.leftNameWidth) panes_[0]->setColumnWidth(0, *r.leftNameWidth);
    if (r.rightNameWidth) panes_[1]->setColumnWidth(0, *r.rightNameWidth);
    return;
  }
  // Without a drag in progress, the resize cursor shows only over the gap.
  if (IsOnSplitter(p.x(), p.y(), left.right() + 1, right.left(), right.bottom() + 1))
    centralWidget()->setCursor(Qt::SizeHorCursor);
  else if (!splitterDrag_)
    centralWidget()->unsetCursor();
}

// --- Events and keys -----------------------------------------------------------------------

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && started_) {
    auto* w = qobject_cast<QWidget*>(watched);
    // A name being typed (a rename) keeps its keys: Backspace, Delete and Tab edit it.
    auto* typing = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // A read-only line edit, or one in another window, does not hold the keys back.
    const bool editing = typing && !typing->isReadOnly() && typing->window() == this;
    // Keys for another window, keys pressed while a modal dialog is open, and keys that edit a
    // name pass through unchanged.
    if (w && w->window() == this && !QApplication::activeModalWidget() && !editing) {
      const int id = AcceleratorFor(static_cast<QKeyEvent*>(event));
      if (id) {
        Dispatch(id);
        // A matched key is consumed, so the focused widget does not also handle it.
        return true;
      }
    }
  }
  if (watched == centralWidget() &&
      (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress ||
       event->type() == QEvent::MouseButtonRelease)) {
    OnSplitterMouse(event);
  }
  // Entering the log enlarges it over the left pane, and entering the left pane or its viewport
  // puts it back; neither happens before start-up ends.
  if (event->type() == QEvent::Enter && started_) {
    if (watched == log_) ApplyLogEnlargement(true);
    else if (watched == panes_[0] || watched == panes_[0]->viewport()) ApplyLogEnlargement(false);
  }
  return QMainWindow::eventFilter(watched, event);
}

// --- Panes ---------------------------------------------------------------------------------

void MainWindow::SetActivePane(Pane& pane) {
  const bool changed = active_ != &pane;
  active_ = &pane;
  pane.PathField()->setEnabled(true);
  // Only the active pane's path field is editable.
  Other(pane).PathField()->setEnabled(false);
  // Repainting and the marked summary are updated only when the active pane really changes.
  if (changed) {
    // The cursor rows show which pane is active.
    for (Pane* p : panes_) p->viewport()->update();
    ShowMarkedSummary();
  }
}

std::string MainWindow::PhoneSlotText() const {
  std::lock_guard lock(sourceMutex_);
  // The slot is read under the same lock as the items, so the slot and its text come from one
  // state of the list.
  const int slot = phoneSlot_;
  if (slot >= 0 && slot < static_cast<int>(sourceItems_.size()))
    return sourceItems_[static_cast<size_t>(slot)].text;
  return "/a";
}

std::optional<SourceItem> MainWindow::SourceItemAt(int entry) {
  // A copy is returned, so the caller keeps a valid item even after the watch thread changes the
  // list.
  std::lock_guard lock(sourceMutex_);
  if (entry < 0 || entry >= static_cast<int>(sourceItems_.size())) return std::nullopt;
  return sourceItems_[static_cast<size_t>(entry)];
}

const p2k::PhoneFileList& MainWindow::LoadPhoneList(char volume) {
  p2k::PhoneLink& link = session_->Link();
  p2k::PhoneFileList& list = link.FileList(volume);
  if (!list.Loaded()) {
    // A list load still running from an earlier call is waited for before a new one starts.
    if (listWorker_) listWorker_->Wait();
    config_.SetVolumeLetter(volume);
    const fs::path raw = options_.programFolder / "Received_filelist.raw";
    listWorker_ = RunBehindWaitWindow([&link, raw] { link.LoadPhoneFileList(raw); });
    // A finished worker is dropped at once. One still running after the wait window is kept, and
    // the next call, the close or the destructor joins it; until then the returned list may still
    // be loading.
    if (listWorker_->Done()) listWorker_.reset();
  }
  return list;
}

void MainWindow::ApplyEnabling(const Pane& pane) {
  const EnablingRule rule = EnablingFor(pane.Side(), pane.Kind());
  auto apply = [](QWidget* w, Switch s) {
    // Switch::Unchanged leaves the control as it is, and missing controls are skipped.
    if (!w || s == Switch::Unchanged) return;
    w->setEnabled(s == Switch::Enable);
  };
  auto applyAction = [](QAction* a, Switch s) {
    if (!a || s == Switch::Unchanged) return;
    a->setEnabled(s == Switch::Enable);
  };
  apply(panes_[0]->PathField(), rule.leftPath);
  apply(panes_[1]->PathField(), rule.rightPath);
  for (int id : {kAttributesButton, kViewButton, kEditButton, kNewFolderButton, kDeleteButton})
    apply(Control(id), rule.Button(id));
  for (int position : {kContextAttribute, kContextView, kContextEdit, kContextNewFolder,
                       kContextDelete}) {
    // Positions past the end of the context menu's items are skipped.
    if (position < static_cast<int>(contextActions_.size()))
      applyAction(contextActions_[static_cast<size_t>(position)], rule.MenuItem(position));
  }
}

void MainWindow::RefreshSourceItems() {
  std::optional<std::vector<std::string>> volumes;
  {
    std::lock_guard lock(sourceMutex_);
    volumes = phoneVolumes_;
  }
  // When no volumes are known, an empty list is passed on.
  status_->SetPhoneVolumes(volumes.value_or(std::vector<std::string>{}));
}

bool MainWindow::AttachInBackground() {
  // A silent phone takes seconds per exchange: the window waits behind the wait window.
  bool attached = false;
  p2k::Discovery& discovery = session_->Discovery();
  GuiStatus& status = *status_;
  // A phone attached already is not attached again: "Phone attached." is said once per
  // attachment.
  const bool already = PhoneAttached();
  // With a phone already attached nothing is sent to it, because the || never calls AttachAndRead.
  RunAndWait([&] { attached = already || discovery.AttachAndRead(status); });
  return attached;
}

void MainWindow::SetPanesVisible(bool visible) {
  for (Pane* pane : panes_) pane->setVisible(visible);
}

// --- Commands ------------------------------------------------------------------------------

void MainWindow::RegisterCommand(Command command, std::function<void()> action) {
  // Registering a command again replaces its earlier action.
  commands_[command] = std::move(action);
}

bool MainWindow::CommandRegistered(Command command) const { return commands_.count(command) > 0; }

void MainWindow::Dispatch(int id) {
  // A menu item that has a matching button runs the button's command, and CommandFor picks the
  // variant for the active pane's side. An ID with no registered command does nothing.
  const int button = ButtonForMenu(id).value_or(id);
  const Command command = CommandFor(button, active_->Side());
  auto it = commands_.find(command);
  if (it != commands_.end()) it->second();
}

void MainWindow::RegisterBuiltInCommands() {
  RegisterCommand(Command::RestartPhone, [this] { RestartPhone(); });
  // The re-read commands always refresh a fixed side, whichever pane is active.
  RegisterCommand(Command::RereadLeft, [this] { panes_[0]->ReRead(); });
  RegisterCommand(Command::RereadRight, [this] { panes_[1]->ReRead(); });
  RegisterCommand(Command::Close, [this] { close(); });
  RegisterCommand(Command::OpenLeftSource, [this] {
    panes_[0]->SourceList()->setFocus();
    panes_[0]->SourceList()->showPopup();
  });
  RegisterCommand(Command::OpenRightSource, [this] {
    panes_[1]->SourceList()->setFocus();
    panes_[1]->SourceList()->showPopup();
  });
  RegisterCommand(Command::SwitchPanes, [this] { SwitchPanes(); });
  RegisterCommand(Command::SelectAndStep, [this] { SelectAndStep(); });
  RegisterCommand(Command::ParentFolder, [this] { active_->OpenParent(); });
  RegisterCommand(Command::SwitchToAt, [this] {
    p2k::PhoneLink& link = session_->Link();
    RunAndWait([&link] { (void)link.P2kSwitchToAt(); });  // it has logged what failed
  });
  RegisterCommand(Command::AddFavourite, [this] { AddFavourite(); });
  RegisterCommand(Command::DeleteFavourite, [this] { DeleteFavourite(); });
  RegisterCommand(Command::DiscoverNumbers, [this] { DiscoverNumbers(); });
}

void MainWindow::RestartPhone() {
  // The cached phone list is marked stale before the restart, so it is read again afterwards.
  MarkPhoneListStale();
  p2k::PhoneLink& link = session_->Link();
  RunAndWait([&link] { (void)link.P2kRestart(); });  // it has logged what failed
}

void MainWindow::SwitchPanes() {
  // tabSwitch_ keeps the Touched handler from changing the button enabling until the new pane is
  // activated.
  tabSwitch_ = true;
  // Focus decides the target first; when neither pane has focus, the pane opposite the active one
  // is taken.
  Pane& target = panes_[0]->hasFocus()   ? *panes_[1]
                 : panes_[1]->hasFocus() ? *panes_[0]
                                         : Other(*active_);
  target.setFocus();
  SetActivePane(target);
}

void MainWindow::SelectAndStep() {
  // Works on the left pane whichever pane is active.
  Pane* view = panes_[0];
  const int row = view->currentRow();
  if (row < 0) return;
  // Adds the current row to the selection and moves the cursor one row down without changing the
  // selection; on the last row the cursor stays put.
  view->selectionModel()->select(view->model()->index(row, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  if (row + 1 < view->rowCount())
    view->selectionModel()->setCurrentIndex(view->model()->index(row + 1, 0),
                                            QItemSelectionModel::NoUpdate);
}

void MainWindow::AddFavourite() {
  const std::string folder = panes_[0]->PathText();
  // Takes the left pane's folder; an empty path adds nothing.
  if (folder.empty()) return;
  // The same folder can be added twice, and the configuration keeps only the latest favourite.
  favourites_.push_back(folder);
  config_.SetFavourite(folder);
  RefreshSourceItems();
}

void MainWindow::DeleteFavourite() {
  int found = -1;
  const QComboBox* sources = panes_[0]->SourceList();
  for (int i = 0; i < sources->count(); ++i)
    if (sources->itemText(i).startsWith('_')) {
      found = i;
      break;
    }
  if (found < 0) return;
  const std::string folder = sources->itemText(found).mid(1).toStdString();
  auto it = std::find(favourites_.begin(), favourites_.end(), folder);
  // Only the first equal entry is removed.
  if (it != favourites_.end()) favourites_.erase(it);
  RefreshSourceItems();
}

void MainWindow::DiscoverNumbers() {
  p2k::PhoneLink& link = session_->Link();
  DiscoverResult result;
  auto worker = RunBehindWaitWindow(
      [&] { result = DiscoverSeems(link, options_.programFolder); });
  // Blocks until discovery has finished, even if the wait window has already closed.
  worker->Wait();
  // A failed write only warns; the seem list is still reloaded from what is on disk.
  if (!result.written)
    Inform("Warning", QString::fromStdString("Cannot write Seem.lst: " + result.error));
  const WarningSink warn = [this](const std::string& caption, const std::string& text) {
    Inform(QString::fromStdString(caption), QString::fromStdString(text));
  };
  seems_.LoadSeemList(options_.programFolder, warn);
  // Only seem panes showing the seem list are filled again; other panes keep their contents.
  for (Pane* pane : panes_)
    if (pane->Kind() == PaneKind::Seem && pane->SeemsMode() == SeemsPaneMode::SeemList)
      pane->FillSeems();
}

}  // namespace brasspane
