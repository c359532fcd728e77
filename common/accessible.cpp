/*
 * Makes Qt windows readable by screen readers. An application-wide event filter reacts to each
 * window being shown by walking its grid, form and box layouts and naming every unnamed field
 * after the caption beside it, either as a label buddy or as an explicit accessible name. A proxy
 * style draws a two-pixel highlight ring around buttons, tool buttons, check boxes and radio
 * buttons reached by the keyboard. UnnamedControls walks the accessibility tree and lists the
 * controls that still need a name. DescribeControlLine writes a control's place and name as one
 * line of text.
 */
#include "common/accessible.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPainter>
#include <QProgressBar>
#include <QProxyStyle>
#include <QStyleOption>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextEdit>

namespace common {

namespace {

// Items of lists and tables read as their contents; containers (a group box with a title reads
// it), plain text and pictures are read through what they hold. A framed panel is not among them:
// screen readers on Linux hear it as a frame and announce its name. The scroll bars of an area belong to the area and read as what they
// are ("vertical scroll bar").
bool NeedsNoNameOfItsOwn(QAccessible::Role role) {
  // True only exempts a role at first: NeedsAccessibleName still asks for a name from an exempt
  // container, such as a pane, when it takes Tab focus itself.
  switch (role) {
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping:
    case QAccessible::LayeredPane:
    case QAccessible::Whitespace:
    case QAccessible::Separator:
    case QAccessible::StaticText:
    case QAccessible::Graphic:
    case QAccessible::Indicator:
    case QAccessible::Cell:
    case QAccessible::Row:
    case QAccessible::Column:
    case QAccessible::RowHeader:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::PopupMenu:
    case QAccessible::ScrollBar:
    case QAccessible::Grip:
    case QAccessible::ToolTip:
    case QAccessible::Splitter:
    case QAccessible::Paragraph:
      return true;
    default:
      return false;
  }
}

// Walk reports these items but does not descend into them, so the cells inside a row or list item
// are not checked one by one.
bool IsItemOfAView(QAccessible::Role role) {
  return role == QAccessible::Cell || role == QAccessible::Row || role == QAccessible::ListItem ||
         role == QAccessible::TreeItem || role == QAccessible::Column;
}

// The key of Qt's role enum, such as "ComboBox"; a role value with no key falls back to its
// number.
QString RoleName(QAccessible::Role role) {
  const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(role);
  return key ? QString::fromLatin1(key) : QString::number(role);
}

// Depth-first walk that stops below depth 64, so at most 65 levels are visited; an invisible node
// is skipped together with everything under it.
void Walk(QAccessibleInterface* node, std::vector<std::string>& out, int depth) {
  if (!node || !node->isValid() || depth > 64) return;
  if (node->state().invisible) return;
  // Line shape: "CheckBox filterBox (QCheckBox)"; a node with no QObject names its parent's
  // object, or the parent's role when that has no object either.
  if (NeedsAccessibleName(node) && node->text(QAccessible::Name).trimmed().isEmpty()) {
    QObject* object = node->object();
    QString line = RoleName(node->role());
    if (object) {
      line += " " + object->objectName() + " (" + object->metaObject()->className() + ")";
    } else if (QAccessibleInterface* parent = node->parent()) {
      line += " in " + (parent->object() ? parent->object()->objectName() : RoleName(parent->role()));
    }
    out.push_back(line.toStdString());
  }
  if (IsItemOfAView(node->role())) return;
  for (int i = 0; i < node->childCount(); ++i) Walk(node->child(i), out, depth + 1);
}

// --- Captions in layouts -------------------------------------------------------------------

bool IsField(QWidget* w) {
  // A check box or radio button that has its own text names itself, so it counts as a field only
  // when that text is empty.
  if (!w || w->isWindow() || qobject_cast<QScrollBar*>(w)) return false;
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
    return static_cast<QAbstractButton*>(w)->text().isEmpty();
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
         qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSlider*>(w) ||
         qobject_cast<QAbstractItemView*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
         qobject_cast<QTextEdit*>(w) || qobject_cast<QProgressBar*>(w);
}

// The first widget of an item (a widget, or the first widget of a nested layout).
QWidget* FirstWidget(QLayoutItem* item) {
  // Searches nested layouts depth-first in item order; a spacer item has neither a widget nor a
  // layout and yields nullptr.
  if (!item) return nullptr;
  if (QWidget* w = item->widget()) return w;
  if (QLayout* layout = item->layout()) {
    for (int i = 0; i < layout->count(); ++i)
      if (QWidget* w = FirstWidget(layout->itemAt(i))) return w;
  }
  return nullptr;
}

// Only the first widget is tested, so a nested layout that starts with a label yields no field.
QWidget* FieldOf(QLayoutItem* item) {
  QWidget* w = FirstWidget(item);
  return IsField(w) ? w : nullptr;
}

// A caption: a label that shows plain words, or a check box or radio button with a text.
QWidget* CaptionOf(QLayoutItem* item, bool buttonsToo) {
  // Only a direct widget item can caption. Rich or possibly rich text is rejected so that markup
  // is never read out. buttonsToo is false for a vertical box, so there a titled check box above a
  // field does not name it.
  QWidget* w = item ? item->widget() : nullptr;
  if (auto* label = qobject_cast<QLabel*>(w)) {
    const QString text = label->text().trimmed();
    if (text.isEmpty() || label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
      return nullptr;
    return label;
  }
  if (buttonsToo && (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) &&
      !static_cast<QAbstractButton*>(w)->text().trimmed().isEmpty())
    return w;
  return nullptr;
}

// Raw text, still with its mnemonic ampersands; CaptionWords cleans it.
QString TextOf(QWidget* caption) {
  if (auto* label = qobject_cast<QLabel*>(caption)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(caption)) return button->text();
  return {};
}

void Link(QWidget* caption, QWidget* field) {
  // A field that already has an accessible name keeps it, so labelling the same window again
  // changes nothing.
  if (!caption || !field || !field->accessibleName().isEmpty()) return;
  if (auto* label = qobject_cast<QLabel*>(caption)) {
    if (!label->buddy()) label->setBuddy(field);
    // When the buddy link already gives the field a name that is read, no explicit name is set. A
    // label whose buddy is some other widget still lends its words.
    if (label->buddy() == field && !AccessibleNameOf(field).isEmpty()) return;
  }
  const QString words = CaptionWords(TextOf(caption));
  if (!words.isEmpty()) field->setAccessibleName(words);
}

// Box layouts skip spacers, so a stretch between a caption and its field does not break the pair.
bool IsSpacer(QLayoutItem* item) { return item && !item->widget() && !item->layout(); }

// Each field takes the caption of the nearest non-spacer item before it. For example, [QLabel
// "Name:"][stretch][QLineEdit] names the line edit "Name".
void LabelBoxLayout(QBoxLayout* box) {
  const bool row = box->direction() == QBoxLayout::LeftToRight ||
                   box->direction() == QBoxLayout::RightToLeft;
  QLayoutItem* before = nullptr;
  for (int i = 0; i < box->count(); ++i) {
    QLayoutItem* item = box->itemAt(i);
    if (IsSpacer(item)) continue;
    if (QWidget* field = FieldOf(item)) Link(CaptionOf(before, row), field);
    before = item;
  }
}

void LabelGridLayout(QGridLayout* grid) {
  for (int i = 0; i < grid->count(); ++i) {
    QWidget* field = FieldOf(grid->itemAt(i));
    if (!field) continue;
    // Only the starting row and column of a spanning item are compared.
    int row = 0, column = 0, rows = 0, columns = 0;
    grid->getItemPosition(i, &row, &column, &rows, &columns);
    QWidget* caption = nullptr;
    int captionColumn = -1;
    for (int j = 0; j < grid->count(); ++j) {
      int r = 0, c = 0, rs = 0, cs = 0;
      grid->getItemPosition(j, &r, &c, &rs, &cs);
      // Keeps the item with the greatest column left of the field. With a label in column 0, an
      // icon in column 1 and the field in column 2, the icon wins whatever the order of the scan,
      // and the field stays unnamed.
      if (r != row || c >= column || c <= captionColumn) continue;
      QWidget* candidate = CaptionOf(grid->itemAt(j), true);
      caption = candidate;  // the nearest item to the left decides, caption or not
      captionColumn = c;
    }
    Link(caption, field);
  }
}

void LabelFormLayout(QFormLayout* form) {
  for (int i = 0; i < form->rowCount(); ++i) {
    QLayoutItem* field = form->itemAt(i, QFormLayout::FieldRole);
    QLayoutItem* label = form->itemAt(i, QFormLayout::LabelRole);
    // The label-role item of a row captions the field-role item of the same row.
    if (QWidget* w = FieldOf(field)) Link(CaptionOf(label, true), w);
  }
}

class WindowLabeller : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Runs on every show, so fields added since an earlier show get named too. Returning false lets
  // the event reach its target unchanged.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow()) LabelFieldsFromLayout(w);
    }
    return false;
  }
};

