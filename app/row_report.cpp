#include "app/row_report.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>

#include "app/descriptor.h"
#include "app/file_list.h"

namespace {

// A translated category, then the detail in the job's or the system's words.
QString Explained(const QString& category, const QString& detail) {
  return detail.isEmpty() ? category : category + QStringLiteral(": ") + detail;
}

QString FailureReason(const TJobEnd& end) {
  const QString error = QString::fromStdString(end.Report.Error);
  switch (end.Result) {
    case ResultComplete:
    case ResultStopped:
      return {};
    case ResultOpenFailed: {
      // The job only knows that the file would not load; a file that is gone or unreadable
      // is told apart, since "damaged" would send the user the wrong way.
      const QFileInfo file(end.Source);
      if (!file.exists()) return ExtraTexts[ExtMissing];
      if (QFile readable(end.Source); !file.isFile() || !readable.open(QIODevice::ReadOnly)) {
        return ExtraTexts[ExtUnreadable];
      }
      return Explained(ExtraTexts[ExtNotOpened], error);
    }
    default:
      // Without its folder every image fails; the folder is the cause worth saying.
      if (!end.FolderError.isEmpty()) {
        return Explained(ExtraTexts[ExtNoFolder].arg(end.OutputFolder), end.FolderError);
      }
      return error;
  }
}

}  // namespace

TRowReport ReportJob(const TJobEnd& end) {
  TRowReport report;
  report.Reason = FailureReason(end);
  QStringList lines;
  if (!end.Notice.isEmpty()) lines.append(end.Notice);
  if (!report.Reason.isEmpty()) lines.append(report.Reason);
  // A file that could not be opened got nowhere near its images.
  if (end.Result != ResultOpenFailed) {
    const std::uint64_t bytes = end.Report.BytesWritten;
    lines.append(ExtraTexts[ExtWritten].arg(
        QLocale().toString(end.Report.ImagesWritten),
        bytes > 0 ? SizeText(static_cast<qint64>(bytes)) : QStringLiteral("0B")));
  }
  for (const std::string& note : end.Report.Notes) lines.append(QString::fromStdString(note));
  report.Text = lines.join(u'\n');
  return report;
}
