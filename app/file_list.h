// The file list: one TFileRow per PDF, a table model over them with a check box per row,
// the icon cache, and the view that reorders rows by dragging and takes dropped files.
//
// Rows are identified across moves by their Id, which the run uses to find its row again;
// a removed row's Id is never reused. GUI thread only.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QHeaderView>
#include <QIcon>
#include <QList>
#include <QLocale>
#include <QTreeView>
#include <QUrl>
#include <vector>

#include "app/pictures.h"

struct TFileRow {
  QString FileName;    // with extension, no folder
  QString SizeText;
  QString PageText;    // decimal page count; empty for other extensions
  QString StatusText;  // one of StatusTexts
  QString FolderPath;  // the file's folder, ending in '/'
  QString Note;        // always empty; its column is hidden
  QString OutputFolder;  // where the last run put this file's images; empty before a run
  QString ResultText;    // what the last run wrote or why it failed; the row's tool tip
  bool Checked = true;
  quint64 Id = 0;
};

// The size column's text: empty for n <= 0 (also for a file that is gone, n = -1); bytes
// for 1..1023 ("512B", since "0KB" would say nothing and "1KB" would overstate); then KB
// without decimals, MB and GB with one, in the locale's number format.
QString SizeText(qint64 n, const QLocale& locale = QLocale());

// Small file-type icons from the desktop, looked up once per extension: the lookup goes
// by name only and never reads the file.
class TImageListEx {
 public:
  QIcon IconFor(const QString& fileName);

 private:
  QHash<QString, QIcon> icons_;
};

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Column 0 holds the check box, 1..6 the row's fields (6 hidden), 7 is an untitled hidden
  // column.
  static constexpr int kColumnCount = 8;

  explicit TFileListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                     int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  const TFileRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
  // The row index of the row with this Id, -1 when it is gone.
  int RowOfId(quint64 id) const;
  // The row index of the file (exact, case-sensitive comparison), -1 when not listed.
  int IndexOf(const QString& fileName, const QString& folderPath) const;

  // Appends a row; returns its Id.
  quint64 Append(TFileRow row);
  void SetStatus(int row, const QString& status);
  // The end of the row's job: its status, output folder and result text.
  void SetRunResult(int row, const QString& status, const QString& outputFolder,
                    const QString& resultText);
  void RemoveRows(QList<int> rows);
  void Clear();
  int CheckedCount() const;
  void SetAllChecked(bool checked);
  // Moves the given rows, in their top-to-bottom order, to just before the target row; a
  // target among them stays where it is. Persistent indexes (the selection) follow.
  void MoveRowsBefore(QList<int> rows, int target);

 signals:
  void CheckedChanged();

 private:
  std::vector<TFileRow> rows_;
  QString captions_[kColumnCount];
  quint64 nextId_ = 1;
  mutable TImageListEx icons_;
};

// The header of the list: paints the check-all picture in section 0.
class TCheckHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit TCheckHeader(QWidget* parent = nullptr);
  TCheckPicture Picture() const { return picture_; }
  void SetPicture(TCheckPicture picture);
  // Widens (never narrows) the captioned sections so that their captions show in full.
  void FitCaptions();

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

 private:
  TCheckPicture picture_ = TCheckPicture::Unchecked;
};

class TFileListView : public QTreeView {
  Q_OBJECT

 public:
  explicit TFileListView(QWidget* parent = nullptr);
  TFileListModel* FileList() const;
  TCheckHeader* CheckHeader() const { return header_; }

  // While locked (during a run) rows cannot be reordered and files cannot be dropped.
  void SetLocked(bool locked) { locked_ = locked; }
  bool IsLocked() const { return locked_; }

  // A drag of this view's rows may drop on a target row when the focused row exists, the
  // target exists and they differ.
  bool CanDropOn(int targetRow) const;
  void DropSelectedOn(int targetRow);
  // The MIME data of a drag of this view's rows.
  QMimeData* RowDragData() const;

 signals:
  void FilesDropped(const QList<QUrl>& urls);

 protected:
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  bool IsOwnDrag(const QMimeData* data) const;
  TCheckHeader* header_;
  bool locked_ = false;
};
