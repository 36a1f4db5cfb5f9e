// extractimg: the window. File names given as arguments (the desktop passes the PDFs
// dropped on the program's icon) are added to the list.
#include <QApplication>
#include <cstdio>
#include <cstring>

#include "app/job/extract_job.h"
#include "app/main_window.h"
#include "app/pictures.h"
#include "extractimg_version.h"

namespace {

const char kUsage[] =
    "usage: extractimg [FILE...]\n"
    "Opens the window of the PDF image extraction tool; the PDF files given are added to\n"
    "its list. extractimg-cli does the same work from the command line.\n"
    "\n"
    "  -h, --help     show this help\n"
    "  --version      print the version\n";

// --help and --version are answered before the window's toolkit starts, so that they work
// without a display. Returns true when one of them was given.
bool AnsweredInfoOption(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("extractimg %s\n", kProgramVersion);
      return true;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (AnsweredInfoOption(argc, argv)) return 0;
  KeepFreedMemoryForReuse();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("extractimg"));
  QApplication::setApplicationVersion(QString::fromLatin1(kProgramVersion));
  QApplication::setDesktopFileName(QStringLiteral("extractimg"));
  InitResources();
  SetUpIconTheme();
  QApplication::setWindowIcon(ProgramIcon());

  TFrmExtractImage window;
  window.show();
  window.AddFiles(QApplication::arguments().mid(1));
  return app.exec();
}
