#include "app/output_images.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <filesystem>

#include "app/descriptor.h"
#include "app/file_list.h"
#include "app/job/extract_job.h"

namespace {

// Below this the next image will hardly fit: the disk counts as full.
constexpr qint64 kDiskFullBytes = 1 << 20;

bool IsNumberedImage(const QString& name) {
  static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.(jpg|bmp)$"));
  return pattern.match(name).hasMatch();
}

}  // namespace

TOutputSnapshot::TOutputSnapshot(const QString& folder) : folder_(folder), before_(Scan(folder)) {}

QHash<QString, TOutputSnapshot::TStamp> TOutputSnapshot::Scan(const QString& folder) {
  // Nanosecond times: a rewrite within the same millisecond as the previous run's write
  // would still count.
  namespace fs = std::filesystem;
  QHash<QString, TStamp> images;
  std::error_code ec;
  for (fs::directory_iterator it(folder.toStdString(), ec), end; !ec && it != end;
       it.increment(ec)) {
    const QString name = QString::fromStdString(it->path().filename().string());
    if (!IsNumberedImage(name)) continue;
    std::error_code statError;
    if (!it->is_regular_file(statError)) continue;
    const auto size = it->file_size(statError);
    const auto modified = it->last_write_time(statError);
    if (statError) continue;
    images.insert(name, {static_cast<qint64>(size),
                         static_cast<qint64>(modified.time_since_epoch().count())});
  }
  return images;
}

TOutputImages TOutputSnapshot::WrittenSince() const {
  TOutputImages written;
  if (folder_.isEmpty()) return written;
  const QHash<QString, TStamp> now = Scan(folder_);
  for (auto it = now.constBegin(); it != now.constEnd(); ++it) {
    const auto old = before_.constFind(it.key());
    if (old != before_.constEnd() && *old == it.value()) continue;
    ++written.Count;
    written.Bytes += it.value().Size;
  }
  return written;
}

QString FailureReason(int result, const QString& source, const QString& outputFolder,
                      const TOutputImages& written) {
  if (result == ResultComplete) return {};
  const QFileInfo file(source);
  if (!file.exists()) return ExtraTexts[ExtMissing];
  if (QFile readable(source); !file.isFile() || !readable.open(QIODevice::ReadOnly)) {
    return ExtraTexts[ExtUnreadable];
  }
  if (result == ResultOpenFailed) return ExtraTexts[ExtNotOpened];

  const QFileInfo folder(outputFolder);
  if (!folder.isDir()) return ExtraTexts[ExtNoFolder].arg(outputFolder);
  if (!folder.isWritable()) return ExtraTexts[ExtNoWrite].arg(outputFolder);
  const QStorageInfo disk(outputFolder);
  if (disk.isValid() && disk.bytesAvailable() < kDiskFullBytes) {
    return ExtraTexts[ExtDiskFull].arg(outputFolder);
  }
  // The job writes the images in order and stops at the first that fails.
  return ExtraTexts[ExtImageFailed].arg(written.Count + 1);
}

TRowReport ReportJob(int result, const QString& source, const QString& outputFolder,
                     const TOutputImages& written) {
  TRowReport report;
  report.Reason = FailureReason(result, source, outputFolder, written);
  report.Text = ExtraTexts[ExtWritten].arg(
      QLocale().toString(written.Count),
      written.Bytes > 0 ? SizeText(written.Bytes) : QStringLiteral("0B"));
  // A file that could not be opened got nowhere near its images.
  if (result == ResultOpenFailed) {
    report.Text = report.Reason;
  } else if (!report.Reason.isEmpty()) {
    report.Text = report.Reason + u'\n' + report.Text;
  }
  return report;
}
