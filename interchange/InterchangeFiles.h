#pragma once
// The record level of interchange files: the line encoding (bytes, then CR LF; read up to LF
// with a CR before it dropped) and the counted encoding (a 16-bit length, low byte first, then
// the bytes). Bytes stay bytes: nothing is transcoded.
//
// Failures raise EInterchangeError with a message that names the file: a file that cannot be
// opened or created carries the system's error text, a record longer than a reader accepts
// names its number, a counted record cut by the end of the file says so.
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace orvane::interchange {

class EInterchangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The longest record either reader accepts.
constexpr std::size_t MaxRecordLength = 32768;

enum TRecordEncoding { reLine, reCounted };

class TRecordReader {
 public:
  TRecordReader(const std::string& FileName, TRecordEncoding Encoding);
  ~TRecordReader();
  TRecordReader(const TRecordReader&) = delete;
  TRecordReader& operator=(const TRecordReader&) = delete;

  // The next record; false at the end of the file with nothing read (Record is then empty).
  // A last line without its line feed is still a record.
  bool Read(std::string& Record);
  // The text of the next record, the empty text at the end of the file.
  std::string Next();
  bool AtEnd();
  // Records read so far (the one just read has this number).
  std::size_t RecordNumber() const { return FNumber; }
  const std::string& FileName() const { return FFileName; }
  void Close();

 private:
  bool ReadLine(std::string& Line);
  bool ReadCounted(std::string& Record);
  int Get();
  bool Fill();

  std::string FFileName;
  TRecordEncoding FEncoding;
  std::FILE* FFile = nullptr;
  std::string FBuffer;
  std::size_t FPos = 0;
  std::size_t FNumber = 0;
};

class TRecordWriter {
 public:
  // Creates or truncates the file.
  TRecordWriter(const std::string& FileName, TRecordEncoding Encoding);
  ~TRecordWriter();
  TRecordWriter(const TRecordWriter&) = delete;
  TRecordWriter& operator=(const TRecordWriter&) = delete;

  // One record in the file's encoding. A record longer than MaxRecordLength raises (the
  // readers would refuse it).
  void Write(const std::string& Record);
  // Flushes and closes; raises when the system reports a write failure (a full disk).
  void Close();
  const std::string& FileName() const { return FFileName; }

 private:
  void Put(const char* Data, std::size_t Count);
  void Flush();

  std::string FFileName;
  TRecordEncoding FEncoding;
  std::FILE* FFile = nullptr;
  std::string FBuffer;
};

// "Cannot open file NAME: system text" and its like, from errno.
std::string FileErrorMessage(const std::string& What, const std::string& FileName, int ErrorNumber);

}  // namespace orvane::interchange
