/*
 * Runs the connection check in two ways, both against the shipped rule file. A modal dialog shows
 * the formatted report in read-only text and rebuilds it on request, on the caller's thread. A
 * background look sends its one-sentence summary back to the owner's thread.
 */
#include "common/connection_check_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "p2k/usb/doctor.h"
#include "p2k/usb/usb_bus.h"

namespace common {

namespace {

QString Report() {
  // It only reads sysfs, /dev and /proc (bounded): no phone is opened and nothing waits.
  p2k::doctor::Roots roots;
  roots.ruleSource = p2k::usb::ShippedRulePath();
  return QString::fromStdString(p2k::doctor::FormatText(p2k::doctor::Examine(roots)));
}

}  // namespace

void ShowConnectionCheck(QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName("connectionCheck");
  dialog.setWindowTitle("Check the phone connection");
  auto* layout = new QVBoxLayout(&dialog);
  auto* text = new QPlainTextEdit(&dialog);
  text->setObjectName("connectionReport");
  text->setAccessibleName("Connection report");
  text->setReadOnly(true);
  text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  text->setPlainText(Report());
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  QPushButton* again = buttons->addButton("Look again", QDialogButtonBox::ActionRole);
  again->setObjectName("lookAgain");
  // Looking again re-runs the whole examination and replaces the shown text.
  QObject::connect(again, &QPushButton::clicked, text, [text] { text->setPlainText(Report()); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.resize(720, 480);
  dialog.exec();
}

NoPhoneLook::NoPhoneLook(QObject* parent) : QObject(parent) {}

NoPhoneLook::~NoPhoneLook() {
  if (thread_.joinable()) thread_.join();
}

void NoPhoneLook::Start(std::function<void(const std::string&, bool)> done) {
  // The exchange makes a second Start return at once while a look runs; running_ stays true until
  // the queued result has been delivered.
  if (running_.exchange(true)) return;
  // A finished look's thread is still joinable and must be joined before a new std::thread is
  // assigned, since assigning over a joinable thread terminates the program.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread([this, done = std::move(done)] {
    p2k::doctor::Roots roots;
    roots.ruleSource = p2k::usb::ShippedRulePath();
    const p2k::doctor::Report report = p2k::doctor::Examine(roots);
    const std::string why = p2k::doctor::Summary(report);
    // Any device listed in the report counts as seen, whether or not `why` is empty.
    const bool seen = !report.devices.empty();
    // Dropped when this object is gone before the window's thread gets to it.
    QMetaObject::invokeMethod(
        this,
        [this, done, why, seen] {
          running_ = false;
          done(why, seen);
        },
        Qt::QueuedConnection);
  });
}

}  // namespace common
