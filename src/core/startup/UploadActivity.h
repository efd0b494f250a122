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
  virtual ~UploadActivity() = default;

  virtual bool AnyUploadRunning() { return false; }
  // Forgets the running uploads and stops every one of them.
  virtual void CancelAllUploads() {}
};
