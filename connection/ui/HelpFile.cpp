#include "connection/ui/HelpFile.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "connection/ui/Latin1.h"

#ifndef ORVANE_DOC_DIR
#define ORVANE_DOC_DIR ""
#endif

namespace orvane::connection::ui {

QStringList HelpFileCandidates(const QString& FileName, const QString& ProgramDirectory) {
  QStringList Places;
  const QDir Program(ProgramDirectory);
  Places << QDir::cleanPath(Program.absoluteFilePath(FileName));
  Places << QDir::cleanPath(Program.absoluteFilePath(QStringLiteral("../doc/") + FileName));
  const QString Installed = QString::fromUtf8(ORVANE_DOC_DIR);
  if (!Installed.isEmpty()) Places << QDir::cleanPath(QDir(Installed).absoluteFilePath(FileName));
  Places.removeDuplicates();
  return Places;
}

QString FindHelpFile(const QString& FileName, const QString& ProgramDirectory) {
  for (const QString& Place : HelpFileCandidates(FileName, ProgramDirectory))
    if (QFileInfo(Place).isFile()) return Place;
  return {};
}

bool OpenHelpFile(TPrompter& Prompter, const std::string& Caption, const std::function<bool(const QString&)>& Open,
                  const QString& ProgramDirectory) {
  const QString Name = QString::fromLatin1(kManualFileName);
  const QString Directory = ProgramDirectory.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramDirectory;
  const QString Found = FindHelpFile(Name, Directory);
  if (Found.isEmpty()) {
    std::string Text = "The help file " + std::string(kManualFileName) + " was not found. Looked in:";
    for (const QString& Place : HelpFileCandidates(Name, Directory)) Text += "\r\n" + FromQ(QDir::toNativeSeparators(Place));
    Prompter.Error(Text, Caption);
    return false;
  }
  const bool Opened = Open ? Open(Found) : QDesktopServices::openUrl(QUrl::fromLocalFile(Found));
  if (!Opened) {
    Prompter.Error("The help file could not be opened:\r\n" + FromQ(QDir::toNativeSeparators(Found)) +
                       "\r\nNo program to show PDF documents was found.",
                   Caption);
    return false;
  }
  return true;
}

}  // namespace orvane::connection::ui
