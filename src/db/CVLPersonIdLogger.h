#pragma once
// The person-to-group table "tb_PersonId". The person id reaches SQLite as a
// bound parameter, so any text is a valid key.
// Thread rules: one thread at a time (CUserDatabase serialises its callers);
// the connection must outlive the object.
#include <string>

#include "db/CVLLoggerBase.h"
#include "db/PersonIdRecord.h"

class CVLPersonIdLogger : public CVLLoggerBase {
 public:
  using CVLLoggerBase::CVLLoggerBase;

  int CreateTable() override;
  int CreateIndex() override;

  // Rows with that person id; a failed count answers 0.
  int CountPerson(const std::string& toUserId);
  // Stores the pair, replacing the group of a person already stored.
  // 0, -29 or -99.
  int AddOrUpdatePerson(const PersonIdRecord& record);
};
