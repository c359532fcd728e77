#include "brasspane/ui/drop_paste.h"

#include <QClipboard>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <string>
#include <vector>

#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"
#include "brasspane/ui/transfers_ui.h"

namespace brasspane {
namespace {

// The local files of a drag or of the clipboard, in their order.
std::vector<std::string> LocalFiles(const QMimeData* mime) {
  std::vector<std::string> files;
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

class DropAndPaste : public QObject {
 public:
  DropAndPaste(MainWindow& window, Transfers& transfers)
      : QObject(&window), window_(window), transfers_(transfers) {
    for (int side = 0; side < 2; ++side) {
      Pane& pane = window.PaneAt(side);
      panes_[side] = &pane;
      watched_[side][0] = &pane;
      watched_[side][1] = pane.viewport();
      for (QObject* w : watched_[side]) w->installEventFilter(this);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    Pane* pane = PaneOf(watched);
    if (!pane) return false;
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (LocalFiles(e->mimeData()).empty()) return false;
        e->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        auto files = LocalFiles(e->mimeData());
        if (files.empty()) return false;
        // A drop with Shift moves the files (as in the desktop's file managers), where the
        // program they come from allows it; any other drop copies and leaves them where they are.
        const bool move = (e->modifiers() & Qt::ShiftModifier) &&
                          (e->possibleActions() & Qt::MoveAction);
        if (move) {
          e->setDropAction(Qt::MoveAction);
          e->accept();
        } else {
          e->acceptProposedAction();
        }
        // The copies run after the drop is finished, so the program the files came from is not
        // kept waiting by them.
        QMetaObject::invokeMethod(
            this, [this, pane, files, move] { Copy(pane, files, move); }, Qt::QueuedConnection);
        return true;
      }
      case QEvent::KeyPress: {
        auto* e = static_cast<QKeyEvent*>(event);
        if (e->key() != Qt::Key_V || e->modifiers() != Qt::ControlModifier) return false;
        Copy(pane, LocalFiles(QGuiApplication::clipboard()->mimeData()));
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // By the pointers kept at the start: the panes still send events (their destruction) while the
  // window around them is being destroyed, when the window may no longer be asked.
  Pane* PaneOf(QObject* watched) const {
    for (int side = 0; side < 2; ++side)
      if (watched == watched_[side][0] || watched == watched_[side][1]) return panes_[side];
    return nullptr;
  }

  void Copy(Pane* pane, const std::vector<std::string>& files, bool move = false) {
    TransferRun run(window_);
    for (auto it = files.rbegin(); it != files.rend() && !run.Stopped(); ++it)
      transfers_.DropCopy(*pane, *it, run, move);
    if (files.size() > 1 || run.Stopped() || run.kept > 0)
      window_.LogLine(std::string(move ? "Move: " : "Copy: ") + run.Text(move ? "moved" : "copied"));
  }

  MainWindow& window_;
  Transfers& transfers_;
  Pane* panes_[2] = {};
  QObject* watched_[2][2] = {};  // each pane's table and its viewport
};

}  // namespace

void InstallDropAndPaste(MainWindow& window, Transfers& transfers) {
  new DropAndPaste(window, transfers);  // owned by the window
}

}  // namespace brasspane
