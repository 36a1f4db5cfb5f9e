// Draws the window's own pictures (the fall-backs for a desktop without an icon theme, the
// help-panel picture and the program icon) and writes them as PNG files into the folder
// given as the only argument. Run by resources/pictures/draw.sh; the PNGs are committed.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <functional>

namespace {

using TDraw = std::function<void(QPainter&, double)>;

void Save(const QString& folder, const QString& name, int width, int height, const TDraw& draw) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p, width / 32.0);
  p.end();
  image.save(folder + u'/' + name + QStringLiteral(".png"));
}

// A sheet of paper with a folded corner, in a 32-unit box scaled by s.
void Page(QPainter& p, double s, QRectF r) {
  QPainterPath path;
  const double fold = r.width() * 0.3;
  path.moveTo(r.left() * s, r.top() * s);
  path.lineTo((r.right() - fold) * s, r.top() * s);
  path.lineTo(r.right() * s, (r.top() + fold) * s);
  path.lineTo(r.right() * s, r.bottom() * s);
  path.lineTo(r.left() * s, r.bottom() * s);
  path.closeSubpath();
  QLinearGradient g(r.topLeft() * s, r.bottomRight() * s);
  g.setColorAt(0, QColor(255, 255, 255));
  g.setColorAt(1, QColor(222, 228, 236));
  p.setPen(QPen(QColor(96, 110, 130), 1.2 * s / 1.5));
  p.setBrush(g);
  p.drawPath(path);
  QPainterPath ear;
  ear.moveTo((r.right() - fold) * s, r.top() * s);
  ear.lineTo((r.right() - fold) * s, (r.top() + fold) * s);
  ear.lineTo(r.right() * s, (r.top() + fold) * s);
  p.setBrush(QColor(200, 208, 220));
  p.drawPath(ear);
}

// A small landscape: a frame with a sun and two hills.
void Landscape(QPainter& p, double s, QRectF r) {
  p.setPen(QPen(QColor(60, 90, 130), 0.8 * s));
  QLinearGradient sky(r.topLeft() * s, r.bottomLeft() * s);
  sky.setColorAt(0, QColor(120, 180, 240));
  sky.setColorAt(1, QColor(210, 235, 255));
  p.setBrush(sky);
  p.drawRect(QRectF(r.topLeft() * s, r.size() * s));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 200, 40));
  p.drawEllipse(QPointF((r.left() + r.width() * 0.72) * s, (r.top() + r.height() * 0.3) * s),
                r.width() * 0.12 * s, r.width() * 0.12 * s);
  QPainterPath hills;
  hills.moveTo(r.left() * s, r.bottom() * s);
  hills.lineTo((r.left() + r.width() * 0.35) * s, (r.top() + r.height() * 0.35) * s);
  hills.lineTo((r.left() + r.width() * 0.6) * s, (r.top() + r.height() * 0.7) * s);
  hills.lineTo((r.left() + r.width() * 0.78) * s, (r.top() + r.height() * 0.5) * s);
  hills.lineTo(r.right() * s, r.bottom() * s);
  hills.closeSubpath();
  p.setBrush(QColor(60, 150, 70));
  p.drawPath(hills);
}

void Badge(QPainter& p, double s, QPointF centre, double radius, QColor colour) {
  QRadialGradient g(centre * s - QPointF(radius, radius) * 0.3 * s, radius * 1.6 * s);
  g.setColorAt(0, colour.lighter(150));
  g.setColorAt(1, colour);
  p.setPen(QPen(colour.darker(140), 1.0 * s));
  p.setBrush(g);
  p.drawEllipse(centre * s, radius * s, radius * s);
}

void Plus(QPainter& p, double s, QPointF c, double arm) {
  p.setPen(QPen(Qt::white, 2.6 * s, Qt::SolidLine, Qt::RoundCap));
  p.drawLine((c - QPointF(arm, 0)) * s, (c + QPointF(arm, 0)) * s);
  p.drawLine((c - QPointF(0, arm)) * s, (c + QPointF(0, arm)) * s);
}

void Minus(QPainter& p, double s, QPointF c, double arm) {
  p.setPen(QPen(Qt::white, 2.6 * s, Qt::SolidLine, Qt::RoundCap));
  p.drawLine((c - QPointF(arm, 0)) * s, (c + QPointF(arm, 0)) * s);
}

void Cross(QPainter& p, double s, QPointF c, double arm) {
  p.setPen(QPen(Qt::white, 2.6 * s, Qt::SolidLine, Qt::RoundCap));
  p.drawLine((c - QPointF(arm, arm)) * s, (c + QPointF(arm, arm)) * s);
  p.drawLine((c - QPointF(arm, -arm)) * s, (c + QPointF(arm, -arm)) * s);
}

void Glyph(QPainter& p, double s, QRectF box, const QString& text, QColor colour, double size) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(qMax(1, qRound(size * s)));
  p.setFont(font);
  p.setPen(colour);
  p.drawText(QRectF(box.topLeft() * s, box.size() * s), Qt::AlignCenter, text);
}

