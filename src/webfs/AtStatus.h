#pragma once
// Status values of the storage and stream interfaces. Every operation that
// can fail answers 0 (or a count) on success and one of these on failure.
namespace AtStatus {

inline constexpr int kOk = 0;
inline constexpr int kNotSupported = -1;
inline constexpr int kBadSeek = -2;
inline constexpr int kEntryNotFound = -5;
inline constexpr int kDirectoryNotEmpty = -7;
inline constexpr int kEndOfData = -8;  // also: a short read or write
inline constexpr int kReadFault = -10;
inline constexpr int kWriteFault = -11;
inline constexpr int kNotOpen = -13;
inline constexpr int kAccessDenied = -17;
inline constexpr int kFileNotFound = -18;
inline constexpr int kPathNotFound = -19;
inline constexpr int kAlreadyExists = -20;
inline constexpr int kPending = -27;
inline constexpr int kOther = -99;

// Maps the errno of a failed open (or the I/O that follows it) to a status.
// `writing` decides whether an I/O error counts as a read or a write fault.
int FromErrno(int error_number, bool writing = false);

}  // namespace AtStatus
