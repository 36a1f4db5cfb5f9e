// The per-user configuration folder and the settings file "extractimg.ini" in it:
// section [set] with Y (language number, -1 when the locale decides), P (output folder of
// the custom option), C (1 when the custom option is selected) and LgH (1 once the
// language files were written).
#pragma once

#include <QString>

struct TSettings {
  int Language = -1;
  QString OutputFolder;
  int Custom = 0;
  int LanguageFilesWritten = -1;
};

// $EXTRACTIMG_CONFIG_DIR when set, else $XDG_CONFIG_HOME/extractimg, else
// ~/.config/extractimg. Not created here.
QString ConfigFolder();

// The output folder used when none is stored or the stored one is gone: the home folder,
// since the system drive's root is not writable for a user here.
QString DefaultOutputFolder();

// Reads the settings file of the configuration folder. Missing keys take their defaults;
// a stored output folder that no longer exists gives DefaultOutputFolder(); a language
// number outside -1..5 selects English.
TSettings LoadSettings(const QString& fileName);

// Writes all four keys (LgH always 1), creating the configuration folder when needed. The
// file is replaced atomically, so a failed save leaves the previous one intact. False when
// it could not be written.
bool SaveSettings(const TSettings& settings, const QString& fileName);
