// The questions asked before the person's files are replaced or deleted: one dialog each, the
// same for every command, drop and paste. Every control has an object name and an accessible name;
// the buttons follow the layout from left to right.
#pragma once

#include <QDialog>
#include <optional>
#include <string>

#include "brasspane/transfers/replace_question.h"

class QLabel;
class QPushButton;

namespace brasspane {

// "exists already: Replace / Skip / Replace all / Skip all / Cancel", naming both files with
// their sizes and dates. Skip is the default button; Escape and the close box cancel.
class ReplaceDialog : public QDialog {
  Q_OBJECT
 public:
  ReplaceDialog(const ReplaceQuestion& question, QWidget* parent);
  ReplaceAnswer Answer() const { return answer_; }

 private:
  ReplaceAnswer answer_ = ReplaceAnswer::Cancel;
};

// Shows the replace question modally and returns the answer.
ReplaceAnswer AskReplaceQuestion(const ReplaceQuestion& question, QWidget* parent);

// The question before a delete: its text names what goes (count, bytes, the files inside
// folders) and whether it can be undone. `action` is the caption of the button that deletes
// ("Move to Trash", "Delete"); Cancel is the other. The default button is the delete button only
// when the delete can be undone.
struct DeleteQuestion {
  QString title;
  QString text;
  QString action;
  bool undoable = false;
};
class DeleteDialog : public QDialog {
  Q_OBJECT
 public:
  DeleteDialog(const DeleteQuestion& question, QWidget* parent);
};
// True when the person agreed.
bool AskDeleteQuestion(const DeleteQuestion& question, QWidget* parent);

// A question with a list that may be long (the bytes a seem write changes: a whole record can
// change thousands of them): the lead, the list in a scrolling read-only field, the question
// itself; Yes and No, with No the default. Text() is the whole question as one text.
struct ListQuestion {
  QString title;
  QString lead;
  QString list;
  QString question;
  QString Text() const { return lead + "\n\n" + list + "\n" + question; }
};
class ListQuestionDialog : public QDialog {
  Q_OBJECT
 public:
  ListQuestionDialog(const ListQuestion& question, QWidget* parent);
};

// The dialog that asks for a pattern to mark or unmark files by ("*.mp3").
class PatternDialog : public QDialog {
  Q_OBJECT
 public:
  PatternDialog(const QString& title, const QString& prompt, QWidget* parent);
  QString Pattern() const;
};

// A pattern for marking files ("*.mp3"), or nullopt after Cancel.
std::optional<QString> AskPattern(const QString& title, const QString& prompt, QWidget* parent);

// Text for a label that may hold long paths: it breaks after a "/" where it must, never cuts.
QString Breakable(const QString& text);

}  // namespace brasspane
