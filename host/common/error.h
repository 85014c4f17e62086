// The host's one error type: carried up to main and shown as one line.
#pragma once

#include <stdexcept>

namespace trevo {

// what() is the whole message, naming the file or option and what is wrong,
// without a trailing newline or a "trevo:" prefix (main adds that).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace trevo
