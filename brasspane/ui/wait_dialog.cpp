/*
 * Shows a modal wait window that checks every 20 ms. Each check refreshes the live line from
 * liveText and accepts the dialog once the worker has set the shared done flag. When a cancel flag
 * is given, both the Cancel button and the close box set it and show the stopping text. Without
 * one, the close box only hides the window.
 */
#include "brasspane/ui/wait_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace brasspane {

WaitDialog::WaitDialog(std::shared_ptr<std::atomic<bool>> done,
                       std::function<QString()> liveText, std::atomic<bool>* cancel,
                       QWidget* parent)
    : QDialog(parent), done_(std::move(done)), liveText_(std::move(liveText)), cancel_(cancel) {
  setObjectName("1700");
  setWindowTitle("Brasspane");
  setAccessibleName("Please wait");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  text_ = new QLabel(kWaitText, this);
  text_->setObjectName("text");
  text_->setAccessibleName("Please wait");
  QFont bold = text_->font();
  bold.setBold(true);
  text_->setFont(bold);
  layout->addWidget(text_);
  live_ = new QLabel(this);
  live_->setObjectName("live");
  live_->setAccessibleName("What is being done");
  live_->setMinimumWidth(280);
  layout->addWidget(live_);
  if (cancel_) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancelButton_ = new QPushButton("Cancel", this);
    cancelButton_->setObjectName("cancel");
    cancelButton_->setAccessibleName("Cancel");
    cancelButton_->setAutoDefault(false);
    connect(cancelButton_, &QPushButton::clicked, this, &WaitDialog::Cancel);
    row->addWidget(cancelButton_);
    layout->addLayout(row);
  }
  timer_ = new QTimer(this);
  timer_->setInterval(20);
  connect(timer_, &QTimer::timeout, this, &WaitDialog::Poll);
  timer_->start();
  // The first poll runs at once. It fills the live line and closes the window straight away if the
  // work had already ended.
  Poll();
}

void WaitDialog::Cancel() {
  if (!cancel_) return;
  cancel_->store(true);
  text_->setText(kStoppingText);
  // One press is enough. The button is disabled and the flag stays set.
  cancelButton_->setEnabled(false);
}

void WaitDialog::reject() {
  // The close box and Escape stop work that can stop; other work goes on behind the window.
  if (cancel_) {
    Cancel();
    return;
  }
  QDialog::reject();
}

void WaitDialog::Poll() {
  if (liveText_) live_->setText(liveText_());
  if (done_->load()) accept();
}

}  // namespace brasspane
