#include <unistd.h>

#include <iostream>

#include "command.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    pellorin::cli::CommandIo io{std::cout, std::cerr, isatty(STDERR_FILENO) == 1,
                                isatty(STDIN_FILENO) == 1};
    int rc = pellorin::cli::runCommandLine(args, io);
    std::cout.flush();
    return rc;
}
