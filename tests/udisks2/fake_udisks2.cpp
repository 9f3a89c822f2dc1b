// SPDX-License-Identifier: GPL-3.0-or-later
// Stands in for UDisks2 on a private bus: one block object hands out a descriptor of an image
// file from OpenForBackup, another refuses as polkit would.
// Usage: fake_udisks2 BUS-ADDRESS IMAGE OBJECT-NAME [--writable] [--delay=MS]
// --delay answers the image's OpenForBackup only after MS milliseconds, as when polkit's
// password dialog stands open.
// Prints "ready" once the service name is owned.

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>

namespace {

std::uint64_t nowUs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000 +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000;
}

struct Delayed {
    sd_bus_message* call;
    std::uint64_t dueUs;
};

struct FakeBlock {
    int fd = -1;
    bool refuse = false;
    std::uint64_t delayUs = 0;
    std::deque<Delayed>* delayed = nullptr;
};

int openForBackup(sd_bus_message* call, void* userdata, sd_bus_error* error) {
    auto* block = static_cast<FakeBlock*>(userdata);
    if (block->refuse)
        return sd_bus_error_set(error, "org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain",
                                "Not authorized to perform operation");
    if (block->delayUs > 0) {
        // No reply now: the caller waits, as for a password typed slowly.
        block->delayed->push_back({sd_bus_message_ref(call), nowUs() + block->delayUs});
        return 1;
    }
    return sd_bus_reply_method_return(call, "h", block->fd);  // sends a copy
}

const sd_bus_vtable kBlockVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("OpenForBackup", "a{sv}", "h", openForBackup, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    bool writable = false;
    std::uint64_t delayUs = 0;
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "--writable") == 0) writable = true;
        if (std::strncmp(argv[i], "--delay=", 8) == 0)
            delayUs = std::strtoull(argv[i] + 8, nullptr, 10) * 1000;
    }
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_negotiate_fds(bus, 1) < 0 ||
        sd_bus_start(bus) < 0)
        return 1;

    // The image is opened now, while the test still may: as the real service, the fake keeps
    // rights the client has not.
    std::deque<Delayed> delayed;
    FakeBlock device{::open(argv[2], writable ? O_RDWR : O_RDONLY), false, delayUs, &delayed};
    FakeBlock refusing{-1, true, 0, &delayed};
    if (device.fd < 0) return 1;
    const std::string base = "/org/freedesktop/UDisks2/block_devices/";
    if (sd_bus_add_object_vtable(bus, nullptr, (base + argv[3]).c_str(),
                                 "org.freedesktop.UDisks2.Block", kBlockVtable, &device) < 0 ||
        sd_bus_add_object_vtable(bus, nullptr, (base + "refused").c_str(),
                                 "org.freedesktop.UDisks2.Block", kBlockVtable, &refusing) < 0 ||
        sd_bus_request_name(bus, "org.freedesktop.UDisks2", 0) < 0)
        return 1;
    std::printf("ready\n");
    std::fflush(stdout);

    for (;;) {
        const int r = sd_bus_process(bus, nullptr);
        if (r < 0) return 1;
        while (!delayed.empty() && delayed.front().dueUs <= nowUs()) {
            sd_bus_reply_method_return(delayed.front().call, "h", device.fd);
            sd_bus_message_unref(delayed.front().call);
            delayed.pop_front();
        }
        if (r > 0) continue;
        std::uint64_t waitUs = UINT64_MAX;
        if (!delayed.empty()) {
            const std::uint64_t now = nowUs();
            waitUs = delayed.front().dueUs > now ? delayed.front().dueUs - now : 0;
        }
        if (const int w = sd_bus_wait(bus, waitUs); w < 0 && w != -EINTR) return 1;
    }
}
