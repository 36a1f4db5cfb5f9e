// Shared pieces of the window tests: a desktop that records what the window asks of it
// and answers its dialogs, and a fresh configuration folder per test.
#pragma once

#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "app/desktop.h"

class TFakeDesktop : public TDesktop {
 public:
  QStringList OpenNames;  // what the open-file dialog answers
  QString BrowseAnswer;   // what the folder browser answers; empty: cancel
  QList<QUrl> Opened;
  QStringList Shown;
  QStringList ShownFolders;
  QStringList Warnings;   // "caption|text"
  QString DialogTitle;
  QString DialogFilter;
  int BrowseCalls = 0;

  void OpenUrl(const QUrl& url) override { Opened.append(url); }
  void ShowInFileManager(const QString& path) override { Shown.append(path); }
  void ShowFolder(const QString& folder) override { ShownFolders.append(folder); }
  void Warning(QWidget*, const QString& caption, const QString& text) override {
    Warnings.append(caption + u'|' + text);
  }
  QStringList OpenFileNames(QWidget*, const QString& title, const QString& filter) override {
    DialogTitle = title;
    DialogFilter = filter;
    return OpenNames;
  }
  bool BrowseForFolder(QWidget*, const QString&, QString& path) override {
    ++BrowseCalls;
    if (BrowseAnswer.isEmpty()) return false;
    path = BrowseAnswer;
    return true;
  }
};

// A private configuration folder and locale for one test; the previous ones come back
// when it goes.
class TTestEnvironment {
 public:
  explicit TTestEnvironment(const QByteArray& locale = "en_US.UTF-8")
      : oldConfig_(qgetenv("EXTRACTIMG_CONFIG_DIR")), oldLocale_(qgetenv("LC_ALL")) {
    qputenv("EXTRACTIMG_CONFIG_DIR", Config().toUtf8());
    qputenv("LC_ALL", locale);
  }
  ~TTestEnvironment() {
    qputenv("EXTRACTIMG_CONFIG_DIR", oldConfig_);
    qputenv("LC_ALL", oldLocale_);
  }
  QString Config() const { return dir_.path() + QStringLiteral("/config"); }
  QString Work() const {
    const QString work = dir_.path() + QStringLiteral("/work");
    QDir().mkpath(work);
    return work;
  }
  QString SettingsFile() const { return Config() + QStringLiteral("/extractimg.ini"); }

 private:
  QTemporaryDir dir_;
  QByteArray oldConfig_;
  QByteArray oldLocale_;
};

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