// The style the desktop chose, with a focus ring that can be seen: two pixels of the highlight
// colour around the button, check box or radio button that the keyboard has reached.
class FocusRingStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    QProxyStyle::drawControl(element, option, painter, widget);
    // The ring is drawn over the finished bevel and takes the button's whole rectangle.
    if (element == CE_PushButtonBevel) Ring(option, painter, option->rect);
  }
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    // Tool buttons are complex controls, so their ring is added here rather than in drawControl.
    if (control == CC_ToolButton) Ring(option, painter, option->rect);
  }
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // Check boxes and radio buttons: around their caption, as the style puts it.
    if (element == PE_FrameFocusRect && (qobject_cast<const QCheckBox*>(widget) ||
                                         qobject_cast<const QRadioButton*>(widget))) {
      // The style's own focus frame is replaced. Forcing both flags makes Ring draw whenever the
      // style asks for the frame, on a rectangle 2 px wider on each side and 1 px taller.
      QStyleOption focused(*option);
      focused.state |= State_HasFocus | State_KeyboardFocusChange;
      Ring(&focused, painter, option->rect.adjusted(-2, -1, 2, 1));
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

 private:
  static void Ring(const QStyleOption* option, QPainter* painter, const QRect& rect) {
    // Only focus reached by the keyboard shows a ring, not focus given by a mouse click.
    if (!(option->state & State_HasFocus) || !(option->state & State_KeyboardFocusChange)) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(option->palette.color(QPalette::Active, QPalette::Highlight), 2));
    painter->setBrush(Qt::NoBrush);
    // The 1.5 px inset keeps the 2 px pen, which is centred on the path, inside the rectangle;
    // save and restore leave the painter as the style had it.
    painter->drawRoundedRect(QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);
    painter->restore();
  }
};

}  // namespace

