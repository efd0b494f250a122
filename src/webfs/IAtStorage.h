#pragma once
// A named collection of streams: the loose "ui" folder or the web archive.
// Operations in their fixed slot order; a storage answers kNotSupported (-1)
// from every slot it does not implement.
// Thread rules: Open and Close on the thread that owns the storage (the
// user-interface thread at start-up and exit); OpenStream may then run on
// any thread, concurrently, while the storage stays open.
#include <string>
#include <vector>

#include "webfs/AtPtr.h"
#include "webfs/IAtStream.h"

class IAtStorage {
 public:
  // Slots 0 and 1: reference counting.
  virtual long AddRef() = 0;
  virtual long Release() = 0;
  // Slot 2: creates a new storage at `path`.
  virtual int Create(const std::string& path, int reserved, unsigned flags) = 0;
  // Slot 3: opens the storage at `path`.
  virtual int Open(const std::string& path, int reserved, unsigned flags) = 0;
  // Slot 4: opens the stream `name`; any stream already held in `stream_out`
  // is released first.
  virtual int OpenStream(const std::string& name, AtPtr<IAtStream>& stream_out, unsigned flags) = 0;
  // Slot 5.
  virtual int CreateStream(const std::string& name, AtPtr<IAtStream>& stream_out, unsigned flags) = 0;
  // Slot 6.
  virtual int DeleteStream(const std::string& name) = 0;
  // Slots 7 and 8: names of the storage.
  virtual std::string GetName() = 0;
  virtual std::string GetPath() = 0;
  // Slot 9.
  virtual int RenameStream(const std::string& from, const std::string& to) = 0;
  // Slot 10.
  virtual int StreamExists(const std::string& name) = 0;
  // Slot 11.
  virtual int EnumStreams(std::vector<std::string>& names_out) = 0;
  // Slot 12.
  virtual int Flush() = 0;
  // Slot 13.
  virtual int Close() = 0;
  // Slot 14.
  virtual int Revert() = 0;
  // Slot 15.
  virtual int Commit() = 0;

 protected:
  virtual ~IAtStorage() = default;  // only Release deletes
};
