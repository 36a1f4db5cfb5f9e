#include "app/language.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSaveFile>
#include <QWidget>

#include "app/ini_file.h"
#include "app/settings.h"

namespace {

constexpr const char* kLanguageFolderName = "Language9";

struct TLocaleId {
  const char* Language;   // ISO 639 code
  const char* Territory;  // ISO 3166 code; empty for the language's main locale
  int Id;
};

// Windows locale identifiers of the languages the table below distinguishes.
constexpr TLocaleId kLocaleIds[] = {
    {"zh", "", 0x0804}, {"zh", "CN", 0x0804}, {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004},
    {"zh", "TW", 0x0404}, {"zh", "MO", 0x1404},
    {"en", "", 0x0409}, {"en", "US", 0x0409}, {"en", "AU", 0x0C09}, {"en", "GB", 0x0809},
    {"en", "BZ", 0x2809}, {"en", "CA", 0x1009}, {"en", "IE", 0x1809}, {"en", "JM", 0x2009},
    {"en", "NZ", 0x1409}, {"en", "ZA", 0x1C09}, {"en", "TT", 0x2C09}, {"en", "IN", 0x4009},
    {"en", "PH", 0x3409}, {"en", "SG", 0x4809}, {"en", "MY", 0x4409}, {"en", "ZW", 0x3009},
    {"de", "", 0x0407}, {"de", "DE", 0x0407}, {"de", "AT", 0x0C07}, {"de", "LI", 0x1407},
    {"de", "LU", 0x1007}, {"de", "CH", 0x0807},
    {"es", "", 0x0C0A}, {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "GT", 0x100A},
    {"es", "CR", 0x140A}, {"es", "PA", 0x180A}, {"es", "DO", 0x1C0A}, {"es", "VE", 0x200A},
    {"es", "CO", 0x240A}, {"es", "PE", 0x280A}, {"es", "AR", 0x2C0A}, {"es", "EC", 0x300A},
    {"es", "CL", 0x340A}, {"es", "UY", 0x380A}, {"es", "PY", 0x3C0A}, {"es", "BO", 0x400A},
    {"es", "SV", 0x440A}, {"es", "HN", 0x480A}, {"es", "NI", 0x4C0A}, {"es", "PR", 0x500A},
    {"es", "US", 0x540A},
    {"fr", "", 0x040C}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"fr", "MC", 0x180C},
    {"it", "", 0x0410}, {"it", "IT", 0x0410}, {"it", "CH", 0x0810},
    {"nl", "", 0x0413}, {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813},
};

struct TLanguageOfIds {
  int Language;
  std::initializer_list<int> Ids;
};

// Locale identifiers per language number. Spain's modern-sort identifier 0x0C0A is what
// every current system reports for es_ES, so it counts as Spanish with the traditional one.
const TLanguageOfIds kLanguageOfIds[] = {
    {0, {0x0804, 0x0C04, 0x1004, 0x0404}},
    {1, {0x0409, 0x0C09, 0x0809, 0x2809, 0x1009, 0x1809, 0x2009, 0x1409, 0x1C09, 0x2C09}},
    {2, {0x0407, 0x0C07, 0x1407, 0x1007, 0x0807}},
    {3, {0x040A, 0x0C0A, 0x2C0A, 0x400A, 0x340A, 0x240A, 0x140A, 0x1C0A, 0x300A, 0x100A,
         0x480A, 0x080A, 0x4C0A, 0x180A, 0x280A, 0x500A, 0x3C0A, 0x440A, 0x380A, 0x200A}},
    {4, {0x040C, 0x080C, 0x0C0C, 0x140C, 0x100C}},
    {5, {0x0410, 0x0810}},
    {6, {0x0413, 0x0813}},
};

// Keys of the [Ext] section, in TExtraText order.
constexpr const char* kExtraTextKeys[kExtraTextCount] = {
    "Guide",      "Support",   "Report",   "OpenOutput", "Written", "Missing",  "Unreadable",
    "NotOpened",  "NoFolder",  "Renamed",  "Stop",       "StopHint", "Stopped"};

