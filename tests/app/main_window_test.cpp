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
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/resource.h>

#include "app/about_window.h"
#include "app/file_list.h"
#include "app/ini_file.h"
#include "app/language.h"
#include "app/main_window.h"
#include "app/widgets.h"
#include "app_test_support.h"
#include "extractimg_version.h"
#include "support/pdf_builder.h"

namespace {

const QString kEnglishTitle = "PDF Image Extraction Tool";
const QString kVersion = QString::fromLatin1(kProgramVersion);  // project(VERSION)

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
QByteArray PdfWithTwoImages() {
  const std::string grey =
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8";
  return QByteArray::fromStdString(testpdf::OnePageWithImages(
      {testpdf::Stream(grey, std::string("\x00\x40\x80\xff", 4)),
       testpdf::Stream(grey, std::string("\xff\x80\x40\x00", 4))}));
}

// An image of zero samples, Flate-compressed to almost nothing however large it is.
std::string ZeroImage(int width, int height, const std::string& colourSpace, int bits) {
  const int components = colourSpace == "/DeviceRGB" ? 3 : 1;
  const std::uint64_t bytes = static_cast<std::uint64_t>((width * components * bits + 7) / 8) *
                              static_cast<std::uint64_t>(height);
  return testpdf::Stream("/Type /XObject /Subtype /Image /Width " + std::to_string(width) +
                             " /Height " + std::to_string(height) + " /ColorSpace " +
                             colourSpace + " /BitsPerComponent " + std::to_string(bits) +
                             " /Filter /FlateDecode",
                         testpdf::ZeroBomb(bytes));
}

// The hidden files of a folder (partial images left behind).
QStringList HiddenFiles(const QString& folder) {
  QStringList hidden;
  for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (name.startsWith(u'.')) hidden.append(name);
  }
  return hidden;
}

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
  void FinishedRowsShowResultsAndOpenTheirFolder();
  void RunIntoCustomFolder();
  void RunIntoVanishedOutputFolder_data();
  void RunIntoVanishedOutputFolder();
  void RowsOfOneNameGetFoldersOfTheirOwn();
  void WriteFailureSaysTheSystemsReason();
  void StopLeavesWholeImagesAndReadyRows_data();
  void StopLeavesWholeImagesAndReadyRows();
  void SwitchLanguage_data();
  void SwitchLanguage();
  void ChoosingCheckedLanguageDoesNothing();
  void GermanStartWritesSettings();
  void SpanishSpainStartsInSpanish();
  void ChineseStartWithoutLanguageFolder();
  void NonsenseLanguageFile();
  void OutputFolderAndOption();
  void AboutWindow();
  void GuideOpensLocally_data();
  void GuideOpensLocally();
};

void TMainWindowTest::initTestCase() {
  QLocale::setDefault(QLocale(QLocale::English));
  qputenv("EXTRACTIMG_GUIDE_DIR", EXTRACTIMG_SOURCE_DIR "/resources/guide");
}

