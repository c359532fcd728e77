// What both windowed programs share for screen readers: which controls must carry a name, the
// names a window's layout gives its fields, names of icon-only buttons, and a control's line of
// --describe.
#pragma once

#include <QString>
#include <string>
#include <vector>

class QAbstractButton;
class QAccessibleInterface;
class QObject;
class QWidget;

namespace common {

// The name a screen reader reads for `object` (its accessibility interface's name, with
// surrounding blanks removed), or "" when it has none.
QString AccessibleNameOf(QObject* object);

// The words of a caption without access keys, line breaks and a closing colon:
// "&Use this filter:" -> "Use this filter".
QString CaptionWords(QString text);

// Whether a screen reader needs a name of this control's own to tell the person what it is:
// every control but containers, plain text, pictures and the items of lists and tables (which
// read as their contents). A container that takes the keyboard focus counts as a control.
bool NeedsAccessibleName(QAccessibleInterface* control);

// Every shown control below `root` (its accessibility tree, as a screen reader walks it) that
// needs a name and has none, one line each: "ROLE objectName (class)".
std::vector<std::string> UnnamedControls(QWidget* root);

// Labels each field of `window` by the caption in front of it in its layout: the label to its
// left in a grid row or a row of widgets, the label above it in a column of widgets, or the check
// box or radio button that switches it. A label becomes the field's buddy (the screen reader's
// "labelled by", and the name while the field has none); a button's text becomes the name. Fields
// named already keep their names. Buttons whose caption is spaced out for the picture get the
// plain words as their name.
void LabelFieldsFromLayout(QWidget* window);

// From now on every window of the application is labelled so (LabelFieldsFromLayout) whenever it
// is shown. Safe to call more than once.
void LabelFieldsOfEveryWindow();

// Makes the windows of the application fit for screen readers and the keyboard: every window
// is labelled when shown (LabelFieldsOfEveryWindow), and the control that has the keyboard's
// focus wears a ring in the highlight colour, whatever the style draws of its own. Safe to call
// more than once.
void MakeWindowsAccessible();

// An icon-only button: `words` say what it does, as its name and as its tooltip.
void NameIconButton(QAbstractButton* button, const QString& words);

// One line of a window's --describe: "control KEY x,y,w,h inside|clipped "NAME"" with the
// control's rectangle in `window`, whether the window shows it whole, and its accessible name.
std::string DescribeControlLine(const QWidget* window, const QWidget* control, QString key);

}  // namespace common
