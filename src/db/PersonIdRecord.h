#pragma once
// One row of "tb_PersonId": the group a person id belongs to.
#include <string>

struct PersonIdRecord {
  std::string toUserId;
  std::string groupId;
};
