#include "app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "app/about_window.h"
#include "app/descriptor.h"
#include "app/desktop.h"
#include "app/file_list.h"
#include "app/ini_file.h"
#include "app/job/extract_job.h"
#include "app/language.h"
#include "app/pictures.h"
#include "app/row_report.h"
#include "app/run_worker.h"
#include "app/widgets.h"

namespace {

constexpr int kToolBarHeight = 69;
constexpr int kSettingsGroupHeight = 161;
constexpr int kToolIconSize = 32;
constexpr int kSmallIconSize = 16;
constexpr int kRunButtonMinWidth = 130;

template <typename T>
T* Named(T* object, const char* name) {
  object->setObjectName(QLatin1String(name));
  return object;
}

QLabel* NamedLabel(const char* name, QWidget* parent = nullptr) {
  return Named(new QLabel(parent), name);
}

QString CssColour(const QColor& c) {
  return QStringLiteral("rgb(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

}  // namespace

TFrmExtractImage::TFrmExtractImage(TDesktop* desktop, QWidget* parent)
    : QMainWindow(parent), desktop_(desktop != nullptr ? desktop : new TDesktop) {
  desktop_->setParent(this);
  InitResources();
  setObjectName(QStringLiteral("FrmExtractImage"));

  // Start-up, in the order the window always had: drops, descriptor, settings, language
  // files, window set-up, language, guide.
  setAcceptDrops(true);
  Pub_System = ProgramDescriptor(kProgramType);
  ResetTextTables();
  settings_ = LoadSettings(Pub_System.SettingsFileName);

  language_ = settings_.Language;
  if (language_ == -1) language_ = LocaleLanguage();
  if (language_ != 0 && settings_.LanguageFilesWritten != 1) {
    WriteLanguageFiles();
    SaveSettings();
    settings_.LanguageFilesWritten = 1;
  }
  const bool languageFolderMissing = !QFileInfo(LanguageFolder()).isDir();
  if (languageFolderMissing && language_ != 0) WriteLanguageFiles();

  BuildActions();
  BuildMenus();
  BuildToolBar();
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(6, 4, 6, 6);
  layout->setSpacing(4);
  layout->addWidget(BuildFileGroup(), 1);
  layout->addWidget(BuildSettingsGroup());
  setCentralWidget(central);
  languageMenu_->menuAction()->setVisible(!(languageFolderMissing && language_ == 0));

  pathBox_->setText(settings_.OutputFolder);
  (settings_.Custom == 1 ? customOption_ : sameOption_)->setChecked(true);

  // The forms are built with the Chinese texts.
  TIniFile chinese;
  chinese.Parse(BuiltInLanguageFile(0));
  ApplyLanguageTexts(this, chinese);
  ApplyColours();
  UpdateWindowTexts();
  UpdateCheckAll();

  timerHelp_ = Named(new QTimer(this), "TimerHelp");
  timerHelp_->setInterval(kHelpPanelMillis);
  timerHelp_->setSingleShot(true);
  connect(timerHelp_, &QTimer::timeout, this, &TFrmExtractImage::TimerHelpTimer);

  about_ = new TFrmAbout(desktop_, this);

  worker_ = new TRunWorker(&stopRequested_);
  worker_->moveToThread(&workerThread_);
  connect(this, &TFrmExtractImage::RunJob, worker_, &TRunWorker::Run);
  connect(worker_, &TRunWorker::Progress, currentBar_, &QProgressBar::setValue);
  connect(worker_, &TRunWorker::Finished, this, &TFrmExtractImage::OnJobFinished);
  workerThread_.setObjectName(QStringLiteral("extraction"));
  workerThread_.start();

  if (language_ > 0) SwitchLanguage(language_);
  ShowHelpPanel(1);

  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  // The status bar (failure reasons) comes below the client area.
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->setSizeGripEnabled(false);
  setFixedSize(kClientWidth, kClientHeight + menuBar()->sizeHint().height() +
                                 statusBar()->sizeHint().height());
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

TFrmExtractImage::~TFrmExtractImage() {
  // A job in progress stops: its images being written finish (no file is left cut short),
  // then the worker goes.
  stopRequested_ = true;
  workerThread_.quit();
  workerThread_.wait();
  delete worker_;
}

QAction* TFrmExtractImage::NewAction(const char* name, const QIcon& icon) {
  auto* action = Named(new QAction(icon, QString(), this), name);
  return action;
}

void TFrmExtractImage::BuildActions() {
  actAdd_ = NewAction("ActAdd", ThemeIcon("list-add", "add", kToolIconSize));
  actDelete_ = NewAction("ActDelete", ThemeIcon("list-remove", "remove", kToolIconSize));
  actClear_ = NewAction("ActClear", ThemeIcon("edit-clear", "clear", kToolIconSize));
  actHelp_ = NewAction("ActHelp", ThemeIcon("help-browser", "help", kToolIconSize));
  actGuide_ = NewAction("ActGuide", ThemeIcon("help-contents", "help", kSmallIconSize));
  actGuide_->setShortcut(QKeySequence::HelpContents);
  actHome_ = NewAction("ActHome", ThemeIcon("go-home", "home", kToolIconSize));
  actRun_ = NewAction("ActRun", OwnIcon("run"));
  actStop_ = NewAction("ActStop", OwnIcon("stop"));
  actUpdate_ = NewAction("ActUpdate", QIcon());
  actAbout_ = NewAction("ActAbout", ThemeIcon("help-about", "extractimg-16", kSmallIconSize));
  connect(actAdd_, &QAction::triggered, this, &TFrmExtractImage::ActAddExecute);
  connect(actDelete_, &QAction::triggered, this, &TFrmExtractImage::ActDeleteExecute);
  connect(actClear_, &QAction::triggered, this, &TFrmExtractImage::ActClearExecute);
  connect(actHelp_, &QAction::triggered, this, &TFrmExtractImage::ActHelpExecute);
  connect(actGuide_, &QAction::triggered, this, &TFrmExtractImage::ActGuideExecute);
  connect(actHome_, &QAction::triggered, this, &TFrmExtractImage::ActHomeExecute);
  connect(actRun_, &QAction::triggered, this, &TFrmExtractImage::ActRunExecute);
  connect(actStop_, &QAction::triggered, this, &TFrmExtractImage::ActStopExecute);
  connect(actUpdate_, &QAction::triggered, this, &TFrmExtractImage::ActUpdateExecute);
  connect(actAbout_, &QAction::triggered, this, &TFrmExtractImage::ActAboutExecute);

  popup_ = Named(new QMenu(this), "PopMenu");
  pn1_ = NewAction("PN1", actAdd_->icon());
  pn3_ = NewAction("PN3", QIcon());
  pn5_ = NewAction("PN5", actDelete_->icon());
  pn6_ = NewAction("PN6", actClear_->icon());
  pn8_ = NewAction("PN8", QIcon());
  pn9_ = NewAction("PN9", QIcon());
  pnOutput_ = NewAction("PNOutput", ThemeIcon("folder-open", "folder-open", kSmallIconSize));
  popup_->addAction(pn1_);
  popup_->addSeparator();
  popup_->addAction(pn3_);
  popup_->addSeparator();
  popup_->addAction(pn5_);
  popup_->addAction(pn6_);
  popup_->addSeparator();
  popup_->addAction(pn8_);
  popup_->addAction(pn9_);
  popup_->addAction(pnOutput_);
  connect(pn1_, &QAction::triggered, this, &TFrmExtractImage::ActAddExecute);
  connect(pn3_, &QAction::triggered, this, &TFrmExtractImage::Img0Click);
  connect(pn5_, &QAction::triggered, this, &TFrmExtractImage::ActDeleteExecute);
  connect(pn6_, &QAction::triggered, this, &TFrmExtractImage::ActClearExecute);
  connect(pn8_, &QAction::triggered, this, &TFrmExtractImage::PN8Click);
  connect(pn9_, &QAction::triggered, this, &TFrmExtractImage::PN9Click);
  connect(pnOutput_, &QAction::triggered, this, &TFrmExtractImage::PNOutputClick);
}

void TFrmExtractImage::BuildMenus() {
  QMenu* file = Named(menuBar()->addMenu(QString()), "M1");
  file->addAction(actAdd_);
  file->addSeparator();
  file->addAction(actDelete_);
  file->addAction(actClear_);
  QMenu* help = Named(menuBar()->addMenu(QString()), "M2");
  help->addAction(actGuide_);
  help->addAction(actHelp_);
  help->addSeparator();
  help->addAction(actUpdate_);
  help->addAction(actHome_);
  help->addSeparator();
  help->addAction(actAbout_);

  languageMenu_ = Named(menuBar()->addMenu(QStringLiteral("Language")), "ML");
  languageGroup_ = new QActionGroup(this);
  languageGroup_->setExclusive(true);
  for (int i = 0; i < kLanguageCount; ++i) {
    QAction* item = Named(new QAction(QLatin1String(kLanguages[i].Caption), this),
                          kLanguages[i].MenuName);
    item->setCheckable(true);
    item->setData(i);
    languageGroup_->addAction(item);
    languageMenu_->addAction(item);
    languageItems_.append(item);
  }
  connect(languageGroup_, &QActionGroup::triggered, this, &TFrmExtractImage::English1Click);
}

void TFrmExtractImage::BuildToolBar() {
  toolBar_ = Named(new QToolBar(this), "ToolBar1");
  toolBar_->setMovable(false);
  toolBar_->setFloatable(false);
  toolBar_->setContextMenuPolicy(Qt::PreventContextMenu);
  toolBar_->setIconSize(QSize(kToolIconSize, kToolIconSize));
  toolBar_->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolBar_->setFixedHeight(kToolBarHeight);
  const std::pair<QAction*, const char*> buttons[] = {
      {actAdd_, "TBAdd"}, {actDelete_, "TBDelete"}, {actClear_, "TBClear"},
      {actHelp_, "TBHelp"}, {actHome_, "TBHome"}};
  for (const auto& [action, name] : buttons) {
    toolBar_->addAction(action);
    toolBar_->widgetForAction(action)->setObjectName(QLatin1String(name));
  }
  addToolBar(Qt::TopToolBarArea, toolBar_);
}

QWidget* TFrmExtractImage::BuildFileGroup() {
  auto* group = Named(new QGroupBox, "FileGrpList");
  auto* layout = new QVBoxLayout(group);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);

  listStack_ = new QStackedWidget(group);
  list_ = new TFileListView(listStack_);
  listStack_->addWidget(list_);
  listStack_->addWidget(BuildHelpPanel());
  layout->addWidget(listStack_, 1);

  connect(list_->FileList(), &TFileListModel::CheckedChanged, this,
          &TFrmExtractImage::UpdateCheckAll);
  connect(list_->CheckHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (section == 0) Img0Click();
  });
  connect(list_, &TFileListView::FilesDropped, this, &TFrmExtractImage::DropFiles);
  connect(list_, &QAbstractItemView::doubleClicked, this,
          [this](const QModelIndex& index) { OpenOutputFolderOf(index.row()); });
  connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    VTSGetPopupMenu(list_->indexAt(pos).isValid());
    popup_->popup(list_->viewport()->mapToGlobal(pos));
  });

  progressPanel_ = Named(new QWidget(group), "PanelProcess");
  auto* panelLayout = new QVBoxLayout(progressPanel_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  auto* process = Named(new QGroupBox(progressPanel_), "GBProcess");
  auto* grid = new QGridLayout(process);
  grid->setContentsMargins(6, 4, 6, 4);
  grid->setVerticalSpacing(4);
  overallBar_ = Named(new QProgressBar(process), "PbrPreview");
  currentBar_ = Named(new QProgressBar(process), "CurPB");
  for (QProgressBar* bar : {overallBar_, currentBar_}) {
    bar->setRange(0, 100);
    bar->setValue(0);
  }
  currentFileLabel_ = NamedLabel("LabFName", process);
  currentFileLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  grid->addWidget(NamedLabel("LabTotalProcess", process), 0, 0);
  grid->addWidget(overallBar_, 0, 1, 1, 2);
  grid->addWidget(NamedLabel("LabCurFile", process), 1, 0);
  grid->addWidget(currentFileLabel_, 1, 1);
  grid->addWidget(currentBar_, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(2, 1);
  panelLayout->addWidget(process);
  progressPanel_->hide();
  layout->addWidget(progressPanel_);
  return group;
}

QWidget* TFrmExtractImage::BuildHelpPanel() {
  helpPanel_ = Named(new THelpPanel(OwnPicture("help-panel")), "PanelHP");
  connect(helpPanel_, &THelpPanel::Clicked, this, &TFrmExtractImage::ImageHPClick);

  helpTitle_ = NamedLabel("RzLabelTitle", helpPanel_);
  QFont titleFont = helpTitle_->font();
  titleFont.setBold(true);
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.8);
  helpTitle_->setFont(titleFont);
  helpTitle_->setStyleSheet(QStringLiteral("color: rgb(0,64,128)"));

  auto* freeware = Named(new TRotatedLabel(45, helpPanel_), "RzLabelFW");
  QFont freewareFont = freeware->font();
  freewareFont.setBold(true);
  freewareFont.setPointSizeF(freewareFont.pointSizeF() * 1.5);
  freeware->setFont(freewareFont);
  freeware->setStyleSheet(QStringLiteral("color: rgb(200,40,40)"));
  freeware->setFixedSize(170, 110);

  softNameLabel_ = NamedLabel("LabSoftName", helpPanel_);
  QFont nameFont = softNameLabel_->font();
  nameFont.setBold(true);
  nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
  softNameLabel_->setFont(nameFont);
  softNameLabel_->setStyleSheet(QStringLiteral("color: rgb(0,64,128)"));

  QFont stepFont = helpPanel_->font();
  stepFont.setPointSizeF(stepFont.pointSizeF() * 1.2);
  auto step = [&](const char* name) {
    QLabel* label = NamedLabel(name, helpPanel_);
    label->setFont(stepFont);
    return label;
  };
  auto icon = [&](const QIcon& source) {
    QLabel* label = new QLabel(helpPanel_);
    label->setPixmap(source.pixmap(24, 24));
    return label;
  };

  auto* steps = new QGridLayout;
  steps->setHorizontalSpacing(6);
  steps->setVerticalSpacing(10);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(step("RzLabel11"));
  row1->addWidget(icon(actAdd_->icon()));
  row1->addWidget(step("RzLabel12"));
  row1->addStretch();
  auto* row3 = new QHBoxLayout;
  row3->addWidget(step("RzLabel31"));
  row3->addWidget(icon(actRun_->icon()));
  row3->addWidget(step("RzLabel32"));
  row3->addStretch();
  steps->addLayout(row1, 0, 0);
  steps->addWidget(step("RzLabel21"), 1, 0);
  steps->addLayout(row3, 2, 0);

  helpPanel_->SetCornerWidget(freeware);

  auto* bottom = new QHBoxLayout;
  bottom->addStretch();
  bottom->addWidget(softNameLabel_);

  auto* layout = new QVBoxLayout(helpPanel_);
  layout->setContentsMargins(24, 12, 16, 12);
  layout->addWidget(helpTitle_);
  layout->addSpacing(14);
  layout->addLayout(steps);
  layout->addStretch();
  layout->addLayout(bottom);

  // Clicks on the texts count as clicks on the panel.
  for (QWidget* child : helpPanel_->findChildren<QWidget*>()) {
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  return helpPanel_;
}

QWidget* TFrmExtractImage::BuildSettingsGroup() {
  auto* group = Named(new QGroupBox, "OptionGrpBox");
  group->setFixedHeight(kSettingsGroupHeight);
  auto* layout = new QHBoxLayout(group);
  layout->setContentsMargins(4, 4, 6, 6);
  layout->setSpacing(6);

  // The open-password group in its slide-out panel.
  auto* passGroup = Named(new QGroupBox, "GBOPass");
  passGroup->setFixedWidth(190);
  auto* passLayout = new QGridLayout(passGroup);
  passLayout->setContentsMargins(6, 4, 6, 6);
  passwordBox_ = Named(new QLineEdit(passGroup), "EOldPPass");
  passwordBox_->setMaxLength(kPasswordMaxChars);
  passwordBox_->setAcceptDrops(false);
  auto* hintButton = Named(new QToolButton(passGroup), "BTNHint2");
  hintButton->setProperty("ShowHint", true);
  hintButton->setIcon(ThemeIcon("dialog-information", "hint", kSmallIconSize));
  hintButton->setAutoRaise(true);
  connect(hintButton, &QToolButton::clicked, this, [hintButton] {
    QToolTip::showText(hintButton->mapToGlobal(QPoint(0, hintButton->height())),
                       hintButton->toolTip(), hintButton);
  });
  auto* passLabel = NamedLabel("Label1", passGroup);
  passLabel->setWordWrap(true);
  passLayout->addWidget(passwordBox_, 0, 0);
  passLayout->addWidget(hintButton, 0, 1);
  passLayout->addWidget(passLabel, 1, 0, 1, 2);
  passLayout->setRowStretch(2, 1);
  passPanel_ = Named(new TSlidePanel(passGroup, group), "PassPanel");
  layout->addWidget(passPanel_);

  // The output options.
  auto* output = Named(new QGroupBox(group), "GBOutPut");
  auto* outputLayout = new QVBoxLayout(output);
  outputLayout->setContentsMargins(6, 4, 6, 6);
  sameOption_ = Named(new QRadioButton(output), "RBsame");
  customOption_ = Named(new QRadioButton(output), "RBCustom");
  connect(sameOption_, &QRadioButton::clicked, this, &TFrmExtractImage::RBCustomClick);
  connect(customOption_, &QRadioButton::clicked, this, &TFrmExtractImage::RBCustomClick);
  pathBox_ = Named(new QLineEdit(output), "EPath");
  pathBox_->setReadOnly(true);
  pathBox_->setAcceptDrops(false);
  auto* select = Named(new QToolButton(output), "BTNSelect");
  select->setProperty("ShowHint", true);
  select->setIcon(ThemeIcon("folder", "folder", kSmallIconSize));
  connect(select, &QToolButton::clicked, this, &TFrmExtractImage::BTNSelectClick);
  auto* open = Named(new QToolButton(output), "BTNOpen");
  open->setProperty("ShowHint", true);
  open->setIcon(ThemeIcon("folder-open", "folder-open", kSmallIconSize));
  connect(open, &QToolButton::clicked, this, &TFrmExtractImage::BTNOpenClick);
  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(pathBox_, 1);
  pathRow->addWidget(select);
  pathRow->addWidget(open);
  outputLayout->addWidget(sameOption_);
  outputLayout->addWidget(customOption_);
  outputLayout->addLayout(pathRow);
  outputLayout->addStretch();
  layout->addWidget(output, 1);

  // The Run button and the guide link.
  runButton_ = Named(new QToolButton(group), "BTNRun");
  runButton_->setDefaultAction(actRun_);
  runButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  runButton_->setIconSize(QSize(kToolIconSize, kToolIconSize));
  runButton_->setMinimumSize(kRunButtonMinWidth, 56);
  QFont runFont = runButton_->font();
  runFont.setBold(true);
  runFont.setPointSizeF(runFont.pointSizeF() * 1.2);
  runButton_->setFont(runFont);
  guideLink_ = Named(new TLinkLabel(group), "LGuid");
  guideLink_->setAlignment(Qt::AlignCenter);
  connect(guideLink_, &TLinkLabel::Activated, this,
          [this](const QString& target) { desktop_->OpenUrl(QUrl(target)); });
  auto* runColumn = new QVBoxLayout;
  runColumn->addStretch();
  runColumn->addWidget(runButton_);
  runColumn->addSpacing(6);
  runColumn->addWidget(guideLink_);
  runColumn->addStretch();
  layout->addLayout(runColumn);
  return group;
}

void TFrmExtractImage::ApplyColours() {
  const TPub_System& d = Pub_System;
  toolBar_->setStyleSheet(
      QStringLiteral(
          "QToolBar#ToolBar1 { border: none; spacing: 2px; padding: 2px 4px;"
          "  background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2); }"
          "QToolBar#ToolBar1 QToolButton { color: white; border: 1px solid transparent;"
          "  border-radius: 3px; padding: 1px 6px; }"
          "QToolBar#ToolBar1 QToolButton:hover, QToolBar#ToolBar1 QToolButton:pressed {"
          "  color: black; border: 1px solid %5;"
          "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 %3, stop:1 %4); }"
          "QToolBar#ToolBar1 QToolButton:disabled { color: rgb(190,200,215); }")
          .arg(CssColour(d.ToolbarGradientStart), CssColour(d.ToolbarGradientStop),
               CssColour(d.SelectionStart), CssColour(d.SelectionStop),
               CssColour(d.SelectionFrame)));
  runButton_->setStyleSheet(
      QStringLiteral("QToolButton#BTNRun { background: %1; border: 1px solid %2;"
                     "  border-radius: 4px; padding: 4px 10px; color: black; }"
                     "QToolButton#BTNRun:hover { background: %3; }"
                     "QToolButton#BTNRun:disabled { background: rgb(200,210,220);"
                     "  color: rgb(110,110,110); }")
          .arg(CssColour(d.ToolbarGradientStop), CssColour(d.ToolbarGradientStart),
               CssColour(d.ToolbarGradientStop.lighter(110))));
}

TFileListModel* TFrmExtractImage::FileList() const { return list_->FileList(); }

bool TFrmExtractImage::HelpPanelShowing() const {
  return listStack_->currentWidget() == helpPanel_;
}

QString TFrmExtractImage::Password() const {
  return QString::fromStdString(TrimText(passwordBox_->text().toStdString()));
}

void TFrmExtractImage::UpdateCheckAll() {
  const int rows = FileList()->rowCount();
  const int checked = FileList()->CheckedCount();
  TCheckPicture picture = TCheckPicture::Mixed;
  if (rows == 0 || checked == 0) {
    picture = TCheckPicture::Unchecked;
  } else if (checked == rows) {
    picture = TCheckPicture::Checked;
  }
  list_->CheckHeader()->SetPicture(picture);
}

void TFrmExtractImage::SaveSettings() {
  settings_.Language = language_;
  settings_.OutputFolder = pathBox_ != nullptr ? pathBox_->text() : settings_.OutputFolder;
  if (customOption_ != nullptr) settings_.Custom = customOption_->isChecked() ? 1 : 0;
  ::SaveSettings(settings_, Pub_System.SettingsFileName);
}

void TFrmExtractImage::UpdateWindowTexts() {
  setWindowTitle(Pub_System.ProductTitle + u' ' + Pub_System.Version);
  softNameLabel_->setText(Pub_System.ProductTitle);
  const int language = language_ >= 0 && language_ < kLanguageCount ? language_ : 1;
  guideLink_->SetTarget(Pub_System.HelpPages[language]);
  guideLink_->show();
  actGuide_->setText(ExtraTexts[ExtGuide]);
  actStop_->setText(ExtraTexts[ExtStop]);
  actStop_->setToolTip(ExtraTexts[ExtStopHint]);
  FitRunButton();
}

void TFrmExtractImage::ShowRunOrStop() {
  runButton_->setDefaultAction(running_ ? actStop_ : actRun_);
  // A button with a second action would offer it in a drop-down menu.
  runButton_->removeAction(running_ ? actRun_ : actStop_);
}

void TFrmExtractImage::FitRunButton() {
  // Wide enough for both captions, so that the settings do not shift when it turns into
  // Stop.
  int width = kRunButtonMinWidth;
  for (QAction* action : {actRun_, actStop_}) {
    runButton_->setDefaultAction(action);
    width = qMax(width, runButton_->sizeHint().width());
  }
  runButton_->setMinimumWidth(width);
  ShowRunOrStop();
}

void TFrmExtractImage::CheckLanguageItem() {
  for (QAction* item : languageItems_) {
    if (item->data().toInt() == language_) item->setChecked(true);
  }
}

// ---- Start-up guide ----

void TFrmExtractImage::ShowHelpPanel(int mode) {
  if (mode == 1) {
    if (!timerHelp_->isActive()) timerHelp_->start();
    listStack_->setCurrentWidget(helpPanel_);
  } else if (mode == 2 && HelpPanelShowing()) {
    TimerHelpTimer();
  }
}

void TFrmExtractImage::TimerHelpTimer() {
  listStack_->setCurrentWidget(list_);
  timerHelp_->stop();
}

void TFrmExtractImage::ImageHPClick() { TimerHelpTimer(); }

// ---- Language ----

void TFrmExtractImage::SwitchLanguage(int language) {
  if (language < 0 || language >= kLanguageCount) return;
  language_ = language;
  ApplyLanguageFile(this, QLatin1String(kLanguages[language].FileName));
  UpdateWindowTexts();
}

void TFrmExtractImage::English1Click(QAction* item) {
  const int language = item->data().toInt();
  if (language != language_) {
    SwitchLanguage(language);
    if (language_ == language) SaveSettings();
  }
  CheckLanguageItem();
}

// ---- File list ----

void TFrmExtractImage::AddFileRow(const QString& fullName, const QString& password) {
  const QString path = QFileInfo(fullName).absoluteFilePath();
  const qsizetype slash = path.lastIndexOf(u'/');
  TFileRow row;
  row.FileName = path.mid(slash + 1);
  row.FolderPath = path.left(slash + 1);
  if (FileList()->IndexOf(row.FileName, row.FolderPath) >= 0) return;

  const QFileInfo info(path);
  row.SizeText = SizeText(info.exists() ? info.size() : -1);
  const qsizetype dot = row.FileName.lastIndexOf(u'.');
  if (dot >= 0 && row.FileName.mid(dot).toLower() == QLatin1String(".pdf")) {
    int pages = 0;
    try {
      pages = CountPdfPages(path.toStdString(), password.toStdString());
    } catch (...) {
      // Out of memory on a huge file: it counts as unreadable, like any other.
      pages = 0;
    }
    row.PageText = QString::number(pages);
    if (pages == 0) row.StatusText = StatusTexts[ResultOpenFailed];
  }
  if (row.StatusText.isEmpty()) row.StatusText = StatusTexts[1];
  FileList()->Append(std::move(row));
}

void TFrmExtractImage::ActAddExecute() {
  ShowHelpPanel(2);
  if (running_) return;
  const QString password = Password();
  const QStringList names =
      desktop_->OpenFileNames(this, Pub_System.OpenDialogTitle, Pub_System.OpenDialogFilter);
  for (const QString& name : names) {
    const QFileInfo info(name);
    if (info.isFile() && IsAcceptedExtension(info.fileName())) {
      AddFileRow(name, password);
      UpdateCheckAll();
    }
  }
}

void TFrmExtractImage::AddFiles(const QStringList& names) {
  if (names.isEmpty() || running_) return;
  ShowHelpPanel(2);
  const QString password = Password();
  for (const QString& name : names) {
    const QUrl url(name);
    const QString path = url.isLocalFile() ? url.toLocalFile() : name;
    const QFileInfo info(path);
    if (info.isFile() && IsAcceptedExtension(info.fileName())) AddFileRow(path, password);
  }
  UpdateCheckAll();
}

void TFrmExtractImage::DropFiles(const QList<QUrl>& urls) {
  ShowHelpPanel(2);
  if (running_) return;
  const QString password = Password();
  for (const QUrl& url : urls) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    // Dropped names are not checked for existence, but a folder is never a PDF.
    if (QFileInfo(path).isDir()) continue;
    if (IsAcceptedExtension(QFileInfo(path).fileName())) AddFileRow(path, password);
  }
  UpdateCheckAll();
}

