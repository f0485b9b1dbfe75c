/*
 * Gives each error number its default text and builds the exception carrying number, source and
 * description.
 */
#include "host/error.h"

namespace qm {

const char* ErrorText(ErrorCode code) {
  switch (code) {
    case ErrorCode::Overflow:
      return "Overflow";
    case ErrorCode::SubscriptOutOfRange:
      return "Subscript out of range";
    case ErrorCode::TypeMismatch:
      return "Type mismatch";
    case ErrorCode::ReadPastEnd:
      return "End of File";
  }
  // Reached by a value outside the enumerators, such as a cast from an unlisted number.
  return "Unknown error";
}

// An empty description takes the default text; the base is built first, so `description` is read
// before it is moved.
ControlError::ControlError(ErrorCode code, std::string source, std::string description)
    : std::runtime_error(description.empty() ? ErrorText(code) : description),
      code_(code),
      source_(std::move(source)),
      description_(description.empty() ? ErrorText(code) : std::move(description)) {}

}  // namespace qm