void TMainWindowTest::FixedSizeAndComponents() {
  TWindow w;
  QCOMPARE(w.Window->minimumSize(), w.Window->maximumSize());
  QCOMPARE(w.Window->width(), TFrmExtractImage::kClientWidth);
  QCOMPARE(w.Window->height() - w.Window->menuBar()->height() - w.Window->statusBar()->height(),
           TFrmExtractImage::kClientHeight);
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
  QCOMPARE(w.Window->windowTitle(), kEnglishTitle + " " + kVersion);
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
  QTest::addColumn<QString>("enabled");  // PN1 PN3 PN5 PN6 PN8 PN9 PNOutput as 1/0
  // PNOutput needs a row that has run (FinishedRowsShowResultsAndOpenTheirFolder).
  QTest::newRow("empty list") << 0 << false << false << "1000000";
  QTest::newRow("rows, blank area") << 2 << false << false << "1101000";
  QTest::newRow("rows, blank area, selection") << 2 << false << true << "1111000";
  QTest::newRow("on a row") << 2 << true << true << "1111110";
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
  for (const char* name : {"PN1", "PN3", "PN5", "PN6", "PN8", "PN9", "PNOutput"}) {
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

  // During the run the list cannot change and the Run button is Stop.
  QVERIFY(w.Window->IsRunning());
  QCOMPARE(w.Get<QToolButton>("BTNRun")->text(), QString("Stop"));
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

void TMainWindowTest::FinishedRowsShowResultsAndOpenTheirFolder() {
  TWindow w;
  const QString work = w.Env->Work() + u'/';
  w.Add({w.Make("image.pdf", PdfWithImage()), w.Make("empty.pdf", PdfWithoutImages()),
         w.Make("junk.pdf", "not a PDF"), w.Make("two.pdf", PdfWithTwoImages()),
         w.Make("gone.pdf", PdfWithImage()), w.Make("waiting.pdf", PdfWithImage())});
  w.List()->setData(w.List()->index(5, 0), Qt::Unchecked, Qt::CheckStateRole);
  // Left from an earlier run: 1.bmp is rewritten and counts, 7.bmp is not touched and does
  // not. In two/ the second image's name is taken by a folder, so image 2 fails.
  QDir().mkpath(work + "image");
  WriteFile(work + "image/1.bmp", "old");
  WriteFile(work + "image/7.bmp", "old");
  QDir().mkpath(work + "two/2.bmp");
  QFile::remove(work + "gone.pdf");

  QSignalSpy finished(w.Window.get(), &TFrmExtractImage::RunFinished);
  w.Action("ActRun")->trigger();
  QVERIFY(finished.wait(60000));

  auto tip = [&](int row, int column) {
    return w.List()->data(w.List()->index(row, column), Qt::ToolTipRole).toString();
  };
  // 1.jpg (20 bytes as stored) and 2.bmp (a 2 x 2 24-bit bitmap: 70 bytes).
  QCOMPARE(tip(0, 2), QString("Images written: 2 (90B)"));
  QCOMPARE(tip(0, 1), work + "image.pdf\nImages written: 2 (90B)");
  QCOMPARE(tip(1, 4), QString("Images written: 0 (0B)"));
  QCOMPARE(tip(2, 4), QString("the file cannot be opened: "
                              "cannot be loaded as a PDF (damaged, or not a PDF)"));
  QCOMPARE(tip(3, 4), QString("2.bmp: Is a directory\nImages written: 1 (70B)"));
  QCOMPARE(tip(4, 4), QString("the file no longer exists"));
  QCOMPARE(tip(5, 4), QString());  // not run
  QCOMPARE(w.List()->Row(0).OutputFolder, work + "image/");
  // The status bar keeps the last failure's reason.
  QCOMPARE(w.Window->statusBar()->currentMessage(), QString("gone.pdf: the file no longer exists"));

  // The popup item, the command and a double-click open a finished row's folder through
  // the desktop; a row that has not run, or whose folder is gone, opens nothing.
  TFileListView* view = w.Window->FileListView();
  view->setCurrentIndex(w.List()->index(0, 1));
  w.Window->VTSGetPopupMenu(true);
  QVERIFY(w.Action("PNOutput")->isEnabled());
  QCOMPARE(w.Action("PNOutput")->text(), QString("Open output folder"));
  w.Action("PNOutput")->trigger();
  // A widget's double click arrives after the first click's press and release.
  const QPoint onTwo = view->visualRect(w.List()->index(3, 2)).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, onTwo);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, onTwo);
  QCOMPARE(w.Desktop->ShownFolders, (QStringList{work + "image/", work + "two/"}));
  view->setCurrentIndex(w.List()->index(5, 1));
  w.Window->VTSGetPopupMenu(true);
  QVERIFY(!w.Action("PNOutput")->isEnabled());
  w.Window->PNOutputClick();
  QDir(work + "empty").removeRecursively();
  w.Window->OpenOutputFolderOf(1);
  QCOMPARE(w.Desktop->ShownFolders.size(), 2);
  QVERIFY(w.Desktop->Shown.isEmpty() && w.Desktop->Opened.isEmpty());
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
  // The second file of that name gets out/same-2/.
  QCOMPARE(w.List()->Row(0).StatusText, QString("Complete"));
  QCOMPARE(w.List()->Row(1).StatusText, QString("Complete"));
  QVERIFY(QDir(out + "/same").exists());
  QCOMPARE(FilesIn(out + "/same"), QStringList());
  QCOMPARE(FilesIn(out + "/same-2"), kImageFiles);
  QVERIFY(!QDir(w.Env->Work() + "/one/same").exists());
}

