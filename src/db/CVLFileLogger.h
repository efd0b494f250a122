#pragma once
// The download history table "tb_File". Keys (fileId) always reach SQLite as
// bound parameters, so any text, quotes included and of any length, is a
// valid key.
// Thread rules: one thread at a time (CUserDatabase serialises its callers);
// the connection must outlive the object.
#include <string>
#include <vector>

#include "db/CVLLoggerBase.h"
#include "db/FileRecord.h"

class CVLFileLogger : public CVLLoggerBase {
 public:
  // Rows one QueryFiles call reads at most.
  static constexpr int kMaxHistoryRows = 500;
  // The type of download-history rows, the only kind written or listed.
  static constexpr int kHistoryType = 1;

  using CVLLoggerBase::CVLLoggerBase;

  // Creates "tb_File" when missing and adds the column "delete" when an
  // older file lacks it. 0, or the create statement's result; -29/-99 when
  // the column check raised. A failed ALTER is ignored.
  int CreateTable() override;
  int CreateIndex() override;

  // True when `table` has a column named exactly `column` (case-sensitive).
  // Raises wrapper errors (CreateTable turns them into codes).
  bool HasColumn(const std::string& table, const std::string& column);

  // Rows with that fileId; `type` -1 means any type. A failed count answers
  // 0, so that the caller inserts.
  int CountFile(const std::string& fileId, int type, bool includeDeleted);
  // Inserts the record, or rewrites every row with its fileId when one of
  // the same type exists (a soft-deleted row comes back with the new
  // values). 0, -29 or -99.
  int AddOrUpdateFile(const FileRecord& record);
  // Rewrites every row with the record's fileId, whatever its type.
  int UpdateFile(const FileRecord& record);
  // Appends up to 500 history rows (type 1, not deleted) in the table's
  // natural order and answers how many were read; 0 on an error, keeping the
  // rows appended before it.
  int QueryFiles(std::vector<FileRecord>& list);
  // Marks the history row of that fileId as removed; it stays in the file.
  int MarkFileDeleted(const std::string& fileId);
};
