#pragma once
// Reference count of the media objects: 1 at creation, the release that
// reaches 0 deletes the object.
#include <atomic>
#include <cstdint>
#include <new>

template <class T>
class media_ref_t {
public:
  static T* create() { return new (std::nothrow) T(); }
  int64_t retain() { return ++count_; }
  int64_t release() {
    const int64_t left = --count_;
    if (left == 0) delete static_cast<T*>(this);
    return left;
  }
  int64_t ref_count() const { return count_; }

protected:
  media_ref_t() = default;
  ~media_ref_t() = default;

private:
  std::atomic<int64_t> count_{1};
};