void TFrmExtractImage::Img0Click() {
  TFileListModel* model = FileList();
  model->SetAllChecked(model->CheckedCount() != model->rowCount());
  UpdateCheckAll();
}

void TFrmExtractImage::ActDeleteExecute() {
  ShowHelpPanel(2);
  if (running_) return;
  QList<int> rows;
  for (const QModelIndex& index : list_->selectionModel()->selectedRows()) rows.append(index.row());
  if (!rows.isEmpty()) FileList()->RemoveRows(rows);
  UpdateCheckAll();
}

void TFrmExtractImage::ActClearExecute() {
  ShowHelpPanel(2);
  if (running_) return;
  FileList()->Clear();
  UpdateCheckAll();
}

void TFrmExtractImage::PN8Click() {
  const QModelIndex focused = list_->currentIndex();
  if (!focused.isValid()) return;
  const TFileRow& row = FileList()->Row(focused.row());
  desktop_->OpenUrl(QUrl::fromLocalFile(row.FolderPath + row.FileName));
}

void TFrmExtractImage::PN9Click() {
  const QModelIndex focused = list_->currentIndex();
  if (!focused.isValid()) return;
  const TFileRow& row = FileList()->Row(focused.row());
  const QString path = row.FolderPath + row.FileName;
  if (QFileInfo::exists(path)) desktop_->ShowInFileManager(path);
}

