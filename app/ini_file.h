// A small reader and writer for the INI texts the window uses: the language files and the
// settings file. Sections and keys are matched without regard to case, the first of
// duplicate keys wins, and a value wrapped in double quotes loses them, as the platform's
// INI reading behaves on the system this tool came from. CR LF and LF line ends are both
// read. Text is UTF-8; a file that is not valid UTF-8 is read as Latin-1 so that a file
// saved in a Western code page still shows its accented letters.
//
// Reading never fails loudly: a missing, unreadable or oversized file reads as empty.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

class TIniFile {
 public:
  // Language files are a few kilobytes; a larger file is not one of ours.
  static constexpr qint64 kMaxFileBytes = 1 << 20;

  // False when the file is missing, unreadable or larger than kMaxFileBytes.
  bool Load(const QString& path);
  void Parse(const QByteArray& bytes);

  bool HasSection(const QString& section) const;
  bool Contains(const QString& section, const QString& key) const;
  QString Value(const QString& section, const QString& key, const QString& fallback) const;
  // Leading optional sign and digits, as the platform's integer reading; anything else
  // (empty, letters first, out of int range) gives the fallback.
  int IntValue(const QString& section, const QString& key, int fallback) const;

 private:
  static QString Key(const QString& section, const QString& key);
  QHash<QString, QString> values_;
  QHash<QString, bool> sections_;
};
