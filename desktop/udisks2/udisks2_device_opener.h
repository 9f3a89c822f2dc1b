// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Raw devices without root: UDisks2 (org.freedesktop.UDisks2.Block.OpenForBackup) hands out a
// read-only descriptor of a block device once polkit has let the user have it (action
// org.freedesktop.udisks2.open-device, asked by the desktop's authentication agent). Spoken
// over sd-bus, which every Debian system has, so the command line needs no desktop toolkit.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/device_opener.h"

struct sd_bus;

namespace pellorin::desktop {

inline constexpr const char* kUDisks2Service = "org.freedesktop.UDisks2";
inline constexpr const char* kUDisks2BlockInterface = "org.freedesktop.UDisks2.Block";

// The UDisks2 object of the block device at `devicePath` (links such as /dev/disk/by-id/...
// followed): /org/freedesktop/UDisks2/block_devices/<kernel name>, every byte of the name other
// than a letter or digit written as _ and two hex digits ("dm-0" is "dm_2d0").
std::string udisks2BlockObjectPath(const std::string& devicePath);

struct BusCloser {
    void operator()(sd_bus* bus) const;
};
using Bus = std::unique_ptr<sd_bus, BusCloser>;

// A client connection able to pass descriptors: to the system bus, or to the bus at a D-Bus
// address ("unix:path=...", a private bus in tests).
Result<Bus> connectToSystemBus();
Result<Bus> connectToBus(const std::string& address);

// One OpenForBackup call whose answer may still be awaited: polkit's dialog may stand open for
// minutes. Safe to ask from any thread.
class PendingAuthorization {
  public:
    struct State;
    explicit PendingAuthorization(std::shared_ptr<State> state) : state_(std::move(state)) {}
    bool finished() const;
    // True once the answer is in, false when `timeout` passed first.
    bool waitFor(std::chrono::milliseconds timeout) const;

    // A call that is answered through `answer` (from any thread) rather than by a bus: what a
    // front end's wait is tried against without polkit.
    struct ByHand;
    static ByHand byHand();

  private:
    std::shared_ptr<State> state_;
};

struct PendingAuthorization::ByHand {
    PendingAuthorization pending;
    std::function<void(Result<int>)> answer;
};

// How a thread that must not block (a desktop program's event loop) waits for polkit's answer:
// returns once the answer is in, or earlier when the user gave up (the call is then dropped;
// a descriptor handed out later is closed unread).
using AuthorizationWait = std::function<void(PendingAuthorization& pending)>;

class UDisks2DeviceOpener : public DeviceOpener {
  public:
    using BusFactory = std::function<Result<Bus>()>;
    // `bus` is called when a device is first refused, so a program that never needs the
    // service never connects: the system bus in real use, a private bus in tests.
    explicit UDisks2DeviceOpener(BusFactory bus);
    static std::shared_ptr<UDisks2DeviceOpener> onSystemBus();

    // Calls from the thread that sets the wait go through it (the call itself then runs on a
    // thread of its own); every other thread, and every thread when none is set (the command
    // line), simply blocks until the answer.
    void setAuthorizationWait(AuthorizationWait wait);

    // Callable from any thread.
    Result<int> openReadOnly(const std::string& path) override;

    struct Connection;

  private:
    // Shared with calls still under way after their wait was given up.
    std::shared_ptr<Connection> connection_;
    std::mutex waitMutex_;
    AuthorizationWait wait_;
    std::thread::id waitThread_;
};

}  // namespace pellorin::desktop
