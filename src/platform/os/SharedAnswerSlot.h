#pragma once
// The shared answer slot of the waiting bridge calls: one boolean, one
// rectangle and one number (written with the rectangle: what a rectangle
// answer needs beside it, such as the taskbar's edge of "GetTrayPos") that
// the browser process writes and render processes read,
// plus a generation number so that a caller can tell its own answer from a
// stale one (an answer to an earlier call that timed out).
//
// Protocol for a waiting call, built on this and NamedEvent:
//   caller:  g = slot.NextGeneration(); send the request carrying g;
//            event.Wait(5000); answer = slot.ReadAnswerFor(g); event.Reset();
//            no answer (nullopt) means stale or none: treat as "no answer".
//   answerer: slot.SetBool(value, g) or slot.SetRect(rect, g); event.Set().
// Plain SetBool/SetRect without a generation store generation 0.
//
// Thread rules: every call is safe from any thread and process (a robust
// process-shared mutex guards the fields; a writer that died mid-write
// cannot block readers).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class SharedMemoryRegion;

struct SharedRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const SharedRect&) const = default;
};

struct SlotAnswer {
  bool flag = false;
  SharedRect rect;
  std::int32_t number = 0;       // written with the rectangle
  std::uint64_t generation = 0;  // of the last write, bool or rectangle
};

class SharedAnswerSlot {
 public:
  // A new layout takes a new name: a region of the old layout can outlive
  // an update (it lives until the session ends) and would be refused.
  static constexpr const char* kDefaultName = "VeltrionIPC_slot2";

  // Opens or creates the slot (false and an all-zero rectangle at first).
  static std::unique_ptr<SharedAnswerSlot> Open(const std::string& name = kDefaultName);
  static bool Unlink(const std::string& name = kDefaultName);

  explicit SharedAnswerSlot(std::shared_ptr<SharedMemoryRegion> region);
  ~SharedAnswerSlot();

  void SetBool(bool value, std::uint64_t generation = 0);
  void SetRect(const SharedRect& rect, std::uint64_t generation = 0, std::int32_t number = 0);
  bool GetBool() const;
  SharedRect GetRect() const;
  SlotAnswer Read() const;

  // A fresh request number, never 0, at most 2^53, and unguessable (random
  // bits over a shared count): a page that could predict it could answer
  // another window's call.
  std::uint64_t NextGeneration();
  // The slot's content when its last write carried `generation`; nullopt for
  // a stale answer.
  std::optional<SlotAnswer> ReadAnswerFor(std::uint64_t generation) const;

 private:
  struct Data;
  Data* data() const;
  std::shared_ptr<SharedMemoryRegion> region_;
};

}  // namespace platform
