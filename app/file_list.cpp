#include "app/file_list.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <algorithm>

namespace {

constexpr const char* kRowDragFormat = "application/x-extractimg-rows";

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * kKiB;
constexpr qint64 kGiB = 1024 * kMiB;

}  // namespace

QString SizeText(qint64 n, const QLocale& locale) {
  if (n <= 0) return {};
  if (n < kKiB) return locale.toString(n) + QStringLiteral("B");
  if (n < kMiB) return locale.toString(static_cast<double>(n) / kKiB, 'f', 0) + QStringLiteral("KB");
  if (n < kGiB) return locale.toString(static_cast<double>(n) / kMiB, 'f', 1) + QStringLiteral("MB");
  return locale.toString(static_cast<double>(n) / kGiB, 'f', 1) + QStringLiteral("GB");
}

QIcon TImageListEx::IconFor(const QString& fileName) {
  const QString suffix = QFileInfo(fileName).suffix().toLower();
  auto found = icons_.constFind(suffix);
  if (found != icons_.constEnd()) return *found;
  // A made-up name of the same type: the provider decides by name and touches no file.
  static QFileIconProvider provider;
  QIcon icon = provider.icon(QFileInfo(QStringLiteral("/nonexistent/file.") + suffix));
  if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  icons_.insert(suffix, icon);
  return icon;
}

TFileListModel::TFileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TFileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const TFileRow& row = Row(index.row());
  if (index.column() == 0) {
    return role == Qt::CheckStateRole ? QVariant(row.Checked ? Qt::Checked : Qt::Unchecked)
                                      : QVariant();
  }
  if (role == Qt::DecorationRole && index.column() == 1) {
    return icons_.IconFor(row.FileName);
  }
  if (role == Qt::ToolTipRole || role == Qt::StatusTipRole) {
    // The name column's tip is the full name; every tip adds what the last run did.
    QString tip = role == Qt::ToolTipRole && index.column() == 1 ? row.FolderPath + row.FileName
                                                                 : QString();
    if (!tip.isEmpty() && !row.ResultText.isEmpty()) tip += u'\n';
    return tip + row.ResultText;
  }
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 1: return row.FileName;
    case 2: return row.SizeText;
    case 3: return row.PageText;
    case 4: return row.StatusText;
    case 5: return row.FolderPath;
    case 6: return row.Note;
    default: return {};
  }
}

bool TFileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole) return false;
  TFileRow& row = rows_[static_cast<size_t>(index.row())];
  const bool checked = value.toInt() == Qt::Checked;
  if (row.Checked == checked) return true;
  row.Checked = checked;
  emit dataChanged(index, index, {Qt::CheckStateRole});
  emit CheckedChanged();
  return true;
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
  return role == Qt::DisplayRole ? QVariant(captions_[section]) : QVariant();
}

bool TFileListModel::setHeaderData(int section, Qt::Orientation orientation,
                                   const QVariant& value, int role) {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount ||
      (role != Qt::EditRole && role != Qt::DisplayRole)) {
    return false;
  }
  captions_[section] = value.toString();
  emit headerDataChanged(orientation, section, section);
  return true;
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
                    Qt::ItemIsDropEnabled;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
  return f;
}

int TFileListModel::RowOfId(quint64 id) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

int TFileListModel::IndexOf(const QString& fileName, const QString& folderPath) const {
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].FileName == fileName && rows_[i].FolderPath == folderPath) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

quint64 TFileListModel::Append(TFileRow row) {
  row.Id = nextId_++;
  const int at = rowCount();
  beginInsertRows(QModelIndex(), at, at);
  rows_.push_back(std::move(row));
  endInsertRows();
  emit CheckedChanged();
  return rows_.back().Id;
}

void TFileListModel::SetStatus(int row, const QString& status) {
  if (row < 0 || row >= rowCount()) return;
  rows_[static_cast<size_t>(row)].StatusText = status;
  emit dataChanged(index(row, 4), index(row, 4), {Qt::DisplayRole});
}

