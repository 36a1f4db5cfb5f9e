// The real main window under the offscreen platform: start-up, the file list commands,
// the run, the languages and the settings. Dialogs and the desktop are answered by
// TFakeDesktop.
#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <memory>

#include "app/about_window.h"
#include "app/file_list.h"
#include "app/ini_file.h"
#include "app/language.h"
#include "app/main_window.h"
#include "app/widgets.h"
#include "app_test_support.h"
#include "support/pdf_builder.h"

namespace {

const QString kEnglishTitle = "PDF Image Extraction Tool";

// A PDF with a JPEG image and a 2 x 2 grey image (the job writes 1.jpg and 2.bmp), one
// without images, and bytes that are no PDF.
QByteArray PdfWithImage() {
  return QByteArray::fromStdString(testpdf::OnePageWithImages(
      {testpdf::Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace "
                       "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
                       "\xFF\xD8 kept as stored \xFF\xD9"),
       testpdf::Stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace "
                       "/DeviceGray /BitsPerComponent 8",
                       std::string("\x00\x40\x80\xff", 4))}));
}
const QStringList kImageFiles = {"1.jpg", "2.bmp"};
QByteArray PdfWithoutImages() { return QByteArray::fromStdString(testpdf::OnePageWithImages({})); }

struct TWindow {
  std::unique_ptr<TTestEnvironment> Env;
  TFakeDesktop* Desktop = new TFakeDesktop;
  std::unique_ptr<TFrmExtractImage> Window;

  explicit TWindow(const QByteArray& locale = "en_US.UTF-8", bool show = true)
      : Env(std::make_unique<TTestEnvironment>(locale)) {
    Window = std::make_unique<TFrmExtractImage>(Desktop);
    if (show) {
      Window->show();
      QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
    }
  }
  ~TWindow() { Window.reset(); }

  template <typename T>
  T* Get(const char* name) const {
    T* found = Window->findChild<T*>(QLatin1String(name));
    if (found == nullptr) qFatal("no component %s", name);
    return found;
  }
  QAction* Action(const char* name) const { return Get<QAction>(name); }
  TFileListModel* List() const { return Window->FileList(); }

  // Writes a file into the work folder and returns its path.
  QString Make(const QString& name, const QByteArray& bytes) const {
    const QString path = Env->Work() + u'/' + name;
    WriteFile(path, bytes);
    return path;
  }
  void Add(const QStringList& paths) {
    Desktop->OpenNames = paths;
    Window->ActAddExecute();
  }
  QStringList Column(int column) const {
    QStringList texts;
    for (int row = 0; row < List()->rowCount(); ++row) {
      texts.append(List()->data(List()->index(row, column), Qt::DisplayRole).toString());
    }
    return texts;
  }
  void ClickCheckAll() const {
    QHeaderView* header = Window->FileListView()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 10, header->height() / 2));
  }
  QString SettingsValue(const char* key) const {
    TIniFile ini;
    ini.Load(Env->SettingsFile());
    return ini.Value("set", key, "<missing>");
  }
};

QStringList FilesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files, QDir::Name); }

void SelectRow(QAbstractItemView* view, int row) {
  view->selectionModel()->select(view->model()->index(row, 1),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QList<int> Values(const QSignalSpy& spy) {
  QList<int> values;
  for (const QList<QVariant>& call : spy) values.append(call.at(0).toInt());
  return values;
}

}  // namespace

class TMainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void FixedSizeAndComponents();
  void OpenDialogFilters_data();
  void OpenDialogFilters();
  void GuideShowsAtStartThenList();
  void AddByDialog();
  void DropFiles_data();
  void DropFiles();
  void CommandLineArguments();
  void CheckAllCycle();
  void DragRowsOntoFirstRow();
  void PopupMenuRules_data();
  void PopupMenuRules();
  void RemoveClearOpenLocate();
  void RunMessages();
  void RunWritesJobResults();
  void RunIntoCustomFolder();
  void RunIntoVanishedOutputFolder();
  void SwitchLanguage_data();
  void SwitchLanguage();
  void ChoosingCheckedLanguageDoesNothing();
  void GermanStartWritesSettings();
  void SpanishSpainStartsInSpanish();
  void ChineseStartWithoutLanguageFolder();
  void NonsenseLanguageFile();
  void OutputFolderAndOption();
  void AboutWindow();
};

