#include "app/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include "app/descriptor.h"
#include "app/ini_file.h"

QString ConfigFolder() {
  const QString own = qEnvironmentVariable("EXTRACTIMG_CONFIG_DIR");
  if (!own.isEmpty()) return QDir::cleanPath(own);
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty()) return QDir::cleanPath(xdg + QStringLiteral("/extractimg"));
  return QDir::homePath() + QStringLiteral("/.config/extractimg");
}

QString DefaultOutputFolder() { return QDir::homePath(); }

TSettings LoadSettings(const QString& fileName) {
  TIniFile ini;
  ini.Load(ConfigFolder() + u'/' + fileName);
  TSettings s;
  s.Language = ini.IntValue(QStringLiteral("set"), QStringLiteral("Y"), -1);
  if (s.Language < -1 || s.Language >= kLanguageCount) s.Language = 1;
  s.OutputFolder = ini.Value(QStringLiteral("set"), QStringLiteral("P"), QString());
  if (s.OutputFolder.isEmpty() || !QFileInfo(s.OutputFolder).isDir()) {
    s.OutputFolder = DefaultOutputFolder();
  }
  s.Custom = ini.IntValue(QStringLiteral("set"), QStringLiteral("C"), 0);
  s.LanguageFilesWritten = ini.IntValue(QStringLiteral("set"), QStringLiteral("LgH"), -1);
  return s;
}

bool SaveSettings(const TSettings& settings, const QString& fileName) {
  const QString folder = ConfigFolder();
  QDir().mkpath(folder);
  // A line break in the folder name would end the value early; such a folder cannot be
  // stored faithfully, so it is not stored at all.
  QString folderText = settings.OutputFolder;
  if (folderText.contains(u'\n') || folderText.contains(u'\r')) folderText.clear();
  const QString text = QStringLiteral("[set]\r\nY=%1\r\nP=%2\r\nC=%3\r\nLgH=1\r\n")
                           .arg(QString::number(settings.Language), folderText,
                                QString::number(settings.Custom));
  QSaveFile file(folder + u'/' + fileName);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(text.toUtf8());
  return file.commit();
}