// "&Use this filter:" -> "Use this filter".
QString CaptionWords(QString text) {
  // "&&" stands for a literal ampersand. It is parked on a private-use character while the single
  // mnemonic ampersands are removed, then put back: "Save && &Close:" becomes "Save & Close". The
  // loop drops every trailing colon.
  text.replace("&&", QString(QChar(0xE000)));
  text.remove('&');
  text.replace(QChar(0xE000), "&");
  text = text.simplified();
  while (text.endsWith(':')) text.chop(1);
  return text.trimmed();
}


QString AccessibleNameOf(QObject* object) {
  // The name assistive technology reads, taken from the accessible interface, so names derived
  // from a buddy label count; the result is empty for null or when there is no valid interface.
  QAccessibleInterface* iface = object ? QAccessible::queryAccessibleInterface(object) : nullptr;
  return iface && iface->isValid() ? iface->text(QAccessible::Name).trimmed() : QString();
}

bool NeedsAccessibleName(QAccessibleInterface* control) {
  if (!control || !control->isValid()) return false;
  const QAccessible::Role role = control->role();
  if (!NeedsNoNameOfItsOwn(role)) return true;
  // Items, static text and scroll bars never need a name of their own.
  if (IsItemOfAView(role) || role == QAccessible::StaticText || role == QAccessible::ScrollBar)
    return false;
  // A container that takes the focus is something the person lands on.
  auto* w = qobject_cast<QWidget*>(control->object());
  // A focus proxy passes the focus on, so the container itself is never landed on.
  return w && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy();
}

