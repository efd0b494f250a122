#pragma once
// Owning handle for the reference-counted stream and storage objects
// (anything with AddRef/Release). Copies add a reference, destruction
// releases one. Objects start life with one reference, which AtPtr::Adopt
// takes over. Thread rules: the counts are atomic, so handles to one object
// may live on different threads; a single handle is not synchronised.
#include <utility>

template <class T>
class AtPtr {
 public:
  AtPtr() = default;
  AtPtr(std::nullptr_t) {}
  // Shares `object`: adds a reference.
  explicit AtPtr(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  // Takes over the reference the caller holds (a freshly created object).
  static AtPtr Adopt(T* object) {
    AtPtr handle;
    handle.object_ = object;
    return handle;
  }
  template <class... Args>
  static AtPtr Make(Args&&... args) {
    return Adopt(new T(std::forward<Args>(args)...));
  }

  AtPtr(const AtPtr& other) : AtPtr(other.object_) {}
  AtPtr(AtPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  template <class U>
  AtPtr(const AtPtr<U>& other) : AtPtr(other.get()) {}
  template <class U>
  AtPtr(AtPtr<U>&& other) noexcept : object_(other.release()) {}

  AtPtr& operator=(AtPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~AtPtr() { reset(); }

  void reset() {
    if (T* old = std::exchange(object_, nullptr)) old->Release();
  }
  // Gives up ownership without releasing.
  T* release() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};
