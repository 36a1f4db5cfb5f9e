// Draws the window's own pictures (the fall-backs for a desktop without an icon theme, the
// help-panel picture and the program icon) and writes them as PNG files, and the program
// icon also as SVG, into the folder given as the only argument. Run by
// resources/pictures/draw.sh; the files are committed.
#include <QDir>
#include <QFile>
#include <QFontMetricsF>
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

// The outline of a sheet of paper with a folded corner and the fold itself, in the 32-unit
// box; shared by the PNG pictures and the program icon's SVG.
QPainterPath SheetPath(QRectF r) {
  QPainterPath path;
  const double fold = r.width() * 0.3;
  path.moveTo(r.left(), r.top());
  path.lineTo(r.right() - fold, r.top());
  path.lineTo(r.right(), r.top() + fold);
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.left(), r.bottom());
  path.closeSubpath();
  return path;
}

QPainterPath FoldPath(QRectF r) {
  QPainterPath ear;
  const double fold = r.width() * 0.3;
  ear.moveTo(r.right() - fold, r.top());
  ear.lineTo(r.right() - fold, r.top() + fold);
  ear.lineTo(r.right(), r.top() + fold);
  return ear;
}

// A small landscape in the frame r: a sun and two hills.
QPainterPath HillsPath(QRectF r) {
  QPainterPath hills;
  hills.moveTo(r.left(), r.bottom());
  hills.lineTo(r.left() + r.width() * 0.35, r.top() + r.height() * 0.35);
  hills.lineTo(r.left() + r.width() * 0.6, r.top() + r.height() * 0.7);
  hills.lineTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.5);
  hills.lineTo(r.right(), r.bottom());
  hills.closeSubpath();
  return hills;
}

QPointF SunCentre(QRectF r) {
  return {r.left() + r.width() * 0.72, r.top() + r.height() * 0.3};
}
double SunRadius(QRectF r) { return r.width() * 0.12; }

const QColor kSheetTop(255, 255, 255);
const QColor kSheetBottom(222, 228, 236);
const QColor kSheetLine(96, 110, 130);
const QColor kFold(200, 208, 220);
const QColor kFrameLine(60, 90, 130);
const QColor kSkyTop(120, 180, 240);
const QColor kSkyBottom(210, 235, 255);
const QColor kSun(255, 200, 40);
const QColor kHills(60, 150, 70);
const QColor kPdfRed(200, 30, 40);

// A sheet of paper with a folded corner, in a 32-unit box scaled by s.
void Page(QPainter& p, double s, QRectF r) {
  const QTransform scale = QTransform::fromScale(s, s);
  QLinearGradient g(r.topLeft() * s, r.bottomRight() * s);
  g.setColorAt(0, kSheetTop);
  g.setColorAt(1, kSheetBottom);
  p.setPen(QPen(kSheetLine, 1.2 * s / 1.5));
  p.setBrush(g);
  p.drawPath(scale.map(SheetPath(r)));
  p.setBrush(kFold);
  p.drawPath(scale.map(FoldPath(r)));
}

// A small landscape: a frame with a sun and two hills.
void Landscape(QPainter& p, double s, QRectF r) {
  p.setPen(QPen(kFrameLine, 0.8 * s));
  QLinearGradient sky(r.topLeft() * s, r.bottomLeft() * s);
  sky.setColorAt(0, kSkyTop);
  sky.setColorAt(1, kSkyBottom);
  p.setBrush(sky);
  p.drawRect(QRectF(r.topLeft() * s, r.size() * s));
  p.setPen(Qt::NoPen);
  p.setBrush(kSun);
  p.drawEllipse(SunCentre(r) * s, SunRadius(r) * s, SunRadius(r) * s);
  p.setBrush(kHills);
  p.drawPath(QTransform::fromScale(s, s).map(HillsPath(r)));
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

// The program icon's parts in the 32-unit box.
const QRectF kIconSheet(5, 1.5, 22, 29);
const QRectF kIconLabel(2, 5, 17, 8);
const QRectF kIconPicture(12, 15, 17, 13);
constexpr double kIconLabelRadius = 1.5;
constexpr double kIconLetterSize = 6.5;

void ProgramIcon(QPainter& p, double s) {
  Page(p, s, kIconSheet);
  p.setPen(Qt::NoPen);
  p.setBrush(kPdfRed);
  p.drawRoundedRect(QRectF(kIconLabel.topLeft() * s, kIconLabel.size() * s),
                    kIconLabelRadius * s, kIconLabelRadius * s);
  Glyph(p, s, kIconLabel, QStringLiteral("PDF"), Qt::white, kIconLetterSize);
  Landscape(p, s, kIconPicture);
}

QString Number(double v) { return QString::number(v, 'g', 6); }

// SVG path data of a path: moves, lines and cubic curves; a subpath that returns to its
// start is closed so that its corner joins.
QString SvgPathData(const QPainterPath& path) {
  QString d;
  QPointF start;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    const QString point = Number(e.x) + u' ' + Number(e.y);
    switch (e.type) {
      case QPainterPath::MoveToElement:
        start = e;
        d += u'M' + point;
        break;
      case QPainterPath::LineToElement: {
        const bool last = i + 1 == path.elementCount() ||
                          path.elementAt(i + 1).type == QPainterPath::MoveToElement;
        d += last && QPointF(e) == start ? QStringLiteral("Z") : u'L' + point;
        break;
      }
      case QPainterPath::CurveToElement:
        d += u'C' + point;
        break;
      case QPainterPath::CurveToDataElement:
        d += u' ' + point;
        break;
    }
  }
  return d;
}