void TFrmExtractImage::PNOutputClick() {
  const QModelIndex focused = list_->currentIndex();
  if (focused.isValid()) OpenOutputFolderOf(focused.row());
}

void TFrmExtractImage::OpenOutputFolderOf(int row) {
  if (row < 0 || row >= FileList()->rowCount()) return;
  const QString folder = FileList()->Row(row).OutputFolder;
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) desktop_->ShowFolder(folder);
}

void TFrmExtractImage::VTSGetPopupMenu(bool onRow) {
  pn1_->setText(actAdd_->text());
  pn5_->setText(actDelete_->text());
  pn6_->setText(actClear_->text());
  const bool hasRows = FileList()->rowCount() > 0;
  const bool hasSelection = list_->selectionModel()->hasSelection();
  pn1_->setEnabled(!running_);
  pn3_->setEnabled(hasRows);
  pn5_->setEnabled(hasRows && hasSelection && !running_);
  pn6_->setEnabled(hasRows && !running_);
  pn8_->setEnabled(hasRows && onRow);
  pn9_->setEnabled(hasRows && onRow);
  pnOutput_->setText(ExtraTexts[ExtOpenOutput]);
  const QModelIndex focused = list_->currentIndex();
  pnOutput_->setEnabled(hasRows && onRow && focused.isValid() &&
                        !FileList()->Row(focused.row()).OutputFolder.isEmpty());
}

