// The file list on its own: size texts, duplicates by (name, folder), the check states,
// and reordering, both through the model and through a drop on the real view.
#include <QMimeData>
#include <QtTest>

#include "app/file_list.h"
#include "app/pictures.h"

namespace {

TFileRow MakeRow(const QString& name, const QString& folder = "/docs/") {
  TFileRow row;
  row.FileName = name;
  row.FolderPath = folder;
  return row;
}

QString Order(const TFileListModel& model) {
  QStringList names;
  for (int i = 0; i < model.rowCount(); ++i) names.append(model.Row(i).FileName);
  return names.join(u',');
}

void Fill(TFileListModel& model, int count) {
  for (int i = 1; i <= count; ++i) model.Append(MakeRow(QString::number(i)));
}

}  // namespace

class TFileListTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { InitResources(); }
  void SizeTexts_data();
  void SizeTexts();
  void IdentityIsNameAndFolderExactly();
  void CheckStates();
  void MoveRowsBefore_data();
  void MoveRowsBefore();
  void DropOnViewReorders();
  void DropRefusedOnFocusedRowOrWhenLocked();
};

void TFileListTest::SizeTexts_data() {
  QTest::addColumn<qint64>("bytes");
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("expected");
  QTest::newRow("missing file") << qint64(-1) << "en_US" << "";
  QTest::newRow("empty file") << qint64(0) << "en_US" << "";
  QTest::newRow("one byte") << qint64(1) << "en_US" << "1B";
  QTest::newRow("1023 bytes") << qint64(1023) << "en_US" << "1,023B";
  QTest::newRow("2048 bytes") << qint64(2048) << "en_US" << "2KB";
  QTest::newRow("just under 1 MB") << qint64(1048575) << "en_US" << "1,024KB";
  QTest::newRow("5,000,000 bytes") << qint64(5000000) << "en_US" << "4.8MB";
  QTest::newRow("German decimals") << qint64(5000000) << "de_DE" << "4,8MB";
  QTest::newRow("3 GB") << qint64(3) * 1073741824 << "en_US" << "3.0GB";
  QTest::newRow("beyond 32 bits") << qint64(5000000000) << "en_US" << "4.7GB";
}

void TFileListTest::SizeTexts() {
  QFETCH(qint64, bytes);
  QFETCH(QString, locale);
  QFETCH(QString, expected);
  QCOMPARE(SizeText(bytes, QLocale(locale)), expected);
}

void TFileListTest::IdentityIsNameAndFolderExactly() {
  TFileListModel model;
  model.Append(MakeRow("a.pdf", "/docs/"));
  QCOMPARE(model.IndexOf("a.pdf", "/docs/"), 0);
  QCOMPARE(model.IndexOf("A.pdf", "/docs/"), -1);
  QCOMPARE(model.IndexOf("a.pdf", "/Docs/"), -1);
  QCOMPARE(model.IndexOf("a.pdf", "/docs"), -1);
}

void TFileListTest::CheckStates() {
  TFileListModel model;
  QSignalSpy changed(&model, &TFileListModel::CheckedChanged);
  Fill(model, 3);
  QCOMPARE(model.CheckedCount(), 3);  // rows start checked
  QVERIFY(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
  QCOMPARE(model.CheckedCount(), 2);
  QCOMPARE(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
  QVERIFY(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
  QVERIFY(!(model.flags(model.index(0, 1)) & Qt::ItemIsUserCheckable));
  model.SetAllChecked(true);
  QCOMPARE(model.CheckedCount(), 3);
  QCOMPARE(changed.count(), 5);  // three appends, one toggle, one check-all
}

void TFileListTest::MoveRowsBefore_data() {
  QTest::addColumn<QList<int>>("rows");
  QTest::addColumn<int>("target");
  QTest::addColumn<QString>("order");
  QTest::newRow("rows 2 and 4 onto row 1") << QList<int>{1, 3} << 0 << "2,4,1,3,5";
  QTest::newRow("block keeps its order") << QList<int>{3, 4} << 1 << "1,4,5,2,3";
  QTest::newRow("target among the rows stays") << QList<int>{0, 2, 4} << 2 << "2,1,5,3,4";
  QTest::newRow("down to the last row") << QList<int>{0} << 4 << "2,3,4,1,5";
  QTest::newRow("only the target") << QList<int>{2} << 2 << "1,2,3,4,5";
  QTest::newRow("target outside") << QList<int>{1} << 9 << "1,2,3,4,5";
}

void TFileListTest::MoveRowsBefore() {
  QFETCH(QList<int>, rows);
  QFETCH(int, target);
  QFETCH(QString, order);
  TFileListModel model;
  Fill(model, 5);
  model.MoveRowsBefore(rows, target);
  QCOMPARE(Order(model), order);
}

void TFileListTest::DropOnViewReorders() {
  TFileListView view;
  view.resize(600, 300);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  TFileListModel& model = *view.FileList();
  Fill(model, 5);
  // Select rows 2 and 4, focus on row 2, and drop them on row 1.
  view.setCurrentIndex(model.index(1, 1));
  view.selectionModel()->select(model.index(3, 1),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  const QPoint target = view.visualRect(model.index(0, 1)).center();
  std::unique_ptr<QMimeData> data(view.RowDragData());
  // Move and drop events go to the widget that accepted the drag's entry.
  QDragEnterEvent enter(target, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &enter);
  QVERIFY(enter.isAccepted());
  QDragMoveEvent move(target, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &move);
  QVERIFY(move.isAccepted());
  QDropEvent drop(target, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &drop);
  QCOMPARE(Order(model), QString("2,4,1,3,5"));
  // The moved rows stay selected.
  QList<int> selected;
  for (const QModelIndex& index : view.selectionModel()->selectedRows()) selected.append(index.row());
  std::sort(selected.begin(), selected.end());
  QCOMPARE(selected, (QList<int>{0, 1}));
}

void TFileListTest::DropRefusedOnFocusedRowOrWhenLocked() {
  TFileListView view;
  view.resize(600, 300);
  view.show();
  QVERIFY(QTest::qWaitForWindowExposed(&view));
  TFileListModel& model = *view.FileList();
  Fill(model, 3);
  view.setCurrentIndex(model.index(2, 1));
  std::unique_ptr<QMimeData> data(view.RowDragData());

  const QPoint onFocused = view.visualRect(model.index(2, 1)).center();
  QDragEnterEvent enter(onFocused, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &enter);
  QDragMoveEvent move(onFocused, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &move);
  QVERIFY(!move.isAccepted());
  QVERIFY(!view.CanDropOn(-1));  // below the last row

  // Locked (a run is in progress): neither a drag's entry nor a drop moves anything.
  view.SetLocked(true);
  const QPoint onFirst = view.visualRect(model.index(0, 1)).center();
  QDragEnterEvent lockedEnter(onFirst, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &lockedEnter);
  QVERIFY(!lockedEnter.isAccepted());
  view.DropSelectedOn(0);
  QCOMPARE(Order(model), QString("1,2,3"));

  // Another view's rows are not ours to move.
  view.SetLocked(false);
  TFileListView other;
  std::unique_ptr<QMimeData> foreign(other.RowDragData());
  QDragEnterEvent foreignEnter(onFirst, Qt::MoveAction, foreign.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view.viewport(), &foreignEnter);
  QVERIFY(!foreignEnter.isAccepted());
  view.DropSelectedOn(0);  // the same move of our own rows is allowed
  QCOMPARE(Order(model), QString("3,1,2"));
}

QTEST_MAIN(TFileListTest)
#include "file_list_test.moc"
