// What a finished job left in its output folder, as the window sees it. The job reports
// only its result code, so the window compares the numbered images (N.jpg, N.bmp) of the
// folder before and after the job, and explains a failure from what it can observe: the
// source, the output folder and the images that were written. GUI thread only.
#pragma once

#include <QHash>
#include <QString>

struct TOutputImages {
  int Count = 0;
  qint64 Bytes = 0;
};

class TOutputSnapshot {
 public:
  TOutputSnapshot() = default;
  // Records the numbered images the folder holds now (none when it does not exist).
  explicit TOutputSnapshot(const QString& folder);

  // The numbered images added or rewritten since the snapshot: an image of a run before
  // whose file was not touched does not count.
  TOutputImages WrittenSince() const;

 private:
  struct TStamp {
    qint64 Size = 0;
    qint64 ModifiedNanos = 0;
    bool operator==(const TStamp&) const = default;
  };
  static QHash<QString, TStamp> Scan(const QString& folder);

  QString folder_;
  QHash<QString, TStamp> before_;
};

// Why the job for source (a full file name) ended with result, in the current language
// (the [Ext] texts): the source is gone or unreadable, it could not be opened as a PDF, the
// output folder is missing or not writable, its disk is full, or else the image after the
// ones written failed. Empty for ResultComplete.
QString FailureReason(int result, const QString& source, const QString& outputFolder,
                      const TOutputImages& written);

// What the window says about a finished job: the failure reason (empty on success) and the
// row's text, "Images written: N (size)" after the reason when the job got that far.
struct TRowReport {
  QString Reason;
  QString Text;
};
TRowReport ReportJob(int result, const QString& source, const QString& outputFolder,
                     const TOutputImages& written);
