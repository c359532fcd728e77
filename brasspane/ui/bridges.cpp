/*
 * Carries changes from the phone link's threads to widgets, touching the widgets only on the GUI
 * thread. LogBridge gathers log changes under a mutex and queues one Flush per batch; Flush
 * replays the batch into the list widget with repaints off and keeps an optional marker at row 0
 * for lines trimmed to the log file. GuiProgress keeps range and position in atomics and applies
 * them at once on the GUI thread, or through at most one queued call from other threads. GuiStatus
 * forwards status text and rebuilds the window's source items under the window's source mutex,
 * then rebuilds the lists on the GUI thread.
 */
#include "brasspane/ui/bridges.h"

#include <algorithm>

#include <QFont>
#include <QListWidget>
#include <QPalette>
#include <QMetaObject>
#include <QProgressBar>
#include <QThread>

#include "brasspane/ui/main_window.h"

namespace brasspane {
namespace {

// True when the caller runs on the thread the object lives in, so its widget may be changed
// directly.
bool OnGuiThread(QObject* object) { return QThread::currentThread() == object->thread(); }

// Control characters of a log line (the AT command's CR LF) shown visibly.
QString Visible(const std::string& text) {
  QString out;
  out.reserve(static_cast<int>(text.size()));
  for (unsigned char c : text) {
    if (c == '\r') out += QStringLiteral("\\r");
    else if (c == '\n') out += QStringLiteral("\\n");
    else if (c < 0x20) out += QChar(0x2400 + c);
    else out += QChar::fromLatin1(static_cast<char>(c));
  }
  return out;
}

}  // namespace

LogBridge::LogBridge(p2k::LogList& log, QListWidget* view, QObject* parent)
    : QObject(parent), log_(log), view_(view) {
  // The observer may call Post from any thread; the destructor removes it so no change reaches a
  // destroyed bridge.
  observer_ = log_.AddObserver([this](const p2k::LogChange& c) { Post(c); });
}

LogBridge::~LogBridge() { log_.RemoveObserver(observer_); }

void LogBridge::Post(const p2k::LogChange& change) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(change);
    // Only the first change since the last Flush queues a call; later ones just join pending_.
    if (scheduled_) return;
    scheduled_ = true;
  }
  QMetaObject::invokeMethod(this, [this] { Flush(); }, Qt::QueuedConnection);
}

void LogBridge::Flush() {
  std::vector<p2k::LogChange> changes;
  {
    std::lock_guard lock(mutex_);
    // Swapping and clearing scheduled_ under the lock means a change posted while this batch
    // replays queues a fresh Flush.
    changes.swap(pending_);
    scheduled_ = false;
  }
  // view_ is a QPointer: once the list is destroyed, changes are dropped.
  if (!view_ || changes.empty()) return;
  view_->setUpdatesEnabled(false);
  int selected = -1;
  for (const auto& c : changes) {
    // Log indices move down one row while the marker holds row 0: index 4 with the marker shown is
    // row 5.
    const int row = static_cast<int>(c.index) + (marker_ ? 1 : 0);
    switch (c.kind) {
      case p2k::LogChange::Cleared:
        view_->clear();
        marker_ = false;
        // A clear removes the marker too; it comes back when lines were spilled before.
        if (spilled_) ShowSpilled();
        selected = -1;
        break;
      case p2k::LogChange::Appended:
        while (view_->count() < row) view_->addItem(QString());
        if (row == view_->count()) view_->addItem(Visible(c.text));
        else view_->item(row)->setText(Visible(c.text));
        selected = row;
        break;
      case p2k::LogChange::Replaced:
        if (row < view_->count()) view_->item(row)->setText(Visible(c.text));
        selected = row;
        break;
      case p2k::LogChange::Trimmed: {
        // The oldest lines went to the log file: the list keeps a bounded number.
        const int first = marker_ ? 1 : 0;
        // For Trimmed, index is the number of lines dropped; they are taken from just below the
        // marker.
        for (size_t i = 0; i < c.index && view_->count() > first; ++i) delete view_->takeItem(first);
        spilled_ += c.index;
        ShowSpilled();
        // The selection moves up by the trimmed count, e.g. row 10 with 3 trimmed becomes 7, never
        // below -1.
        selected = selected >= 0 ? std::max(selected - static_cast<int>(c.index), -1) : -1;
        break;
      }
    }
  }
  // Only the last selected row of the batch becomes current and is scrolled to.
  if (selected >= 0 && selected < view_->count()) {
    view_->setCurrentRow(selected);
    view_->scrollToItem(view_->item(selected));
  }
  view_->setUpdatesEnabled(true);
}