void TMainWindowTest::RunIntoVanishedOutputFolder_data() {
  QTest::addColumn<QString>("chosen");  // under the work folder
  QTest::addColumn<QString>("reason");  // of the status bar and image.pdf's row; empty: none
  QTest::newRow("gone, with its parents") << "/gone/deeper/out" << "";
  QTest::newRow("below a file") << "/file.txt/out" << "Not a directory";
}

// The chosen folder is made with its parents when it is missing; when it cannot be, the
// status bar says so at once, and each file with images fails saying why.
void TMainWindowTest::RunIntoVanishedOutputFolder() {
  QFETCH(QString, chosen);
  QFETCH(QString, reason);
  TWindow w;
  const QString out = w.Env->Work() + chosen;
  w.Desktop->BrowseAnswer = out;  // as the stored folder of an earlier session
  w.Window->BTNSelectClick();
  w.Get<QRadioButton>("RBCustom")->click();
  w.Make("file.txt", "text");
  w.Add({w.Make("image.pdf", PdfWithImage()), w.Make("empty.pdf", PdfWithoutImages())});
  QSignalSpy finished(w.Window.get(), &TFrmExtractImage::RunFinished);
  w.Action("ActRun")->trigger();
  if (!reason.isEmpty()) {
    QCOMPARE(w.Window->statusBar()->currentMessage(),
             "the output folder " + out + " cannot be created: " + reason);
  }
  QVERIFY(finished.wait(60000));
  if (reason.isEmpty()) {
    QCOMPARE(w.Column(4), (QStringList{"Complete", "Complete"}));
    QCOMPARE(FilesIn(out + "/image"), kImageFiles);
    QVERIFY(QDir(out + "/empty").exists());
    QCOMPARE(w.Window->statusBar()->currentMessage(), QString());
  } else {
    // A file without images has nothing to write: it is complete all the same.
    QCOMPARE(w.Column(4), (QStringList{"Failed", "Complete"}));
    const QString why = "the output folder " + out + "/image/ cannot be created: " + reason;
    QCOMPARE(w.Window->statusBar()->currentMessage(), "image.pdf: " + why);
    QCOMPARE(w.List()->Row(0).ResultText, why + "\nImages written: 0 (0B)");
  }
}

// Two rows of one name from two folders, and one in another case, under one chosen folder:
// each gets a folder of its own, in the rows' order, and the later rows say where.
void TMainWindowTest::RowsOfOneNameGetFoldersOfTheirOwn() {
  TWindow w;
  const QString out = w.Env->Work() + "/out";
  QDir().mkpath(w.Env->Work() + "/a");
  QDir().mkpath(w.Env->Work() + "/b");
  w.Desktop->BrowseAnswer = out + u'/';
  w.Window->BTNSelectClick();
  w.Get<QRadioButton>("RBCustom")->click();
  const std::string grey =
      "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8";
  const QByteArray white = QByteArray::fromStdString(
      testpdf::OnePageWithImages({testpdf::Stream(grey, std::string(4, '\xff'))}));
  w.Add({w.Make("a/x.pdf", white), w.Make("b/x.pdf", PdfWithTwoImages()),
         w.Make("a/x.PDF", PdfWithoutImages())});
  QSignalSpy finished(w.Window.get(), &TFrmExtractImage::RunFinished);
  w.Action("ActRun")->trigger();
  QVERIFY(finished.wait(60000));

  QCOMPARE(w.Column(4), (QStringList{"Complete", "Complete", "Complete"}));
  QCOMPARE(QDir(out + "/x").entryList(QDir::Files), QStringList{"1.bmp"});
  QCOMPARE(QDir(out + "/x-2").entryList(QDir::Files), (QStringList{"1.bmp", "2.bmp"}));
  QVERIFY(QDir(out + "/x-3").exists());
  // The first pixel row (blue, green, red; padded to four bytes) is the file's last.
  QCOMPARE(ReadFile(out + "/x/1.bmp").right(8), QByteArray("\xff\xff\xff\xff\xff\xff\0\0", 8));
  QCOMPARE(ReadFile(out + "/x-2/1.bmp").right(8), QByteArray("\0\0\0\x40\x40\x40\0\0", 8));

  const QString second = out + "/x/ is taken by an earlier file of this run; the images go to " +
                         out + "/x-2/";
  QCOMPARE(w.List()->Row(0).ResultText, QString("Images written: 1 (70B)"));
  QCOMPARE(w.List()->Row(1).ResultText, second + "\nImages written: 2 (140B)");
  QCOMPARE(w.List()->Row(1).OutputFolder, out + "/x-2/");
  QCOMPARE(w.List()->Row(2).OutputFolder, out + "/x-3/");
  QCOMPARE(w.Window->statusBar()->currentMessage(),
           "x.PDF: " + out + "/x/ is taken by an earlier file of this run; the images go to " +
               out + "/x-3/");
}

