// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <iostream>

#include "command.h"
#ifdef PELLORIN_WITH_UDISKS2
#include "udisks2/desktop_session.h"
#endif

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    pellorin::cli::CommandIo io{std::cout, std::cerr, isatty(STDERR_FILENO) == 1,
                                isatty(STDIN_FILENO) == 1};
#ifdef PELLORIN_WITH_UDISKS2
    // In a desktop session a device refused to this user is asked of UDisks2 (polkit asks the
    // user); elsewhere the refusal explains root and the 'disk' group.
    io.devices = pellorin::desktop::desktopDeviceOpener();
#endif
    int rc = pellorin::cli::runCommandLine(args, io);
    std::cout.flush();
    return rc;
}
