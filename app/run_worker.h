// The worker that runs the per-file extraction job off the GUI thread, so the window keeps
// repainting during a long file. It lives in its own thread; the window sends one file at a
// time and waits for Finished before sending the next. Text arrives as QString (paths in
// UTF-8 for the job).
#pragma once

#include <QObject>
#include <QString>

class TRunWorker : public QObject {
  Q_OBJECT

 public slots:
  // Makes the output folder (one level; a failure shows through the job's result), runs
  // the job and reports its result code.
  void Run(quint64 rowId, const QString& folderPath, const QString& fileName,
           const QString& password, const QString& outputFolder);

 signals:
  // The current file's percent, after each image.
  void Progress(int percent);
  void Finished(quint64 rowId, int result);
};