void TMainWindowTest::initTestCase() { QLocale::setDefault(QLocale(QLocale::English)); }

void TMainWindowTest::FixedSizeAndComponents() {
  TWindow w;
  QCOMPARE(w.Window->minimumSize(), w.Window->maximumSize());
  QCOMPARE(w.Window->width(), TFrmExtractImage::kClientWidth);
  QCOMPARE(w.Window->height() - w.Window->menuBar()->height(), TFrmExtractImage::kClientHeight);
  QCOMPARE(w.Get<QWidget>("ToolBar1")->height(), 69);
  QCOMPARE(w.Get<QLineEdit>("EOldPPass")->maxLength(), 24);
  QVERIFY(w.Get<QLineEdit>("EPath")->isReadOnly());
  QVERIFY(w.Get<QRadioButton>("RBsame")->isChecked());
  QVERIFY(!w.Get<QWidget>("PanelProcess")->isVisible());
  QVERIFY(!w.Get<QWidget>("GBOPass")->isVisible());  // the password panel starts closed
  w.Get<QToolButton>("PassPanelHotSpot")->click();
  QVERIFY(w.Get<QWidget>("GBOPass")->isVisible());
  for (const char* name : {"TBAdd", "TBDelete", "TBClear", "TBHelp", "TBHome"}) {
    QVERIFY2(!w.Get<QToolButton>(name)->text().isEmpty(), name);
    QVERIFY2(!w.Get<QToolButton>(name)->icon().isNull(), name);
  }
  QCOMPARE(w.Window->windowTitle(), kEnglishTitle + " 4.0.1");
}

void TMainWindowTest::OpenDialogFilters_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("patterns named") << "PDF files(*.pdf)|*.pdf" << QStringList{"PDF files(*.pdf)"};
  QTest::newRow("patterns not named") << "Documents|*.pdf;*.fdf|All|*"
                                      << QStringList{"Documents (*.pdf *.fdf)", "All (*)"};
  QTest::newRow("empty (no [MAd] section)") << "" << QStringList{};
  QTest::newRow("description only") << "PDF" << QStringList{};
}

void TMainWindowTest::OpenDialogFilters() {
  QFETCH(QString, filter);
  QFETCH(QStringList, expected);
  QCOMPARE(NameFiltersOf(filter), expected);
}

void TMainWindowTest::GuideShowsAtStartThenList() {
  TWindow w;
  auto* timer = w.Get<QTimer>("TimerHelp");
  QVERIFY(w.Window->HelpPanelShowing());
  QVERIFY(timer->isActive());
  QCOMPARE(timer->interval(), TFrmExtractImage::kHelpPanelMillis);
  QCOMPARE(w.Get<QLabel>("RzLabelTitle")->text(), QString("Getting Started"));
  timer->setInterval(10);  // the timer's end, without the ten seconds
  QTRY_VERIFY(!w.Window->HelpPanelShowing());
  QVERIFY(w.Window->FileListView()->isVisible());

  w.Action("ActHelp")->trigger();
  QVERIFY(w.Window->HelpPanelShowing());
  QVERIFY(timer->isActive());
  QTest::mouseClick(w.Get<QLabel>("RzLabelTitle"), Qt::LeftButton);  // a click on a text
  QVERIFY(!w.Window->HelpPanelShowing());
  QVERIFY(!timer->isActive());

  w.Action("ActHelp")->trigger();
  w.Add({});  // commands switch to the list
  QVERIFY(!w.Window->HelpPanelShowing());
}

