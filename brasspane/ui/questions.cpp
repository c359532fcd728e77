/*
 * Builds the modal questions asked before files are replaced or deleted, plus a pattern prompt and
 * a yes/no question with a long list. Each dialog is built from a plain struct. Shared helpers
 * make wrapping labels with break points and named buttons with spare width. FitToText runs last
 * in a constructor, after setMinimumWidth, because it measures the finished layout. Each Ask
 * function builds its dialog on the stack, runs exec and reads the result from the dialog or from
 * exec's return value.
 */
#include "brasspane/ui/questions.h"

#include <algorithm>

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include "brasspane/ui/pane.h"

namespace brasspane {

namespace {

// The shown text gets zero-width break points, but the accessible description keeps the raw text,
// so screen readers do not meet the invisible characters. PlainText keeps a name containing "<"
// from being read as rich text.
QLabel* TextLabel(const QString& text, const char* name, const QString& accessible,
                  QWidget* parent) {
  auto* label = new QLabel(Breakable(text), parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setAccessibleName(accessible);
  label->setAccessibleDescription(text);
  return label;
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  // The '&' mnemonic markers are removed from the accessible name: "Replace &all" becomes "Replace
  // all".
  b->setAccessibleName(QString(text).remove('&'));
  // With autoDefault set, Enter presses whichever of these buttons has focus.
  b->setAutoDefault(true);
  // Room beyond the measured caption: scaled fonts draw a little wider than they measure.
  b->setMinimumWidth(b->sizeHint().width() + 2 * b->fontMetrics().averageCharWidth());
  return b;
}

// A dialog whose texts wrap gets the height its texts need at its width (Qt sizes such a window
// for a guessed width, which cuts wrapped lines at large scales).
void FitToText(QDialog* dialog) {
  QLayout* layout = dialog->layout();
  // The layout is activated first so its hints reflect the children added so far.
  layout->activate();
  // The width is the larger of the caller's minimum width and the size hint, so setMinimumWidth
  // must come before this call.
  const int width = std::max(dialog->minimumWidth(), dialog->sizeHint().width());
  // Wrapped labels give the layout height-for-width, which returns the height that all wrapped
  // lines need at that width. Without it, the plain size hint is used.
  const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                 : dialog->sizeHint().height();
  // The minimum height stops the person from shrinking the dialog until lines are cut.
  dialog->setMinimumHeight(height);
  dialog->resize(width, height);
}

// The text of a file for the question: its path and what is known of it.
QString FactsText(const FileFacts& facts) {
  // The path and the facts are on separate lines, so each wraps on its own.
  return DisplayText(facts.path) + "\n" + QString::fromStdString(DescribeFacts(facts));
}

}  // namespace

// A zero-width space after each '/', '_' and '.' gives word wrap somewhere to break inside a long
// path. "a/b.c" gains two invisible characters. The reserve assumes about one separator per eight
// characters.
QString Breakable(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (QChar c : text) {
    out += c;
    if (c == '/' || c == '_' || c == '.') out += QChar(0x200B);  // a zero-width break point
  }
  return out;
}

// --- Replace ------------------------------------------------------------------------------

ReplaceDialog::ReplaceDialog(const ReplaceQuestion& q, QWidget* parent) : QDialog(parent) {
  setObjectName("replaceQuestion");
  setWindowTitle("Replace file?");
  setAccessibleName("Replace file?");
  // The name after the last '/'. With no '/', find_last_of returns npos, and npos + 1 wraps to 0,
  // so the whole path is used. "/music/x.mp3" gives "x.mp3".
  const QString name = DisplayText(q.existing.path.substr(q.existing.path.find_last_of('/') + 1));
  auto* layout = new QVBoxLayout(this);
  auto* headline = TextLabel("\"" + name + "\" exists already. Replace it?", "headline",
                             "Question", this);
  QFont bold = headline->font();
  bold.setBold(true);
  headline->setFont(bold);
  layout->addWidget(headline);

  auto* grid = new QGridLayout;
  // Column 1 stretches, so the facts take the spare width and the captions stay narrow.
  grid->setColumnStretch(1, 1);
  grid->setHorizontalSpacing(12);
  auto* existingCaption = new QLabel("Existing file:", this);
  auto* incomingCaption = new QLabel("Replace with:", this);
  auto* existing = TextLabel(FactsText(q.existing), "existing", "Existing file", this);
  auto* incoming = TextLabel(FactsText(q.incoming), "incoming", "Replace with", this);
  // Each caption is tied as buddy to the facts it names.
  existingCaption->setBuddy(existing);
  incomingCaption->setBuddy(incoming);
  // AlignTop keeps a caption beside the first line when the facts wrap to several lines.
  grid->addWidget(existingCaption, 0, 0, Qt::AlignTop);
  grid->addWidget(existing, 0, 1);
  grid->addWidget(incomingCaption, 1, 0, Qt::AlignTop);
  grid->addWidget(incoming, 1, 1);
  layout->addLayout(grid);

  // Two rows, so that the question fits narrow screens at large scales too:
  //   Replace  Replace all
  //   Skip     Skip all      Cancel
  auto* buttons = new QGridLayout;
  struct Choice {
    const char* text;
    const char* name;
    ReplaceAnswer answer;
    int row, column;
  };
  // Cancel sits in column 3, and column 2 stretches, which pushes Cancel to the right edge of the
  // second row.
  const Choice choices[] = {{"&Replace", "replace", ReplaceAnswer::Replace, 0, 0},
                            {"Replace &all", "replaceAll", ReplaceAnswer::ReplaceAll, 0, 1},
                            {"&Skip", "skip", ReplaceAnswer::Skip, 1, 0},
                            {"S&kip all", "skipAll", ReplaceAnswer::SkipAll, 1, 1},
                            {"Cancel", "cancel", ReplaceAnswer::Cancel, 1, 3}};
  QWidget* previous = nullptr;
  for (const Choice& c : choices) {
    QPushButton* b = Button(c.text, c.name, this);
    // The answer is copied into the lambda, so it does not refer to the loop variable.
    const ReplaceAnswer answer = c.answer;
    connect(b, &QPushButton::clicked, this, [this, answer] {
      // answer_ is set before the dialog closes. Only Cancel rejects, so exec returns Rejected for
      // Cancel alone.
      answer_ = answer;
      if (answer == ReplaceAnswer::Cancel) reject();
      else accept();
    });
    if (answer == ReplaceAnswer::Skip) b->setDefault(true);
    buttons->addWidget(b, c.row, c.column);
    // The tab order follows the array, which lists the buttons row by row.
    if (previous) setTabOrder(previous, b);  // the order of the layout, row by row
    previous = b;
  }
  buttons->setColumnStretch(2, 1);
  layout->addLayout(buttons);
  // The minimum width allows room for about 56 average characters.
  setMinimumWidth(fontMetrics().averageCharWidth() * 56);
  FitToText(this);
  // Focus goes to the Skip button, found by its object name.
  if (QPushButton* skip = findChild<QPushButton*>("skip")) skip->setFocus();
}

ReplaceAnswer AskReplaceQuestion(const ReplaceQuestion& question, QWidget* parent) {
  ReplaceDialog dialog(question, parent);
  dialog.exec();  // the close box and Escape leave Cancel
  // answer_ starts as Cancel, so a dialog closed without any button press returns Cancel.
  return dialog.Answer();
}

// --- Delete -------------------------------------------------------------------------------

DeleteDialog::DeleteDialog(const DeleteQuestion& q, QWidget* parent) : QDialog(parent) {
  setObjectName("deleteQuestion");
  setWindowTitle(q.title);
  setAccessibleName(q.title);
  auto* layout = new QHBoxLayout(this);
  auto* icon = new QLabel(this);
  icon->setObjectName("icon");
  // An undoable delete shows the question icon, and any other delete shows the warning icon. The
  // accessible name follows the same choice.
  icon->setAccessibleName(q.undoable ? "Question" : "Warning");
  icon->setPixmap(style()
                      ->standardIcon(q.undoable ? QStyle::SP_MessageBoxQuestion
                                                : QStyle::SP_MessageBoxWarning)
                      .pixmap(32, 32));
  // AlignTop keeps the icon beside the first line of a text that wraps.
  layout->addWidget(icon, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->addWidget(TextLabel(q.text, "text", q.title, this));
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* act = Button(q.action, "delete", this);
  QPushButton* cancel = Button("Cancel", "cancel", this);
  connect(act, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(act);
  row->addWidget(cancel);
  // Tab moves from the delete button to Cancel, the order they have on screen.
  setTabOrder(act, cancel);
  column->addLayout(row);
  layout->addLayout(column, 1);
  // Enter agrees only to what can be undone.
  QPushButton* preferred = q.undoable ? act : cancel;
  preferred->setDefault(true);
  preferred->setFocus();
  setMinimumWidth(fontMetrics().averageCharWidth() * 56);
  FitToText(this);
}

bool AskDeleteQuestion(const DeleteQuestion& question, QWidget* parent) {
  DeleteDialog dialog(question, parent);
  // Escape and the close box reject, so only the delete button returns true.
  return dialog.exec() == QDialog::Accepted;
}

// --- Pattern --------------------------------------------------------------------------------

PatternDialog::PatternDialog(const QString& title, const QString& prompt, QWidget* parent)
    : QDialog(parent) {
  setObjectName("markPattern");
  setWindowTitle(title);
  setAccessibleName(title);
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(prompt, this);
  // The edit starts as "*" and is selected, so typing replaces it.
  auto* edit = new QLineEdit("*", this);
  edit->setObjectName("pattern");
  // The prompt without colons names the edit: "Pattern:" gives "Pattern".
  edit->setAccessibleName(QString(prompt).remove(':'));
  edit->setToolTip("* any characters, ? one character; several patterns with ; between them");
  edit->selectAll();
  label->setBuddy(edit);
  layout->addWidget(label);
  layout->addWidget(edit);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* ok = Button("OK", "ok", this);
  QPushButton* cancel = Button("Cancel", "cancel", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  setTabOrder(edit, ok);
  setTabOrder(ok, cancel);
  edit->setFocus();
}

// The edit is found by its object name "pattern", which the constructor sets.
QString PatternDialog::Pattern() const { return findChild<QLineEdit*>("pattern")->text(); }

std::optional<QString> AskPattern(const QString& title, const QString& prompt, QWidget* parent) {
  PatternDialog dialog(title, prompt, parent);
  // Cancel, Escape and the close box all give nullopt.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Pattern();
}

// --- A question with a long list ------------------------------------------------------------

ListQuestionDialog::ListQuestionDialog(const ListQuestion& q, QWidget* parent) : QDialog(parent) {
  setObjectName("listQuestion");
  setWindowTitle(q.title);
  setAccessibleName(q.title);
  auto* layout = new QVBoxLayout(this);
  auto* lead = TextLabel(q.lead, "lead", "What changes", this);
  layout->addWidget(lead);
  QString shown = q.list;
  while (shown.endsWith('\n')) shown.chop(1);
  auto* list = new QPlainTextEdit(shown, this);
  list->setObjectName("list");
  list->setReadOnly(true);
  list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  list->setTabChangesFocus(true);
  // The accessible name comes from the last line of the lead, without colons and trimmed. "Record
  // 2\nBytes:" gives "Bytes".
  list->setAccessibleName(QString(q.lead).section('\n', -1).remove(':').trimmed());
  // As many lines as the list has, up to about twenty and at most half the screen's height (a
  // small screen at a large scale); more scroll.
  int lines = std::min<int>(20, std::max<qsizetype>(3, shown.count('\n') + 1));
  // The parent's screen is used, or the primary screen when there is no parent.
  if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
    lines = std::min(lines, std::max(3, screen->availableGeometry().height() / 2 /
                                            list->fontMetrics().lineSpacing()));
  // Room for the lines, the frame on both sides and 8 px of padding.
  list->setMinimumHeight(list->fontMetrics().lineSpacing() * lines +
                         2 * list->frameWidth() + 8);
  // Stretch 1 gives the list any extra height when the dialog is made taller.
  layout->addWidget(list, 1);
  layout->addWidget(TextLabel(q.question, "question", "Question", this));
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  QPushButton* yes = Button("&Yes", "yes", this);
  QPushButton* no = Button("&No", "no", this);
  connect(yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(no, &QPushButton::clicked, this, &QDialog::reject);
  row->addWidget(yes);
  row->addWidget(no);
  layout->addLayout(row);
  setTabOrder(list, yes);
  setTabOrder(yes, no);
  no->setDefault(true);  // a write that cannot be undone is never the default
  no->setFocus();
  // The list question is wider than the other questions, at about 64 average characters.
  setMinimumWidth(fontMetrics().averageCharWidth() * 64);
  FitToText(this);
}

}  // namespace brasspane
