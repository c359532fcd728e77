// What the tuner's windows ask of the person: message boxes, questions, the direct-entry box,
// file dialogs and the modal auxiliary windows. The desktop answers with real dialogs; tests
// and screenshot runs answer with their own implementation.
#pragma once

#include <QString>
#include <optional>

class QDialog;
class QWidget;

namespace orvandel::gui {

class Interaction {
 public:
  enum class Icon { Information, Warning, Error };

  virtual ~Interaction() = default;
  // A box with an OK button; lines are separated by "\n".
  virtual void Message(const QString& caption, const QString& text, Icon icon) = 0;
  // A Yes/No question; true for Yes.
  virtual bool Question(const QString& caption, const QString& text) = 0;
  // The direct-entry box: the text entered, or `text` unchanged when the box is cancelled.
  virtual QString InputText(const QString& caption, const QString& prompt,
                            const QString& text) = 0;
  // Open and save dialogs; nullopt when cancelled. `filter` in Qt's form ("Bin / Db (*.bin *.db)").
  virtual std::optional<QString> OpenFileName(const QString& filter) = 0;
  virtual std::optional<QString> SaveFileName() = 0;
  // Shows one of the auxiliary windows modally; its result code (QDialog::Accepted or Rejected).
  virtual int RunModal(QDialog& dialog) = 0;
};

// Real dialogs over `parent`. When not interactive (screenshot runs), messages go to stderr,
// questions are answered No, boxes and dialogs count as cancelled, and modal windows as closed.
class DesktopInteraction final : public Interaction {
 public:
  DesktopInteraction(QWidget* parent, bool interactive) : parent_(parent), interactive_(interactive) {}
  void SetParent(QWidget* parent) { parent_ = parent; }
  void Message(const QString& caption, const QString& text, Icon icon) override;
  bool Question(const QString& caption, const QString& text) override;
  QString InputText(const QString& caption, const QString& prompt, const QString& text) override;
  std::optional<QString> OpenFileName(const QString& filter) override;
  std::optional<QString> SaveFileName() override;
  int RunModal(QDialog& dialog) override;

 private:
  QWidget* parent_;
  bool interactive_;
};

}  // namespace orvandel::gui
