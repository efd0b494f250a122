#include "webfs/AtStatus.h"

#include <cerrno>

namespace AtStatus {

int FromErrno(int error_number, bool writing) {
  switch (error_number) {
    case ENOENT: return kFileNotFound;
    case ENOTDIR: return kPathNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case EISDIR:  // a folder opened as a file is refused like a locked file
      return kAccessDenied;
    case ENOTEMPTY: return kDirectoryNotEmpty;
    case EEXIST: return kAlreadyExists;
    case EIO: return writing ? kWriteFault : kReadFault;
    default: return kOther;
  }
}

}  // namespace AtStatus
