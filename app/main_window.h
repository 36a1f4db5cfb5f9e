// TFrmExtractImage: the program's one main window. It builds the file list, runs the
// extraction over the checked rows, switches the interface language and keeps the
// settings. Every command is a public operation so that tests drive the same paths as the
// toolbar, menus and buttons.
//
// The extraction job runs on a worker thread; while a run is in progress the commands that
// add, remove, clear or reorder rows are disabled, so the run's rows stay put (it still
// finds each row by its Id and passes over one that is gone). During a run the Run button
// is the Stop command: the current file's images being written finish, no other starts,
// and that file and the ones not begun are "Ready" again; closing the window stops the run
// the same way. Each file of a run gets a folder of its own: one whose folder an earlier
// file of the run took writes into "<stem>-2/" (its row and the status bar say so). When a
// file's job ends, its row keeps the output folder and the job's report (its tool tip); a
// failure's reason shows in the status bar.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <memory>

#include "app/job/extract_job.h"
#include "app/settings.h"

class QAction;
class QActionGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QToolBar;
class QToolButton;
class TDesktop;
class TFileListModel;
class TFileListView;
class TFrmAbout;
class THelpPanel;
class TLinkLabel;
class TRunWorker;
class TSlidePanel;

class TFrmExtractImage : public QMainWindow {
  Q_OBJECT

 public:
  // The client area below the menu bar, as the window was laid out.
  static constexpr int kClientWidth = 688;
  static constexpr int kClientHeight = 534;
  // How long the start-up guide shows before the list.
  static constexpr int kHelpPanelMillis = 10000;
  // The open-password box's limit; longer PDF passwords are cut to 32 bytes anyway.
  static constexpr int kPasswordMaxChars = 24;

  // Takes ownership of desktop; nullptr uses the real desktop.
  explicit TFrmExtractImage(TDesktop* desktop = nullptr, QWidget* parent = nullptr);
  ~TFrmExtractImage() override;

  // Commands.
  void ActAddExecute();
  void ActDeleteExecute();
  void ActClearExecute();
  void ActRunExecute();
  // Stops the run in progress (the Run button while it runs).
  void ActStopExecute();
  void ActHelpExecute();
  // Opens the user guide of the current language (Help menu, F1).
  void ActGuideExecute();
  void ActHomeExecute();
  void ActUpdateExecute();
  void ActAboutExecute();
  void BTNSelectClick();
  void BTNOpenClick();
  void RBCustomClick();
  void Img0Click();
  void PN8Click();
  void PN9Click();
  // Opens the focused row's output folder in the file manager when its job has run.
  void PNOutputClick();
  // The same for a row that was double-clicked.
  void OpenOutputFolderOf(int row);
  void TimerHelpTimer();
  void ImageHPClick();
  void English1Click(QAction* item);
  // Sets the popup's items for a right click (onRow: the click hit a row).
  void VTSGetPopupMenu(bool onRow);

  // 1 shows the start-up guide and starts its timer; 2 switches to the list when the guide
  // is showing.
  void ShowHelpPanel(int mode);
  void SwitchLanguage(int language);

  // Adds files named on the command line (existing files with an accepted extension).
  void AddFiles(const QStringList& names);
  // Adds dropped files: local files with an accepted extension; folders are passed over.
  void DropFiles(const QList<QUrl>& urls);
  // Adds one file unless the same name in the same folder is listed; its page count is
  // taken with the given password.
  void AddFileRow(const QString& fullName, const QString& password);

  bool IsRunning() const { return running_; }
  bool HelpPanelShowing() const;
  int CurrentLanguage() const { return language_; }
  TFileListView* FileListView() const { return list_; }
  TFileListModel* FileList() const;
  TFrmAbout* About() const { return about_; }
  QMenu* PopupMenu() const { return popup_; }
  TDesktop* Desktop() const { return desktop_; }

 signals:
  void RunFinished();
  // To the worker thread.
  void RunJob(quint64 rowId, const QString& folderPath, const QString& fileName,
              const QString& password, const QString& outputFolder);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QAction* NewAction(const char* name, const QIcon& icon);
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  QWidget* BuildFileGroup();
  QWidget* BuildHelpPanel();
  QWidget* BuildSettingsGroup();
  void ApplyColours();

  QString Password() const;
  void UpdateCheckAll();
  void SaveSettings();
  void SetRunning(bool running);
  void StartNextFile();
  void OnJobFinished(quint64 rowId, int result, const TJobReport& report,
                     const QString& folderError);
  void FinishRun();
  void SetCurrentFileName(const QString& name);
  void UpdateWindowTexts();
  // The Run button shows the Run command, or Stop during a run.
  void ShowRunOrStop();
  void FitRunButton();
  void CheckLanguageItem();

  TDesktop* desktop_;
  TSettings settings_;
  int language_ = 0;

  QAction* actAdd_ = nullptr;
  QAction* actDelete_ = nullptr;
  QAction* actClear_ = nullptr;
  QAction* actHelp_ = nullptr;
  QAction* actGuide_ = nullptr;
  QAction* actHome_ = nullptr;
  QAction* actRun_ = nullptr;
  QAction* actStop_ = nullptr;
  QAction* actUpdate_ = nullptr;
  QAction* actAbout_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QActionGroup* languageGroup_ = nullptr;
  QList<QAction*> languageItems_;
  QMenu* popup_ = nullptr;
  QAction* pn1_ = nullptr;
  QAction* pn3_ = nullptr;
  QAction* pn5_ = nullptr;
  QAction* pn6_ = nullptr;
  QAction* pn8_ = nullptr;
  QAction* pn9_ = nullptr;
  QAction* pnOutput_ = nullptr;

  QToolBar* toolBar_ = nullptr;
  QStackedWidget* listStack_ = nullptr;
  TFileListView* list_ = nullptr;
  THelpPanel* helpPanel_ = nullptr;
  QLabel* helpTitle_ = nullptr;
  QWidget* progressPanel_ = nullptr;
  QProgressBar* overallBar_ = nullptr;
  QProgressBar* currentBar_ = nullptr;
  QLabel* currentFileLabel_ = nullptr;
  QLabel* softNameLabel_ = nullptr;
  TSlidePanel* passPanel_ = nullptr;
  QLineEdit* passwordBox_ = nullptr;
  QRadioButton* sameOption_ = nullptr;
  QRadioButton* customOption_ = nullptr;
  QLineEdit* pathBox_ = nullptr;
  TLinkLabel* guideLink_ = nullptr;
  QToolButton* runButton_ = nullptr;
  QTimer* timerHelp_ = nullptr;
  TFrmAbout* about_ = nullptr;

  // The run in progress: the checked rows' Ids in display order at its start, how many of
  // them there are, how many were begun and how many ended before a stop.
  bool running_ = false;
  bool closing_ = false;
  bool stopping_ = false;
  QList<quint64> runQueue_;
  int runTotal_ = 0;
  int runStarted_ = 0;
  int runEnded_ = 0;
  QString runPassword_;
  // The folders the run gave its files so far, the chosen folder last made for it, and the
  // current file's folder and why it is not the file's own.
  TOutputFolders runFolders_;
  QString runBase_;
  QString runOutput_;
  QString runNotice_;
  // Read by the job in progress on the worker thread (see TRunWorker).
  std::atomic<bool> stopRequested_{false};
  QThread workerThread_;
  TRunWorker* worker_ = nullptr;
};
