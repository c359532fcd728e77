// What a screen reader calls the main window's controls, built from the field map and the row
// buttons with the captions the window shows in its language, and the window as text for
// --describe.
#include <QAccessible>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <functional>
#include <tuple>

#include "common/accessible.h"
#include "orvandel/gui/aux_windows.h"
#include "orvandel/gui/main_window.h"

namespace orvandel::gui {

namespace {

QString Plain(const QString& text) { return common::CaptionWords(text); }

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Words that only a screen reader hears: the language's text for the key, or the English
// words when the language file has none.
struct SpokenWords {
  const char* key;
  const char* english;
};
constexpr SpokenWords kEntryWords{"S1", "Direct entry"};  // the direct-entry box's caption
constexpr SpokenWords kModelWords{"A1", "Phone model"};
constexpr SpokenWords kExplanationWords{"A2", "Explanation"};
constexpr SpokenWords kDescriptionWords{"A3", "Description"};
constexpr SpokenWords kProgressWords{"A4", "Progress"};
constexpr SpokenWords kStatusWords{"A5", "Status bar"};

}  // namespace

// The caption of the tab page that holds `w` (the innermost one).
QString MainWindow::PageCaptionOf(QWidget* w) const {
  for (QWidget* at = w; at; at = at->parentWidget()) {
    auto it = tabOwner_.find(at);
    if (it != tabOwner_.end()) return Plain(it->second->tabText(it->second->indexOf(at)));
  }
  return {};
}

void MainWindow::ApplyAccessibleNames() {
  auto words = [this](const SpokenWords& w) {
    const std::string text = language_.IsOpen() ? GetLangText(w.key) : std::string();
    return text.empty() || text == kMissingLangText ? QString(w.english)
                                                    : Plain(QString::fromStdString(text));
  };
  auto labelText = [this](std::string_view name) {
    auto* label = Find<QLabel>(Q(name));
    return label ? Plain(label->text()) : QString();
  };

  // A spin control: its row's caption and the page it is on ("Ring, Speaker"); the row's label
  // is its label for the screen reader too.
  for (ImageId image : {ImageId::Gain, ImageId::Param, ImageId::Cfg}) {
    for (const FieldBinding& b : Bindings(image)) {
      auto* spin = Find<QSpinBox>(Q(b.control));
      if (auto* label = Find<QLabel>(Q(b.label))) label->setBuddy(spin);
      spin->setAccessibleName(labelText(b.label) + ", " + PageCaptionOf(spin));
      // The frame around a page's rows reads as the page.
      if (auto* box = qobject_cast<QFrame*>(spin->parentWidget()); box && !tabOwner_.count(box))
        box->setAccessibleName(PageCaptionOf(box));
    }
  }
  // The icon-only buttons of the gain rows: the direct-entry box of the row (and of the column's
  // byte), or the row's explanation.
  const QString entry = words(kEntryWords);
  for (const RowButton& button : RowButtons()) {
    auto* tool = Find<QToolButton>(Q(button.name));
    const FieldBinding* row = FindBinding(button.rowControl);
    const QString rowCaption = row ? labelText(row->label) : PageCaptionOf(tool);
    QString name;
    switch (button.kind) {
      case RowButtonKind::Master: name = entry + ": " + rowCaption; break;
      case RowButtonKind::Mic: name = entry + ": " + rowCaption + ", " + labelText("Label48"); break;
      case RowButtonKind::Hds: name = entry + ": " + rowCaption + ", " + labelText("Label72"); break;
      case RowButtonKind::Info: name = words(kExplanationWords) + ": " + rowCaption; break;
    }
    common::NameIconButton(tool, name);
  }

  // The top bar, the status bar and the progress panel (framed panels read as frames).
  Find<QWidget>("Panel5")->setAccessibleName(words(kModelWords) + ", " + labelText("Label90"));
  Find<QWidget>("Panel1")->setAccessibleName(words(kStatusWords));
  Find<QWidget>("Panel4")->setAccessibleName(words(kProgressWords));
  Find<QComboBox>("ComboBox1")->setAccessibleName(words(kModelWords));
  Find<QLabel>("Label90")->setBuddy(Find<QComboBox>("ComboBox2"));
  Find<QComboBox>("ComboBox2")->setAccessibleName(labelText("Label90"));

  // The preset lists by their boxes; each box's memo describes the chosen preset.
  for (auto [box, list, memo] : {std::tuple{"GroupBox2", "ListBox2", "Memo3"},
                                 std::tuple{"GroupBox3", "ListBox1", "Memo2"},
                                 std::tuple{"GroupBox5", "ListBox3", "Memo5"}}) {
    const QString title = Plain(Find<QGroupBox>(box)->title());
    Find<QListWidget>(list)->setAccessibleName(title);
    Find<QPlainTextEdit>(memo)->setAccessibleName(words(kDescriptionWords) + ": " + title);
  }
  Find<QPlainTextEdit>("GI")->setAccessibleName(Plain(Find<QToolButton>("SpeedButton53")->text()));
  Find<QProgressBar>("pb")->setAccessibleName(words(kProgressWords));

  // The auxiliary windows: the info box shows a row's explanation; the hex view and the folder
  // picker speak English like their captions.
  if (infoBox_) {
    infoBox_->setAccessibleName(words(kExplanationWords));
    for (const char* part : {"Panel1", "ScrollBox1"})
      if (auto* w = infoBox_->findChild<QWidget*>(part)) w->setAccessibleName(words(kExplanationWords));
  }
  if (hexView_) {
    for (auto [part, name] : {std::pair{"hex", "Bytes of the table"}, std::pair{"Panel1", "Commands"},
                              std::pair{"Panel2", "Cursor position"}})
      if (auto* w = hexView_->findChild<QWidget*>(part)) w->setAccessibleName(name);
  }
  if (folderPicker_) {
    if (auto* drives = folderPicker_->findChild<QWidget*>("DriveComboBoxEx1"))
      drives->setAccessibleName("Drives");
    if (auto* folders = folderPicker_->findChild<QWidget*>("dl")) folders->setAccessibleName("Folders");
  }

  // The settings page; "..." opens the folder picker and is read as it.
  if (folderPicker_)
    common::NameIconButton(Find<QToolButton>("SpeedButton52"), folderPicker_->windowTitle());
  Find<QComboBox>("LangList")->setAccessibleName(Plain(Find<QGroupBox>("GroupBox1")->title()));
  Find<QLineEdit>("Edit1")->setAccessibleName(Plain(Find<QGroupBox>("GroupBox4")->title()) + ": " +
                                              Plain(Find<QRadioButton>("RadioButton2")->text()));
}

std::string MainWindow::Describe() const {
  std::string out = windowTitle().toStdString() + "\n";
  out += "status: [" + Find<QLabel>("XStatus")->text().toStdString() + "] [" +
         Find<QLabel>("XResult")->text().toStdString() + "]\n";
  if (const QString why = Find<QLabel>("XWhy")->text(); !why.isEmpty())
    out += "no usable phone: " + why.toStdString() + "\n";
  // The pages shown, outermost first.
  std::string pages;
  for (auto* tabs = Find<QTabWidget>("PageControl1"); tabs;) {
    QWidget* page = tabs->currentWidget();
    if (!page) break;
    pages += (pages.empty() ? "" : " / ") + Plain(tabs->tabText(tabs->currentIndex())).toStdString();
    tabs = nullptr;
    for (auto* inner : page->findChildren<QTabWidget*>())
      if (inner->isVisibleTo(this)) {
        tabs = inner;
        break;
      }
  }
  out += "page: " + pages + "\n";
  // A line per control as a screen reader finds it, in the order of the window.
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    if (!node || !node->isValid() || node->state().invisible) return;
    QObject* object = node->object();
    if (object && object->isWidgetType()) {
      auto* w = static_cast<QWidget*>(object);
      const bool text = node->role() == QAccessible::StaticText &&
                        !node->text(QAccessible::Name).trimmed().isEmpty();
      if (w != this && (common::NeedsAccessibleName(node) || text)) {
        const QString key = w->objectName().isEmpty() || w->objectName().startsWith("qt_")
                                ? QString(w->metaObject()->className())
                                : w->objectName();
        out += common::DescribeControlLine(this, w, key) + "\n";
      }
      if (node->role() == QAccessible::List || node->role() == QAccessible::Table ||
          node->role() == QAccessible::Tree)
        return;  // the items read as their contents
    }
    for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
  };
  walk(QAccessible::queryAccessibleInterface(const_cast<MainWindow*>(this)));
  return out;
}

}  // namespace orvandel::gui
