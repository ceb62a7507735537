#include "interchange/Transfer.h"

#include "connection/TZelvarConnect.h"

namespace orvane::interchange {

TRoutineItem SplitRoutineItem(const std::string& Item, const std::string& DefaultType) {
  (void)Item;
  return {"", DefaultType};
}
std::vector<std::string> ListRoutines(connection::TZelvarConnect&, const std::string&, const std::string&) {
  return {};
}
TTransferResult ExportRoutines(connection::TZelvarConnect&, const std::string&, const std::vector<TRoutineItem>&,
                               const TRoutineExportOptions&, const TTransferControl&) {
  throw EInterchangeError("not yet");
}
TRoutineFilePreview PreviewRoutineFile(const std::string&) { return {}; }
TRoutineFileList ListRoutineFile(const std::string&, TRoutineLayout) { return {}; }
TTransferResult ImportRoutines(connection::TZelvarConnect&, const std::string&, const TRoutineImportOptions&,
                               const std::function<void(const std::string&)>&, const TTransferControl&) {
  throw EInterchangeError("not yet");
}
std::vector<std::string> ListGlobals(connection::TZelvarConnect&, const std::string&) { return {}; }
TTransferResult ExportGlobals(connection::TZelvarConnect&, const std::string&, const std::vector<std::string>&,
                              const TGlobalExportOptions&, const TTransferControl&) {
  throw EInterchangeError("not yet");
}
TGlobalFileInfo PreviewGlobalFile(const std::string&, TGlobalLayout) { return {}; }
TTransferResult ImportGlobals(connection::TZelvarConnect&, const std::string&, const TGlobalImportOptions&,
                              const TTransferControl&) {
  throw EInterchangeError("not yet");
}

}  // namespace orvane::interchange
