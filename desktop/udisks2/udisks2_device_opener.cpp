// SPDX-License-Identifier: GPL-3.0-or-later
#include "udisks2/udisks2_device_opener.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>

namespace pellorin::desktop {

namespace {

// polkit may put a password dialog in front of the user; the call waits for the answer.
constexpr std::uint64_t kAuthorizationTimeoutUs = 5ull * 60 * 1000 * 1000;

// sd-bus reports failure as a negated errno, so it is flipped back for both the message and the
// code: r = -13 gives strerror(13) and code 13.
Error busError(int r, const std::string& what) {
    return makeError(ErrorKind::Io, what + ": " + std::strerror(-r), -r);
}

// Frees what sd-bus allocated for a call, whichever way the call ends.
struct CallParts {
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // Runs on every return path of openForBackup, so a failed append or call still releases the
    // message, the reply and the error.
    ~CallParts() {
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(call);
    }
};

}  // namespace

void BusCloser::operator()(sd_bus* bus) const {
    sd_bus_flush_close_unref(bus);
}

Result<Bus> connectToSystemBus() {
    sd_bus* raw = nullptr;
    if (int r = sd_bus_open_system(&raw); r < 0)
        return busError(r, "cannot reach the bus UDisks2 is on");
    return Bus(raw);
}

Result<Bus> connectToBus(const std::string& address) {
    sd_bus* raw = nullptr;
    if (int r = sd_bus_new(&raw); r < 0) return busError(r, "cannot make a bus connection");
    Bus bus(raw);
    int r = sd_bus_set_address(raw, address.c_str());
    // Each step runs only if every step before it succeeded, and the first negative r is the one
    // reported; the Bus already owns raw, so a failed connection is freed on return. Descriptor
    // passing must be negotiated, or the 'h' reply of OpenForBackup cannot arrive.
    if (r >= 0) r = sd_bus_set_bus_client(raw, 1);
    if (r >= 0) r = sd_bus_negotiate_fds(raw, 1);
    if (r >= 0) r = sd_bus_start(raw);
    if (r < 0) return busError(r, "cannot reach the bus at " + address);
    return bus;
}

std::string udisks2BlockObjectPath(const std::string& devicePath) {
    std::error_code ec;
    // Resolves links such as /dev/disk/by-id/... to the kernel node; when that fails (a path that
    // does not exist, say), the path is used as given.
    std::filesystem::path p = std::filesystem::canonical(devicePath, ec);
    if (ec) p = devicePath;
    const std::string name = p.filename().string();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    // An underscore is escaped too, since only letters and digits pass: "md_0" becomes "md_5f0".
    // Bytes of 0x80 and above, read as unsigned, also become two hex digits.
    for (unsigned char c : name) {
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '_';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xf];
        }
    }
    return "/org/freedesktop/UDisks2/block_devices/" + escaped;
}

// One connection for every call: sd-bus objects are not thread-safe, so calls take turns.
struct UDisks2DeviceOpener::Connection {
    BusFactory factory;
    std::mutex mutex;
    Bus bus;

    // The mutex is held for the whole call, including up to five minutes waiting on polkit, so
    // concurrent calls queue behind it. The factory runs on first use and again after a broken
    // connection was reset.
    Result<int> openForBackup(const std::string& object) {
        std::lock_guard lock(mutex);
        if (!bus) {
            auto made = factory();
            if (!made.ok()) return made.error();
            bus = std::move(*made);
        }
        if (sd_bus_can_send(bus.get(), SD_BUS_TYPE_UNIX_FD) <= 0)
            return makeError(ErrorKind::Io, "the bus cannot pass file descriptors");

        CallParts parts;
        int r =
            sd_bus_message_new_method_call(bus.get(), &parts.call, kUDisks2Service, object.c_str(),
                                           kUDisks2BlockInterface, "OpenForBackup");
        // An empty options dictionary: the 0 is its element count.
        if (r >= 0) r = sd_bus_message_append(parts.call, "a{sv}", 0);
        // Lets polkit's agent ask the user rather than refuse at once.
        if (r >= 0) r = sd_bus_message_set_allow_interactive_authorization(parts.call, 1);
        if (r < 0) return busError(r, "cannot ask UDisks2 for " + object);
        r = sd_bus_call(bus.get(), parts.call, kAuthorizationTimeoutUs, &parts.error, &parts.reply);
        // A set error means the service answered with a D-Bus error (a refusal, say); the
        // connection still works and is kept. Only a failure without one drops it.
        if (r < 0) {
            if (sd_bus_error_is_set(&parts.error))
                return makeError(ErrorKind::Io,
                                 std::string("UDisks2 ") + parts.error.name + ": " +
                                     (parts.error.message ? parts.error.message : ""));
            // The bus went away (restarted, or the connection broke): connect anew next time.
            bus.reset();
            return busError(r, "UDisks2 did not answer OpenForBackup");
        }
        int fd = -1;
        if (sd_bus_message_read(parts.reply, "h", &fd) < 0 || fd < 0)
            return makeError(ErrorKind::Io, "UDisks2 answered OpenForBackup without a descriptor");
        // The reply owns its descriptor and closes it when it goes.
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (own < 0) return errnoError(errno, "cannot keep the descriptor UDisks2 handed out");
        return own;
    }
};

