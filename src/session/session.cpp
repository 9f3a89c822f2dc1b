// SPDX-License-Identifier: GPL-3.0-or-later
#include "session/session.h"

#include "platform/file_error_log.h"
#include "platform/file_source.h"

namespace pellorin {

// A null opener becomes the platform's FileSourceOpener, and a null log becomes a FileErrorLog at
// ErrorLog::defaultPath(). Non-null pointers are shared as given.
Session::Session(std::shared_ptr<SourceOpener> opener, std::shared_ptr<ErrorLog> errorLog)
    : SearchState(opener ? std::move(opener) : std::make_shared<FileSourceOpener>(),
                  errorLog ? std::move(errorLog)
                           : std::make_shared<FileErrorLog>(ErrorLog::defaultPath())) {}

}  // namespace pellorin