void TMainWindowTest::AddByDialog() {
  TWindow w;
  const QString a = w.Make("a.pdf", PdfWithoutImages());
  const QString report = w.Make("Report.PDF", PdfWithImage());
  const QString notes = w.Make("notes.txt", "text");
  const QString upper = w.Make("A.pdf", "not a PDF");
  QDir().mkpath(w.Env->Work() + "/dir.pdf");
  w.Add({a, report, notes, w.Env->Work() + "/dir.pdf", w.Env->Work() + "/missing.pdf", a});
  QCOMPARE(w.Desktop->DialogTitle, QString("Select the PDF file (supports multiple selection)"));
  QCOMPARE(w.Desktop->DialogFilter, QString("PDF files(*.pdf)|*.pdf"));
  w.Add({upper, a});  // the same name in another case is another file

  QCOMPARE(w.Column(1), (QStringList{"a.pdf", "Report.PDF", "A.pdf"}));
  const QString folder = w.Env->Work() + u'/';
  QCOMPARE(w.Column(5), (QStringList{folder, folder, folder}));
  QCOMPARE(w.Column(3), (QStringList{"1", "1", "0"}));  // page counts; A.pdf is no PDF
  for (int row = 0; row < 3; ++row) {
    const TFileRow& r = w.List()->Row(row);
    QCOMPARE(r.StatusText, QString(row == 2 ? "Open failed(password?)" : "Ready"));
    QCOMPARE(r.SizeText, SizeText(QFileInfo(r.FolderPath + r.FileName).size()));
    QVERIFY(r.Checked);
  }
  QCOMPARE(w.Window->FileListView()->CheckHeader()->Picture(), TCheckPicture::Checked);
}

void TMainWindowTest::DropFiles_data() {
  QTest::addColumn<bool>("onList");
  QTest::newRow("on the window") << false;
  QTest::newRow("on the list") << true;
}

