#include "brasspane/ui/wait_dialog.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace brasspane {

WaitDialog::WaitDialog(std::shared_ptr<std::atomic<bool>> done,
                       std::function<QString()> liveText, QWidget* parent)
    : QDialog(parent), done_(std::move(done)), liveText_(std::move(liveText)) {
  setObjectName("1700");
  setWindowTitle("Brasspane");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(kWaitText, this);
  QFont bold = text->font();
  bold.setBold(true);
  text->setFont(bold);
  layout->addWidget(text);
  live_ = new QLabel(this);
  live_->setObjectName("live");
  live_->setMinimumWidth(280);
  layout->addWidget(live_);
  timer_ = new QTimer(this);
  timer_->setInterval(20);
  connect(timer_, &QTimer::timeout, this, &WaitDialog::Poll);
  timer_->start();
  Poll();
}

void WaitDialog::Poll() {
  if (liveText_) live_->setText(liveText_());
  if (done_->load()) accept();
}

}  // namespace brasspane
