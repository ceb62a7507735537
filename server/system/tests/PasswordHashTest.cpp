#include <gtest/gtest.h>

#include <regex>

#include "server/system/PasswordHash.h"

using zelvar::system::PasswordHash;

TEST(PasswordHash, VerifiesOnlyTheRightPassword) {
  std::string record = PasswordHash::Make("s3cret pass", 1000);
  EXPECT_TRUE(std::regex_match(record, std::regex("pbkdf2-sha256:1000:[0-9a-f]{32}:[0-9a-f]{64}")))
      << record;
  EXPECT_EQ(record.find("s3cret"), std::string::npos);
  EXPECT_TRUE(PasswordHash::Verify("s3cret pass", record));
  for (const char* wrong : {"", "s3cret", "s3cret pass ", "S3cret pass"})
    EXPECT_FALSE(PasswordHash::Verify(wrong, record)) << wrong;
}

TEST(PasswordHash, SamePasswordGetsADifferentSaltEachTime) {
  EXPECT_NE(PasswordHash::Make("pw", 1000), PasswordHash::Make("pw", 1000));
}

TEST(PasswordHash, KeepsBytesAsBytes) {
  std::string pw("\xe9t\xe9\0x", 5);
  std::string record = PasswordHash::Make(pw, 1000);
  EXPECT_TRUE(PasswordHash::Verify(pw, record));
  EXPECT_FALSE(PasswordHash::Verify(std::string("\xe9t\xe9", 3), record));
}

TEST(PasswordHash, RefusesDamagedRecords) {
  std::string good = PasswordHash::Make("pw", 1000);
  const std::vector<std::string> damaged = {
      "",
      "pw",
      "md5:1000:00:00",
      "pbkdf2-sha256:1000:abcd",
      "pbkdf2-sha256:x:" + good.substr(19),
      "pbkdf2-sha256:0:" + good.substr(19),
      "pbkdf2-sha256:99999999999:" + good.substr(19),
      good.substr(0, good.size() - 2),
      good + "00",
      good.substr(0, 20) + "ZZ" + good.substr(22),
  };
  for (const auto& record : damaged) EXPECT_FALSE(PasswordHash::Verify("pw", record)) << record;
}
