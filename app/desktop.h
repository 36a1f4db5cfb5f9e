// What the window asks of the desktop: opening files and addresses, showing a file in the
// file manager, message boxes and the file and folder dialogs. The window holds one
// TDesktop; tests give it a subclass that records the calls and answers the dialogs.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

// The open-dialog filter texts are "description|pattern|description|pattern"; this gives
// Qt's name filters ("description (pattern)"), keeping a description that already names its
// patterns as it is.
QStringList NameFiltersOf(const QString& filter);

class TDesktop : public QObject {
  Q_OBJECT

 public:
  // How long the file manager may take to answer before its folder is opened instead.
  static constexpr int kFileManagerTimeoutMillis = 5000;

  using QObject::QObject;

  // Opens a file, folder or address with its associated program (xdg-open); failures are
  // not reported.
  virtual void OpenUrl(const QUrl& url);
  // Asks the file manager to show the file selected (org.freedesktop.FileManager1); when
  // no file manager answers, opens the file's folder instead. Never blocks the window.
  virtual void ShowInFileManager(const QString& path);
  // Asks the file manager to open the folder itself, falling back the same way.
  virtual void ShowFolder(const QString& folder);
  // A warning box with one OK button, modal over owner.
  virtual void Warning(QWidget* owner, const QString& caption, const QString& text);
  // The open-file dialog with multiple selection; the chosen names, empty on cancel.
  virtual QStringList OpenFileNames(QWidget* owner, const QString& title, const QString& filter);
  // The folder browser starting at path (emptied first when it is not an existing folder).
  // True with path set to the chosen folder; false on cancel, path keeping its value.
  virtual bool BrowseForFolder(QWidget* owner, const QString& title, QString& path);

 private:
  // Calls the file manager's method with the item; opens fallbackFolder when it fails.
  void AskFileManager(const char* method, const QString& item, const QString& fallbackFolder);
};
