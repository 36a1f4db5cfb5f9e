// The six interface languages: which one the locale selects, the language files the
// program carries (Qt resources ":/LG/A1" .. ":/LG/A6") and writes to the "Language9"
// folder of the configuration folder, and applying a file to a window.
//
// A window is addressed by its objectName (the form name) and its children by theirs (the
// component names); the [Lge] keys are "Form.Component.Property". GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>

#include "app/descriptor.h"

class QWidget;
class TIniFile;

struct TLanguageEntry {
  const char* Resource;  // resource name under ":/LG/"
  const char* FileName;  // in the language folder
  const char* MenuName;  // object name of the Language menu item
  const char* Caption;   // menu caption: the language's English name, never translated
  const char* Guide;     // the user guide's page in the guide folder (GuideFolder())
};

inline constexpr TLanguageEntry kLanguages[kLanguageCount] = {
    {"A1", "zh-cn.dyy", "SimplifiedChinese1", "Chinese", "zh_CN.html"},
    {"A2", "en-us.dyy", "English1", "English", "en.html"},
    {"A3", "gm-eu.dyy", "German1", "German", "de.html"},
    {"A4", "sp-eu.dyy", "Spanish1", "Spanish", "es.html"},
    {"A5", "fr-eu.dyy", "French1", "French", "fr.html"},
    {"A6", "it-eu.dyy", "Italian1", "Italian", "it.html"},
};

// One caption should fit a window; longer texts in an edited file are cut to this.
constexpr qsizetype kMaxLanguageTextChars = 1024;

QString LanguageFolder();
// The file of a language number; empty outside 0..5.
QString LanguageFilePath(int language);
QByteArray BuiltInLanguageFile(int language);

// The Windows locale identifier of a POSIX locale name such as "de_AT.UTF-8" (encoding and
// modifier ignored); a language without territory gives its main locale; 0 when unknown.
int LocaleIdOfPosixLocale(const QString& name);
// The language number of a Windows locale identifier: 0..5, 6 for Dutch, 1 for any other.
int LanguageOfLocaleId(int localeId);
// The language of this process's locale (LC_ALL, then LC_MESSAGES, then LANG); numbers
// without a language file (Dutch) select English.
int LocaleLanguage();

// Copies the six carried files into the language folder, creating it when needed. False
// when any could not be written.
bool WriteLanguageFiles();

// Applies a language file of the table to the window and reloads the text tables. A file
// missing from the language folder is written again first; when it still cannot be read
// (no folder, unreadable, oversized) the carried copy is applied instead. False for a name
// that is not in the table.
bool ApplyLanguageFile(QWidget* form, const QString& fileName);

// The two halves of applying: captions and hints of the window's components from [Lge],
// and the text tables and descriptor texts from [Meg], [MAd] and [Ext]. An [Ext] text
// missing from ini comes from carried when given (the program's own file of the language):
// a copy in the language folder may predate that section.
void ApplyLanguageTexts(QWidget* form, const TIniFile& ini);
void LoadTextTables(const TIniFile& ini, const TIniFile* carried = nullptr);
