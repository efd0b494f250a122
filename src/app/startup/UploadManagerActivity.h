#pragma once
// The orderly quit's view of the upload manager: uploads run while a
// native upload is not aborted or a page reports one; the user's "yes"
// cancels them all.
// Thread rules: as UploadActivity (user-interface thread).
#include "transfer/UploadActivity.h"

class UploadManagerActivity : public UploadActivity {
 public:
  bool AnyUploadRunning() override;
  void CancelAllUploads() override;
};
