// extractimg: the window. File names given as arguments (the desktop passes the PDFs
// dropped on the program's icon) are added to the list.
#include <QApplication>

#include "app/job/extract_job.h"
#include "app/main_window.h"
#include "app/pictures.h"

int main(int argc, char** argv) {
  KeepFreedMemoryForReuse();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("extractimg"));
  QApplication::setDesktopFileName(QStringLiteral("extractimg"));
  InitResources();
  SetUpIconTheme();
  QApplication::setWindowIcon(ProgramIcon());

  TFrmExtractImage window;
  window.show();
  window.AddFiles(QApplication::arguments().mid(1));
  return app.exec();
}
