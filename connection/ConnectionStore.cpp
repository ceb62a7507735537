#include "connection/ConnectionStore.h"

#include <QSettings>
#include <QString>
#include <QStringList>

namespace orvane::connection {

namespace {

// The key every program of the suite shares ("\Software\Zelvar Group\Zelvar\Connections" in
// the Windows registry).
QSettings OpenStore() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Zelvar Group", "Zelvar"); }

QString Q(const std::string& Text) { return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())); }

std::string S(const QString& Text) { return Text.toUtf8().toStdString(); }

constexpr const char* kGroup = "Connections";

}  // namespace

bool ValidConnectionName(const std::string& Name) {
  return !Name.empty() && Name.find('/') == std::string::npos && Name.find('\\') == std::string::npos;
}

void ListConnections(std::vector<std::string>& List) {
  List.clear();
  QSettings Store = OpenStore();
  Store.beginGroup(kGroup);
  for (const QString& Name : Store.childGroups()) List.push_back(S(Name));
  Store.endGroup();
}

bool LoadConnection(const std::string& Name, TConnection& Connection) {
  if (!ValidConnectionName(Name)) return false;
  QSettings Store = OpenStore();
  Store.beginGroup(kGroup);
  if (!Store.childGroups().contains(Q(Name))) return false;
  Store.beginGroup(Q(Name));
  const struct {
    const char* Key;
    std::string* Field;
  } Values[] = {{"Host", &Connection.Host},
                {"Address", &Connection.Address},
                {"Port", &Connection.Port},
                {"Database", &Connection.Database},
                {"UserName", &Connection.UserName},
                {"RequestTimeOut", &Connection.RequestTimeOut}};
  for (const auto& Value : Values)
    if (Store.contains(Value.Key)) *Value.Field = S(Store.value(Value.Key).toString());
  Connection.UseTls = Store.value("UseTls", false).toBool();
  Connection.TlsCaFile = S(Store.value("TlsCaFile").toString());
  return true;
}

bool SaveConnection(const TConnection& Connection) {
  if (!ValidConnectionName(Connection.Name)) return false;
  QSettings Store = OpenStore();
  Store.beginGroup(kGroup);
  Store.beginGroup(Q(Connection.Name));
  Store.setValue("Host", Q(Connection.Host));
  Store.setValue("Address", Q(Connection.Address));
  Store.setValue("Port", Q(Connection.Port));
  Store.setValue("Database", Q(Connection.Database));
  if (!Connection.RequestTimeOut.empty() || Store.contains("RequestTimeOut"))
    Store.setValue("RequestTimeOut", Q(Connection.RequestTimeOut));
  // Profiles that never used TLS keep exactly the keys they had.
  if (Connection.UseTls || Store.contains("UseTls")) Store.setValue("UseTls", Connection.UseTls);
  if (!Connection.TlsCaFile.empty() || Store.contains("TlsCaFile")) Store.setValue("TlsCaFile", Q(Connection.TlsCaFile));
  Store.endGroup();
  Store.endGroup();
  Store.sync();
  return Store.status() == QSettings::NoError;
}

bool SaveConnectionUserName(const std::string& Name, const std::string& UserName) {
  if (!ValidConnectionName(Name)) return false;
  QSettings Store = OpenStore();
  Store.beginGroup(kGroup);
  if (!Store.childGroups().contains(Q(Name))) return false;
  Store.beginGroup(Q(Name));
  Store.setValue("UserName", Q(UserName));
  Store.endGroup();
  Store.endGroup();
  Store.sync();
  return Store.status() == QSettings::NoError;
}

bool FindConnection(const TConnection& Like, TConnection& Found) {
  std::vector<std::string> Names;
  ListConnections(Names);
  for (const std::string& Name : Names) {
    TConnection Candidate;
    if (!LoadConnection(Name, Candidate)) continue;
    if (Candidate.Host == Like.Host && Candidate.Address == Like.Address && Candidate.Port == Like.Port &&
        Candidate.Database == Like.Database) {
      Candidate.Name = Name;
      Found = Candidate;
      return true;
    }
  }
  return false;
}

void DeleteConnection(const std::string& Name) {
  if (!ValidConnectionName(Name)) return;
  QSettings Store = OpenStore();
  Store.beginGroup(kGroup);
  Store.remove(Q(Name));
  Store.endGroup();
  Store.sync();
}

}  // namespace orvane::connection
