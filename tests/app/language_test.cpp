// The locale mapping, the carried language files and applying a file to a window.
#include <QAction>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QTreeView>
#include <QtTest>

#include "app/descriptor.h"
#include "app/ini_file.h"
#include "app/language.h"
#include "app/pictures.h"
#include "app/settings.h"
#include "app_test_support.h"

class TLanguageTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void LocaleLanguages_data();
  void LocaleLanguages();
  void LocaleVariablesInOrder();
  void CarriedFilesAreComplete();
  void CarriedExtraTextsAreComplete();
  void CarriedMessageTexts_data();
  void CarriedMessageTexts();
  void WriteLanguageFilesCopiesResources();
  void ApplyByFormComponentAndProperty();
  void MissingMessageSectionsEmptyTheTables();
  void UnwritableFolderFallsBackToCarriedFile();
  void NamesOutsideTheTableAreRefused();
};

void TLanguageTest::initTestCase() {
  InitResources();
  Pub_System = ProgramDescriptor(kProgramType);
}

void TLanguageTest::LocaleLanguages_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<int>("language");
  QTest::newRow("German, Austria") << "de_AT.UTF-8" << 2;
  QTest::newRow("German, Switzerland") << "de_CH" << 2;
  QTest::newRow("German, no territory") << "de" << 2;
  QTest::newRow("German, Belgium (no legacy id)") << "de_BE.UTF-8" << 1;
  QTest::newRow("Spanish, Spain (0x0C0A)") << "es_ES.UTF-8" << 3;
  QTest::newRow("Spanish, Mexico") << "es_MX" << 3;
  QTest::newRow("French, Canada") << "fr_CA.UTF-8" << 4;
  QTest::newRow("Italian, Switzerland") << "it_CH" << 5;
  QTest::newRow("Chinese, China, GB2312") << "zh_CN.GB2312" << 0;
  QTest::newRow("Chinese, Taiwan") << "zh_TW.UTF-8" << 0;
  QTest::newRow("English, UK") << "en_GB.UTF-8" << 1;
  QTest::newRow("Dutch selects English") << "nl_NL.UTF-8" << 1;
  QTest::newRow("Portuguese") << "pt_BR.UTF-8" << 1;
  QTest::newRow("modifier") << "de_DE.UTF-8@euro" << 2;
  QTest::newRow("C locale") << "C" << 1;
  QTest::newRow("unset") << "" << 1;
}

void TLanguageTest::LocaleLanguages() {
  QFETCH(QString, locale);
  QFETCH(int, language);
  TTestEnvironment env(locale.toUtf8());
  const QByteArray lang = qgetenv("LANG");
  const QByteArray messages = qgetenv("LC_MESSAGES");
  qunsetenv("LANG");
  qunsetenv("LC_MESSAGES");
  QCOMPARE(LocaleLanguage(), language);
  qputenv("LANG", lang);
  qputenv("LC_MESSAGES", messages);
  QCOMPARE(LanguageOfLocaleId(0x0413), 6);  // Dutch has a number but no file
}

void TLanguageTest::LocaleVariablesInOrder() {
  TTestEnvironment env("");
  const QByteArray lang = qgetenv("LANG");
  const QByteArray messages = qgetenv("LC_MESSAGES");
  qputenv("LANG", "fr_FR.UTF-8");
  qputenv("LC_MESSAGES", "it_IT.UTF-8");
  QCOMPARE(LocaleLanguage(), 5);
  qputenv("LC_MESSAGES", "");
  QCOMPARE(LocaleLanguage(), 4);
  qputenv("LC_ALL", "de_DE.UTF-8");
  QCOMPARE(LocaleLanguage(), 2);
  qputenv("LANG", lang);
  qputenv("LC_MESSAGES", messages);
}

void TLanguageTest::CarriedFilesAreComplete() {
  TIniFile english;
  english.Parse(BuiltInLanguageFile(1));
  QByteArray englishBytes = BuiltInLanguageFile(1);
  QStringList lgeKeys;
  for (const QByteArray& line : englishBytes.split('\n')) {
    const qsizetype eq = line.indexOf('=');
    if (line.startsWith("Frm") && eq > 0) lgeKeys.append(QString::fromUtf8(line.left(eq)));
  }
  QCOMPARE(lgeKeys.size(), 50);
  QCOMPARE(english.Value("Lge", "FrmExtractImage.Label1.Caption", {}),
           QString("input before add  files"));
  for (int language = 0; language < kLanguageCount; ++language) {
    const QByteArray bytes = BuiltInLanguageFile(language);
    QVERIFY2(bytes.contains("\r\n"), kLanguages[language].FileName);
    TIniFile ini;
    ini.Parse(bytes);
    for (const QString& key : lgeKeys) {
      QVERIFY2(!ini.Value("Lge", key, {}).isEmpty(),
               qPrintable(QString::fromLatin1(kLanguages[language].FileName) + ": " + key));
      // Mnemonic markers would turn into underlines in captions.
      QVERIFY2(!ini.Value("Lge", key, {}).contains(u'&'), qPrintable(key));
    }
    for (const char* key : {"S0", "S1", "S2", "S3", "S4", "Ap", "OT", "OF"}) {
      QVERIFY2(!ini.Value("MAd", key, {}).isEmpty(), key);
    }
    for (const char* key : {"T0", "T1", "T2", "T3"}) QVERIFY(!ini.Value("Meg", key, {}).isEmpty());
  }
}

