// A library's handle owned as a unique_ptr, freed by the library's own
// function: UniqueHandle<GstCaps, gst_caps_unref>. One deleter for every
// handle, instead of a struct of its own for each.
#pragma once

#include <memory>

namespace trevo {

template <auto Free>
struct FreeWith {
  template <class T>
  void operator()(T* handle) const noexcept
  {
    Free(handle);
  }
};

template <class T, auto Free>
using UniqueHandle = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace trevo