void LogBridge::ShowSpilled() {
  const QString text = QStringLiteral("%1 earlier lines are in %2")
                           .arg(spilled_)
                           .arg(QString::fromStdString(log_.SpillFile().string()));
  if (!marker_) {
    auto* item = new QListWidgetItem(text);
    // Enabled but not selectable, so the cursor does not land on the marker.
    item->setFlags(Qt::ItemIsEnabled);
    QFont font = item->font();
    font.setItalic(true);
    item->setFont(font);
    item->setForeground(view_->palette().brush(QPalette::Disabled, QPalette::Text));
    view_->insertItem(0, item);
    marker_ = true;
  } else {
    view_->item(0)->setText(text);
  }
}

GuiProgress::GuiProgress(QProgressBar* bar) : bar_(bar) {}

void GuiProgress::SetRange(int minimum, int maximum) {
  min_ = minimum;
  max_ = maximum;
  Schedule();
}
void GuiProgress::SetPosition(int position) {
  pos_ = position;
  Schedule();
}
void GuiProgress::Step() {
  ++pos_;
  Schedule();
}

void GuiProgress::Schedule() {
  if (!bar_) return;
  auto apply = [this] {
    // Cleared before the values are read, so a change made after this point queues another apply.
    scheduled_ = false;
    if (!bar_) return;
    // A maximum below the minimum is raised to it: range 5..3 becomes 5..5 and the value clamps to
    // 5.
    bar_->setRange(min_, std::max<int>(max_, min_));
    bar_->setValue(std::clamp<int>(pos_, min_, std::max<int>(max_, min_)));
  };
  if (OnGuiThread(bar_)) {
    apply();
    return;
  }
  // At most one queued apply is outstanding; it reads the latest atomics when it runs, so
  // intermediate positions are skipped.
  if (scheduled_.exchange(true)) return;
  QMetaObject::invokeMethod(bar_, apply, Qt::QueuedConnection);
}

void GuiStatus::SetStatusText(int part, const std::string& text) {
  // The text's bytes are taken as Latin-1.
  const QString t = QString::fromLatin1(text.data(), static_cast<int>(text.size()));
  if (OnGuiThread(window_)) {
    window_->ApplyStatus(part, t);
    return;
  }
  QMetaObject::invokeMethod(window_, [w = window_, part, t] { w->ApplyStatus(part, t); },
                            Qt::QueuedConnection);
}

void GuiStatus::SetPhoneVolumes(const std::vector<std::string>& volumes) {
  {
    std::lock_guard lock(window_->sourceMutex_);
    // An empty list means no phone volumes.
    if (volumes.empty()) window_->phoneVolumes_.reset();
    else window_->phoneVolumes_ = volumes;
    SourceListInput input;
    input.phoneVolumes = window_->phoneVolumes_;
    input.useFourthVolume = window_->config_.UseFourthVolume();
    input.fourthVolume = window_->config_.FourthVolume();
    input.drives = window_->drives_;
    input.favourites = window_->favourites_;
    // The source items are built under the lock from the window's current config, drives and
    // favourites.
    window_->sourceItems_ = BuildSourceList(input, window_->catalogue_);
  }
  if (OnGuiThread(window_)) {
    window_->RebuildSourceLists();
    return;
  }
  QMetaObject::invokeMethod(window_, [w = window_] { w->RebuildSourceLists(); },
                            Qt::QueuedConnection);
}

std::string GuiStatus::PhoneSlotText() { return window_->PhoneSlotText(); }

}  // namespace brasspane
