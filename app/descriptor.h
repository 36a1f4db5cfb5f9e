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
  QString HomePages[kLanguageCount];
  QString MailAddresses[kLanguageCount];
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

// The descriptor in use, filled at start-up; language files replace its title and dialog
// texts.
extern TPub_System Pub_System;

// Row status texts S0..S4 and message texts T0..T3, indexed by job result and message
// number. They start in Chinese and are refilled from the current language file.
extern QString StatusTexts[5];
extern QString MessageTexts[4];

// Puts the Chinese texts back into both tables (what the forms are built with).
void ResetTextTables();

// True when the file name's extension (from its last '.', lower-cased) is accepted.
bool IsAcceptedExtension(const QString& fileName);
