// Names of error codes, for messages and listings.
#include "tov/base/error.h"

namespace tov {

std::string_view ErrorCodeName(ErrorCode code) noexcept {
  switch (code) {
    case ErrorCode::None: return "none";
    case ErrorCode::Unknown: return "unknown";
    case ErrorCode::InvalidArgument: return "invalid argument";
    case ErrorCode::OutOfMemory: return "out of memory";
    case ErrorCode::IoError: return "i/o error";
    case ErrorCode::ParseError: return "parse error";
    case ErrorCode::InvalidState: return "invalid state";
    case ErrorCode::Unsupported: return "unsupported";
    case ErrorCode::Unavailable: return "unavailable";
    case ErrorCode::AlreadyExists: return "already exists";
    case ErrorCode::NotFound: return "not found";
    case ErrorCode::Refused: return "refused";
    case ErrorCode::MissingDependency: return "missing dependency";
  }
  // A number from a newer host: still a name, never an empty text.
  return "unknown";
}

}  // namespace tov
