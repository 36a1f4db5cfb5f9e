#include "app/ini_file.h"

#include <QFile>
#include <QStringDecoder>

bool TIniFile::Load(const QString& path) {
  values_.clear();
  sections_.clear();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) return false;
  const QByteArray bytes = file.read(kMaxFileBytes + 1);
  if (bytes.size() > kMaxFileBytes) return false;
  Parse(bytes);
  return true;
}

void TIniFile::Parse(const QByteArray& bytes) {
  values_.clear();
  sections_.clear();
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8(bytes);
  if (utf8.hasError()) text = QString::fromLatin1(bytes);
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);

  QString section;
  for (QStringView line : QStringView(text).split(u'\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      const qsizetype close = line.indexOf(u']');
      if (close < 0) continue;
      section = line.mid(1, close - 1).trimmed().toString();
      sections_.insert(section.toLower(), true);
      continue;
    }
    const qsizetype eq = line.indexOf(u'=');
    if (eq <= 0 || section.isEmpty()) continue;
    const QString key = Key(section, line.left(eq).trimmed().toString());
    if (values_.contains(key)) continue;
    QStringView value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
      value = value.mid(1, value.size() - 2);
    }
    values_.insert(key, value.toString());
  }
}

bool TIniFile::HasSection(const QString& section) const {
  return sections_.contains(section.toLower());
}

bool TIniFile::Contains(const QString& section, const QString& key) const {
  return values_.contains(Key(section, key));
}

QString TIniFile::Value(const QString& section, const QString& key,
                        const QString& fallback) const {
  return values_.value(Key(section, key), fallback);
}

int TIniFile::IntValue(const QString& section, const QString& key, int fallback) const {
  const QString text = Value(section, key, QString());
  qsizetype end = 0;
  if (end < text.size() && (text[end] == u'-' || text[end] == u'+')) ++end;
  const qsizetype digits = end;
  while (end < text.size() && text[end].isDigit() && text[end].unicode() < 128) ++end;
  if (end == digits) return fallback;
  bool ok = false;
  const int value = text.left(end).toInt(&ok);
  return ok ? value : fallback;
}

QString TIniFile::Key(const QString& section, const QString& key) {
  return section.toLower() + QChar(u'\n') + key.toLower();
}
