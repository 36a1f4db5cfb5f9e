#include "app/about_window.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/descriptor.h"
#include "app/desktop.h"
#include "app/language.h"
#include "app/pictures.h"
#include "app/widgets.h"

namespace {

QLabel* NamedLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

}  // namespace

TFrmAbout::TFrmAbout(TDesktop* desktop, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      desktop_(desktop),
      softName_(NamedLabel("LabSoftName", this)),
      version_(NamedLabel("LabVer", this)),
      supportCaption_(NamedLabel("LabMail", this)),
      homeLink_(new TLinkLabel(this)),
      supportLink_(new TLinkLabel(this)) {
  setObjectName(QStringLiteral("FrmAbout"));
  setWindowTitle(QStringLiteral("关于"));
  setModal(true);

  auto* picture = NamedLabel("ImageAbout", this);
  picture->setPixmap(ProgramIcon().pixmap(96, 96));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  QFont titleFont = softName_->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  softName_->setFont(titleFont);

  auto* homeCaption = NamedLabel("LabHome", this);
  homeCaption->setText(QStringLiteral("主页:"));
  homeLink_->setObjectName(QStringLiteral("RzURLLabel4"));
  supportLink_->setObjectName(QStringLiteral("RzURLLabel1"));
  connect(homeLink_, &TLinkLabel::Activated, this,
          [this](const QString& target) { desktop_->OpenUrl(QUrl(target)); });
  connect(supportLink_, &TLinkLabel::Activated, this,
          [this](const QString& target) { desktop_->OpenUrl(QUrl(target)); });

  auto* bevel = new QFrame(this);
  bevel->setObjectName(QStringLiteral("Bevel1"));
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  auto* fixedLine = NamedLabel("LabInfo", this);
  fixedLine->setText(QStringLiteral("Qt " QT_VERSION_STR " · zlib · OpenJPEG · Little CMS · Nettle"));

  auto* close = new QPushButton(QStringLiteral("关闭"), this);
  close->setObjectName(QStringLiteral("BTNClose"));
  close->setDefault(true);
  connect(close, &QPushButton::clicked, this, &TFrmAbout::BTNCloseClick);

  auto* details = new QGridLayout;
  details->addWidget(softName_, 0, 0, 1, 2);
  details->addWidget(version_, 1, 0, 1, 2);
  details->addWidget(homeCaption, 2, 0);
  details->addWidget(homeLink_, 2, 1);
  details->addWidget(supportCaption_, 3, 0);
  details->addWidget(supportLink_, 3, 1);
  details->setColumnStretch(1, 1);
  details->setVerticalSpacing(6);

  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addSpacing(12);
  top->addLayout(details, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(close);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(bevel);
  layout->addWidget(fixedLine);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFrmAbout::Prepare(int language) {
  if (language < 0 || language >= kLanguageCount) language = 1;
  ApplyLanguageFile(this, QLatin1String(kLanguages[language].FileName));
  softName_->setText(Pub_System.ProductTitle);
  version_->setText(Pub_System.Version);
  // The guide replaces the maker's site and mail address; the language files' "E-mail:"
  // caption gives way to the support caption.
  homeLink_->SetTarget(Pub_System.HomePages[language]);
  homeLink_->SetCaption(ExtraTexts[ExtGuide]);
  supportCaption_->setText(ExtraTexts[ExtSupport]);
  supportLink_->SetTarget(Pub_System.SupportPages[language]);
  supportLink_->SetCaption(ExtraTexts[ExtReport]);
}

void TFrmAbout::BTNCloseClick() { accept(); }
