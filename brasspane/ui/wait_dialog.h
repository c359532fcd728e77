// The wait window: shown while a worker runs; closes itself when the worker is done, and may be
// closed early by the person (the worker goes on).
#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QTimer;

namespace brasspane {

inline constexpr const char* kWaitText = "Please wait until operation complete!";

class WaitDialog : public QDialog {
  Q_OBJECT
 public:
  WaitDialog(std::shared_ptr<std::atomic<bool>> done, std::function<QString()> liveText,
             QWidget* parent);

 private:
  void Poll();
  std::shared_ptr<std::atomic<bool>> done_;
  std::function<QString()> liveText_;
  QLabel* live_ = nullptr;
  QTimer* timer_ = nullptr;
};

}  // namespace brasspane
