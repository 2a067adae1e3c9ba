#pragma once
// Handle of the function interface: one pointer to a library object. Closing
// empties the handle but leaves it allocated; proxy_obj_free frees it.

struct proxy_obj_t {
  void* obj = nullptr;
  void set_obj(void* p) {
    if (p) obj = p;
  }
  void* get_obj() const { return obj; }
  void reset_obj() { obj = nullptr; }
};

proxy_obj_t* proxy_obj_new();
void proxy_obj_free(proxy_obj_t* handle);