// ---- Settings group ----

void TFrmExtractImage::RBCustomClick() { SaveSettings(); }

void TFrmExtractImage::BTNSelectClick() {
  QString path = pathBox_->text();
  if (!desktop_->BrowseForFolder(this, QString(), path)) return;
  if (path == settings_.OutputFolder) return;
  settings_.OutputFolder = path;
  pathBox_->setText(path);
  SaveSettings();
}

void TFrmExtractImage::BTNOpenClick() { desktop_->OpenUrl(QUrl::fromLocalFile(pathBox_->text())); }

void TFrmExtractImage::ActHelpExecute() { ShowHelpPanel(1); }

void TFrmExtractImage::ActGuideExecute() {
  desktop_->OpenUrl(QUrl(Pub_System.HelpPages[qBound(0, language_, kLanguageCount - 1)]));
}

void TFrmExtractImage::ActHomeExecute() {
  desktop_->OpenUrl(QUrl(Pub_System.HomePages[qBound(0, language_, kLanguageCount - 1)]));
}

void TFrmExtractImage::ActUpdateExecute() {
  desktop_->OpenUrl(QUrl(Pub_System.UpdatePages[qBound(0, language_, kLanguageCount - 1)]));
}

void TFrmExtractImage::ActAboutExecute() {
  ShowHelpPanel(2);
  about_->Prepare(language_);
  about_->exec();
}

