// The worker that runs the per-file extraction job off the GUI thread, so the window keeps
// repainting during a long file. It lives in its own thread; the window sends one file at a
// time and waits for Finished before sending the next. Text arrives as QString (paths in
// UTF-8 for the job).
#pragma once

#include <QObject>
#include <QString>

#include "app/job/extract_job.h"

class TRunWorker : public QObject {
  Q_OBJECT

 public slots:
  // Makes the output folder (one level), runs the job and reports what it did.
  void Run(quint64 rowId, const QString& folderPath, const QString& fileName,
           const QString& password, const QString& outputFolder);

 signals:
  // The current file's percent, after each image.
  void Progress(int percent);
  // The job's result and report; folderError says why the output folder could not be
  // made (empty when it was there or was made).
  void Finished(quint64 rowId, int result, const TJobReport& report, const QString& folderError);
};
