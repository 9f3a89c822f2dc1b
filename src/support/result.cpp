// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/result.h"

#include <cerrno>
#include <cstring>

namespace pellorin {

const char* errorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Io:
            return "I/O error";
        case ErrorKind::Corrupt:
            return "corrupt structure";
        case ErrorKind::NotFound:
            return "not found";
        case ErrorKind::OutOfRange:
            return "out of range";
        case ErrorKind::InvalidArgument:
            return "invalid argument";
        case ErrorKind::PermissionDenied:
            return "permission denied";
        case ErrorKind::NoSpace:
            return "no space left";
        case ErrorKind::NameTooLong:
            return "name too long";
        case ErrorKind::Unsupported:
            return "unsupported";
        case ErrorKind::Cancelled:
            return "cancelled";
    }
    // A value outside the listed enumerators falls through the switch and gets this generic text.
    return "error";
}

Error makeError(ErrorKind kind, std::string message, int sysErrno) {
    return Error{kind, std::move(message), sysErrno};
}

// Folds errno values into the few kinds callers branch on. EROFS counts as PermissionDenied,
// EDQUOT as NoSpace and EISDIR as InvalidArgument, while anything unlisted, such as EIO, stays Io.
// The raw errno is kept in sysErrno, and the message is `what`, ": " and the system's strerror
// text, so `what` should name the operation and the path.
Error errnoError(int err, const std::string& what) {
    ErrorKind kind = ErrorKind::Io;
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            kind = ErrorKind::NotFound;
            break;
        case EACCES:
        case EPERM:
        case EROFS:
            kind = ErrorKind::PermissionDenied;
            break;
        case ENOSPC:
        case EDQUOT:
            kind = ErrorKind::NoSpace;
            break;
        case ENAMETOOLONG:
            kind = ErrorKind::NameTooLong;
            break;
        case EINVAL:
        case EISDIR:
            kind = ErrorKind::InvalidArgument;
            break;
        default:
            break;
    }
    return Error{kind, what + ": " + std::strerror(err), err};
}

}  // namespace pellorin
