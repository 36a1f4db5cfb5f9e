// The INI reader shared by the language files and the settings file, and the settings
// file's keys, defaults and fall-backs.
#include <QDir>
#include <QtTest>

#include "app/descriptor.h"
#include "app/ini_file.h"
#include "app/settings.h"
#include "app_test_support.h"

class TIniSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void ReadsSectionsKeysAndLineEnds();
  void IntegerValues_data();
  void IntegerValues();
  void DamagedAndOversizedFiles();
  void SettingsDefaultsWithoutFile();
  void SettingsFallBacks_data();
  void SettingsFallBacks();
  void SettingsSaveWritesAllKeys();
  void ConfigFolderOrder();
};

void TIniSettingsTest::ReadsSectionsKeysAndLineEnds() {
  TIniFile ini;
  ini.Parse(QByteArray("\xEF\xBB\xBF[Lge]\r\nForm.A.Caption = First \r\n"
                       "form.a.caption=Second\n"
                       "; a comment\n"
                       "Form.Quoted.Hint=\"Click \"Show\" here\"\r\n"
                       "Form.Inner.Hint=Click \"Show / Hide\" box\n"
                       "no equals sign\n"
                       "\n[MAd]\nS0=\xC3\x96" "ffnen\nS1=\n"));
  QCOMPARE(ini.Value("lge", "FORM.A.CAPTION", "x"), QString("First"));
  QCOMPARE(ini.Value("Lge", "Form.Quoted.Hint", "x"), QString("Click \"Show\" here"));
  QCOMPARE(ini.Value("Lge", "Form.Inner.Hint", "x"), QString("Click \"Show / Hide\" box"));
  QCOMPARE(ini.Value("MAd", "S0", "x"), QString::fromUtf8("\xC3\x96" "ffnen"));
  QVERIFY(ini.Contains("MAd", "S1"));
  QCOMPARE(ini.Value("MAd", "S1", "x"), QString());
  QCOMPARE(ini.Value("MAd", "S2", "fallback"), QString("fallback"));
  QVERIFY(ini.HasSection("mad"));
  QVERIFY(!ini.HasSection("Meg"));

  // A file saved in a Western code page still shows its accents.
  ini.Parse(QByteArray("[MAd]\r\nS1=pr\xEAt\r\n"));
  QCOMPARE(ini.Value("MAd", "S1", {}), QString::fromUtf8("pr\xC3\xAAt"));
}

void TIniSettingsTest::IntegerValues_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("expected");
  QTest::newRow("plain") << QByteArray("2") << 2;
  QTest::newRow("negative") << QByteArray("-1") << -1;
  QTest::newRow("digits then text") << QByteArray("3abc") << 3;
  QTest::newRow("text") << QByteArray("abc") << 77;
  QTest::newRow("empty") << QByteArray("") << 77;
  QTest::newRow("out of range") << QByteArray("99999999999999") << 77;
}

void TIniSettingsTest::IntegerValues() {
  QFETCH(QByteArray, text);
  QFETCH(int, expected);
  TIniFile ini;
  ini.Parse("[set]\nY=" + text + "\n");
  QCOMPARE(ini.IntValue("set", "Y", 77), expected);
}

void TIniSettingsTest::DamagedAndOversizedFiles() {
  TTestEnvironment env;
  QByteArray garbage;
  for (int i = 0; i < 4096; ++i) garbage.append(static_cast<char>((i * 73) & 0xFF));
  const QString path = env.Work() + "/garbage.ini";
  WriteFile(path, garbage);
  TIniFile ini;
  QVERIFY(ini.Load(path));
  QCOMPARE(ini.Value("MAd", "S0", "none"), QString("none"));

  const QString big = env.Work() + "/big.ini";
  WriteFile(big, "[MAd]\nS0=x\n" + QByteArray(TIniFile::kMaxFileBytes, ' '));
  QVERIFY(!ini.Load(big));
  QVERIFY(!ini.Load(env.Work() + "/missing.ini"));
  QVERIFY(!ini.Load(env.Work()));  // a folder
}