// The [Ext] texts: every language has each key, with the same placeholders as English; the
// Chinese file agrees with the texts the window is built with.
void TLanguageTest::CarriedExtraTextsAreComplete() {
  const QByteArray englishBytes = BuiltInLanguageFile(1);
  const qsizetype start = englishBytes.indexOf("[Ext]");
  QVERIFY(start >= 0);
  QStringList keys;
  for (const QByteArray& line : englishBytes.mid(start).split('\n').mid(1)) {
    const qsizetype eq = line.indexOf('=');
    if (eq > 0) keys.append(QString::fromUtf8(line.left(eq)));
  }
  QCOMPARE(keys.size(), static_cast<qsizetype>(kExtraTextCount));
  TIniFile english;
  english.Parse(englishBytes);
  static const QRegularExpression placeholder("%[0-9]");
  auto placeholders = [](const QString& text) {
    QStringList found;
    for (const QRegularExpressionMatch& m : placeholder.globalMatch(text)) found.append(m.captured());
    found.sort();
    return found;
  };
  for (int language = 0; language < kLanguageCount; ++language) {
    TIniFile ini;
    ini.Parse(BuiltInLanguageFile(language));
    for (const QString& key : keys) {
      const QString where = QString::fromLatin1(kLanguages[language].FileName) + ": " + key;
      QVERIFY2(!ini.Value("Ext", key, {}).isEmpty(), qPrintable(where));
      QVERIFY2(placeholders(ini.Value("Ext", key, {})) == placeholders(english.Value("Ext", key, {})),
               qPrintable(where));
    }
  }
  TIniFile chinese;
  chinese.Parse(BuiltInLanguageFile(0));
  ResetTextTables();
  LoadTextTables(TIniFile(), &chinese);
  const QStringList fromFile(std::begin(ExtraTexts), std::end(ExtraTexts));
  ResetTextTables();
  QCOMPARE(QStringList(std::begin(ExtraTexts), std::end(ExtraTexts)), fromFile);
}

void TLanguageTest::CarriedMessageTexts_data() {
  QTest::addColumn<int>("language");
  QTest::addColumn<QString>("t2");
  QTest::addColumn<QString>("s0");
  QTest::addColumn<QString>("filter");
  QTest::newRow("Chinese") << 0 << QString::fromUtf8("请添加文件！") << QString::fromUtf8("打开失败(密码?)")
                           << QString::fromUtf8("PDF文件(*.pdf)|*.pdf");
  QTest::newRow("English") << 1 << "Please add files!" << "Open failed(password?)"
                           << "PDF files(*.pdf)|*.pdf";
  QTest::newRow("German") << 2 << QString::fromUtf8("Bitte Fügen SIE dateien!")
                          << QString::fromUtf8("Öffnen fehlgeschlagen (passwort?)")
                          << "PDF-Dateien(*.pdf)|*.pdf";
  QTest::newRow("Spanish") << 3 << QString::fromUtf8("Por favor, añada los archivos!")
                           << QString::fromUtf8("Abra fallado (contraseña?)")
                           << "Los archivos PDF(*.pdf)|*.pdf";
  QTest::newRow("French") << 4 << QString::fromUtf8("S'il vous plaît ajouter des fichiers!")
                          << "Impossible d'ouvrir (mot de passe?)" << "Les fichiers PDF(*.pdf)|*.pdf";
  QTest::newRow("Italian") << 5 << "Si prega di aggiungere i file!" << "Apertura fallita (password?)"
                           << "files PDF(*.pdf)|*.pdf";
}

void TLanguageTest::CarriedMessageTexts() {
  QFETCH(int, language);
  QFETCH(QString, t2);
  QFETCH(QString, s0);
  QFETCH(QString, filter);
  TIniFile ini;
  ini.Parse(BuiltInLanguageFile(language));
  LoadTextTables(ini);
  QCOMPARE(MessageTexts[2], t2);
  QCOMPARE(StatusTexts[0], s0);
  QCOMPARE(Pub_System.OpenDialogFilter, filter);
}

void TLanguageTest::WriteLanguageFilesCopiesResources() {
  TTestEnvironment env;
  QVERIFY(WriteLanguageFiles());
  for (int language = 0; language < kLanguageCount; ++language) {
    QCOMPARE(ReadFile(LanguageFilePath(language)), BuiltInLanguageFile(language));
  }
  QCOMPARE(LanguageFilePath(1), env.Config() + "/Language9/en-us.dyy");
  QCOMPARE(LanguageFilePath(6), QString());
}

// A small window with one component of each kind the files address.
struct TSmallForm {
  QWidget form;
  QLabel* label = new QLabel("label", &form);
  QPushButton* hinted = new QPushButton("hinted", &form);
  QPushButton* plain = new QPushButton("plain", &form);
  QGroupBox* group = new QGroupBox("group", &form);
  QAction* action = new QAction("action", &form);
  QTreeView* view = new QTreeView(&form);
  QStandardItemModel model{0, 8};

