// The record level of interchange files: the line reader, the counted reader, the writers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interchange/InterchangeFiles.h"

namespace orvane::interchange {
namespace {

// Each test gets its own temp directory named by process id and test name, and TearDown removes it
// with all its files.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = std::filesystem::temp_directory_path() /
          ("interchange-records-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir);
  }
  void TearDown() override { std::filesystem::remove_all(Dir); }
  // Put always writes the same file "f", so each call replaces the previous bytes and returns that
  // path.
  std::string Put(const std::string& Bytes) {
    const std::string Name = (Dir / "f").string();
    std::ofstream(Name, std::ios::binary) << Bytes;
    return Name;
  }
  // Read returns false at the end, so the vector holds every record in file order.
  std::vector<std::string> ReadAll(const std::string& Name, TRecordEncoding Encoding) {
    TRecordReader Reader(Name, Encoding);
    std::vector<std::string> Records;
    std::string Record;
    while (Reader.Read(Record)) Records.push_back(Record);
    return Records;
  }
  std::filesystem::path Dir;
};

TEST_F(RecordTest, LinesEndAtLineFeedWithCarriageReturnDropped) {
  // Only a line feed ends a line, and only one carriage return directly before it is dropped. So
  // "\rc\r\r\n" reads as "\rc\r", "\n\r\n" gives an empty line, and "last" with no ending is still
  // a record.
  const std::string Name = Put("a\r\nb\n\r\n\rc\r\r\nlast");
  EXPECT_EQ(ReadAll(Name, reLine), (std::vector<std::string>{"a", "b", "", "\rc\r", "last"}));
  EXPECT_TRUE(ReadAll(Put(""), reLine).empty());
  TRecordReader Reader(Put("x\n"), reLine);
  EXPECT_EQ(Reader.Next(), "x");
  EXPECT_EQ(Reader.Next(), "");  // the end of the file reads as the empty text
  EXPECT_TRUE(Reader.AtEnd());
}

TEST_F(RecordTest, LineOfMaxLengthReadsAndOneByteMoreIsReportedWithItsNumber) {
  // MaxRecordLength is 32768, as the error text checked below shows.
  const std::string Max(MaxRecordLength, 'x');
  // Across the reader's block boundary too.
  EXPECT_EQ(ReadAll(Put("h\r\n" + Max + "\r\nz\r\n"), reLine), (std::vector<std::string>{"h", Max, "z"}));
  TRecordReader Reader(Put("h\r\n" + Max + "y\r\nz\r\n"), reLine);
  EXPECT_EQ(Reader.Next(), "h");
  try {
    Reader.Next();
    FAIL() << "no error for a line of 32769 bytes";
  } catch (const EInterchangeError& Error) {
    EXPECT_NE(std::string(Error.what()).find("Line 2 of"), std::string::npos) << Error.what();
    EXPECT_NE(std::string(Error.what()).find("longer than 32768 bytes"), std::string::npos) << Error.what();
  }
}

TEST_F(RecordTest, CountedRecordsCarryEveryByte) {
  std::string All;
  // All holds each byte value from 0 to 255 once.
  for (int B = 0; B < 256; ++B) All += char(B);
  const std::string Name = (Dir / "c").string();
  {
    TRecordWriter Writer(Name, reCounted);
    Writer.Write("ab");
    Writer.Write("");
    Writer.Write(All);
    Writer.Write(std::string(MaxRecordLength, 'q'));
    Writer.Close();
  }
  std::ifstream In(Name, std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  // A counted record is a two-byte little-endian length followed by its bytes. "ab" is 02 00 'a'
  // 'b' and the empty record is 00 00; All's 256 bytes start with 00 01.
  EXPECT_EQ(Bytes.substr(0, 6), std::string("\x02\x00" "ab" "\x00\x00", 6));
  EXPECT_EQ(Bytes.substr(6, 2), std::string("\x00\x01", 2));
  EXPECT_EQ(ReadAll(Name, reCounted),
            (std::vector<std::string>{"ab", "", All, std::string(MaxRecordLength, 'q')}));
}

TEST_F(RecordTest, CountedRecordsTooLongOrCutShortAreReported) {
  // The count 01 80 read little-endian is 0x8001.
  const std::string TooLong = std::string("\x01\x80", 2) + std::string(32769, 'x');  // 32769
  EXPECT_THROW(ReadAll(Put(TooLong), reCounted), EInterchangeError);
  // A count of 5 followed by three bytes, and a lone first byte of a count, are both records cut
  // short.
  EXPECT_THROW(ReadAll(Put(std::string("\x05\x00" "abc", 5)), reCounted), EInterchangeError);
  EXPECT_THROW(ReadAll(Put(std::string("\x05", 1)), reCounted), EInterchangeError);
}

TEST_F(RecordTest, LineWriterEndsEachRecordWithCarriageReturnLineFeed) {
  const std::string Name = (Dir / "l").string();
  TRecordWriter Writer(Name, reLine);
  Writer.Write("a");
  Writer.Write("");
  // The refused record is not written and the writer stays usable: Close succeeds and the file
  // holds only the two earlier records.
  EXPECT_THROW(Writer.Write(std::string(MaxRecordLength + 1, 'x')), EInterchangeError);
  Writer.Close();
  std::ifstream In(Name, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>()), "a\r\n\r\n");
}

// Reader and writer both throw with the path and the system's error text, and the writer does not
// create missing directories.
TEST_F(RecordTest, UnopenableFilesGiveTheSystemMessageWithThePath) {
  const std::string Missing = (Dir / "no" / "such.gsa").string();
  try {
    TRecordReader Reader(Missing, reLine);
    FAIL();
  } catch (const EInterchangeError& Error) {
    EXPECT_EQ(std::string(Error.what()), "Cannot open file " + Missing + ": No such file or directory");
  }
  try {
    TRecordWriter Writer(Missing, reLine);
    FAIL();
  } catch (const EInterchangeError& Error) {
    EXPECT_EQ(std::string(Error.what()), "Cannot create file " + Missing + ": No such file or directory");
  }
}

}  // namespace
}  // namespace orvane::interchange
