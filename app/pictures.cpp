#include "app/pictures.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

void InitResources() {
  static const bool registered = [] {
    Q_INIT_RESOURCE(extractimg);
    return true;
  }();
  (void)registered;
}

void SetUpIconTheme() {
  const QString adwaita = QStringLiteral("Adwaita");
  const bool installed = QDir(QStringLiteral("/usr/share/icons/Adwaita")).exists();
  const QString current = QIcon::themeName();
  if (installed && (current.isEmpty() || current == QLatin1String("hicolor"))) {
    QIcon::setThemeName(adwaita);
  } else if (installed && QIcon::fallbackThemeName().isEmpty()) {
    QIcon::setFallbackThemeName(adwaita);
  }
}

QIcon OwnIcon(const char* ownName) {
  return QIcon(QStringLiteral(":/pictures/") + QLatin1String(ownName) + QStringLiteral(".png"));
}

QIcon ThemeIcon(const char* themeName, const char* ownName, int size) {
  const QString name = QLatin1String(themeName);
  if (QIcon::hasThemeIcon(name)) {
    const QIcon icon = QIcon::fromTheme(name);
    const QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty() || sizes.contains(QSize(size, size))) return icon;
  }
  return OwnIcon(ownName);
}

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    icon.addFile(QStringLiteral(":/pictures/extractimg-%1.png").arg(size), QSize(size, size));
  }
  return icon;
}

QPixmap OwnPicture(const char* ownName) {
  return QPixmap(QStringLiteral(":/pictures/") + QLatin1String(ownName) + QStringLiteral(".png"));
}

QPixmap CheckPicture(TCheckPicture state) {
  QStyle* style = QApplication::style();
  QStyleOptionButton option;
  const int width = style->pixelMetric(QStyle::PM_IndicatorWidth);
  const int height = style->pixelMetric(QStyle::PM_IndicatorHeight);
  option.rect = QRect(0, 0, width, height);
  option.state = QStyle::State_Enabled;
  switch (state) {
    case TCheckPicture::Unchecked: option.state |= QStyle::State_Off; break;
    case TCheckPicture::Checked: option.state |= QStyle::State_On; break;
    case TCheckPicture::Mixed: option.state |= QStyle::State_NoChange; break;
  }
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
  return pixmap;
}
