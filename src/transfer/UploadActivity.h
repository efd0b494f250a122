#pragma once
// What the orderly quit asks of the upload manager: whether any upload is
// still running, and cancelling them all when the user agrees. The upload
// manager installs its own implementation (CPlatformMgr::SetUploadActivity);
// this base class stands for a program without uploads: nothing runs.
//
// Header-only on purpose: the transfer library implements it without
// linking the start-up library.
// Thread rules: both calls on the user-interface thread.
class UploadActivity {
 public:
  // The question before uploads are cancelled, whoever asks it: the quit,
  // or the upload manager when its group's window closes.
  static constexpr const char* kQuestionCaption = "文件上传提醒";
  static constexpr const char* kQuestionText = "会话组仍有文件正在上传，是否取消上传？";

  virtual ~UploadActivity() = default;

  virtual bool AnyUploadRunning() { return false; }
  // Forgets the running uploads and stops every one of them.
  virtual void CancelAllUploads() {}
};
