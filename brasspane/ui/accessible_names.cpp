/*
 * Gives the main window's controls screen-reader names and sets the keyboard order between them.
 * PaneAccessibleName turns a pane's path text into a spoken name by testing the seem prefix, then
 * the phone prefix, and otherwise reading the text as a local folder. NameMainWindowControls walks
 * the window's control table, uses SideOf to find the pane each control belongs to and names it by
 * its kind. It then chains setTabOrder through each pane's source list, path field and file table,
 * left pane before right, and ends at the log.
 */
#include "brasspane/ui/accessible_names.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>

#include "brasspane/panes/pane_item.h"
#include "brasspane/ui/main_window.h"
#include "brasspane/ui/pane.h"

namespace brasspane {

namespace {

QString SideWords(int side) { return side == 0 ? "left pane" : "right pane"; }

// The side of a control of a pane (its source list, path field or Re-Read button), or -1.
int SideOf(MainWindow& window, const QWidget* control) {
  // A control matches a side when it is the pane itself or one of its three controls; the log, the
  // status bar and other controls outside the panes give -1.
  for (int side : {0, 1}) {
    const Pane& pane = window.PaneAt(side);
    if (control == &pane || control == pane.SourceList() || control == pane.PathField() ||
        control == pane.RereadButton())
      return side;
  }
  return -1;
}

}  // namespace

QString PaneAccessibleName(int side, const std::string& pathText) {
  QString shows;
  const std::string seems = kSeemsPathText;
  const std::string phone = kPhonePathPrefix;
  // rfind(prefix, 0) == 0 is a prefix test: it only looks for a match that starts at position 0.
  // The seem prefix is tested before the phone prefix.
  if (pathText.rfind(seems, 0) == 0) {
    const std::string seem = pathText.substr(seems.size());
    // A path that is only the prefix names the list of seems; anything after it is taken as one
    // seem, e.g. the prefix followed by "0032" gives "records of seem 0032".
    shows = seem.empty() ? QString("seems of the phone")
                         : "records of seem " + DisplayText(seem);
  } else if (pathText.rfind(phone, 0) == 0) {
    std::string folder = pathText.substr(phone.size());
    // A trailing slash is dropped unless the folder is "/" alone, e.g. "/a/mobile/skins/" becomes
    // "/a/mobile/skins"; an empty folder is read as "/".
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    shows = "phone " + DisplayText(folder.empty() ? "/" : folder);
  } else {
    shows = "local folder " + DisplayText(pathText);
  }
  QString name = SideWords(side) + ": " + shows;
  // Capitalises only the first character, turning "left pane: ..." into "Left pane: ...".
  name[0] = name[0].toUpper();
  return name;
}

void NameMainWindowControls(MainWindow& window) {
  for (const ControlDef& def : MainWindowControls()) {
    QWidget* w = window.Control(def.id);
    // Entries of the table that this window has no widget for are skipped.
    if (!w) continue;
    const int side = SideOf(window, w);
    QString name;
    switch (def.kind) {
      // continue skips setAccessibleName entirely, so the name the pane gives itself is not
      // overwritten.
      case ControlKind::ListView: continue;  // the pane names itself after what it shows
      case ControlKind::SourceList: name = "Source of the " + SideWords(side); break;
      case ControlKind::PathField: name = "Folder of the " + SideWords(side); break;
      case ControlKind::Button:
        // Buttons read as their captions; the two Re-Read buttons say which pane they read.
        if (side < 0) continue;
        name = qobject_cast<QPushButton*>(w)->text() + " (" + SideWords(side) + ")";
        break;
      case ControlKind::LogList: name = "Log"; break;
      case ControlKind::ProgressBar: name = "Progress"; break;
      case ControlKind::StatusBar: name = "Status bar"; break;
    }
    w->setAccessibleName(name);
  }
  if (QMenuBar* bar = window.menuBar()) bar->setAccessibleName("Main menu");

  // The order of the layout, left pane first.
  QWidget* previous = nullptr;
  for (int side : {0, 1}) {
    Pane& pane = window.PaneAt(side);
    for (QWidget* w : std::initializer_list<QWidget*>{pane.SourceList(), pane.PathField(), &pane}) {
      if (previous) QWidget::setTabOrder(previous, w);
      previous = w;
    }
  }
  if (QWidget* log = window.Control(kLogList)) QWidget::setTabOrder(previous, log);
}

}  // namespace brasspane
