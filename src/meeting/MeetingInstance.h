#pragma once
// The audio meeting instance as the browser process's tear-down releases
// it. The meeting manager installs its own implementation through
// StartupParts::meeting; this base class stands for a program without
// meetings: there is never an instance to release.
//
// Header-only on purpose: the meeting library implements it without
// linking the start-up library.
// Thread rules: main thread, during the tear-down.
class MeetingInstance {
 public:
  virtual ~MeetingInstance() = default;

  // Destroys the meeting instance, if there is one.
  virtual void Release() {}
};