void Folder(QPainter& p, double s, bool open) {
  QPainterPath back;
  back.moveTo(2 * s, 8 * s);
  back.lineTo(12 * s, 8 * s);
  back.lineTo(15 * s, 11 * s);
  back.lineTo(29 * s, 11 * s);
  back.lineTo(29 * s, 27 * s);
  back.lineTo(2 * s, 27 * s);
  back.closeSubpath();
  p.setPen(QPen(QColor(150, 110, 20), 1.0 * s));
  p.setBrush(QColor(232, 184, 64));
  p.drawPath(back);
  QPainterPath front;
  if (open) {
    front.moveTo(6 * s, 15 * s);
    front.lineTo(31 * s, 15 * s);
    front.lineTo(27 * s, 27 * s);
    front.lineTo(2 * s, 27 * s);
  } else {
    front.addRect(QRectF(2 * s, 14 * s, 27 * s, 13 * s));
  }
  front.closeSubpath();
  QLinearGradient g(0, 14 * s, 0, 27 * s);
  g.setColorAt(0, QColor(255, 222, 120));
  g.setColorAt(1, QColor(240, 190, 70));
  p.setBrush(g);
  p.drawPath(front);
}

void ProgramIcon(QPainter& p, double s) {
  Page(p, s, QRectF(5, 1.5, 22, 29));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 30, 40));
  p.drawRoundedRect(QRectF(2 * s, 5 * s, 17 * s, 8 * s), 1.5 * s, 1.5 * s);
  Glyph(p, s, QRectF(2, 5, 17, 8), QStringLiteral("PDF"), Qt::white, 6.5);
  Landscape(p, s, QRectF(12, 15, 17, 13));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(folder);

  Save(folder, QStringLiteral("add"), 32, 32, [](QPainter& p, double s) {
    Page(p, s, QRectF(4, 2, 20, 27));
    Badge(p, s, QPointF(22, 22), 8, QColor(40, 160, 60));
    Plus(p, s, QPointF(22, 22), 4.2);
  });
  Save(folder, QStringLiteral("remove"), 32, 32, [](QPainter& p, double s) {
    Page(p, s, QRectF(4, 2, 20, 27));
    Badge(p, s, QPointF(22, 22), 8, QColor(210, 50, 40));
    Minus(p, s, QPointF(22, 22), 4.2);
  });
  Save(folder, QStringLiteral("clear"), 32, 32, [](QPainter& p, double s) {
    Page(p, s, QRectF(8, 1, 18, 24));
    Page(p, s, QRectF(4, 4, 18, 25));
    Badge(p, s, QPointF(22, 22), 8, QColor(210, 50, 40));
    Cross(p, s, QPointF(22, 22), 3.4);
  });
  Save(folder, QStringLiteral("help"), 32, 32, [](QPainter& p, double s) {
    Badge(p, s, QPointF(16, 16), 13.5, QColor(40, 110, 200));
    Glyph(p, s, QRectF(0, 0, 32, 32), QStringLiteral("?"), Qt::white, 20);
  });
  Save(folder, QStringLiteral("home"), 32, 32, [](QPainter& p, double s) {
    QPainterPath roof;
    roof.moveTo(16 * s, 3 * s);
    roof.lineTo(30 * s, 16 * s);
    roof.lineTo(2 * s, 16 * s);
    roof.closeSubpath();
    p.setPen(QPen(QColor(140, 40, 30), 1.0 * s));
    p.setBrush(QColor(210, 70, 50));
    p.drawPath(roof);
    p.setPen(QPen(QColor(110, 90, 60), 1.0 * s));
    p.setBrush(QColor(245, 235, 210));
    p.drawRect(QRectF(6 * s, 15 * s, 20 * s, 14 * s));
    p.setBrush(QColor(120, 80, 40));
    p.drawRect(QRectF(13 * s, 20 * s, 6 * s, 9 * s));
  });
  Save(folder, QStringLiteral("run"), 32, 32, [](QPainter& p, double s) {
    Badge(p, s, QPointF(16, 16), 13.5, QColor(40, 160, 60));
    QPainterPath play;
    play.moveTo(12.5 * s, 9 * s);
    play.lineTo(24 * s, 16 * s);
    play.lineTo(12.5 * s, 23 * s);
    play.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(play);
  });
  Save(folder, QStringLiteral("folder"), 32, 32, [](QPainter& p, double s) { Folder(p, s, false); });
  Save(folder, QStringLiteral("folder-open"), 32, 32, [](QPainter& p, double s) { Folder(p, s, true); });
  Save(folder, QStringLiteral("hint"), 32, 32, [](QPainter& p, double s) {
    Badge(p, s, QPointF(16, 16), 13.5, QColor(230, 150, 20));
    Glyph(p, s, QRectF(0, 0, 32, 32), QStringLiteral("i"), Qt::white, 21);
  });
  for (int size : {16, 32, 48, 64, 128, 256}) {
    Save(folder, QStringLiteral("extractimg-%1").arg(size), size, size, ProgramIcon);
  }
  // The help panel's background: a sky-blue wash with the program's page drawn large and
  // faint on the right, so the steps on the left stay readable.
  Save(folder, QStringLiteral("help-panel"), 640, 300, [](QPainter& p, double) {
    QLinearGradient g(0, 0, 640, 300);
    g.setColorAt(0, QColor(250, 252, 255));
    g.setColorAt(1, QColor(200, 225, 250));
    p.fillRect(QRect(0, 0, 640, 300), g);
    p.setOpacity(0.35);
    p.translate(430, 50);
    ProgramIcon(p, 6.5);
  });
  return 0;
}
