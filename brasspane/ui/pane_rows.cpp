#include "brasspane/ui/pane_rows.h"

#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include "brasspane/ui/pane.h"

namespace brasspane {

namespace {

// Draws a pane's rows: the cursor row as a bar (full in the active pane, pale with a dotted
// frame in the other one, so the two panes can be told apart), marked rows in bold red (yellow
// on the bar); and edits a name in place for a rename.
class PaneDelegate : public QStyledItemDelegate {
 public:
  explicit PaneDelegate(Pane* pane) : QStyledItemDelegate(pane), pane_(pane) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const bool marked = opt.state & QStyle::State_Selected;
    const bool cursor = index.row() == pane_->currentIndex().row();
    const bool active = pane_->IsActivePane();
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    const QPalette& palette = pane_->palette();
    const QColor bar = palette.color(QPalette::Active, QPalette::Highlight);
    if (cursor) {
      QColor fill = bar;
      if (!active) {  // the other pane: a pale bar and a dotted frame
        const QColor base = palette.color(QPalette::Active, QPalette::Window);
        fill = QColor((bar.red() + 3 * base.red()) / 4, (bar.green() + 3 * base.green()) / 4,
                      (bar.blue() + 3 * base.blue()) / 4);
      }
      painter->fillRect(opt.rect, fill);
    }
    QColor text = palette.color(QPalette::Active, QPalette::Text);
    if (cursor && active) text = palette.color(QPalette::Active, QPalette::HighlightedText);
    if (marked) {
      text = cursor && active ? QColor(255, 255, 0) : QColor(200, 0, 0);
      opt.font.setBold(true);
    }
    opt.palette.setColor(QPalette::Text, text);
    opt.palette.setColor(QPalette::HighlightedText, text);
    QStyledItemDelegate::paint(painter, opt, index);
    if (cursor && !active) {
      painter->save();
      painter->setPen(QPen(bar, 1, Qt::DotLine));
      const QRect r = opt.rect.adjusted(0, 0, -1, -1);
      painter->drawLine(r.topLeft(), r.topRight());
      painter->drawLine(r.bottomLeft(), r.bottomRight());
      if (index.column() == 0) painter->drawLine(r.topLeft(), r.bottomLeft());
      if (index.column() == pane_->columnCount() - 1) painter->drawLine(r.topRight(), r.bottomRight());
      painter->restore();
    }
  }

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName("renameEditor");
    edit->setAccessibleName("New name");
    edit->setFrame(true);
    return edit;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* edit = static_cast<QLineEdit*>(editor);
    const QString name = index.data(Qt::DisplayRole).toString();
    edit->setText(name);
  }
  void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
    // The pane shows what the disk or the phone holds: the row changes only after the rename.
    const QString typed = static_cast<QLineEdit*>(editor)->text();
    if (typed == index.data(Qt::DisplayRole).toString()) return;
    const int row = index.row();
    QMetaObject::invokeMethod(
        pane_, [pane = pane_, row, typed] { emit pane->RenameRequested(pane, row, typed); },
        Qt::QueuedConnection);
  }

 private:
  Pane* pane_;
};

}  // namespace

QAbstractItemDelegate* MakePaneDelegate(Pane* pane) { return new PaneDelegate(pane); }

}  // namespace brasspane