QString Colour(const QColor& c) { return c.name(); }

QString SvgGradient(const char* id, QPointF from, QPointF to, const QColor& a, const QColor& b) {
  return QStringLiteral(
             "  <linearGradient id=\"%1\" gradientUnits=\"userSpaceOnUse\" x1=\"%2\" y1=\"%3\" "
             "x2=\"%4\" y2=\"%5\">\n    <stop offset=\"0\" stop-color=\"%6\"/>\n"
             "    <stop offset=\"1\" stop-color=\"%7\"/>\n  </linearGradient>\n")
      .arg(QLatin1String(id), Number(from.x()), Number(from.y()), Number(to.x()), Number(to.y()),
           Colour(a), Colour(b));
}

// The program icon for the theme's scalable size: the PNG drawing's geometry in the
// 32-unit box, with the letters as outlines so that no font is needed to show it.
QString ProgramIconSvg() {
  // The letters are laid out ten times larger, as drawText centres them, then scaled down.
  constexpr double kTextScale = 10;
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setBold(true);
  font.setPixelSize(qRound(kIconLetterSize * kTextScale));
  const QFontMetricsF metrics(font);
  const QString letters = QStringLiteral("PDF");
  const QRectF box(kIconLabel.topLeft() * kTextScale, kIconLabel.size() * kTextScale);
  QPainterPath text;
  text.addText(box.center().x() - metrics.horizontalAdvance(letters) / 2,
               box.top() + (box.height() - metrics.height()) / 2 + metrics.ascent(), font,
               letters);
  text = QTransform::fromScale(1 / kTextScale, 1 / kTextScale).map(text);

  QPainterPath label;
  label.addRoundedRect(kIconLabel, kIconLabelRadius, kIconLabelRadius);
  QPainterPath frame;
  frame.addRect(kIconPicture);
  QPainterPath sun;
  sun.addEllipse(SunCentre(kIconPicture), SunRadius(kIconPicture), SunRadius(kIconPicture));

  QString svg = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"32\" height=\"32\" "
      "viewBox=\"0 0 32 32\">\n <defs>\n");
  svg += SvgGradient("sheet", kIconSheet.topLeft(), kIconSheet.bottomRight(), kSheetTop,
                     kSheetBottom);
  svg += SvgGradient("sky", kIconPicture.topLeft(), kIconPicture.bottomLeft(), kSkyTop,
                     kSkyBottom);
  svg += QStringLiteral(" </defs>\n");
  auto part = [&](const QPainterPath& path, const QString& fill, const QColor& line,
                  double width) {
    svg += QStringLiteral(" <path d=\"%1\" fill=\"%2\"").arg(SvgPathData(path), fill);
    if (width > 0) {
      svg += QStringLiteral(" stroke=\"%1\" stroke-width=\"%2\"").arg(Colour(line), Number(width));
    }
    svg += QStringLiteral("/>\n");
  };
  part(SheetPath(kIconSheet), QStringLiteral("url(#sheet)"), kSheetLine, 0.8);
  part(FoldPath(kIconSheet), Colour(kFold), kSheetLine, 0.8);
  part(label, Colour(kPdfRed), {}, 0);
  part(text, QStringLiteral("#ffffff"), {}, 0);
  part(frame, QStringLiteral("url(#sky)"), kFrameLine, 0.8);
  part(sun, Colour(kSun), {}, 0);
  part(HillsPath(kIconPicture), Colour(kHills), {}, 0);
  return svg + QStringLiteral("</svg>\n");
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
  // The Run button during a run: the run's badge in red, with a square.
  Save(folder, QStringLiteral("stop"), 32, 32, [](QPainter& p, double s) {
    Badge(p, s, QPointF(16, 16), 13.5, QColor(200, 50, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(10.5 * s, 10.5 * s, 11 * s, 11 * s), 1.5 * s, 1.5 * s);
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
  QFile svg(folder + QStringLiteral("/extractimg.svg"));
  if (svg.open(QIODevice::WriteOnly)) svg.write(ProgramIconSvg().toUtf8());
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
