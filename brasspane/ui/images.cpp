/*
 * Draws every picture with QPainter at run time; only the template icons may come from PNG files
 * in the program folder. Helpers lay down a transparent square canvas and a brass gradient plate.
 * ButtonState paints one of four plate looks with a glyph designed on a 24-unit grid and scaled to
 * the pixel size, and ButtonIcon bundles the four into one QIcon. Template names map to a drawn
 * folder or sheet icon: WriteTemplates saves those drawings as files, and TemplateIcon reads them
 * back through a process-wide, mutex-guarded cache.
 */
#include "brasspane/ui/images.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>

#include "common/text.h"

namespace brasspane::images {
namespace {

const QColor kBrass(181, 140, 54);
const QColor kBrassDark(120, 88, 28);
const QColor kInk(40, 44, 52);

// A fully transparent square pixmap; every icon starts from one, so only the drawn shape shows.
QPixmap Canvas(int size) {
  QPixmap p(size, size);
  p.fill(Qt::transparent);
  return p;
}

// Draws a rounded plate filled top to bottom from `top` to `bottom` and outlined one pixel wide in
// dark brass. Callers inset the rectangle by at least half a pixel so the outline is not clipped
// at the pixmap edge.
void Plate(QPainter& g, const QRectF& r, const QColor& top, const QColor& bottom) {
  QLinearGradient grad(r.topLeft(), r.bottomLeft());
  grad.setColorAt(0, top);
  grad.setColorAt(1, bottom);
  g.setBrush(grad);
  g.setPen(QPen(kBrassDark, 1));
  g.drawRoundedRect(r, 3, 3);
}

// One glyph of a command button, drawn into a square of `s` pixels.
void Glyph(QPainter& g, int base, qreal s, const QColor& ink) {
  // Pen width and the unit u both scale with s, so each glyph is laid out on a 24 by 24 grid. At s
  // = 24 one unit is one pixel and the pen 2 pixels wide; at s = 16 a unit is about 0.67 pixels
  // and the pen about 1.33.
  g.setPen(QPen(ink, s / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.setBrush(Qt::NoBrush);
  const qreal u = s / 24;
  switch (base) {
    case 4100: {  // view: an eye
      QPainterPath eye;
      eye.moveTo(3 * u, 12 * u);
      eye.quadTo(12 * u, 3 * u, 21 * u, 12 * u);
      eye.quadTo(12 * u, 21 * u, 3 * u, 12 * u);
      g.drawPath(eye);
      g.setBrush(ink);
      g.drawEllipse(QPointF(12 * u, 12 * u), 3 * u, 3 * u);
      break;
    }
    case 4200:  // attributes: a tag
      g.drawPolygon(QPolygonF({QPointF(4 * u, 4 * u), QPointF(13 * u, 4 * u),
                               QPointF(20 * u, 11 * u), QPointF(11 * u, 20 * u),
                               QPointF(4 * u, 13 * u)}));
      g.drawEllipse(QPointF(8 * u, 8 * u), 1.5 * u, 1.5 * u);
      break;
    case 4300:  // copy: two sheets
      g.drawRect(QRectF(4 * u, 3 * u, 11 * u, 14 * u));
      // The second sheet is filled with mostly opaque white, so it largely covers the first
      // sheet's outline where the two overlap.
      g.setBrush(QColor(255, 255, 255, 200));
      g.drawRect(QRectF(9 * u, 7 * u, 11 * u, 14 * u));
      break;
    case 4400:  // seem functions: switches
      for (int i = 0; i < 3; ++i) {
        const qreal y = (6 + 6 * i) * u;
        g.drawLine(QPointF(4 * u, y), QPointF(20 * u, y));
        // The brush is set only for the knob and cleared straight after it. The middle row (i ==
        // 1) puts its knob at 16 units, the other two rows at 8.
        g.setBrush(ink);
        g.drawEllipse(QPointF((i == 1 ? 16 : 8) * u, y), 2.2 * u, 2.2 * u);
        g.setBrush(Qt::NoBrush);
      }
      break;
    case 4500:  // new folder
      g.drawPolygon(QPolygonF({QPointF(3 * u, 7 * u), QPointF(9 * u, 7 * u), QPointF(11 * u, 9 * u),
                               QPointF(21 * u, 9 * u), QPointF(21 * u, 19 * u),
                               QPointF(3 * u, 19 * u)}));
      g.drawLine(QPointF(12 * u, 11 * u), QPointF(12 * u, 17 * u));
      g.drawLine(QPointF(9 * u, 14 * u), QPointF(15 * u, 14 * u));
      break;
    case 4600:  // delete: a cross
      g.drawLine(QPointF(6 * u, 6 * u), QPointF(18 * u, 18 * u));
      g.drawLine(QPointF(18 * u, 6 * u), QPointF(6 * u, 18 * u));
      break;
    case 4800:  // edit: a pencil
      g.drawPolygon(QPolygonF({QPointF(5 * u, 19 * u), QPointF(6 * u, 15 * u),
                               QPointF(16 * u, 5 * u), QPointF(19 * u, 8 * u),
                               QPointF(9 * u, 18 * u)}));
      break;
    case 4900:  // restart: a circle with an arrow head
    // 4700 falls into the restart drawing, so the re-read buttons show the same circular arrow. Qt
    // counts arc angles in sixteenths of a degree, so the arc starts at 60 degrees and sweeps 290.
    case 4700: {
      g.drawArc(QRectF(5 * u, 5 * u, 14 * u, 14 * u), 60 * 16, 290 * 16);
      g.setBrush(ink);
      g.drawPolygon(QPolygonF({QPointF(15 * u, 3 * u), QPointF(19 * u, 7 * u),
                               QPointF(14 * u, 8 * u)}));
      break;
    }
    // Any other base draws a plain circle, so an unknown number still gives a visible button face.
    default:
      g.drawEllipse(QPointF(12 * u, 12 * u), 6 * u, 6 * u);
  }
}

// State 0 is the normal look, 1 a lighter plate, 2 the gradient reversed, and 3 grey with grey
// ink; any other number keeps the normal look.
QPixmap ButtonState(int base, int size, int state) {
  QPixmap p = Canvas(size);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  QColor top = QColor(246, 228, 176), bottom = kBrass, ink = kInk;
  if (state == 1) top = QColor(255, 240, 200), bottom = QColor(214, 170, 70);
  if (state == 2) top = kBrass, bottom = QColor(246, 228, 176);
  if (state == 3) top = QColor(230, 230, 230), bottom = QColor(190, 190, 190), ink = QColor(150, 150, 150);
  Plate(g, QRectF(0.5, 0.5, size - 1, size - 1), top, bottom);
  // In state 2 the glyph moves one pixel right and down over the reversed plate, so the button
  // looks pushed in.
  g.translate(state == 2 ? 1 : 0, state == 2 ? 1 : 0);
  Glyph(g, base, size, ink);
  return p;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) {
    QPixmap p = Canvas(size);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    // The program icon is laid out on a 32-unit grid. At 16 pixels u is 0.5, so the 12 by 24 unit
    // phone body becomes 6 by 12 pixels.
    const qreal u = size / 32.0;
    // a phone body on a brass pane
    Plate(g, QRectF(1, 1, size - 2, size - 2), QColor(250, 232, 170), kBrass);
    g.setBrush(kInk);
    g.setPen(Qt::NoPen);
    g.drawRoundedRect(QRectF(10 * u, 4 * u, 12 * u, 24 * u), 2 * u, 2 * u);
    g.setBrush(QColor(140, 200, 230));
    g.drawRect(QRectF(12 * u, 7 * u, 8 * u, 8 * u));
    g.setBrush(kBrass);
    // A 3 by 3 grid of dots, 3 units apart, below the screen rectangle.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c)
        g.drawEllipse(QPointF((13 + 3 * c) * u, (18 + 3 * r) * u), 0.9 * u, 0.9 * u);
    // One pixmap per size lets QIcon pick the closest size wherever the icon is shown.
    icon.addPixmap(p);
  }
  return icon;
}

QIcon ButtonIcon(int base) {
  // Re-read buttons use 16-pixel images and every other base uses 24; StartUp sets the matching
  // icon size on each button.
  const int size = base == 4700 ? 16 : 24;
  QIcon icon;
  icon.addPixmap(ButtonState(base, size, 0), QIcon::Normal);
  icon.addPixmap(ButtonState(base, size, 1), QIcon::Active);
  icon.addPixmap(ButtonState(base, size, 2), QIcon::Selected);
  icon.addPixmap(ButtonState(base, size, 3), QIcon::Disabled);
  return icon;
}

// Any image other than 1 or 2 gives an empty transparent 16-pixel icon rather than no icon.
QIcon HeaderIcon(int image) {
  QPixmap p = Canvas(16);
  if (image == 1 || image == 2) {
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(kBrassDark);
    // Image 2's apex is at y 5, so it points up; image 1's apex is at y 11, so it points down.
    if (image == 2) g.drawPolygon(QPolygonF({QPointF(4, 10), QPointF(12, 10), QPointF(8, 5)}));
    else g.drawPolygon(QPolygonF({QPointF(4, 6), QPointF(12, 6), QPointF(8, 11)}));
  }
  return QIcon(p);
}

QPixmap Picture(int number) {
  // Picture 503 is 64 pixels square and any other number 96. The pixmap is not cleared first
  // because the gradient fill below covers every pixel.
  const int w = number == 503 ? 64 : 96, h = w;
  QPixmap p(w, h);
  QPainter g(&p);
  QLinearGradient grad(0, 0, w, h);
  if (number == 503) {
    grad.setColorAt(0, QColor(250, 240, 214));
    grad.setColorAt(1, QColor(236, 218, 170));
  } else {
    grad.setColorAt(0, QColor(255, 253, 246));
    grad.setColorAt(1, QColor(249, 244, 230));
  }
  g.fillRect(p.rect(), grad);
  g.setPen(QPen(QColor(230, 214, 170, 120), 1));
  // Starting at -h puts the first strokes left of the picture, so the 45-degree lines also reach
  // the lower-left corner. For w = h = 96 the lines start at -96, -84, and so on up to 84.
  for (int i = -h; i < w; i += 12) g.drawLine(i, h, i + h, 0);  // fine diagonal hatching
  return p;
}

QIcon SeemStateIcon(int state) {
  QPixmap p = Canvas(16);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  switch (state) {
    case 1:  // clear
      g.setPen(QPen(kInk, 1.2));
      g.setBrush(Qt::white);
      g.drawRect(QRectF(2.5, 2.5, 11, 11));
      break;
    case 2:  // set
      g.setPen(QPen(kInk, 1.2));
      g.setBrush(QColor(220, 245, 210));
      g.drawRect(QRectF(2.5, 2.5, 11, 11));
      g.setPen(QPen(QColor(20, 130, 30), 2));
      g.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 11), QPointF(12, 4.5)}));
      break;
    case 3:  // heading
      g.setPen(Qt::NoPen);
      g.setBrush(QColor(200, 30, 30));
      g.drawRect(QRectF(2, 6, 12, 4));
      break;
    default:  // no state
      g.setPen(QPen(QColor(160, 160, 160), 1));
      g.setBrush(QColor(225, 225, 225));
      g.drawEllipse(QRectF(4, 4, 8, 8));
  }
  return QIcon(p);
}


