// The host's error types: carried up to main and shown as one line.
#pragma once

#include <stdexcept>

namespace trevo {

// what() is the whole message, naming the file or option and what is wrong,
// without a trailing newline or a "trevo:" prefix (main adds that).
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line that cannot be run as given: a bad option value or a
// combination of options that does not go together. main points at the
// subcommand's help and exits with 2, as for options it does not know.
class UsageError : public Error {
 public:
  using Error::Error;
};

}  // namespace trevo
