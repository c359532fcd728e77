/*
 * Answers each request the tuner's windows make of the person with a standard Qt dialog parented
 * to parent_. Every method first checks interactive_; when it is false nothing is shown: messages
 * are printed to stderr, questions return No, the entry box returns its starting text, file
 * dialogs return nullopt and modal windows return Rejected. SetParent may change the parent
 * between calls, and each dialog uses the parent current at that moment.
 */
#include "orvandel/gui/interaction.h"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <iostream>

namespace orvandel::gui {

void DesktopInteraction::Message(const QString& caption, const QString& text, Icon icon) {
  if (!interactive_) {
    // Printed as "orvandel: Caption: text", or "orvandel: text" when the caption is empty.
    std::cerr << "orvandel: " << (caption.isEmpty() ? QString("") : caption + ": ").toStdString()
              << text.toStdString() << "\n";
    return;
  }
  QMessageBox box(parent_);
  box.setWindowTitle(caption);
  box.setText(text);
  // Information and Warning map to their own icons; Error, and any other value, gets the critical
  // icon.
  box.setIcon(icon == Icon::Information ? QMessageBox::Information
              : icon == Icon::Warning   ? QMessageBox::Warning
                                        : QMessageBox::Critical);
  box.setStandardButtons(QMessageBox::Ok);
  box.exec();
}

bool DesktopInteraction::Question(const QString& caption, const QString& text) {
  if (!interactive_) return false;
  // No is the default button, so pressing Enter answers No.
  return QMessageBox::question(parent_, caption, text, QMessageBox::Yes | QMessageBox::No,
                               QMessageBox::No) == QMessageBox::Yes;
}

QString DesktopInteraction::InputText(const QString& caption, const QString& prompt,
                                      const QString& text) {
  if (!interactive_) return text;
  bool ok = false;
  const QString entered = QInputDialog::getText(parent_, caption, prompt, QLineEdit::Normal, text, &ok);
  // Cancelling hands back the starting text, so callers see the same result as accepting it
  // unchanged.
  return ok ? entered : text;
}

std::optional<QString> DesktopInteraction::OpenFileName(const QString& filter) {
  if (!interactive_) return std::nullopt;
  const QString file = QFileDialog::getOpenFileName(parent_, QString(), QString(), filter);
  // The dialog returns an empty name when cancelled; that becomes nullopt.
  if (file.isEmpty()) return std::nullopt;
  return file;
}

std::optional<QString> DesktopInteraction::SaveFileName() {
  if (!interactive_) return std::nullopt;
  // The name is used as entered: the program adds its own extension where it needs one.
  const QString file = QFileDialog::getSaveFileName(parent_, QString(), QString(), QString(), nullptr,
                                                    QFileDialog::DontConfirmOverwrite);
  if (file.isEmpty()) return std::nullopt;
  return file;
}

int DesktopInteraction::RunModal(QDialog& dialog) {
  if (!interactive_) return QDialog::Rejected;
  // exec blocks until the window closes and returns its result code.
  return dialog.exec();
}

}  // namespace orvandel::gui