void TMainWindowTest::DropFiles() {
  QFETCH(bool, onList);
  TWindow w;
  w.Window->ShowHelpPanel(2);
  const QString b = w.Make("b.pdf", PdfWithoutImages());
  w.Make("c.txt", "text");
  QDir().mkpath(w.Env->Work() + "/folder.pdf");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(w.Env->Work() + "/folder.pdf"), QUrl::fromLocalFile(b),
                QUrl::fromLocalFile(w.Env->Work() + "/c.txt"),
                QUrl::fromLocalFile(w.Env->Work() + "/vanished.pdf"),
                QUrl("https://example.org/remote.pdf")});
  QWidget* target = onList ? w.Window->FileListView()->viewport() : w.Window->centralWidget();
  const QPoint at = onList ? QPoint(50, 20) : w.Get<QWidget>("OptionGrpBox")->geometry().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(onList ? target : w.Window.get(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(onList ? target : w.Window.get(), &drop);

  QCOMPARE(w.Column(1), (QStringList{"b.pdf", "vanished.pdf"}));
  const TFileRow& vanished = w.List()->Row(1);
  QCOMPARE(vanished.SizeText, QString());
  QCOMPARE(vanished.PageText, QString("0"));
  QCOMPARE(vanished.StatusText, QString("Open failed(password?)"));
}

void TMainWindowTest::CommandLineArguments() {
  TWindow w;
  const QString a = w.Make("a.pdf", PdfWithoutImages());
  const QString b = w.Make("b b.pdf", PdfWithoutImages());
  w.Window->AddFiles({a, QUrl::fromLocalFile(b).toString(), w.Env->Work() + "/none.pdf",
                      w.Make("x.doc", "doc")});
  QCOMPARE(w.Column(1), (QStringList{"a.pdf", "b b.pdf"}));
  QVERIFY(!w.Window->HelpPanelShowing());
}

void TMainWindowTest::CheckAllCycle() {
  TWindow w;
  w.Window->ShowHelpPanel(2);
  TCheckHeader* header = w.Window->FileListView()->CheckHeader();
  w.ClickCheckAll();  // the empty list: nothing to check
  QCOMPARE(header->Picture(), TCheckPicture::Unchecked);

  w.Add({w.Make("1.pdf", "x"), w.Make("2.pdf", "x"), w.Make("3.pdf", "x")});
  QCOMPARE(header->Picture(), TCheckPicture::Checked);
  w.ClickCheckAll();  // all checked: uncheck all
  QCOMPARE(w.List()->CheckedCount(), 0);
  QCOMPARE(header->Picture(), TCheckPicture::Unchecked);
  w.ClickCheckAll();
  QCOMPARE(w.List()->CheckedCount(), 3);
  w.List()->setData(w.List()->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);
  QCOMPARE(header->Picture(), TCheckPicture::Mixed);
  w.Action("PN3")->trigger();  // one unchecked: check all
  QCOMPARE(w.List()->CheckedCount(), 3);
  QCOMPARE(header->Picture(), TCheckPicture::Checked);
}

void TMainWindowTest::DragRowsOntoFirstRow() {
  TWindow w;
  w.Window->ShowHelpPanel(2);
  QStringList files;
  for (int i = 1; i <= 5; ++i) files.append(w.Make(QString::number(i) + ".pdf", "x"));
  w.Add(files);
  TFileListView* view = w.Window->FileListView();
  view->setCurrentIndex(w.List()->index(1, 1));
  view->selectionModel()->select(w.List()->index(3, 1),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  std::unique_ptr<QMimeData> data(view->RowDragData());
  const QPoint target = view->visualRect(w.List()->index(0, 1)).center();
  QDragEnterEvent enter(target, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &enter);
  QDropEvent drop(target, Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &drop);
  QCOMPARE(w.Column(1), (QStringList{"2.pdf", "4.pdf", "1.pdf", "3.pdf", "5.pdf"}));
}

void TMainWindowTest::PopupMenuRules_data() {
  QTest::addColumn<int>("rows");
  QTest::addColumn<bool>("onRow");
  QTest::addColumn<bool>("selected");
  QTest::addColumn<QString>("enabled");  // PN1 PN3 PN5 PN6 PN8 PN9 as 1/0
  QTest::newRow("empty list") << 0 << false << false << "100000";
  QTest::newRow("rows, blank area") << 2 << false << false << "110100";
  QTest::newRow("rows, blank area, selection") << 2 << false << true << "111100";
  QTest::newRow("on a row") << 2 << true << true << "111111";
}

void TMainWindowTest::PopupMenuRules() {
  QFETCH(int, rows);
  QFETCH(bool, onRow);
  QFETCH(bool, selected);
  QFETCH(QString, enabled);
  TWindow w;
  QStringList files;
  for (int i = 0; i < rows; ++i) files.append(w.Make(QString::number(i) + ".pdf", "x"));
  w.Add(files);
  if (selected) SelectRow(w.Window->FileListView(), 0);
  w.Window->VTSGetPopupMenu(onRow);
  QString states;
  for (const char* name : {"PN1", "PN3", "PN5", "PN6", "PN8", "PN9"}) {
    states += w.Action(name)->isEnabled() ? u'1' : u'0';
  }
  QCOMPARE(states, enabled);
  QCOMPARE(w.Action("PN1")->text(), QString("Add Files"));
}

void TMainWindowTest::RemoveClearOpenLocate() {
  TWindow w;
  const QString gone = w.Make("gone.pdf", "x");
  w.Add({w.Make("1.pdf", "x"), gone, w.Make("3.pdf", "x"), w.Make("4.pdf", "x")});
  TFileListView* view = w.Window->FileListView();

  view->setCurrentIndex(w.List()->index(1, 1));
  QFile::remove(gone);
  w.Window->PN9Click();  // the file is gone: nothing to show
  QVERIFY(w.Desktop->Shown.isEmpty());
  w.Window->PN8Click();  // opening still asks the desktop
  QCOMPARE(w.Desktop->Opened, (QList<QUrl>{QUrl::fromLocalFile(gone)}));
  view->setCurrentIndex(w.List()->index(0, 1));
  w.Window->PN9Click();
  QCOMPARE(w.Desktop->Shown, (QStringList{w.Env->Work() + "/1.pdf"}));

  view->selectionModel()->clearSelection();
  w.Action("ActDelete")->trigger();  // nothing selected: nothing removed
  QCOMPARE(w.List()->rowCount(), 4);
  SelectRow(view, 1);
  view->selectionModel()->select(w.List()->index(3, 1),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  w.Action("ActDelete")->trigger();
  QCOMPARE(w.Column(1), (QStringList{"1.pdf", "3.pdf"}));
  w.Action("ActClear")->trigger();
  QCOMPARE(w.List()->rowCount(), 0);
  QCOMPARE(view->CheckHeader()->Picture(), TCheckPicture::Unchecked);
  view->setCurrentIndex(QModelIndex());
  w.Window->PN8Click();  // no focused row: nothing
  QCOMPARE(w.Desktop->Opened.size(), 1);
}

void TMainWindowTest::RunMessages() {
  TWindow w;
  QSignalSpy finished(w.Window.get(), &TFrmExtractImage::RunFinished);
  w.Action("ActRun")->trigger();
  QCOMPARE(w.Desktop->Warnings, (QStringList{kEnglishTitle + "|Please add files!"}));
  w.Add({w.Make("a.pdf", "x")});
  w.Window->Img0Click();
  w.Action("ActRun")->trigger();
  QCOMPARE(w.Desktop->Warnings.last(), kEnglishTitle + "|Please select files!");
  QCOMPARE(finished.count(), 0);
  QVERIFY(!w.Window->HelpPanelShowing());
}

void TMainWindowTest::RunWritesJobResults() {
  TWindow w;
  const QString work = w.Env->Work() + u'/';
  w.Add({w.Make("image.pdf", PdfWithImage()), w.Make("empty.pdf", PdfWithoutImages()),
         w.Make("skip.pdf", PdfWithImage()), w.Make("junk.pdf", "not a PDF"),
         w.Make("gone.final.pdf", PdfWithImage())});
  w.List()->setData(w.List()->index(2, 0), Qt::Unchecked, Qt::CheckStateRole);
  QFile::remove(work + "gone.final.pdf");  // vanishes between adding and the run

  auto* overall = w.Get<QProgressBar>("PbrPreview");
  QSignalSpy bar(overall, &QProgressBar::valueChanged);
  QSignalSpy finished(w.Window.get(), &TFrmExtractImage::RunFinished);
  w.Action("ActRun")->trigger();

  // During the run the list cannot change and the Run button is off.
  QVERIFY(w.Window->IsRunning());
  QVERIFY(!w.Get<QToolButton>("BTNRun")->isEnabled());
  QVERIFY(w.Get<QWidget>("PanelProcess")->isVisible());
  for (const char* name : {"ActAdd", "ActDelete", "ActClear"}) QVERIFY(!w.Action(name)->isEnabled());
  w.Window->ActClearExecute();
  w.Window->DropFiles({QUrl::fromLocalFile(w.Make("late.pdf", "x"))});
  QCOMPARE(w.List()->rowCount(), 5);
  QVERIFY(w.Window->FileListView()->IsLocked());

  QVERIFY(finished.wait(60000));
  QCOMPARE(Values(bar), (QList<int>{12, 25, 37, 50, 62, 75, 87, 100, 0}));
  QVERIFY(w.Get<QToolButton>("BTNRun")->isEnabled());
  QVERIFY(!w.Get<QWidget>("PanelProcess")->isVisible());
  QCOMPARE(w.Get<QLabel>("LabFName")->text(), QString());
  QVERIFY(w.Action("ActAdd")->isEnabled());

  // Status and files per row: the images, none, an unchecked file left alone, and nothing
  // for a file that cannot be opened (no PDF, or gone before the run) though its folder is
  // made.
  const struct {
    QString Name;
    QString Status;
    QStringList Files;
  } expected[] = {{"image.pdf", "Complete", kImageFiles},
                  {"empty.pdf", "Complete", {}},
                  {"skip.pdf", "Ready", {}},
                  {"junk.pdf", "Open failed(password?)", {}},
                  {"gone.final.pdf", "Open failed(password?)", {}}};
  for (int row = 0; row < w.List()->rowCount(); ++row) {
    const TFileRow r = w.List()->Row(row);
    QCOMPARE(r.FileName, expected[row].Name);
    QCOMPARE(r.StatusText, expected[row].Status);
    const QString stem = r.FileName.left(r.FileName.lastIndexOf(u'.'));
    QCOMPARE(QDir(work + stem).exists(), r.FileName != "skip.pdf");
    QCOMPARE(FilesIn(work + stem), expected[row].Files);
  }
}

void TMainWindowTest::RunIntoCustomFolder() {
  TWindow w;
  const QString out = w.Env->Work() + "/out";  // no trailing slash
  QDir().mkpath(out);
  QDir().mkpath(w.Env->Work() + "/one");
  QDir().mkpath(w.Env->Work() + "/two");
  w.Desktop->BrowseAnswer = out;
  w.Window->BTNSelectClick();
  w.Get<QRadioButton>("RBCustom")->click();
  w.Add({w.Make("one/same.pdf", PdfWithoutImages()), w.Make("two/same.pdf", PdfWithImage())});
  QSignalSpy finished(w.Window.get(), &TFrmExtractImage::RunFinished);
  w.Action("ActRun")->trigger();
  QVERIFY(finished.wait(60000));
  // Both share out/same/; the second file's images are the last written.
  QCOMPARE(w.List()->Row(0).StatusText, QString("Complete"));
  QCOMPARE(w.List()->Row(1).StatusText, QString("Complete"));
  QCOMPARE(FilesIn(out + "/same"), kImageFiles);
  QVERIFY(!QDir(w.Env->Work() + "/one/same").exists());
}

void TMainWindowTest::RunIntoVanishedOutputFolder() {
  TWindow w;
  const QString out = w.Env->Work() + "/out";
  QDir().mkpath(out);
  w.Desktop->BrowseAnswer = out;
  w.Window->BTNSelectClick();
  w.Get<QRadioButton>("RBCustom")->click();
  w.Add({w.Make("image.pdf", PdfWithImage()), w.Make("empty.pdf", PdfWithoutImages())});
  QDir(out).removeRecursively();  // the output folder cannot be made one level deep now
  QSignalSpy finished(w.Window.get(), &TFrmExtractImage::RunFinished);
  w.Action("ActRun")->trigger();
  QVERIFY(finished.wait(60000));
  // Images cannot be written; a file without images has nothing to write.
  QCOMPARE(w.List()->Row(0).StatusText, QString("Failed"));
  QCOMPARE(w.List()->Row(1).StatusText, QString("Complete"));
  QVERIFY(!QDir(out).exists());
}

void TMainWindowTest::SwitchLanguage_data() {
  QTest::addColumn<int>("language");
  for (int i = 0; i < kLanguageCount; ++i) QTest::newRow(kLanguages[i].Caption) << i;
}

void TMainWindowTest::SwitchLanguage() {
  QFETCH(int, language);
  TWindow w(language == 1 ? "de_DE.UTF-8" : "en_US.UTF-8");
  w.Add({w.Make("before.pdf", "x")});
  const QString before = w.List()->Row(0).StatusText;
  w.Action(kLanguages[language].MenuName)->trigger();
  QCOMPARE(w.Window->CurrentLanguage(), language);
  QVERIFY(w.Action(kLanguages[language].MenuName)->isChecked());
  QCOMPARE(w.SettingsValue("Y"), QString::number(language));

  TIniFile file;
  file.Parse(BuiltInLanguageFile(language));
  auto lge = [&](const QString& key) { return file.Value("Lge", "FrmExtractImage." + key, "?"); };
  QCOMPARE(w.Action("ActAdd")->text(), lge("ActAdd.Caption"));
  QCOMPARE(w.Action("ActRun")->text(), lge("ActRun.Caption"));
  QCOMPARE(w.Get<QToolButton>("BTNRun")->text(), lge("ActRun.Caption"));
  QCOMPARE(w.Get<QGroupBox>("FileGrpList")->title(), lge("FileGrpList.Caption"));
  QCOMPARE(w.Get<QRadioButton>("RBCustom")->text(), lge("RBCustom.Caption"));
  QCOMPARE(w.Get<QMenu>("M1")->title(), lge("M1.Caption"));
  QCOMPARE(w.Get<QWidget>("BTNSelect")->toolTip(), lge("BTNSelect.Hint"));
  QCOMPARE(w.Get<QWidget>("PassPanel")->toolTip(), lge("PassPanel.Hint"));
  for (int column = 1; column <= 6; ++column) {
    QCOMPARE(w.List()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
             lge("VTS.Columns" + QString::number(column)));
  }
  QCOMPARE(w.Window->windowTitle(), file.Value("MAd", "Ap", "?") + " 4.0.1");
  QCOMPARE(w.Get<QLabel>("LabSoftName")->text(), file.Value("MAd", "Ap", "?"));

  // Rows already listed keep their status; new rows take the new language's.
  w.Add({w.Make("after.pdf", "x")});
  QCOMPARE(w.List()->Row(0).StatusText, before);
  QCOMPARE(w.List()->Row(1).StatusText, file.Value("MAd", "S0", "?"));
  w.Add({});
  QCOMPARE(w.Desktop->DialogTitle, file.Value("MAd", "OT", "?"));
}

void TMainWindowTest::ChoosingCheckedLanguageDoesNothing() {
  TWindow w;
  QVERIFY(w.Action("English1")->isChecked());
  QFile::remove(w.Env->SettingsFile());
  w.Action("ActAdd")->setText("changed");
  w.Action("English1")->trigger();
  QVERIFY(w.Action("English1")->isChecked());
  QCOMPARE(w.Action("ActAdd")->text(), QString("changed"));
  QVERIFY(!QFile::exists(w.Env->SettingsFile()));
}

void TMainWindowTest::GermanStartWritesSettings() {
  TWindow w("de_DE.UTF-8");
  QCOMPARE(w.SettingsValue("Y"), QString("2"));
  QCOMPARE(w.SettingsValue("LgH"), QString("1"));
  QCOMPARE(w.SettingsValue("C"), QString("0"));
  QCOMPARE(w.SettingsValue("P"), DefaultOutputFolder());
  for (int i = 0; i < kLanguageCount; ++i) {
    QCOMPARE(ReadFile(LanguageFilePath(i)), BuiltInLanguageFile(i));
  }
  QVERIFY(w.Action("German1")->isChecked());
  QCOMPARE(w.Action("ActAdd")->text(), QString::fromUtf8("Dateien hinzufügen"));
  QCOMPARE(w.Window->windowTitle(), QString("PDF Extrakt Bilder Werkzeuge 4.0.1"));
  QCOMPARE(w.Get<QLabel>("RzLabelTitle")->text(), QString("Erste Schritte"));
}

void TMainWindowTest::SpanishSpainStartsInSpanish() {
  TWindow w("es_ES.UTF-8");
  QCOMPARE(w.Window->CurrentLanguage(), 3);
  QCOMPARE(w.Action("ActAdd")->text(), QString::fromUtf8("Añadir archivos"));
}

void TMainWindowTest::ChineseStartWithoutLanguageFolder() {
  TWindow w("zh_CN.UTF-8");
  QVERIFY(!w.Get<QMenu>("ML")->menuAction()->isVisible());
  QVERIFY(!QFileInfo::exists(LanguageFolder()));
  QVERIFY(!QFile::exists(w.Env->SettingsFile()));
  QCOMPARE(w.Window->windowTitle(), QString::fromUtf8("PDF图片提取工具 4.0.1"));
  QCOMPARE(w.Action("ActAdd")->text(), QString::fromUtf8("添加文件"));
  w.Add({w.Make("a.pdf", "x")});
  QCOMPARE(w.List()->Row(0).StatusText, QString::fromUtf8("打开失败(密码?)"));
  QSignalSpy finished(w.Window.get(), &TFrmExtractImage::RunFinished);
  w.Action("ActRun")->trigger();
  QVERIFY(finished.wait(60000));
  QCOMPARE(w.List()->Row(0).StatusText, QString::fromUtf8("打开失败(密码?)"));
}

void TMainWindowTest::NonsenseLanguageFile() {
  TWindow w;
  QByteArray garbage;
  for (int i = 0; i < 20000; ++i) garbage.append(static_cast<char>((i * 131 + 7) & 0xFF));
  WriteFile(LanguageFilePath(2), garbage);
  WriteFile(LanguageFilePath(1), "[MAd\nS0=\n[Lge]\nFrmExtractImage.ActAdd.Caption=" +
                                     QByteArray(5000, 'x') + "\n");
  w.Action("German1")->trigger();
  QCOMPARE(w.Window->CurrentLanguage(), 2);
  w.Action("English1")->trigger();
  QCOMPARE(w.Action("ActAdd")->text().size(), kMaxLanguageTextChars);
  w.Add({w.Make("a.pdf", "x")});
  QCOMPARE(w.List()->Row(0).StatusText, QString());  // no [MAd]: empty status texts
  QSignalSpy finished(w.Window.get(), &TFrmExtractImage::RunFinished);
  w.Action("ActRun")->trigger();
  QVERIFY(finished.wait(60000));
  QVERIFY(w.Window->isVisible());
}

void TMainWindowTest::OutputFolderAndOption() {
  TWindow w;
  auto* path = w.Get<QLineEdit>("EPath");
  QCOMPARE(path->text(), DefaultOutputFolder());
  w.Get<QRadioButton>("RBCustom")->click();
  QCOMPARE(w.SettingsValue("C"), QString("1"));

  // Choosing the stored folder again does not rewrite the settings; cancelling changes
  // nothing; another folder is stored and shown.
  QFile::remove(w.Env->SettingsFile());
  w.Desktop->BrowseAnswer = DefaultOutputFolder();
  w.Window->BTNSelectClick();
  QVERIFY(!QFile::exists(w.Env->SettingsFile()));
  w.Desktop->BrowseAnswer.clear();
  w.Window->BTNSelectClick();
  QCOMPARE(path->text(), DefaultOutputFolder());
  w.Desktop->BrowseAnswer = w.Env->Work();
  w.Window->BTNSelectClick();
  QCOMPARE(path->text(), w.Env->Work());
  QCOMPARE(w.SettingsValue("P"), w.Env->Work());
  QCOMPARE(w.SettingsValue("C"), QString("1"));

  w.Window->BTNOpenClick();
  QCOMPARE(w.Desktop->Opened.last(), QUrl::fromLocalFile(w.Env->Work()));

  // A restart keeps the option and the folder.
  TFakeDesktop* desktop = new TFakeDesktop;
  TFrmExtractImage again(desktop);
  QVERIFY(again.findChild<QRadioButton*>("RBCustom")->isChecked());
  QCOMPARE(again.findChild<QLineEdit*>("EPath")->text(), w.Env->Work());
}

void TMainWindowTest::AboutWindow() {
  TWindow w("fr_FR.UTF-8");
  TFrmAbout* about = w.Window->About();
  QTimer::singleShot(0, about, [about] { about->findChild<QPushButton*>("BTNClose")->click(); });
  w.Action("ActAbout")->trigger();
  QVERIFY(!about->isVisible());
  QCOMPARE(about->windowTitle(), QString::fromUtf8("À propos"));
  QCOMPARE(about->findChild<QLabel*>("LabSoftName")->text(), QString("PDF Image Extraction outil"));
  QCOMPARE(about->findChild<QLabel*>("LabVer")->text(), QString("4.0.1"));
  QCOMPARE(about->findChild<QPushButton*>("BTNClose")->text(), QString("Fermer"));
  auto* home = about->findChild<TLinkLabel*>("RzURLLabel4");
  QCOMPARE(home->Caption(), home->Target());
  QVERIFY(about->findChild<TLinkLabel*>("RzURLLabel1")->Target().startsWith("mailto:"));
}

QTEST_MAIN(TMainWindowTest)
#include "main_window_test.moc"
