#pragma once
// One row of the download tool: a download of this run or an entry of the
// account's history. Lives on the user-interface thread only; the library
// threads reach a row through its id in the events of the callback hub.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "transfer/DownloadText.h"

namespace native {
class Control;
}

namespace transfer {

struct DownloadRow {
  std::uint64_t id = 0;
  std::string url;  // also the history entry's key
  std::string save_dir;
  std::string file_name;
  std::string full_path;
  std::string time_text;
  std::string size_text;
  std::int32_t state = kTaskIdle;
  bool running = false;
  std::int32_t network_code = 0;
  std::int32_t error_code = 0;
  double total_bytes = 0;
  double received_bytes = 0;
  std::int32_t percent = 0;
  // The library task of the current run, from its start until its final
  // state arrives: one per row at a time, so two never write one ".part"
  // file. A run asked for meanwhile starts when the last one has ended.
  std::uint64_t transfer_id = 0;
  bool transfer_live = false;
  bool start_when_ended = false;
  // Shared with the library task of the current run; a new run gets a new
  // flag, so stopping never reaches an earlier run.
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  native::Control* item = nullptr;  // the list row
};

}  // namespace transfer