// ---- Run ----

void TFrmExtractImage::ActRunExecute() {
  ShowHelpPanel(2);
  if (running_) return;
  TFileListModel* model = FileList();
  if (model->rowCount() == 0) {
    desktop_->Warning(this, Pub_System.ProductTitle, MessageTexts[2]);
    return;
  }
  runQueue_.clear();
  for (int row = 0; row < model->rowCount(); ++row) {
    if (model->Row(row).Checked) runQueue_.append(model->Row(row).Id);
  }
  if (runQueue_.isEmpty()) {
    desktop_->Warning(this, Pub_System.ProductTitle, MessageTexts[3]);
    return;
  }
  stopRequested_ = false;
  stopping_ = false;
  SetRunning(true);
  statusBar()->clearMessage();
  runPassword_ = Password();
  runTotal_ = static_cast<int>(runQueue_.size());
  runStarted_ = 0;
  runEnded_ = 0;
  runFolders_ = TOutputFolders();
  runBase_.clear();
  StartNextFile();
}

void TFrmExtractImage::ActStopExecute() {
  if (!running_ || stopping_) return;
  stopping_ = true;
  stopRequested_ = true;  // seen at once by the job in progress
  actStop_->setEnabled(false);  // until the images being written are done
  // The files not begun are as they were before the run: ready.
  TFileListModel* model = FileList();
  for (const quint64 id : std::as_const(runQueue_)) {
    const int row = model->RowOfId(id);
    if (row >= 0 && model->Row(row).Checked) model->SetStatus(row, StatusTexts[ResultStopped]);
  }
  runQueue_.clear();
}