void TIniSettingsTest::SettingsDefaultsWithoutFile() {
  TTestEnvironment env;
  const TSettings s = LoadSettings("extractimg.ini");
  QCOMPARE(s.Language, -1);
  QCOMPARE(s.OutputFolder, DefaultOutputFolder());
  QCOMPARE(s.Custom, 0);
  QCOMPARE(s.LanguageFilesWritten, -1);
}

void TIniSettingsTest::SettingsFallBacks_data() {
  QTest::addColumn<QByteArray>("file");
  QTest::addColumn<int>("language");
  QTest::addColumn<bool>("keepsFolder");
  QTest::newRow("stored values") << QByteArray("[set]\r\nY=4\r\nP=%WORK%\r\nC=1\r\nLgH=1\r\n") << 4 << true;
  QTest::newRow("folder gone") << QByteArray("[set]\nY=2\nP=/no/such/folder\n") << 2 << false;
  QTest::newRow("language out of table") << QByteArray("[set]\nY=6\n") << 1 << false;
  QTest::newRow("language nonsense") << QByteArray("[set]\nY=zz\nP=\n") << -1 << false;
}

void TIniSettingsTest::SettingsFallBacks() {
  QFETCH(QByteArray, file);
  QFETCH(int, language);
  QFETCH(bool, keepsFolder);
  TTestEnvironment env;
  QDir().mkpath(env.Config());
  WriteFile(env.SettingsFile(), file.replace("%WORK%", env.Work().toUtf8()));
  const TSettings s = LoadSettings("extractimg.ini");
  QCOMPARE(s.Language, language);
  QCOMPARE(s.OutputFolder, keepsFolder ? env.Work() : DefaultOutputFolder());
}

void TIniSettingsTest::SettingsSaveWritesAllKeys() {
  TTestEnvironment env;
  // A folder name with placeholders and non-ASCII letters is stored as it is.
  const QString folder = env.Work() + QString::fromUtf8("/%1 %3 B\xC3\xA4rbel");
  QDir().mkpath(folder);
  TSettings s;
  s.Language = 3;
  s.OutputFolder = folder;
  s.Custom = 1;
  s.LanguageFilesWritten = -1;
  QVERIFY(SaveSettings(s, "extractimg.ini"));
  const TSettings back = LoadSettings("extractimg.ini");
  QCOMPARE(back.Language, 3);
  QCOMPARE(back.OutputFolder, folder);
  QCOMPARE(back.Custom, 1);
  QCOMPARE(back.LanguageFilesWritten, 1);
  TIniFile ini;
  QVERIFY(ini.Load(env.SettingsFile()));
  for (const char* key : {"Y", "P", "C", "LgH"}) QVERIFY2(ini.Contains("set", key), key);
}

void TIniSettingsTest::ConfigFolderOrder() {
  const QByteArray own = qgetenv("EXTRACTIMG_CONFIG_DIR");
  const QByteArray xdg = qgetenv("XDG_CONFIG_HOME");
  qputenv("EXTRACTIMG_CONFIG_DIR", "/tmp/own");
  qputenv("XDG_CONFIG_HOME", "/tmp/xdg");
  QCOMPARE(ConfigFolder(), QString("/tmp/own"));
  qunsetenv("EXTRACTIMG_CONFIG_DIR");
  QCOMPARE(ConfigFolder(), QString("/tmp/xdg/extractimg"));
  qunsetenv("XDG_CONFIG_HOME");
  QCOMPARE(ConfigFolder(), QDir::homePath() + "/.config/extractimg");
  if (!own.isNull()) qputenv("EXTRACTIMG_CONFIG_DIR", own);
  if (!xdg.isNull()) qputenv("XDG_CONFIG_HOME", xdg);
}

QTEST_GUILESS_MAIN(TIniSettingsTest)
#include "ini_settings_test.moc"
