// What every fuzz program shares: fields read off the front of the input,
// and the one way to report a broken promise (a message, then abort, which
// libFuzzer and the replay both treat as a crash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace trevo::fuzz {

// Fields taken from the front of the input; a field that the input has too
// few bytes left for ends it.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ == size_; }
  std::size_t left() const { return size_ - at_; }

  template <typename T>
  bool Read(T& value)
  {
    if (size_ - at_ < sizeof(T)) return false;
    std::memcpy(&value, data_ + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }

  // Up to count bytes into out; how many there were.
  std::size_t ReadBytes(void* out, std::size_t count)
  {
    const std::size_t n = count < size_ - at_ ? count : size_ - at_;
    if (n == 0) return 0;  // out may be null then
    std::memcpy(out, data_ + at_, n);
    at_ += n;
    return n;
  }

  // The rest of the input.
  std::string Rest()
  {
    std::string text(reinterpret_cast<const char*>(data_ + at_), size_ - at_);
    at_ = size_;
    return text;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

[[noreturn]] inline void Fail(const char* program, const std::string& what)
{
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::abort();
}

}  // namespace trevo::fuzz
