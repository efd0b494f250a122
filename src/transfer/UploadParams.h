#pragma once
// One native upload (`UPLOAD_PARAMS`): what the upload library reads (the
// task head at the start: the record itself as context and the two
// callbacks) and what the manager needs when the library reports back.
// The manager's list keeps the record alive until its one result.
//
// Thread rules: every field but `aborted` is fixed before the library sees
// the record; `aborted` is set on the user-interface thread and read on
// library threads.
#include <atomic>
#include <cstdint>
#include <string>

#include "siblings/netsend/netsend.h"

class CUploadManager;

struct UPLOAD_PARAMS {
  UploadTaskHead head{};  // head.context == this
  CUploadManager* owner = nullptr;
  std::string fileId;
  std::string groupId;
  std::string url;
  std::string filePath;
  std::atomic<std::int32_t> aborted{0};
};