// answer stays empty until deliver runs; abandoned is set by openReadOnly once its wait returned
// without an answer.
struct PendingAuthorization::State {
    mutable std::mutex mutex;
    mutable std::condition_variable answered;
    std::optional<Result<int>> answer;
    bool abandoned = false;

    // From the thread making the call.
    void deliver(Result<int> result) {
        std::lock_guard lock(mutex);
        // Checked under the same mutex openReadOnly holds when it gives up, so a descriptor is
        // either taken by the caller or closed here.
        if (abandoned) {
            if (result.ok()) ::close(*result);
            return;
        }
        answer.emplace(std::move(result));
        answered.notify_all();
    }
};

bool PendingAuthorization::finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->answer.has_value();
}

bool PendingAuthorization::waitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // The predicate also covers an answer that arrived before the wait began.
    return state_->answered.wait_for(lock, timeout, [&] { return state_->answer.has_value(); });
}

PendingAuthorization::ByHand PendingAuthorization::byHand() {
    auto state = std::make_shared<State>();
    // The lambda shares the state with the returned PendingAuthorization, so an answer delivered
    // by hand wakes its waiters as a bus reply would.
    return {PendingAuthorization(state),
            [state](Result<int> answer) { state->deliver(std::move(answer)); }};
}

UDisks2DeviceOpener::UDisks2DeviceOpener(BusFactory bus)
    : connection_(std::make_shared<Connection>()) {
    connection_->factory = std::move(bus);
}

std::shared_ptr<UDisks2DeviceOpener> UDisks2DeviceOpener::onSystemBus() {
    return std::make_shared<UDisks2DeviceOpener>(connectToSystemBus);
}

void UDisks2DeviceOpener::setAuthorizationWait(AuthorizationWait wait) {
    std::lock_guard lock(waitMutex_);
    wait_ = std::move(wait);
    // Only calls made from this thread later use the wait.
    waitThread_ = std::this_thread::get_id();
}

Result<int> UDisks2DeviceOpener::openReadOnly(const std::string& path) {
    const std::string object = udisks2BlockObjectPath(path);
    AuthorizationWait wait;
    {
        std::lock_guard lock(waitMutex_);
        // Copied under the lock so the wait runs without waitMutex_ held; other threads get an
        // empty wait and block.
        if (wait_ && waitThread_ == std::this_thread::get_id()) wait = wait_;
    }
    if (!wait) return connection_->openForBackup(object);

    // Blocking here would freeze every window while polkit's dialog is open: the call runs on a
    // thread of its own, which outlives a wait given up and then closes what it was handed.
    auto state = std::make_shared<PendingAuthorization::State>();
    // Captures the shared connection and state by value, so both outlive an abandoned wait or the
    // opener.
    std::thread([connection = connection_, state, object] {
        state->deliver(connection->openForBackup(object));
    }).detach();
    PendingAuthorization pending(state);
    wait(pending);
    // Taken before checking, so deliver either has already stored the answer or will see abandoned
    // and close its descriptor.
    std::lock_guard lock(state->mutex);
    if (!state->answer) {
        state->abandoned = true;
        return makeError(ErrorKind::Io, "UDisks2: the wait for authorization was cancelled");
    }
    return std::move(*state->answer);
}

}  // namespace pellorin::desktop
