#pragma once
// One row of the download history table "tb_File". The three integer
// columns are read back as text and parsed as decimals (non-numeric text and
// NULL read as 0); a NULL text column reads as empty.
#include <string>

struct FileRecord {
  std::string fileId;  // source URL; the key of every lookup
  std::string fileName;
  std::string saveDir;
  std::string md5;
  std::string curSize;   // decimal text
  std::string fileSize;  // decimal text
  std::string time;      // "YYYY-MM-DD hh:mm:ss", local time
  int type = 0;          // 1 = download history
  int favorite = 0;
  int deleted = 0;  // column "delete": 1 = removed from the history by the user

  bool operator==(const FileRecord&) const = default;
};
