// Bridges from the phone link's threads to the window: every widget change happens on the GUI
// thread, through queued calls.
#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <mutex>
#include <vector>

#include "p2k/log.h"
#include "p2k/sinks.h"

class QListWidget;
class QProgressBar;

namespace brasspane {

class MainWindow;

// Carries log changes to the log list; many changes in a row become one repaint.
class LogBridge : public QObject {
  Q_OBJECT
 public:
  LogBridge(p2k::LogList& log, QListWidget* view, QObject* parent);
  ~LogBridge() override;
  void Flush();

 private:
  void Post(const p2k::LogChange& change);
  // Row 0 tells how many earlier lines went to the log file, once there are any.
  void ShowSpilled();
  p2k::LogList& log_;
  QPointer<QListWidget> view_;
  size_t spilled_ = 0;
  bool marker_ = false;
  int observer_ = 0;
  std::mutex mutex_;
  std::vector<p2k::LogChange> pending_;
  bool scheduled_ = false;
};

class GuiProgress : public p2k::ProgressSink {
 public:
  explicit GuiProgress(QProgressBar* bar);
  void SetRange(int minimum, int maximum) override;
  void SetPosition(int position) override;
  void Step() override;
  int Position() const { return pos_; }
  int Maximum() const { return max_; }

 private:
  void Schedule();
  QPointer<QProgressBar> bar_;
  std::atomic<int> min_{0}, max_{100}, pos_{0};
  std::atomic<bool> scheduled_{false};
};

// The status bar and the phone part of the source lists, for whichever thread reports.
class GuiStatus : public p2k::StatusSink {
 public:
  explicit GuiStatus(MainWindow* window) : window_(window) {}
  void SetStatusText(int part, const std::string& text) override;
  void SetPhoneVolumes(const std::vector<std::string>& volumes) override;
  std::string PhoneSlotText() override;

 private:
  MainWindow* window_;
};

}  // namespace brasspane