// A write that fails (here the file-size limit, which holds for root too) fails the file
// with the system's reason for that image; the image before it stays, nothing partial does.
void TMainWindowTest::WriteFailureSaysTheSystemsReason() {
  TWindow w;
  const QString work = w.Env->Work() + u'/';
  w.Add({w.Make("big.pdf", QByteArray::fromStdString(testpdf::OnePageWithImages(
                               {ZeroImage(2, 2, "/DeviceGray", 8),
                                ZeroImage(200, 200, "/DeviceRGB", 8)})))});
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const rlimit limit{64 * 1024, old.rlim_max};
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  setrlimit(RLIMIT_FSIZE, &limit);
  QSignalSpy finished(w.Window.get(), &TFrmExtractImage::RunFinished);
  w.Action("ActRun")->trigger();
  const bool ended = finished.wait(60000);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  QVERIFY(ended);

  QCOMPARE(w.Column(4), QStringList{"Failed"});
  QCOMPARE(w.Window->statusBar()->currentMessage(), QString("big.pdf: 2.bmp: File too large"));
  QCOMPARE(w.List()->Row(0).ResultText, QString("2.bmp: File too large\nImages written: 1 (70B)"));
  QCOMPARE(QDir(work + "big").entryList(QDir::Files), QStringList{"1.bmp"});
  QCOMPARE(HiddenFiles(work + "big"), QStringList());
}

void TMainWindowTest::StopLeavesWholeImagesAndReadyRows_data() {
  QTest::addColumn<bool>("close");
  QTest::newRow("Stop") << false;
  QTest::newRow("window closed") << true;
}