QString Clip(const QString& text) { return text.left(kMaxLanguageTextChars); }

int LanguageOfFileName(const QString& fileName) {
  for (int i = 0; i < kLanguageCount; ++i) {
    if (fileName == QLatin1String(kLanguages[i].FileName)) return i;
  }
  return -1;
}

}  // namespace

QString LanguageFolder() {
  return ConfigFolder() + u'/' + QLatin1String(kLanguageFolderName);
}

QString LanguageFilePath(int language) {
  if (language < 0 || language >= kLanguageCount) return {};
  return LanguageFolder() + u'/' + QLatin1String(kLanguages[language].FileName);
}

QByteArray BuiltInLanguageFile(int language) {
  if (language < 0 || language >= kLanguageCount) return {};
  QFile file(QStringLiteral(":/LG/") + QLatin1String(kLanguages[language].Resource));
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int LocaleIdOfPosixLocale(const QString& name) {
  QString base = name;
  base = base.left(base.indexOf(u'@') < 0 ? base.size() : base.indexOf(u'@'));
  base = base.left(base.indexOf(u'.') < 0 ? base.size() : base.indexOf(u'.'));
  const QStringList parts = base.split(u'_');
  const QString language = parts.value(0).toLower();
  const QString territory = parts.size() > 1 ? parts.value(1).toUpper() : QString();
  for (const TLocaleId& entry : kLocaleIds) {
    if (language == QLatin1String(entry.Language) &&
        territory == QLatin1String(entry.Territory)) {
      return entry.Id;
    }
  }
  return 0;
}

int LanguageOfLocaleId(int localeId) {
  for (const TLanguageOfIds& entry : kLanguageOfIds) {
    for (int id : entry.Ids) {
      if (id == localeId) return entry.Language;
    }
  }
  return 1;
}

int LocaleLanguage() {
  QString name;
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    name = qEnvironmentVariable(variable);
    if (!name.isEmpty()) break;
  }
  const int language = LanguageOfLocaleId(LocaleIdOfPosixLocale(name));
  return language < kLanguageCount ? language : 1;
}

bool WriteLanguageFiles() {
  QDir().mkpath(LanguageFolder());
  bool all = true;
  for (int i = 0; i < kLanguageCount; ++i) {
    QSaveFile file(LanguageFilePath(i));
    const QByteArray bytes = BuiltInLanguageFile(i);
    all = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() &&
          file.commit() && all;
  }
  return all;
}

bool ApplyLanguageFile(QWidget* form, const QString& fileName) {
  const int language = LanguageOfFileName(fileName);
  if (language < 0) return false;
  const QString path = LanguageFolder() + u'/' + fileName;
  if (!QFileInfo::exists(path)) WriteLanguageFiles();
  TIniFile carried;
  carried.Parse(BuiltInLanguageFile(language));
  TIniFile ini;
  if (!ini.Load(path)) ini = carried;
  ApplyLanguageTexts(form, ini);
  LoadTextTables(ini, &carried);
  return true;
}

