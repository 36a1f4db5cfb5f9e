// The program descriptor and the program-wide state of the window: what the product is
// called, where its pages are, which files it accepts, and the text tables that the
// language files refill. GUI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

constexpr int kLanguageCount = 6;
// The descriptor table describes sibling programs too; this one is type 9.
constexpr int kProgramType = 9;

struct TPub_System {
  QString ProductTitle;  // replaced by the language file's Ap
  QString Version;
  // Addresses by language, all in the user guide that comes with the program: its start
  // (home and help), its installing section (updates) and its problem-reporting section
  // (support, where the maker's mail address was).
  QString HomePages[kLanguageCount];
  QString SupportPages[kLanguageCount];
  QString UpdatePages[kLanguageCount];
  QString HelpPages[kLanguageCount];
  QString AdvertisementPage;  // not used by this program
  QString SettingsFileName;
  QColor ToolbarGradientStart;
  QColor ToolbarGradientStop;
  QColor SelectionStart;
  QColor SelectionStop;
  QColor SelectionFrame;
  QString OpenDialogTitle;
  QString OpenDialogFilter;
  QString SaveDialogTitle;
  QString SaveDialogFilter;
  QStringList AcceptedExtensions;  // lower case, with the point
};

// The descriptor of the given program type; an empty one for types this build lacks.
TPub_System ProgramDescriptor(int programType);

// The folder of the user guide: $EXTRACTIMG_GUIDE_DIR when set (tests), else
// share/extractimg/guide beside the program's folder, which is /usr/share/extractimg/guide
// for /usr/bin and build/share/extractimg/guide for the build tree's build/app.
QString GuideFolder();

// The descriptor in use, filled at start-up; language files replace its title and dialog
// texts.
extern TPub_System Pub_System;

// Row status texts S0..S4 and message texts T0..T3, indexed by job result and message
// number. They start in Chinese and are refilled from the current language file, as is
// ExtraTexts below.
extern QString StatusTexts[5];
extern QString MessageTexts[4];

// Texts of the language files' [Ext] section, which came after the first language files:
// the user-guide and support links, the open-output-folder command, a row's written images,
// the reasons a job failed (before the job's own words), a folder taken by an earlier file
// of the run, and the Stop command. %1 and %2 stand for numbers or folders.
enum TExtraText {
  ExtGuide,        // the user guide (menu item, home link)
  ExtSupport,      // caption of the about window's support line
  ExtReport,       // the guide's "reporting a problem" section
  ExtOpenOutput,   // popup item: open the row's output folder
  ExtWritten,      // "Images written: %1 (%2)", count and total size
  ExtMissing,      // the source file is gone
  ExtUnreadable,   // the source file cannot be read
  ExtNotOpened,    // the file cannot be opened (the job's words say why)
  ExtNoFolder,     // the output folder %1 cannot be created
  ExtRenamed,      // folder %1 is taken by an earlier file of the run; the images go to %2
  ExtStop,         // the Run button during a run
  ExtStopHint,     // its tool tip
  ExtStopped,      // the run was stopped after %1 of %2 files
  kExtraTextCount
};
extern QString ExtraTexts[kExtraTextCount];

// Puts the Chinese texts back into the tables (what the forms are built with).
void ResetTextTables();

// True when the file name's extension (from its last '.', lower-cased) is accepted.
bool IsAcceptedExtension(const QString& fileName);
