#include "app/run_worker.h"

#include "app/job/extract_job.h"

void TRunWorker::Run(quint64 rowId, const QString& folderPath, const QString& fileName,
                     const QString& password, const QString& outputFolder) {
  int result = ResultFailed;
  try {
    const std::string folder = outputFolder.toStdString();
    MakeOutputFolder(folder);
    result = ExtractFileImages(folderPath.toStdString(), fileName.toStdString(),
                               password.toStdString(), folder,
                               [this](int percent) { emit Progress(percent); });
  } catch (...) {
    // The job contains its own failures; anything else (memory) ends this file only.
    result = ResultFailed;
  }
  emit Finished(rowId, result);
}