void ApplyLanguageTexts(QWidget* form, const TIniFile& ini) {
  const QString section = QStringLiteral("Lge");
  const QString formName = form->objectName();
  if (ini.Contains(section, formName + QStringLiteral(".Caption"))) {
    form->setWindowTitle(Clip(ini.Value(section, formName + QStringLiteral(".Caption"), {})));
  }
  QList<QObject*> components = form->findChildren<QObject*>();
  for (QObject* component : components) {
    const QString name = component->objectName();
    if (name.isEmpty()) continue;
    const QString captionKey = formName + u'.' + name + QStringLiteral(".Caption");
    const QString hintKey = formName + u'.' + name + QStringLiteral(".Hint");
    const bool hasCaption = ini.Contains(section, captionKey);
    const bool hasHint = ini.Contains(section, hintKey);
    const QString caption = Clip(ini.Value(section, captionKey, {}));
    const QString hint = Clip(ini.Value(section, hintKey, {}));
    const bool showsHint = component->property("ShowHint").toBool();
    // Widgets of another window (a dialog parented to this one) take their own form's keys.
    auto* widget = qobject_cast<QWidget*>(component);
    if (widget != nullptr && qobject_cast<QMenu*>(widget) == nullptr && widget->window() != form) {
      continue;
    }

    if (auto* action = qobject_cast<QAction*>(component)) {
      if (hasCaption) action->setText(caption);
      if (hasHint) {
        action->setToolTip(hint);
        action->setStatusTip(hint);
      }
    } else if (auto* menu = qobject_cast<QMenu*>(component)) {
      if (hasCaption) menu->setTitle(caption);
      if (hasHint) menu->setToolTip(hint);
    } else if (auto* view = qobject_cast<QAbstractItemView*>(component)) {
      if (view->model() == nullptr) continue;
      for (int column = 1; column <= 6; ++column) {
        const QString key = formName + u'.' + name + QStringLiteral(".Columns") +
                            QString::number(column);
        if (ini.Contains(section, key)) {
          view->model()->setHeaderData(column, Qt::Horizontal, Clip(ini.Value(section, key, {})));
        }
      }
    } else if (auto* group = qobject_cast<QGroupBox*>(component)) {
      if (hasCaption) group->setTitle(caption);
    } else if (auto* check = qobject_cast<QCheckBox*>(component)) {
      if (hasCaption) check->setText(caption);
    } else if (qobject_cast<QAbstractButton*>(component) != nullptr ||
               qobject_cast<QLabel*>(component) != nullptr) {
      // Link labels keep their target in the text, so they take the caption as a property.
      if (hasCaption) {
        if (component->metaObject()->indexOfProperty("caption") >= 0) {
          component->setProperty("caption", caption);
        } else if (auto* button = qobject_cast<QAbstractButton*>(component)) {
          button->setText(caption);
        } else {
          static_cast<QLabel*>(component)->setText(caption);
        }
      }
      if (hasHint && showsHint) static_cast<QWidget*>(component)->setToolTip(hint);
    } else if (component->inherits("TSlidePanel")) {
      if (hasHint) static_cast<QWidget*>(component)->setToolTip(hint);
    }
  }
}

void LoadTextTables(const TIniFile& ini, const TIniFile* carried) {
  const QString meg = QStringLiteral("Meg");
  const QString mad = QStringLiteral("MAd");
  for (int i = 0; i < 4; ++i) {
    MessageTexts[i] = Clip(ini.Value(meg, QStringLiteral("T") + QString::number(i), {}));
  }
  for (int i = 0; i < 5; ++i) {
    StatusTexts[i] = Clip(ini.Value(mad, QStringLiteral("S") + QString::number(i), {}));
  }
  Pub_System.ProductTitle = Clip(ini.Value(mad, QStringLiteral("Ap"), {}));
  Pub_System.OpenDialogTitle = Clip(ini.Value(mad, QStringLiteral("OT"), {}));
  Pub_System.OpenDialogFilter = Clip(ini.Value(mad, QStringLiteral("OF"), {}));
  Pub_System.SaveDialogTitle = Clip(ini.Value(mad, QStringLiteral("ST"), {}));
  Pub_System.SaveDialogFilter = Clip(ini.Value(mad, QStringLiteral("SF"), {}));
  const QString ext = QStringLiteral("Ext");
  for (int i = 0; i < kExtraTextCount; ++i) {
    const QString key = QLatin1String(kExtraTextKeys[i]);
    const TIniFile& source = carried != nullptr && !ini.Contains(ext, key) ? *carried : ini;
    ExtraTexts[i] = Clip(source.Value(ext, key, {}));
  }
}
