#pragma once
// Owning reference to a GObject (JSCContext, JSCValue, JSCException,
// JSCVirtualMachine): unref on destruction, ref on copy. Thread rules: the
// reference count itself is atomic; the object's own rules decide which
// thread may use it (for the script objects: the thread of their context).
#include <glib-object.h>

#include <utility>

namespace platform::jsc {

template <typename T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over a reference the caller owns (a "transfer full" return).
  static GObjectRef Adopt(T* object) {
    GObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own (a "transfer none" return).
  static GObjectRef Retain(T* object) {
    if (object) g_object_ref(object);
    return Adopt(object);
  }

  GObjectRef(const GObjectRef& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectRef() {
    if (object_) g_object_unref(object_);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // Gives the reference away (for APIs that take ownership).
  T* release() { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

}  // namespace platform::jsc
