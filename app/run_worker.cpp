#include "app/run_worker.h"

#include <new>

void TRunWorker::Run(quint64 rowId, const QString& folderPath, const QString& fileName,
                     const QString& password, const QString& outputFolder) {
  int result = ResultFailed;
  TJobReport report;
  QString folderError;
  try {
    const std::string folder = outputFolder.toStdString();
    // A folder that cannot be made is no reason to skip the job: a document without images
    // still ends "Complete", and one with images fails at its first image.
    folderError = QString::fromStdString(MakeOutputFolder(folder));
    TJobOptions options;
    options.Report = &report;
    options.Stop = stop_;
    result = ExtractFileImages(folderPath.toStdString(), fileName.toStdString(),
                               password.toStdString(), folder,
                               [this](int percent) { emit Progress(percent); }, options);
  } catch (const std::bad_alloc&) {
    // The job contains its own failures; running out of memory around it ends this file only.
    result = ResultFailed;
    report.Error = "not enough memory";
  } catch (...) {
    result = ResultFailed;
    report.Error = "an unexpected error";
  }
  emit Finished(rowId, result, report, folderError);
}