  TSmallForm() {
    form.setObjectName("FrmTest");
    form.setWindowTitle("title");
    label->setObjectName("Lab");
    hinted->setObjectName("Btn");
    hinted->setProperty("ShowHint", true);
    plain->setObjectName("Plain");
    group->setObjectName("Grp");
    action->setObjectName("Act");
    view->setObjectName("VTS");
    view->setModel(&model);
  }
};

void TLanguageTest::ApplyByFormComponentAndProperty() {
  TTestEnvironment env;
  QVERIFY(WriteLanguageFiles());
  WriteFile(LanguageFilePath(1),
            "[Lge]\r\nFrmTest.Caption=New title\r\nFrmTest.Lab.Caption=New label\r\n"
            "FrmTest.Btn.Hint=Button hint\r\nFrmTest.Plain.Hint=Never shown\r\n"
            "FrmTest.Grp.Caption=New group\r\nFrmTest.Act.Caption=New action\r\n"
            "FrmTest.Act.Hint=Action hint\r\nFrmTest.VTS.Columns1=Name\r\n"
            "FrmTest.VTS.Columns6=Remark\r\nFrmTest.Missing.Caption=ignored\r\n"
            "Other.Lab.Caption=other form\r\n"
            "[Meg]\r\nT2=Add!\r\n[MAd]\r\nS1=Ready here\r\nAp=Title\r\n"
            "[Ext]\r\nGuide=Manual\r\n");
  TSmallForm small;
  QVERIFY(ApplyLanguageFile(&small.form, "en-us.dyy"));
  QCOMPARE(small.form.windowTitle(), QString("New title"));
  QCOMPARE(small.label->text(), QString("New label"));
  QCOMPARE(small.hinted->text(), QString("hinted"));  // no Caption key: unchanged
  QCOMPARE(small.hinted->toolTip(), QString("Button hint"));
  QCOMPARE(small.plain->toolTip(), QString());  // it does not show hints
  QCOMPARE(small.group->title(), QString("New group"));
  QCOMPARE(small.action->text(), QString("New action"));
  QCOMPARE(small.action->toolTip(), QString("Action hint"));
  QCOMPARE(small.model.headerData(1, Qt::Horizontal).toString(), QString("Name"));
  QCOMPARE(small.model.headerData(6, Qt::Horizontal).toString(), QString("Remark"));
  QCOMPARE(MessageTexts[2], QString("Add!"));
  QCOMPARE(MessageTexts[3], QString());
  QCOMPARE(StatusTexts[1], QString("Ready here"));
  QCOMPARE(Pub_System.ProductTitle, QString("Title"));
  // An [Ext] text the file lacks comes from the carried file of its language.
  QCOMPARE(ExtraTexts[ExtGuide], QString("Manual"));
  QCOMPARE(ExtraTexts[ExtReport], QString("Reporting a problem"));
}

void TLanguageTest::MissingMessageSectionsEmptyTheTables() {
  TTestEnvironment env;
  QVERIFY(WriteLanguageFiles());
  WriteFile(LanguageFilePath(2), "[Lge]\nFrmTest.Lab.Caption=Nur Beschriftung\n");
  TSmallForm small;
  QVERIFY(ApplyLanguageFile(&small.form, "gm-eu.dyy"));
  QCOMPARE(small.label->text(), QString("Nur Beschriftung"));
  for (const QString& text : StatusTexts) QCOMPARE(text, QString());
  QCOMPARE(Pub_System.OpenDialogTitle, QString());
  // A copy written before the [Ext] section existed still gets those texts.
  QCOMPARE(ExtraTexts[ExtOpenOutput], QString::fromUtf8("Ausgabeordner öffnen"));
}

void TLanguageTest::UnwritableFolderFallsBackToCarriedFile() {
  TTestEnvironment env;
  // The configuration "folder" is a file: nothing can be written under it.
  WriteFile(env.Config(), "not a folder");
  QVERIFY(!WriteLanguageFiles());
  TSmallForm small;
  QVERIFY(ApplyLanguageFile(&small.form, "fr-eu.dyy"));
  QCOMPARE(StatusTexts[3], QString::fromUtf8("compléter"));
  QCOMPARE(MessageTexts[3], QString::fromUtf8("S'il vous plaît sélectionner des fichiers!"));
}

void TLanguageTest::NamesOutsideTheTableAreRefused() {
  TTestEnvironment env;
  QVERIFY(WriteLanguageFiles());
  WriteFile(LanguageFolder() + "/nl-eu.dyy", "[MAd]\nS1=Klaar\n");
  ResetTextTables();
  TSmallForm small;
  QVERIFY(!ApplyLanguageFile(&small.form, "nl-eu.dyy"));
  QVERIFY(!ApplyLanguageFile(&small.form, "../extractimg.ini"));
  QCOMPARE(StatusTexts[1], QString::fromUtf8("就绪"));
}

QTEST_MAIN(TLanguageTest)
#include "language_test.moc"
