// Sequential files: OPEN, USE and CLOSE of files under the machine's files root. Every
// signed-on user runs M code, so a device name that leads out of the root (.., an absolute
// path elsewhere, a symbolic link out) cannot be opened.
#include <filesystem>

#include "server/engine/FileDevice.h"
#include "server/engine/Job.h"
#include "server/engine/JobInternal.h"
#include "server/engine/Machine.h"

namespace zelvar::engine {

namespace fs = std::filesystem;

namespace {

double Seconds(const MValue& v) {
  mlib::MNum n = v.NumValue();
  double secs = static_cast<double>(n.Mantissa);
  for (int e = n.Exponent; e > 0; --e) secs *= 10;
  for (int e = n.Exponent; e < 0; ++e) secs /= 10;
  return secs < 0 ? 0 : secs;
}

bool IsPrincipalName(const std::string& name, const Device& principal) {
  return name == "0" || name.empty() || name == principal.Name();
}

}  // namespace

std::string Job::FilePath(const std::string& name) {
  const std::string& rootText = FMachine.FilesRoot();
  if (rootText.empty()) throw MError("NOTOPEN", name + ": this server has no folder for files");
  std::error_code ec;
  fs::path root = fs::weakly_canonical(fs::path(rootText), ec);
  if (ec) throw MError("NOTOPEN", name + ": the folder for files is not usable");
  fs::path given(name);
  fs::path full = given.is_absolute() ? given : root / given;
  // Existing parts are resolved through their links; ".." is folded away.
  fs::path real = fs::weakly_canonical(full, ec);
  if (ec) throw MError("NOTOPEN", name + ": invalid file name");
  auto [r, p] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  // A link left at the end (one whose target does not exist yet) could lead anywhere.
  if (r != root.end() || p == real.end() || fs::is_symlink(fs::symlink_status(real, ec)))
    throw MError("NOTOPEN", name + ": outside the folder for files (" + root.string() + ")");
  return real.string();
}

Device* Job::DeviceNamed(const std::string& name) {
  if (IsPrincipalName(name, *FPrincipal)) return FPrincipal;
  auto it = FFiles.find(name);
  return it == FFiles.end() ? nullptr : it->second.get();
}

void Job::SwitchDevice(Device* device) {
  if (device == FCurrent) return;
  FCurrent->Flush();
  FDeviceXY[FCurrent] = {FX, FY};
  FCurrent = device;
  auto it = FDeviceXY.find(device);
  FX = it == FDeviceXY.end() ? 0 : it->second.first;
  FY = it == FDeviceXY.end() ? 0 : it->second.second;
}

void Job::OpenOne(const CmdArg& a) {
  if (a.Indirect) return EachIndirectArg(a, CmdId::Open, [this](const CmdArg& ia) { OpenOne(ia); });
  const auto& g = static_cast<const GenericArg&>(a);
  if (!g.Value) throw MError("SYNTAX");
  std::string name = EvalValue(g.Value.get()).Str();
  if (IsPrincipalName(name, *FPrincipal)) return;
  std::string mode = g.Params.size() >= 1 && g.Params[0] ? EvalValue(g.Params[0].get()).Str() : std::string();
  const bool timed = g.Params.size() >= 2 && g.Params[1];
  if (FFiles.count(name)) {
    if (timed) FTest = true;
    return;
  }
  try {
    std::string path = FilePath(name);
    FFiles[name] = std::make_unique<FileDevice>(name, path, mode);
    if (timed) FTest = true;
  } catch (const MError& e) {
    // With a time-out a file that cannot be opened only clears $TEST; the dialect would wait
    // for it that long, but a missing file does not appear by waiting here.
    if (!timed || e.Code != "NOTOPEN") throw;
    (void)Seconds(EvalValue(g.Params[1].get()));
    FTest = false;
  }
}

void Job::UseOne(const CmdArg& a) {
  if (a.Indirect) return EachIndirectArg(a, CmdId::Use, [this](const CmdArg& ia) { UseOne(ia); });
  const auto& g = static_cast<const GenericArg&>(a);
  if (!g.Value) throw MError("SYNTAX");
  std::string name = EvalValue(g.Value.get()).Str();
  Device* device = DeviceNamed(name);
  if (!device) throw MError("NOTOPEN", name);
  SwitchDevice(device);
}

void Job::CloseOne(const CmdArg& a) {
  if (a.Indirect) return EachIndirectArg(a, CmdId::Close, [this](const CmdArg& ia) { CloseOne(ia); });
  const auto& g = static_cast<const GenericArg&>(a);
  if (!g.Value) throw MError("SYNTAX");
  std::string name = EvalValue(g.Value.get()).Str();
  auto it = FFiles.find(name);
  if (it == FFiles.end()) return;  // closing what is not open does nothing
  bool remove = false;
  for (const auto& p : g.Params) {
    if (!p) continue;
    std::string option = EvalValue(p.get()).Str();
    for (char c : option) remove |= c == 'D' || c == 'd';
  }
  std::string path = static_cast<FileDevice*>(it->second.get())->Path();
  if (FCurrent == it->second.get()) SwitchDevice(FPrincipal);
  FDeviceXY.erase(it->second.get());
  FFiles.erase(it);
  if (remove) {
    std::error_code ec;
    fs::remove(path, ec);
  }
}

}  // namespace zelvar::engine
