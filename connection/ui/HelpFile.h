#pragma once
// Where both programs find their manual: beside the program, in "../doc" relative to the
// program (the build tree and an installation prefix put it there), and in the installed
// documentation folder. Never relative to the current directory, which is wherever the
// program happened to be started from.
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "connection/Prompter.h"

namespace orvane::connection::ui {

// The manual of Orvane Tools.
inline constexpr const char* kManualFileName = "orvanetools.pdf";

// The places looked at, in order, as absolute paths.
QStringList HelpFileCandidates(const QString& FileName, const QString& ProgramDirectory);
// The first candidate that exists; empty when none does.
QString FindHelpFile(const QString& FileName, const QString& ProgramDirectory);

// Finds the manual beside the program (in ProgramDirectory, the running program's folder when
// empty) and opens it with Open (the desktop's viewer when not given). When it is missing, or
// the viewer fails, an error box says so and names the places looked at. False then.
bool OpenHelpFile(TPrompter& Prompter, const std::string& Caption,
                  const std::function<bool(const QString& Path)>& Open = {},
                  const QString& ProgramDirectory = QString());

}  // namespace orvane::connection::ui
