/*
 * Answers the quit's upload questions by asking the process-wide upload manager.
 */
#include "app/startup/UploadManagerActivity.h"

#include "transfer/CUploadManager.h"

bool UploadManagerActivity::AnyUploadRunning() { return CUploadManager::Instance().AnyUploadActive(); }

void UploadManagerActivity::CancelAllUploads() { CUploadManager::Instance().CancelAllUploads(); }
