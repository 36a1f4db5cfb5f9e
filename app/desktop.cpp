#include "app/desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

QStringList NameFiltersOf(const QString& filter) {
  QStringList filters;
  const QStringList parts = filter.split(u'|');
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    QString patterns = parts[i + 1].trimmed();
    patterns.replace(u';', u' ');
    if (description.endsWith(QStringLiteral("(") + patterns + QStringLiteral(")"))) {
      filters.append(description);
    } else {
      filters.append(description + QStringLiteral(" (") + patterns + u')');
    }
  }
  return filters;
}

void TDesktop::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

void TDesktop::ShowInFileManager(const QString& path) {
  AskFileManager("ShowItems", path, QFileInfo(path).absolutePath());
}

void TDesktop::ShowFolder(const QString& folder) { AskFileManager("ShowFolders", folder, folder); }

void TDesktop::AskFileManager(const char* method, const QString& item,
                              const QString& fallbackFolder) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    OpenUrl(QUrl::fromLocalFile(fallbackFolder));
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QLatin1String(method));
  call << QStringList{QUrl::fromLocalFile(item).toString()} << QString();
  auto* watcher =
      new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMillis), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, watcher, fallbackFolder] {
            if (watcher->isError()) OpenUrl(QUrl::fromLocalFile(fallbackFolder));
            watcher->deleteLater();
          });
}

void TDesktop::Warning(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox::warning(owner, caption, text, QMessageBox::Ok);
}

QStringList TDesktop::OpenFileNames(QWidget* owner, const QString& title, const QString& filter) {
  QFileDialog dialog(owner, title);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilters(NameFiltersOf(filter));
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

bool TDesktop::BrowseForFolder(QWidget* owner, const QString& title, QString& path) {
  if (!QFileInfo(path).isDir()) path.clear();
  const QString chosen = QFileDialog::getExistingDirectory(owner, title, path,
                                                           QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return false;
  path = QDir::toNativeSeparators(chosen);
  return true;
}