// Empty when every control that needs a name has one.
std::vector<std::string> UnnamedControls(QWidget* root) {
  std::vector<std::string> out;
  Walk(QAccessible::queryAccessibleInterface(root), out, 0);
  return out;
}

void LabelFieldsFromLayout(QWidget* window) {
  if (!window) return;
  std::vector<QLayout*> layouts;
  // Collects the window's own layout and the layouts of its descendant widgets, leaving out
  // widgets that belong to other windows; layouts nested inside these are added below.
  if (window->layout()) layouts.push_back(window->layout());
  for (QWidget* w : window->findChildren<QWidget*>())
    if (w->layout() && w->window() == window) layouts.push_back(w->layout());
  for (QLayout* top : layouts) {
    std::vector<QLayout*> all{top};
    for (QLayout* nested : top->findChildren<QLayout*>()) all.push_back(nested);
    for (QLayout* layout : all) {
      if (auto* grid = qobject_cast<QGridLayout*>(layout)) LabelGridLayout(grid);
      else if (auto* form = qobject_cast<QFormLayout*>(layout)) LabelFormLayout(form);
      else if (auto* box = qobject_cast<QBoxLayout*>(layout)) LabelBoxLayout(box);
    }
  }
  // Captions spaced out to wrap in the picture are read as their words.
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    const QString text = button->text();
    // A caption spaced out over lines, such as "Apply\nfilter", is named "Apply filter"; a caption
    // already written as plain words is left alone.
    if (button->accessibleName().isEmpty() && !text.isEmpty() && text != text.simplified())
      button->setAccessibleName(CaptionWords(text));
  }
}

void LabelFieldsOfEveryWindow() {
  // The filter is a child of qApp, so the QPointer turns null when the application goes away, and
  // a later application gets its own filter; at most one is installed per application.
  static QPointer<WindowLabeller> labeller;
  if (labeller || !qApp) return;
  labeller = new WindowLabeller(qApp);
  qApp->installEventFilter(labeller);
}

void MakeWindowsAccessible() {
  LabelFieldsOfEveryWindow();
  // The check keeps the style from being wrapped twice; the proxy builds a new base style from the
  // current style's name.
  if (qApp && !dynamic_cast<FocusRingStyle*>(QApplication::style()))
    QApplication::setStyle(new FocusRingStyle(QApplication::style()->name()));
}

void NameIconButton(QAbstractButton* button, const QString& words) {
  if (!button) return;
  // An icon-only button gets the same words as its name and its tooltip.
  button->setAccessibleName(words);
  button->setToolTip(words);
}

std::string DescribeControlLine(const QWidget* window, const QWidget* control, QString key) {
  // Geometry in window coordinates; "inside" only when the whole control lies within the window's
  // rectangle, otherwise "clipped".
  const QRect shown(QPoint(0, 0), window->size());
  const QRect g(control->mapTo(window, QPoint(0, 0)), control->size());
  // Every ampersand is removed and spaces become underscores, for example: control Apply_filter
  // 10,20,80,24 inside "Apply filter". In the name, backslashes and quotes are escaped.
  key.remove('&');
  key = key.simplified();
  key.replace(' ', '_');
  QString name = AccessibleNameOf(const_cast<QWidget*>(control)).simplified();
  name.replace('\\', "\\\\");
  name.replace('"', "\\\"");
  return "control " + key.toStdString() + " " + std::to_string(g.x()) + "," +
         std::to_string(g.y()) + "," + std::to_string(g.width()) + "," +
         std::to_string(g.height()) + (shown.contains(g) ? " inside" : " clipped") + " \"" +
         name.toStdString() + "\"";
}

}  // namespace common
