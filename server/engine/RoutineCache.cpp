#include "server/engine/RoutineCache.h"

#include "server/engine/MValue.h"
#include "server/engine/mlib/MFunctions.h"
#include "server/storage/Database.h"

namespace zelvar::engine {

std::string RoutineCache::HomeNamespace(std::string_view ns, std::string_view name) {
  if (!name.empty() && name[0] == '%') return "%SYS";
  return std::string(ns);
}

bool RoutineCache::ReadLines(storage::Namespace& space, std::string_view name, std::vector<std::string>& lines) {
  lines.clear();
  std::vector<std::string> subs{std::string(name)};
  if (space.Data("ROUTINE", subs) == 0) return false;
  subs.push_back("");
  for (;;) {
    std::string next = space.Order("ROUTINE", subs, 1);
    if (next.empty()) break;
    subs.back() = next;
    std::int64_t n;
    if (!ParseCanonicInt(next, n) || n < 1) continue;  // the date stamp at 0, stray nodes
    auto v = space.Get("ROUTINE", subs);
    if (v) lines.push_back(std::move(*v));
  }
  return true;
}

void RoutineCache::WriteLines(storage::Namespace& space, std::string_view global, std::string_view name,
                              const std::vector<std::string>& lines) {
  // One transaction: a crash part-way leaves the routine as it was.
  storage::WriteBatch batch;
  AddLines(batch, global, name, std::vector<std::string>(lines));
  space.Apply(batch);
}

void RoutineCache::AddLines(storage::WriteBatch& batch, std::string_view global, std::string_view name,
                            std::vector<std::string>&& lines) {
  // Exact only for the first routine: reserving exactly for each one added would copy the
  // whole batch every time.
  if (batch.Empty()) batch.Reserve(lines.size() + 3);
  std::vector<std::string> subs{std::string(name)};
  batch.Kill(global, subs);
  // In key order (the routine's node, its date stamp at 0, then its lines), so that the
  // store need not sort them.
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size();
  batch.Set(global, subs, std::to_string(lines.size()) + "," + std::to_string(size));
  subs.emplace_back("0");
  batch.Set(global, subs, mlib::Horolog(mlib::LocalNow()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    subs.back() = std::to_string(i + 1);
    batch.Set(global, subs, std::move(lines[i]));
  }
}

storage::SubtreeWrite RoutineCache::LinesWrite(std::string_view global, std::string_view name,
                                               const std::vector<std::string>& lines) {
  const std::string nameSub(name);
  storage::SubtreeWrite write(global, std::span<const std::string>(&nameSub, 1));
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size();
  write.Reserve(lines.size() + 2, size + 64);
  // The layout AddLines writes, in key order.
  write.SetRoot(std::to_string(lines.size()) + "," + std::to_string(size));
  write.SetChild("0", mlib::Horolog(mlib::LocalNow()));
  for (std::size_t i = 0; i < lines.size(); ++i) write.SetChild(std::to_string(i + 1), lines[i]);
  return write;
}

std::shared_ptr<const Routine> RoutineCache::Get(std::string_view ns, std::string_view name) {
  std::string home = HomeNamespace(ns, name);
  storage::Namespace* space = FDb.GetNamespace(home);
  if (!space) return nullptr;
  std::uint64_t gen = space->Generation("ROUTINE");
  auto key = std::make_pair(home, std::string(name));
  std::shared_ptr<const Routine> old;
  {
    std::lock_guard l(FMutex);
    auto it = FEntries.find(key);
    if (it != FEntries.end()) {
      if (it->second.Generation == gen) return it->second.Rou;
      old = it->second.Rou;
    }
  }
  // Read and parse outside the lock: another job may do the same; the last one stores.
  std::vector<std::string> lines;
  std::shared_ptr<const Routine> rou;
  if (ReadLines(*space, name, lines)) {
    if (old && old->SameSource(lines)) rou = old;
    else rou = Routine::Parse(std::string(name), lines, FSymbols);
  }
  std::lock_guard l(FMutex);
  if (rou) FEntries[key] = Entry{rou, gen};
  else FEntries.erase(key);
  return rou;
}

void RoutineCache::Clear() {
  std::lock_guard l(FMutex);
  FEntries.clear();
}

}  // namespace zelvar::engine