void TFrmExtractImage::SetRunning(bool running) {
  running_ = running;
  progressPanel_->setVisible(running);
  actRun_->setEnabled(!running);
  actStop_->setEnabled(running);
  actAdd_->setEnabled(!running);
  actDelete_->setEnabled(!running);
  actClear_->setEnabled(!running);
  list_->SetLocked(running);
  ShowRunOrStop();
}

void TFrmExtractImage::StartNextFile() {
  TFileListModel* model = FileList();
  while (!runQueue_.isEmpty() && !closing_) {
    const quint64 id = runQueue_.takeFirst();
    const int row = model->RowOfId(id);
    // A row unchecked since the start (or gone) is passed over without change.
    if (row < 0 || !model->Row(row).Checked) continue;
    const TFileRow& file = model->Row(row);
    ++runStarted_;
    currentBar_->setValue(0);
    // Half a file ahead while the file is processed: (n - 1/2) / total, truncated, in
    // integers so that e.g. 1/3 + 1/6 gives 50 and not 49.
    overallBar_->setValue(static_cast<int>((200LL * runStarted_ - 100) / (2LL * runTotal_)));
    SetCurrentFileName(file.FileName);
    const bool custom = customOption_->isChecked();
    const QString base =
        custom ? QString::fromStdString(TrimText(pathBox_->text().toStdString())) : file.FolderPath;
    if (custom && !base.isEmpty() && base != runBase_) {
      // The chosen folder may be gone or never made: it is made with its parents. Should
      // that fail, each file's folder fails too and its row says why.
      runBase_ = base;
      if (const std::string why = MakeOutputBase(base.toStdString()); !why.empty()) {
        statusBar()->showMessage(ExtraTexts[ExtNoFolder].arg(base) + QStringLiteral(": ") +
                                 QString::fromStdString(why));
      }
    }
    const std::string own = OutputFolderFor(base.toStdString(), file.FileName.toStdString());
    runOutput_ = QString::fromStdString(runFolders_.Take(base.toStdString(),
                                                         file.FileName.toStdString()));
    runNotice_.clear();
    if (runOutput_.toStdString() != own) {
      runNotice_ = ExtraTexts[ExtRenamed].arg(QString::fromStdString(own), runOutput_);
      statusBar()->showMessage(file.FileName + QStringLiteral(": ") + runNotice_);
    }
    emit RunJob(id, file.FolderPath, file.FileName, runPassword_, runOutput_);
    return;
  }
  FinishRun();
}

