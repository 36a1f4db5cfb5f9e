// The worker that runs the per-file extraction job off the GUI thread, so the window keeps
// repainting during a long file. It lives in its own thread; the window sends one file at a
// time and waits for Finished before sending the next. Text arrives as QString (paths in
// UTF-8 for the job).
//
// Stopping does not go through the worker's event loop, which is busy running the job: the
// window owns the stop flag and sets it from its own thread; the job in progress starts no
// further image, lets the images being written finish and ends ResultStopped.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>

#include "app/job/extract_job.h"

class TRunWorker : public QObject {
  Q_OBJECT

 public:
  // stop is the window's flag, read by every job; it must outlive the worker.
  explicit TRunWorker(const std::atomic<bool>* stop) : stop_(stop) {}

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

 private:
  const std::atomic<bool>* stop_;
};