void TFileListModel::SetRunResult(int row, const QString& status, const QString& outputFolder,
                                  const QString& resultText) {
  if (row < 0 || row >= rowCount()) return;
  TFileRow& r = rows_[static_cast<size_t>(row)];
  r.StatusText = status;
  r.OutputFolder = outputFolder;
  r.ResultText = resultText;
  emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

void TFileListModel::RemoveRows(QList<int> rows) {
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // From the bottom up, so the indexes still to remove stay valid.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it < 0 || *it >= rowCount()) continue;
    beginRemoveRows(QModelIndex(), *it, *it);
    rows_.erase(rows_.begin() + *it);
    endRemoveRows();
  }
  emit CheckedChanged();
}

void TFileListModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
  emit CheckedChanged();
}

int TFileListModel::CheckedCount() const {
  return static_cast<int>(
      std::count_if(rows_.begin(), rows_.end(), [](const TFileRow& r) { return r.Checked; }));
}

void TFileListModel::SetAllChecked(bool checked) {
  for (TFileRow& row : rows_) row.Checked = checked;
  if (!rows_.empty()) {
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
  }
  emit CheckedChanged();
}

void TFileListModel::MoveRowsBefore(QList<int> rows, int target) {
  if (target < 0 || target >= rowCount()) return;
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  rows.removeIf([&](int r) { return r == target || r < 0 || r >= rowCount(); });
  if (rows.isEmpty()) return;

  // newOrder[i] is the old index of the row that ends up at i.
  std::vector<int> newOrder;
  newOrder.reserve(rows_.size());
  for (int r = 0; r < rowCount(); ++r) {
    if (r == target) newOrder.insert(newOrder.end(), rows.begin(), rows.end());
    if (!rows.contains(r)) newOrder.push_back(r);
  }
  std::vector<int> newIndexOf(rows_.size());
  for (size_t i = 0; i < newOrder.size(); ++i) newIndexOf[static_cast<size_t>(newOrder[i])] = static_cast<int>(i);

  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& old : before) {
    after.append(index(newIndexOf[static_cast<size_t>(old.row())], old.column()));
  }
  std::vector<TFileRow> moved;
  moved.reserve(rows_.size());
  for (int old : newOrder) moved.push_back(std::move(rows_[static_cast<size_t>(old)]));
  rows_ = std::move(moved);
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

TCheckHeader::TCheckHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setSectionsMovable(true);
  setSortIndicatorShown(true);
  setHighlightSections(false);
  // Section 0 holds the check-all box: a sort glyph there would cover it.
  setSortIndicator(-1, Qt::AscendingOrder);
  connect(this, &QHeaderView::sortIndicatorChanged, this, [this](int section) {
    if (section == 0) setSortIndicator(-1, Qt::AscendingOrder);
  });
}

void TCheckHeader::SetPicture(TCheckPicture picture) {
  if (picture_ == picture) return;
  picture_ = picture;
  viewport()->update();
}

void TCheckHeader::FitCaptions() {
  for (int section = 1; section < count(); ++section) {
    if (isSectionHidden(section)) continue;
    const int wanted = sectionSizeFromContents(section).width();
    if (wanted > sectionSize(section)) resizeSection(section, wanted);
  }
}

void TCheckHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // The base leaves the painter clipped to nothing, so it gets a state of its own.
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  if (logicalIndex != 0) return;
  const QPixmap pixmap = CheckPicture(picture_);
  const QSize size = pixmap.deviceIndependentSize().toSize();
  const QPoint at(rect.x() + (rect.width() - size.width()) / 2,
                  rect.y() + (rect.height() - size.height()) / 2);
  painter->drawPixmap(at, pixmap);
}