QIcon FillerIcon() {
  QPixmap p = Canvas(16);
  QPainter g(&p);
  g.setPen(QPen(QColor(170, 170, 170), 1, Qt::DotLine));
  g.drawRect(QRectF(2.5, 2.5, 11, 11));
  return QIcon(p);
}

QIcon DriveIcon(int kind) {
  QPixmap p = Canvas(16);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(QPen(kInk, 1));
  const QColor colours[] = {QColor(190, 195, 205), QColor(120, 180, 230), QColor(230, 230, 240),
                            QColor(240, 200, 90), QColor(130, 200, 140), kBrass};
  // A kind outside 0 to 5 takes the brass colour of index 5. Because it is neither 2 nor 5, it is
  // still drawn as a drive body.
  g.setBrush(colours[kind >= 0 && kind < 6 ? kind : 5]);
  if (kind == 2) {  // CD-ROM
    g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    g.drawEllipse(QRectF(6, 6, 4, 4));
  } else if (kind == 5) {  // a folder
    g.drawPolygon(QPolygonF({QPointF(1.5, 4), QPointF(6, 4), QPointF(7.5, 5.5), QPointF(14.5, 5.5),
                             QPointF(14.5, 13.5), QPointF(1.5, 13.5)}));
  } else {
    g.drawRoundedRect(QRectF(1.5, 4.5, 13, 8), 2, 2);
    // Every kind except 2 and 5 gets a rounded body with a small green dot near its lower right.
    g.setBrush(QColor(60, 200, 60));
    g.drawEllipse(QRectF(11, 9, 2, 2));
  }
  return QIcon(p);
}

