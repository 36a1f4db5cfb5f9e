#include "app/descriptor.h"

#include <QCoreApplication>
#include <QDir>
#include <QUrl>

#include "app/language.h"
#include "extractimg_version.h"

TPub_System Pub_System;
QString StatusTexts[5];
QString MessageTexts[4];
QString ExtraTexts[kExtraTextCount];

namespace {

QString GuidePage(int language, const QString& section = {}) {
  QUrl url = QUrl::fromLocalFile(GuideFolder() + u'/' + QLatin1String(kLanguages[language].Guide));
  if (!section.isEmpty()) url.setFragment(section);
  return url.toString(QUrl::FullyEncoded);
}

}  // namespace

QString GuideFolder() {
  const QString folder = qEnvironmentVariable("EXTRACTIMG_GUIDE_DIR");
  if (!folder.isEmpty()) return folder;
  return QDir::cleanPath(QCoreApplication::applicationDirPath() +
                         QStringLiteral("/../share/extractimg/guide"));
}

TPub_System ProgramDescriptor(int programType) {
  TPub_System d;
  if (programType != kProgramType) return d;
  d.ProductTitle = QStringLiteral("PDF图片提取工具");
  d.Version = QString::fromLatin1(kProgramVersion);
  // Section names are the guide pages' element ids.
  for (int i = 0; i < kLanguageCount; ++i) {
    d.HomePages[i] = GuidePage(i);
    d.SupportPages[i] = GuidePage(i, QStringLiteral("report"));
    d.UpdatePages[i] = GuidePage(i, QStringLiteral("install"));
    d.HelpPages[i] = GuidePage(i);
  }
  d.SettingsFileName = QStringLiteral("extractimg.ini");
  d.ToolbarGradientStart = QColor(0, 64, 128);
  d.ToolbarGradientStop = QColor(121, 188, 255);
  d.SelectionStart = QColor(255, 255, 255);
  d.SelectionStop = QColor(128, 128, 128);
  d.SelectionFrame = QColor(255, 255, 255);
  d.OpenDialogTitle = QStringLiteral("选择PDF文件(支持多选)");
  d.OpenDialogFilter = QStringLiteral("PDF文件(*.pdf)|*.pdf");
  d.AcceptedExtensions = {QStringLiteral(".pdf")};
  return d;
}

void ResetTextTables() {
  static const char16_t* const kStatus[5] = {u"打开失败(密码?)", u"就绪", u"处理中", u"完成",
                                             u"失败"};
  static const char16_t* const kMessages[4] = {u"执行出错！", u"执行成功！", u"请添加文件！",
                                               u"没有选中文件！"};
  static const char16_t* const kExtra[kExtraTextCount] = {
      u"用户指南", u"支持:", u"报告问题", u"打开输出文件夹", u"已写入图片: %1 (%2)",
      u"文件已不存在", u"无法读取文件", u"无法打开文件",
      u"无法创建输出文件夹 %1", u"%1 已被本次运行中较早的文件使用，图片写入 %2", u"停止",
      u"停止运行：正在写入的图片会写完，不再开始其他文件", u"已停止：%2 个文件中已处理 %1 个"};
  for (int i = 0; i < 5; ++i) StatusTexts[i] = QString::fromUtf16(kStatus[i]);
  for (int i = 0; i < 4; ++i) MessageTexts[i] = QString::fromUtf16(kMessages[i]);
  for (int i = 0; i < kExtraTextCount; ++i) ExtraTexts[i] = QString::fromUtf16(kExtra[i]);
}

bool IsAcceptedExtension(const QString& fileName) {
  const qsizetype dot = fileName.lastIndexOf(u'.');
  if (dot < 0) return false;
  return Pub_System.AcceptedExtensions.contains(fileName.mid(dot).toLower());
}
