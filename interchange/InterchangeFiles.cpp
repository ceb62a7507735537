#include "interchange/InterchangeFiles.h"

#include <cerrno>
#include <cstring>

namespace orvane::interchange {

namespace {
constexpr std::size_t kBlock = 1 << 16;
}

std::string FileErrorMessage(const std::string& What, const std::string& FileName, int ErrorNumber) {
  return What + " " + FileName + ": " + std::strerror(ErrorNumber);
}

// ---- TRecordReader --------------------------------------------------------------------------

TRecordReader::TRecordReader(const std::string& FileName, TRecordEncoding Encoding)
    : FFileName(FileName), FEncoding(Encoding) {
  FFile = std::fopen(FileName.c_str(), "rb");
  if (!FFile) throw EInterchangeError(FileErrorMessage("Cannot open file", FileName, errno));
}

TRecordReader::~TRecordReader() { Close(); }

void TRecordReader::Close() {
  if (FFile) std::fclose(FFile);
  FFile = nullptr;
}

bool TRecordReader::Fill() {
  if (!FFile) return false;
  if (FPos > 0) {
    FBuffer.erase(0, FPos);
    FPos = 0;
  }
  const std::size_t Old = FBuffer.size();
  FBuffer.resize(Old + kBlock);
  const std::size_t Got = std::fread(FBuffer.data() + Old, 1, kBlock, FFile);
  FBuffer.resize(Old + Got);
  if (Got == 0 && std::ferror(FFile))
    throw EInterchangeError(FileErrorMessage("Cannot read file", FFileName, errno));
  return Got > 0;
}

int TRecordReader::Get() {
  if (FPos >= FBuffer.size() && !Fill()) return -1;
  return static_cast<unsigned char>(FBuffer[FPos++]);
}

bool TRecordReader::AtEnd() { return FPos >= FBuffer.size() && !Fill(); }

bool TRecordReader::ReadLine(std::string& Line) {
  Line.clear();
  bool Any = false;
  for (;;) {
    if (FPos >= FBuffer.size() && !Fill()) break;
    Any = true;
    const char* Start = FBuffer.data() + FPos;
    const std::size_t Avail = FBuffer.size() - FPos;
    const void* Lf = std::memchr(Start, '\n', Avail);
    const std::size_t Take = Lf ? static_cast<std::size_t>(static_cast<const char*>(Lf) - Start) : Avail;
    Line.append(Start, Take);
    FPos += Take;
    if (Lf) {
      ++FPos;
      if (!Line.empty() && Line.back() == '\r') Line.pop_back();
      break;
    }
    // Without its line feed yet: the CR of a CR LF cut by the block boundary still counts.
    if (Line.size() > MaxRecordLength + 1) break;
  }
  if (!Any) return false;
  ++FNumber;
  if (Line.size() > MaxRecordLength)
    throw EInterchangeError("Line " + std::to_string(FNumber) + " of " + FFileName + " is longer than " +
                            std::to_string(MaxRecordLength) + " bytes.");
  return true;
}

bool TRecordReader::ReadCounted(std::string& Record) {
  Record.clear();
  const int Low = Get();
  if (Low < 0) return false;
  ++FNumber;
  const int High = Get();
  if (High < 0)
    throw EInterchangeError("Record " + std::to_string(FNumber) + " of " + FFileName +
                            " is cut short by the end of the file.");
  const std::size_t Length = static_cast<std::size_t>(Low) | (static_cast<std::size_t>(High) << 8);
  if (Length > MaxRecordLength)
    throw EInterchangeError("Record " + std::to_string(FNumber) + " of " + FFileName + " is " +
                            std::to_string(Length) + " bytes long, longer than " +
                            std::to_string(MaxRecordLength) + " bytes.");
  while (FBuffer.size() - FPos < Length) {
    if (!Fill())
      throw EInterchangeError("Record " + std::to_string(FNumber) + " of " + FFileName +
                              " is cut short by the end of the file.");
  }
  Record.assign(FBuffer, FPos, Length);
  FPos += Length;
  return true;
}

bool TRecordReader::Read(std::string& Record) {
  return FEncoding == reLine ? ReadLine(Record) : ReadCounted(Record);
}

std::string TRecordReader::Next() {
  std::string Record;
  Read(Record);
  return Record;
}

// ---- TRecordWriter --------------------------------------------------------------------------

TRecordWriter::TRecordWriter(const std::string& FileName, TRecordEncoding Encoding)
    : FFileName(FileName), FEncoding(Encoding) {
  FFile = std::fopen(FileName.c_str(), "wb");
  if (!FFile) throw EInterchangeError(FileErrorMessage("Cannot create file", FileName, errno));
  FBuffer.reserve(kBlock * 2);
}

TRecordWriter::~TRecordWriter() {
  if (!FFile) return;
  try {
    Flush();
  } catch (...) {
  }
  std::fclose(FFile);
}

void TRecordWriter::Flush() {
  if (FBuffer.empty() || !FFile) return;
  if (std::fwrite(FBuffer.data(), 1, FBuffer.size(), FFile) != FBuffer.size()) {
    const int Error = errno;
    FBuffer.clear();
    throw EInterchangeError(FileErrorMessage("Cannot write file", FFileName, Error));
  }
  FBuffer.clear();
}

void TRecordWriter::Put(const char* Data, std::size_t Count) {
  FBuffer.append(Data, Count);
  if (FBuffer.size() >= kBlock) Flush();
}

void TRecordWriter::Write(const std::string& Record) {
  if (Record.size() > MaxRecordLength)
    throw EInterchangeError("A record of " + std::to_string(Record.size()) + " bytes is longer than " +
                            std::to_string(MaxRecordLength) + " bytes (" + FFileName + ").");
  if (FEncoding == reCounted) {
    const char Length[2] = {static_cast<char>(Record.size() & 0xFF), static_cast<char>(Record.size() >> 8)};
    Put(Length, 2);
    Put(Record.data(), Record.size());
  } else {
    Put(Record.data(), Record.size());
    Put("\r\n", 2);
  }
}

void TRecordWriter::Close() {
  if (!FFile) return;
  Flush();
  const bool Failed = std::fclose(FFile) != 0;
  const int Error = errno;
  FFile = nullptr;
  if (Failed) throw EInterchangeError(FileErrorMessage("Cannot write file", FFileName, Error));
}

}  // namespace orvane::interchange