// Built on the first call and kept for the life of the process. DrawTemplate reads "_" as a file
// without extension and "D" as a folder.
const std::vector<std::string>& ShippedTemplates() {
  static const std::vector<std::string> names = {
      "_", "D", "_.seem", "_.hlp", "_.mp3", "_.mid", "_.midi", "_.amr", "_.wav", "_.aac",
      "_.jpg", "_.jpeg", "_.gif", "_.png", "_.bmp", "_.3gp", "_.mp4", "_.txt", "_.skn",
      "_.bin", "_.db", "_.jar", "_.jad", "_.vcf"};
  return names;
}

QPixmap DrawTemplate(const std::string& name) {
  QPixmap p = Canvas(16);
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  // Only the first character decides a folder. Everything after the first two characters is the
  // extension, so "_.mp3" gives "mp3", and a name of two characters or fewer gives none and keeps
  // the grey band.
  const bool folder = !name.empty() && name[0] == 'D';
  const std::string ext = common::ToLower(name.size() > 2 ? name.substr(2) : "");
  if (folder) {
    g.setPen(QPen(kBrassDark, 1));
    g.setBrush(QColor(240, 205, 110));
    g.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(14.5, 5),
                             QPointF(14.5, 13.5), QPointF(1.5, 13.5)}));
    return p;
  }
  // a sheet with a coloured band for its kind
  QColor band(150, 150, 150);
  // The extension is lowercased first, so "_.MP3" gets the same band as "_.mp3"; an extension not
  // listed here stays grey.
  if (ext == "mp3" || ext == "mid" || ext == "midi" || ext == "amr" || ext == "wav" || ext == "aac")
    band = QColor(200, 80, 160);
  else if (ext == "jpg" || ext == "jpeg" || ext == "gif" || ext == "png" || ext == "bmp")
    band = QColor(60, 150, 220);
  else if (ext == "3gp" || ext == "mp4")
    band = QColor(230, 120, 40);
  else if (ext == "seem" || ext == "bin" || ext == "db")
    band = kBrass;
  else if (ext == "txt" || ext == "vcf" || ext == "hlp")
    band = QColor(90, 160, 90);
  else if (ext == "jar" || ext == "jad" || ext == "skn")
    band = QColor(140, 100, 200);
  g.setPen(QPen(QColor(110, 110, 110), 1));
  g.setBrush(Qt::white);
  g.drawPolygon(QPolygonF({QPointF(3.5, 1.5), QPointF(10, 1.5), QPointF(12.5, 4), QPointF(12.5, 14.5),
                           QPointF(3.5, 14.5)}));
  g.setPen(Qt::NoPen);
  g.setBrush(band);
  g.drawRect(QRectF(4, 8, 8, 4));
  return p;
}

