// Connection profiles in the settings store, pointed at a temporary directory.
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "connection/ConnectionStore.h"

using namespace orvane::connection;

namespace {

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDirectory.isValid());
    // Never the real user's settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, FDirectory.path());
  }
  QSettings Raw() { return QSettings(QSettings::NativeFormat, QSettings::UserScope, "Zelvar Group", "Zelvar"); }
  QTemporaryDir FDirectory;
};

TEST_F(Profiles, StartEmpty) {
  std::vector<std::string> Names = {"stale"};
  ListConnections(Names);
  EXPECT_TRUE(Names.empty());
  TConnection Connection{"x", "h", "a", "1", "d"};
  EXPECT_FALSE(LoadConnection("Missing", Connection));
  EXPECT_EQ(Connection.Host, "h");
}

TEST_F(Profiles, SaveLoadListAndDelete) {
  const TConnection Local{"Local", "localhost", "", "5001", "USER"};
  const TConnection Remote{"Remote server", "", "10.0.0.5", "1972", "SAMPLES"};
  ASSERT_TRUE(SaveConnection(Local));
  ASSERT_TRUE(SaveConnection(Remote));
  std::vector<std::string> Names;
  ListConnections(Names);
  EXPECT_EQ(Names, (std::vector<std::string>{"Local", "Remote server"}));

  TConnection Loaded;
  ASSERT_TRUE(LoadConnection("Remote server", Loaded));
  EXPECT_EQ(Loaded.Host, "");
  EXPECT_EQ(Loaded.Address, "10.0.0.5");
  EXPECT_EQ(Loaded.Port, "1972");
  EXPECT_EQ(Loaded.Database, "SAMPLES");

  // The layout other programs read: Connections/<name> with four string values.
  QSettings Store = Raw();
  EXPECT_EQ(Store.value("Connections/Local/Host").toString(), "localhost");
  EXPECT_EQ(Store.value("Connections/Local/Port").toString(), "5001");
  EXPECT_EQ(Store.value("Connections/Local/Database").toString(), "USER");
  Store.beginGroup("Connections/Local");
  EXPECT_EQ(Store.childKeys(), (QStringList{"Address", "Database", "Host", "Port"}));
  Store.endGroup();

  DeleteConnection("Local");
  ListConnections(Names);
  EXPECT_EQ(Names, std::vector<std::string>{"Remote server"});
  EXPECT_FALSE(Raw().contains("Connections/Local/Host"));
}

TEST_F(Profiles, TlsIsStoredWithTheProfileAndOffByDefault) {
  TConnection Secure{"Secure", "db.example", "", "5001", "USER"};
  Secure.UseTls = true;
  Secure.TlsCaFile = "/etc/orvane/ca.pem";
  ASSERT_TRUE(SaveConnection(Secure));
  ASSERT_TRUE(SaveConnection(TConnection{"Plain", "h", "", "5001", "USER"}));
  TConnection Loaded;
  ASSERT_TRUE(LoadConnection("Secure", Loaded));
  EXPECT_TRUE(Loaded.UseTls);
  EXPECT_EQ(Loaded.TlsCaFile, "/etc/orvane/ca.pem");
  TConnection Plain;
  Plain.UseTls = true;  // loading sets it from the store, whatever it was
  ASSERT_TRUE(LoadConnection("Plain", Plain));
  EXPECT_FALSE(Plain.UseTls);
  EXPECT_EQ(Plain.TlsCaFile, "");
  // A profile that never used TLS keeps the keys other programs know, and no others.
  QSettings Store = Raw();
  Store.beginGroup("Connections/Plain");
  EXPECT_EQ(Store.childKeys(), (QStringList{"Address", "Database", "Host", "Port"}));
  Store.endGroup();
  // Switched off again, it is stored off.
  Secure.UseTls = false;
  ASSERT_TRUE(SaveConnection(Secure));
  ASSERT_TRUE(LoadConnection("Secure", Loaded));
  EXPECT_FALSE(Loaded.UseTls);
}

TEST_F(Profiles, MissingValuesLeaveFieldsAlone) {
  {
    QSettings Store = Raw();
    Store.setValue("Connections/Partial/Host", "only-host");
  }
  TConnection Connection{"", "x", "keep-address", "keep-port", "keep-db"};
  ASSERT_TRUE(LoadConnection("Partial", Connection));
  EXPECT_EQ(Connection.Host, "only-host");
  EXPECT_EQ(Connection.Address, "keep-address");
  EXPECT_EQ(Connection.Port, "keep-port");
  EXPECT_EQ(Connection.Database, "keep-db");
}

TEST_F(Profiles, RefusesNamesThatWouldNestGroups) {
  for (const char* Name : {"", "a/b", "a\\b"}) {
    EXPECT_FALSE(SaveConnection(TConnection{Name, "h", "", "1", "d"})) << Name;
    EXPECT_FALSE(ValidConnectionName(Name)) << Name;
  }
  std::vector<std::string> Names;
  ListConnections(Names);
  EXPECT_TRUE(Names.empty());
  EXPECT_TRUE(SaveConnection(TConnection{"Ünïcode name", "h", "", "1", "d"}));
  ListConnections(Names);
  EXPECT_EQ(Names, std::vector<std::string>{"Ünïcode name"});
}

}  // namespace
