// TFrmAbout: the modal about window: picture, product title, version, links to the user
// guide and to its "reporting a problem" section, and a Close button. Its texts are set by
// Prepare each time before it shows.
#pragma once

#include <QDialog>

class QLabel;
class TDesktop;
class TLinkLabel;

class TFrmAbout : public QDialog {
  Q_OBJECT

 public:
  // desktop opens the links; it must outlive the window.
  TFrmAbout(TDesktop* desktop, QWidget* parent);

  // Applies the language's file and fills in title, version and the guide links of the
  // language, captioned with the [Ext] texts.
  void Prepare(int language);
  void BTNCloseClick();

 private:
  TDesktop* desktop_;
  QLabel* softName_;
  QLabel* version_;
  QLabel* supportCaption_;
  TLinkLabel* homeLink_;
  TLinkLabel* supportLink_;
};