// Stop, or closing the window, during a long file: the images being written finish, no
// other starts, the file and the ones not begun are "Ready", and no image is cut short.
void TMainWindowTest::StopLeavesWholeImagesAndReadyRows() {
  QFETCH(bool, close);
  TWindow w;
  const QString work = w.Env->Work() + u'/';
  // 200 one-bit 4000 x 2000 images of a megabyte each: long enough to be stopped midway.
  std::vector<std::string> images(200, ZeroImage(4000, 2000, "/DeviceGray", 1));
  w.Add({w.Make("long.pdf", QByteArray::fromStdString(testpdf::OnePageWithImages(images))),
         w.Make("later.pdf", "not a PDF yet")});
  QCOMPARE(w.Column(4), (QStringList{"Ready", "Open failed(password?)"}));
  w.Make("later.pdf", PdfWithImage());
  auto* button = w.Get<QToolButton>("BTNRun");
  QCOMPARE(button->text(), QString("Extraction"));

  // Stopped as soon as the first images of long.pdf are written.
  bool stopped = false;
  connect(w.Get<QProgressBar>("CurPB"), &QProgressBar::valueChanged, w.Window.get(),
          [&](int percent) {
            if (percent == 0 || stopped) return;
            stopped = true;
            if (close) {
              w.Window->close();
            } else {
              button->click();
            }
          });
  QSignalSpy finished(w.Window.get(), &TFrmExtractImage::RunFinished);
  w.Action("ActRun")->trigger();
  QCOMPARE(button->text(), QString("Stop"));
  QCOMPARE(button->toolTip(),
           QString("Stop the run: images being written are finished, no other file is begun"));
  QTRY_VERIFY_WITH_TIMEOUT(stopped, 60000);
  if (close) {
    // The program's end: the window goes while the job is still writing.
    w.Window.reset();
  } else {
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
  }

  int written = 0;
  for (int i = 1; i <= 200; ++i) {
    const QFileInfo image(work + "long/" + QString::number(i) + ".bmp");
    if (!image.exists()) continue;
    ++written;
    QCOMPARE(image.size(), qint64{62 + 500 * 2000});  // whole
  }
  QVERIFY(written > 0);
  QVERIFY2(written < 200, "the run ended before the stop");
  QCOMPARE(QDir(work + "long").entryList(QDir::Files).size(), written);
  QCOMPARE(HiddenFiles(work + "long"), QStringList());
  QVERIFY(!QDir(work + "later").exists());
  if (close) return;

  QCOMPARE(w.Column(4), (QStringList{"Ready", "Ready"}));
  QCOMPARE(w.List()->Row(0).ResultText,
           QString("Images written: %1 (%2)").arg(written).arg(SizeText(written * 1000062LL)));
  QCOMPARE(w.Window->statusBar()->currentMessage(), QString("Stopped after 0 of 2 files"));
  QCOMPARE(button->text(), QString("Extraction"));
  QVERIFY(button->isEnabled());
  QVERIFY(!w.Get<QWidget>("PanelProcess")->isVisible());
  QVERIFY(w.Action("ActAdd")->isEnabled());

  // The next run starts afresh.
  w.List()->setData(w.List()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
  w.Action("ActRun")->trigger();
  QVERIFY(finished.wait(60000));
  QCOMPARE(w.Column(4), (QStringList{"Ready", "Complete"}));
  QCOMPARE(FilesIn(work + "later"), kImageFiles);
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
  QCOMPARE(w.Window->windowTitle(), file.Value("MAd", "Ap", "?") + " " + kVersion);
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
  QCOMPARE(w.Window->windowTitle(), QString("PDF Extrakt Bilder Werkzeuge " + kVersion));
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
  QCOMPARE(w.Window->windowTitle(), QString::fromUtf8("PDF图片提取工具 ") + kVersion);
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
  QCOMPARE(about->findChild<QLabel*>("LabVer")->text(), kVersion);
  QCOMPARE(about->findChild<QPushButton*>("BTNClose")->text(), QString("Fermer"));
  QCOMPARE(about->findChild<TLinkLabel*>("RzURLLabel4")->Caption(),
           QString::fromUtf8("Guide de l'utilisateur"));
  QCOMPARE(about->findChild<QLabel*>("LabMail")->text(), QString("Assistance :"));
  QCOMPARE(about->findChild<TLinkLabel*>("RzURLLabel1")->Caption(),
           QString::fromUtf8("Signaler un problème"));
}

void TMainWindowTest::GuideOpensLocally_data() {
  QTest::addColumn<int>("language");
  for (int i = 0; i < kLanguageCount; ++i) QTest::newRow(kLanguages[i].Caption) << i;
}

// Help, the guide link, Home, Updated and the about window's links all open the guide page
// of the current language, at a section the page has.
void TMainWindowTest::GuideOpensLocally() {
  QFETCH(int, language);
  TWindow w;
  w.Window->SwitchLanguage(language);
  const QString page = QString::fromLatin1(EXTRACTIMG_SOURCE_DIR "/resources/guide/") +
                       QLatin1String(kLanguages[language].Guide);
  w.Action("ActGuide")->trigger();
  w.Get<TLinkLabel>("LGuid")->linkActivated({});
  w.Action("ActHome")->trigger();
  w.Action("ActUpdate")->trigger();
  TFrmAbout* about = w.Window->About();
  about->Prepare(language);
  about->findChild<TLinkLabel*>("RzURLLabel4")->linkActivated({});
  about->findChild<TLinkLabel*>("RzURLLabel1")->linkActivated({});

  const QUrl start = QUrl::fromLocalFile(page);
  QUrl install = start;
  install.setFragment("install");
  QUrl report = start;
  report.setFragment("report");
  QCOMPARE(w.Desktop->Opened, (QList<QUrl>{start, start, start, install, start, report}));
  const QByteArray html = ReadFile(page);
  for (const char* section : {"install", "report"}) {
    QVERIFY2(html.contains(QByteArray("id=\"") + section + '"'), section);
  }
  QVERIFY(QFile::exists(QFileInfo(page).path() + "/window.png"));
  QVERIFY(!w.Action("ActGuide")->text().isEmpty());
  QCOMPARE(w.Action("ActGuide")->shortcut(), QKeySequence(QKeySequence::HelpContents));
}

QTEST_MAIN(TMainWindowTest)
#include "main_window_test.moc"