TFileListView::TFileListView(QWidget* parent) : QTreeView(parent), header_(new TCheckHeader(this)) {
  setObjectName(QStringLiteral("VTS"));
  setHeader(header_);
  setModel(new TFileListModel(this));
  setRootIsDecorated(false);
  setIndentation(0);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setContextMenuPolicy(Qt::CustomContextMenu);

  // The tree view turns section clicks off with sorting; the check-all box needs them.
  header_->setSectionsClickable(true);
  header_->setSortIndicatorShown(true);
  header_->setSortIndicator(-1, Qt::AscendingOrder);
  header_->setStretchLastSection(false);
  header_->setMinimumSectionSize(20);
  header_->resizeSection(0, 25);
  header_->setSectionResizeMode(0, QHeaderView::Fixed);
  header_->resizeSection(1, 200);
  header_->resizeSection(2, 60);
  header_->resizeSection(4, 150);
  header_->resizeSection(5, 160);
  header_->resizeSection(7, 80);
  setColumnHidden(6, true);
  setColumnHidden(7, true);

  // The status column widens (never narrows) to show a translated status in full.
  auto fitStatus = [this] {
    const int wanted = sizeHintForColumn(4);
    if (wanted > header_->sectionSize(4)) header_->resizeSection(4, wanted);
  };
  connect(model(), &QAbstractItemModel::rowsInserted, this, fitStatus);
  connect(model(), &QAbstractItemModel::dataChanged, this, fitStatus);
  connect(model(), &QAbstractItemModel::headerDataChanged, header_, &TCheckHeader::FitCaptions);
}

TFileListModel* TFileListView::FileList() const { return static_cast<TFileListModel*>(model()); }

bool TFileListView::CanDropOn(int targetRow) const {
  const QModelIndex focused = currentIndex();
  return focused.isValid() && targetRow >= 0 && targetRow < FileList()->rowCount() &&
         focused.row() != targetRow;
}

void TFileListView::DropSelectedOn(int targetRow) {
  if (locked_ || !CanDropOn(targetRow)) return;
  QList<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedRows()) rows.append(index.row());
  FileList()->MoveRowsBefore(rows, targetRow);
}

QMimeData* TFileListView::RowDragData() const {
  auto* data = new QMimeData;
  data->setData(QLatin1String(kRowDragFormat),
                QByteArray::number(reinterpret_cast<quintptr>(this)));
  return data;
}

bool TFileListView::IsOwnDrag(const QMimeData* data) const {
  return data != nullptr && data->hasFormat(QLatin1String(kRowDragFormat)) &&
         data->data(QLatin1String(kRowDragFormat)) ==
             QByteArray::number(reinterpret_cast<quintptr>(this));
}

void TFileListView::startDrag(Qt::DropActions) {
  if (locked_ || !currentIndex().isValid()) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(RowDragData());
  drag->exec(Qt::MoveAction);
}

void TFileListView::dragEnterEvent(QDragEnterEvent* event) {
  if (!locked_ && (IsOwnDrag(event->mimeData()) || event->mimeData()->hasUrls())) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TFileListView::dragMoveEvent(QDragMoveEvent* event) {
  if (locked_) {
    event->ignore();
  } else if (IsOwnDrag(event->mimeData())) {
    const int target = indexAt(event->position().toPoint()).row();
    if (CanDropOn(target)) {
      event->setDropAction(Qt::MoveAction);
      event->accept();
    } else {
      event->ignore();
    }
  } else if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TFileListView::dropEvent(QDropEvent* event) {
  if (locked_) {
    event->ignore();
  } else if (IsOwnDrag(event->mimeData())) {
    const int target = indexAt(event->position().toPoint()).row();
    if (!CanDropOn(target)) {
      event->ignore();
      return;
    }
    DropSelectedOn(target);
    event->setDropAction(Qt::MoveAction);
    event->accept();
  } else if (event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
    emit FilesDropped(event->mimeData()->urls());
  } else {
    event->ignore();
  }
}
