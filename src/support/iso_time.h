// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Times as ISO 8601 text with their offset from UTC ("2024-05-01T12:30:15+02:00"), the form
// the machine-readable outputs (JSON, the carving report) use.

#include <ctime>
#include <string>

namespace pellorin {

// `t` in the local time zone of this machine, with that zone's offset; empty when the time
// cannot be represented.
std::string isoLocalTime(std::time_t t);

// `t` in UTC ("...+00:00"); empty when the time cannot be represented.
std::string isoUtcTime(std::time_t t);

}  // namespace pellorin