bool WriteTemplates(const std::filesystem::path& folder) {
  std::error_code ec;
  // A failure to create the folder is not reported here; it shows up as the first failed save
  // below.
  std::filesystem::create_directories(folder, ec);
  for (const auto& name : ShippedTemplates()) {
    const QString file = QString::fromStdString((folder / name).string());
    // Stops at the first file that cannot be saved, and the files written before it stay on disk.
    if (!DrawTemplate(name).save(file, "PNG")) return false;
  }
  return true;
}

QIcon TemplateIcon(const std::filesystem::path& programFolder, const std::string& name) {
  // Function-local statics: one cache is shared by every caller and thread, and the mutex guards
  // it. No entry is ever removed, so a file placed in Templates after its first lookup does not
  // show until a new process starts.
  static QMutex mutex;
  static QHash<QString, QIcon> cache;
  // The key is the full path of the template file, so the same name under another program folder
  // gets its own entry.
  const QString key = QString::fromStdString((programFolder / "Templates" / name).string());
  QMutexLocker lock(&mutex);
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  QIcon icon;
  QImage image;
  // A file that exists but does not load as an image also falls back to the drawn default.
  if (QFile::exists(key) && image.load(key)) {
    icon = QIcon(QPixmap::fromImage(image));
  } else {
    // No template of that name: the default icon of its kind.
    icon = QIcon(DrawTemplate(!name.empty() && name[0] == 'D' ? "D" : "_"));
  }
  cache.insert(key, icon);
  return icon;
}

}  // namespace brasspane::images
