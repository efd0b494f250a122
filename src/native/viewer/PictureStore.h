#pragma once
// The pictures the pages have told us about (`db_img_exp`): one record per
// picture, in the order they arrived, so that the viewer can step through
// the other pictures of the conversation a picture belongs to. Memory only;
// nothing is ever written to disk.
//
// Thread rules: the user-interface thread (the bridge's services and the
// viewer both run there).
// Lifetime: one per process, created on first use (Instance), or owned by a
// test.
#include <cstdint>
#include <string>
#include <vector>

namespace native {

struct PictureRecord {
  std::string msg_id;
  std::string file_id;  // the text of img_url after its last "/"
  std::string group_id;
  std::int64_t send_time = 0;
  std::string img_url;
  friend bool operator==(const PictureRecord&, const PictureRecord&) = default;
};

class PictureStore {
 public:
  static PictureStore& Instance();

  // A page's JSON text: {"images": [{"msgId", "groupId", "sendTime",
  // "imgUrl"}, ...]}. Each element becomes a record unless one with the
  // same imgUrl and sendTime is there already; missing keys read as empty
  // texts and sendTime 0. Text that is not such JSON adds nothing. Answers
  // how many records were added.
  int SaveFromJson(const std::string& json_text);
  // Removes the first record with that group id and message id.
  bool Remove(const std::string& group_id, const std::string& msg_id);
  // The records of a group, oldest sendTime first.
  std::vector<PictureRecord> Group(const std::string& group_id) const;

  const std::vector<PictureRecord>& Records() const { return records_; }
  void Clear() { records_.clear(); }

 private:
  std::vector<PictureRecord> records_;
};

}  // namespace native
