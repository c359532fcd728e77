/*
 * Builds the About dialog: an icon beside three fixed lines of text, then a grid with bold
 * captions in the left column and, in the right column, the author mail link, the credits and the
 * homepage and forum links, and finally an OK button that accepts the dialog. A link whose string
 * is empty gets no row. The row counter advances only for rows actually added, so the grid has no
 * gaps. paintEvent fills the whole dialog with a stored picture before the ordinary dialog
 * painting.
 */
#include "brasspane/ui/about_window.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "brasspane/ui/hyperlink.h"
#include "brasspane/ui/images.h"

namespace brasspane {
AboutWindow::AboutWindow(QWidget* parent, const ProjectLinks& links) : QDialog(parent) {
  setObjectName("1200");
  setWindowTitle("Brasspane");
  QFont semibold("Tahoma");
  semibold.setPixelSize(13);
  semibold.setWeight(QFont::DemiBold);
  // Forces each label's text to black through its palette, so it reads against the painted
  // background whatever the style's text colour is; it returns the label so a new QLabel can be
  // wrapped in place.
  auto black = [](QLabel* l) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(p);
    return l;
  };
  auto* layout = new QVBoxLayout(this);
  auto* head = new QHBoxLayout();
  auto* icon = new QLabel(this);
  icon->setPixmap(images::ProgramIcon().pixmap(48, 48));
  head->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout();
  texts->addWidget(black(new QLabel("Brasspane: a file manager for Motorola P2k phones.", this)));
  texts->addWidget(black(new QLabel("Version: 4.9.E", this)));
  texts->addWidget(black(new QLabel("Build date: 2007.10.14.", this)));
  head->addLayout(texts, 1);
  layout->addLayout(head);
  auto* grid = new QGridLayout();
  // label puts a semibold caption in column 0 of the given row; link below puts a hyperlink in
  // column 1 of that row, with red hover and blue normal colour, underlined, and its object name
  // set from the number given.
  auto label = [&](const char* t, int row) {
    auto* l = black(new QLabel(t, this));
    l->setFont(semibold);
    grid->addWidget(l, row, 0, Qt::AlignTop);
  };
  auto link = [&](int id, const QString& t, HyperLink::Kind kind, int row) {
    auto* h = new HyperLink(t, kind, this);
    h->setObjectName(QString::number(id));
    h->SetHoverColour(QColor(255, 0, 0));
    h->SetNormalColour(QColor(0, 0, 255));
    h->SetUnderline(true);
    grid->addWidget(h, row, 1);
    return h;
  };
  int row = 0;
  if (!links.contactMail.empty()) {
    label("Author:", row);
    // row++ happens in the link call, not in label(), so the caption and its link share one row
    // and the next entry starts on the row below.
    auto* mail = link(1212, QString::fromStdString(links.contactMail), HyperLink::Mail, row++);
    mail->SetSubject(kMailSubject);
    mail->SetBody(kMailBody);
  }
  label("Credits:", row);
  auto* credits = black(new QLabel("Everyone who tried the virtual phone and told us what it got wrong.", this));
  credits->setWordWrap(true);
  grid->addWidget(credits, row++, 1);
  if (!links.homepage.empty()) {
    label("Homepage:", row);
    link(1211, QString::fromStdString(links.homepage), HyperLink::Web, row++);
  }
  if (!links.forum.empty()) {
    label("Forum:", row);
    link(1215, QString::fromStdString(links.forum), HyperLink::Web, row++);
  }
  // Column 1 takes all spare width, so the captions stay as narrow as their text.
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1203");
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  setMinimumWidth(420);
}

void AboutWindow::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // The picture is painted first, and the base class paints after it, so the picture lies beneath
  // the dialog's own painting.
  p.fillRect(rect(), QBrush(images::Picture(503)));
  QDialog::paintEvent(event);
}

}  // namespace brasspane
