// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where carved files are written: the output seam every writing engine shares. Carving replaces
// a file of the same path from an earlier search (CreateMode::Replace).

#include "io/output_files.h"

namespace pellorin {

using CarvedOutput = OutputFile;
using CarvedOutputFactory = OutputFiles;

}  // namespace pellorin
