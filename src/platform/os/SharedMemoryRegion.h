#pragma once
// A named shared-memory region: a file (mode 0600) in this user's runtime
// folder, mapped shared, created and initialised by whichever process comes
// first. The first opener runs
// `init` on the zeroed payload while it holds an exclusive lock on the
// object, so no process sees a half-initialised region; a creator that died
// during `init` is detected (no ready mark) and the next opener initialises
// again. Regions are mapped once per process and name and stay mapped until
// exit, so pointers into them stay valid.
// Thread rules: Open and Unlink may be called from any thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class SharedMemoryRegion {
 public:
  // `name` goes through KernelObjectName; the file is
  // RuntimeFolder()/<that>.shm. `size` is the payload size;
  // `layout_tag` tells different layouts apart (a region opened with another
  // tag or size is refused). Answers null when there is no private runtime
  // folder or the file cannot be opened, is not a regular file, belongs to
  // another user or is open to others.
  static std::shared_ptr<SharedMemoryRegion> Open(const std::string& name, std::size_t size, unsigned layout_tag,
                                                  const std::function<void(void*)>& init);
  // Removes the name (tests, clean-up); mappings already open stay valid,
  // and the next Open creates a fresh region.
  static bool Unlink(const std::string& name);

  SharedMemoryRegion(void* mapping, std::size_t mapped_size, std::size_t header_size);
  ~SharedMemoryRegion();
  SharedMemoryRegion(const SharedMemoryRegion&) = delete;
  SharedMemoryRegion& operator=(const SharedMemoryRegion&) = delete;

  void* payload() const;

 private:
  void* mapping_;
  std::size_t mapped_size_;
  std::size_t header_size_;
};

}  // namespace platform
