// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A card that fails where a test says: failing_card_fuse.py serves IMAGE as MNT/card.img with
// chosen sectors failing every read that touches them (and each read `delayMs` slower), and,
// when asked, a read-only loop device over it, so the failures come through the block layer as
// they do from a card reader. Needs root, /dev/fuse and python3-fusepy: available() says
// whether the card could be served, and a test skips when it could not.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_images.h"

namespace pellorin::test {

class FailingCard {
  public:
    // `bad`: the failing sectors as (first, count).
    FailingCard(const TempDir& dir, const std::string& image,
                const std::vector<std::pair<std::uint64_t, std::uint64_t>>& bad, int delayMs = 0)
        : mnt_(dir / "mnt") {
        namespace fs = std::filesystem;
        if (::geteuid() != 0 || !fs::exists("/dev/fuse")) return;
        if (runShell("/usr/bin/python3 -c 'import fusepy' 2>/dev/null").exitCode != 0) return;
        fs::create_directories(mnt_);
        std::string args = delayMs > 0 ? " --delay-ms " + std::to_string(delayMs) : "";
        args += " " + shellQuote(image) + " " + shellQuote(mnt_.string());
        for (const auto& [first, count] : bad)
            args += " " + std::to_string(first) + ":" + std::to_string(count);
        const std::string server = std::string(PELLORIN_TEST_SUPPORT_DIR) + "/failing_card_fuse.py";
        const auto started = runShell("/usr/bin/python3 " + shellQuote(server) + args + " >" +
                                      shellQuote((dir / "fuse.log").string()) + " 2>&1 & echo $!");
        server_ = std::atoi(started.out.c_str());
        for (int i = 0; i < 100 && !fs::exists(mnt_ / "card.img"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~FailingCard() {
        if (!loop_.empty()) runShell("losetup -d " + loop_);
        if (server_ > 0)
            runShell("umount " + shellQuote(mnt_.string()) + " 2>/dev/null || umount -l " +
                     shellQuote(mnt_.string()) + " 2>/dev/null; kill " + std::to_string(server_) +
                     " 2>/dev/null");
    }
    FailingCard(const FailingCard&) = delete;
    FailingCard& operator=(const FailingCard&) = delete;

    // The served file; empty when it could not be served.
    std::string file() const {
        return std::filesystem::exists(mnt_ / "card.img") ? (mnt_ / "card.img").string()
                                                          : std::string();
    }
    // A read-only loop device over the served file (made on the first call); empty when
    // there is none.
    const std::string& loopDevice() {
        if (loop_.empty() && !file().empty() && std::filesystem::exists("/dev/loop-control")) {
            const auto attach = runShell("losetup -f --show -r " + shellQuote(file()));
            if (attach.exitCode == 0) loop_ = attach.out.substr(0, attach.out.find('\n'));
        }
        return loop_;
    }
    // The reader dies: the server is killed, and every read of the card fails from now on.
    void killServer() const {
        if (server_ > 0) runShell("kill -9 " + std::to_string(server_));
    }

  private:
    std::filesystem::path mnt_;
    int server_ = 0;
    std::string loop_;
};

}  // namespace pellorin::test
