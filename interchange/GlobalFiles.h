#pragma once
// The global interchange layouts: Caché and MSM flavours of the stream (line) and variable
// length (counted) encodings, the self-loading first line, the format tags, and the import
// filter that decides which references from a file may reach the server.
#include <optional>
#include <string>
#include <utility>

#include "interchange/InterchangeFiles.h"

namespace orvane::interchange {

// The order is the order of the save dialog's format list.
enum TGlobalLayout { glCacheStream, glMsmStream, glCacheVariable, glMsmVariable };

// "Cache stream", "MSM stream", "Cache variable length", "MSM variable length".
std::string GlobalLayoutName(TGlobalLayout Layout);
// From the command line's names: cache-stream, msm-stream, cache-variable, msm-variable.
std::optional<TGlobalLayout> GlobalLayoutFromName(const std::string& Name);
TRecordEncoding GlobalLayoutEncoding(TGlobalLayout Layout);
bool IsMsmLayout(TGlobalLayout Layout);
bool IsStreamLayout(TGlobalLayout Layout);

// The first line of a self-loading global file (before " ; ~Format=...").
extern const char* const GlobalLoaderText;
// The expression read from the server for the tag record.
extern const char* const GlobalTagExpression;

// The two header records. AutoLoad needs a stream layout (raises otherwise).
std::pair<std::string, std::string> GlobalHeaderRecords(TGlobalLayout Layout, bool AutoLoad,
                                                        const std::string& HeaderText,
                                                        const std::string& Tag);
// The layout named by the format tag of a file's first record (read as a line), none without
// a known tag. Counted files are recognised by their first record read in the counted encoding.
std::optional<TGlobalLayout> DetectGlobalLayout(const std::string& FileName);

struct TGlobalFileInfo {
  std::string Header;      // "File was exported with header:"
  std::string ExportedBy;  // "Exported by:"
};
TGlobalFileInfo GlobalFileInfo(TGlobalLayout Layout, const std::string& Record1, const std::string& Record2);

// True when a value or reference can be carried by the layout's records unchanged: a stream
// record holds no line feed and does not end in a carriage return; any record at most
// MaxRecordLength bytes.
bool LayoutCarries(TGlobalLayout Layout, const std::string& Record);

// The import filter: a global reference with literal subscripts in the form $QUERY gives (string
// literals, numbers, and control characters as "_$C(codes)"), not
// of ^ROUTINE, ^rOBJ or an mtemp global, and a "%" global only while in %SYS.
bool PassesImportFilter(const std::string& Reference, const std::string& NameSpace);
// Only the syntax part of the filter: "^" name, then optionally literal subscripts.
bool IsLiteralGlobalReference(const std::string& Reference);

}  // namespace orvane::interchange
