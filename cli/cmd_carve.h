// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The carving subcommands: photo, video and raw.

#include <string>
#include <vector>

#include "command.h"

namespace pellorin::cli {

extern const char* const kPhotoUsage;
extern const char* const kVideoUsage;
extern const char* const kRawUsage;

int runPhoto(const std::vector<std::string>& args, CommandIo& io);
int runVideo(const std::vector<std::string>& args, CommandIo& io);
int runRaw(const std::vector<std::string>& args, CommandIo& io);

}  // namespace pellorin::cli
