// Renders the main window (guide, list with the password panel open, a run in progress and
// its end with a failure in the status bar), its menus and the about window in each
// language into PNG files, so that clipped texts can be seen. Used by screenshots.sh;
// argument: the output folder. The English end of a run is the README's and the user
// guide's picture (resources/guide/window.png).
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/about_window.h"
#include "app/desktop.h"
#include "app/file_list.h"
#include "app/language.h"
#include "app/main_window.h"
#include "app/pictures.h"
#include "support/pdf_builder.h"

namespace {

// Answers nothing and opens nothing.
class TQuietDesktop : public TDesktop {
 public:
  void OpenUrl(const QUrl&) override {}
  void ShowInFileManager(const QString&) override {}
  void Warning(QWidget*, const QString&, const QString&) override {}
  QStringList OpenFileNames(QWidget*, const QString&, const QString&) override { return {}; }
  bool BrowseForFolder(QWidget*, const QString&, QString&) override { return false; }
};

constexpr const char* kLocales[kLanguageCount] = {"zh_CN.UTF-8", "en_US.UTF-8", "de_DE.UTF-8",
                                                  "es_ES.UTF-8", "fr_FR.UTF-8", "it_IT.UTF-8"};

void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  InitResources();
  SetUpIconTheme();
  const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
  QDir().mkpath(out);

  for (int language = 0; language < kLanguageCount; ++language) {
    QTemporaryDir scratch;
    qputenv("EXTRACTIMG_CONFIG_DIR", (scratch.path() + "/config").toUtf8());
    qputenv("LC_ALL", kLocales[language]);
    const QString prefix = out + u'/' + QString::number(language) + u'-' +
                           QString::fromLatin1(kLanguages[language].FileName).left(5);

    TFrmExtractImage window(new TQuietDesktop);
    window.show();
    Settle();
    window.grab().save(prefix + "-1-guide.png");

    const QString work = scratch.path() + "/Documents with a rather long folder name";
    QDir().mkpath(work);
    QStringList files;
    const std::string grey =
        "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8";
    const std::string pdf = testpdf::OnePageWithImages(
        {testpdf::Stream(grey, std::string(4, '\x40')), testpdf::Stream(grey, std::string(4, '\x80'))});
    const std::pair<const char*, std::string> samples[] = {
        {"Annual report 2023 (final version).pdf", pdf},
        {"scan-0001.PDF", pdf},
        {"Produktkatalog Frühjahr.pdf", pdf},
        {"notes.pdf", "not a PDF"}};
    for (const auto& [name, bytes] : samples) {
      QFile file(work + u'/' + QString::fromUtf8(name));
      file.open(QIODevice::WriteOnly);
      file.write(bytes.data(), static_cast<qint64>(bytes.size()));
      files.append(file.fileName());
    }
    window.AddFiles(files);
    window.findChild<QToolButton*>("PassPanelHotSpot")->click();
    window.FileListView()->selectionModel()->select(
        window.FileList()->index(1, 1),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    Settle();
    window.grab().save(prefix + "-2-list.png");

    // The progress panel shows until the jobs report back: lay it out, but deliver no
    // job results yet.
    window.ActRunExecute();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.grab().save(prefix + "-3-run.png");
    while (window.IsRunning()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    Settle();
    window.grab().save(prefix + "-3-run-end.png");

    for (const char* menu : {"M1", "M2", "ML"}) {
      auto* m = window.findChild<QMenu*>(menu);
      m->adjustSize();
      m->grab().save(prefix + "-4-menu-" + menu + ".png");
    }
    window.VTSGetPopupMenu(true);
    window.PopupMenu()->adjustSize();
    window.PopupMenu()->grab().save(prefix + "-4-menu-popup.png");

    window.About()->Prepare(language);
    window.About()->show();
    Settle();
    window.About()->grab().save(prefix + "-5-about.png");
    window.About()->hide();
  }
  return 0;
}