void TFrmExtractImage::OnJobFinished(quint64 rowId, int result, const TJobReport& report,
                                     const QString& folderError) {
  if (result != ResultStopped) ++runEnded_;
  const int row = FileList()->RowOfId(rowId);
  if (row >= 0) {
    const QString status = result >= 0 && result < 5 ? StatusTexts[result] : StatusTexts[4];
    const TFileRow& file = FileList()->Row(row);
    TJobEnd end;
    end.Result = result;
    end.Report = report;
    end.Source = file.FolderPath + file.FileName;
    end.OutputFolder = runOutput_;
    end.FolderError = folderError;
    end.Notice = runNotice_;
    const TRowReport text = ReportJob(end);
    if (!text.Reason.isEmpty()) {
      statusBar()->showMessage(file.FileName + QStringLiteral(": ") + text.Reason);
    }
    FileList()->SetRunResult(row, status, runOutput_, text.Text);
  }
  overallBar_->setValue(static_cast<int>(100LL * runStarted_ / runTotal_));
  StartNextFile();
}

void TFrmExtractImage::FinishRun() {
  runQueue_.clear();
  if (stopping_) statusBar()->showMessage(ExtraTexts[ExtStopped].arg(runEnded_).arg(runTotal_));
  stopping_ = false;
  SetRunning(false);
  overallBar_->setValue(0);
  SetCurrentFileName(QString());
  emit RunFinished();
}

void TFrmExtractImage::SetCurrentFileName(const QString& name) {
  currentFileLabel_->setToolTip(name);
  const int width = qMax(40, currentFileLabel_->width());
  currentFileLabel_->setText(currentFileLabel_->fontMetrics().elidedText(name, Qt::ElideMiddle, width));
}

// ---- Window events ----

void TFrmExtractImage::showEvent(QShowEvent* event) {
  closing_ = false;
  CheckLanguageItem();
  QMainWindow::showEvent(event);
}

void TFrmExtractImage::closeEvent(QCloseEvent* event) {
  // A run stops as with Stop, so that the program ends once the images being written are
  // done rather than after the whole file.
  closing_ = true;
  ActStopExecute();
  QMainWindow::closeEvent(event);
}

void TFrmExtractImage::dragEnterEvent(QDragEnterEvent* event) {
  if (!running_ && event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TFrmExtractImage::dragMoveEvent(QDragMoveEvent* event) {
  if (!running_ && event->mimeData()->hasUrls()) {
    event->acceptProposedAction();
  } else {
    event->ignore();
  }
}

void TFrmExtractImage::dropEvent(QDropEvent* event) {
  if (running_ || !event->mimeData()->hasUrls()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  DropFiles(event->mimeData()->urls());
}
