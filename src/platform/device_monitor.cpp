// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/device_monitor.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace pellorin {

namespace {

// Listens on a udev netlink monitor of the "block" subsystem on a thread of its own; an
// eventfd wakes the thread for stop().
class UdevDeviceMonitor : public DeviceMonitor {
  public:
    // Joining in the destructor matters: the thread captures this, and destroying a std::thread
    // that is still joinable terminates the program.
    ~UdevDeviceMonitor() override { stop(); }

    bool start(Callback callback, std::string* error) override {
        // Calling stop first lets a second start join the old thread and free the old handles
        // before the fields are overwritten.
        stop();
        udev_ = udev_new();
        // The monitor is made only when udev_new succeeded. Otherwise monitor_ stays null and the
        // check below reports the failure. The "udev" source delivers events after udev has
        // handled them, not the raw kernel ones.
        if (udev_) monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (!monitor_ ||
            udev_monitor_filter_add_match_subsystem_devtype(monitor_, "block", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor_) < 0) {
            if (error)
                *error = "cannot listen for device arrival: the udev monitor is not available";
            // release checks each handle, so it undoes a setup that got only partway.
            release();
            return false;
        }
        // stop writes to this descriptor to wake the thread out of poll.
        wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) {
            if (error)
                *error = std::string("cannot listen for device arrival: ") + std::strerror(errno);
            release();
            return false;
        }
        // The callback is moved into the lambda, so the thread keeps its own copy and calls it
        // only from this thread.
        thread_ = std::thread([this, cb = std::move(callback)] { loop(cb); });
        return true;
    }

    void stop() override {
        if (thread_.joinable()) {
            std::uint64_t one = 1;
            if (::write(wake_, &one, sizeof one) < 0) {
                // The thread also ends on its next poll timeout.
            }
            // stopping_ also ends the loop at its next turn when the write above failed. That
            // happens within the 1000 ms poll timeout.
            stopping_ = true;
            thread_.join();
        }
        release();
        // Cleared so that a later start's loop is not ended at once.
        stopping_ = false;
    }

  private:
    void loop(const Callback& cb) {
        const int fd = udev_monitor_get_fd(monitor_);
        while (!stopping_) {
            // A timeout (n == 0) or an EINTR leaves both revents at zero, so the loop goes round
            // and checks stopping_ again.
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
            const int n = ::poll(fds, 2, 1000);
            if (n < 0 && errno != EINTR) return;
            // The wake descriptor is checked before the device one, so stop wins even when a
            // device event is also waiting.
            if (fds[1].revents & POLLIN) return;
            if (!(fds[0].revents & POLLIN)) continue;
            udev_device* dev = udev_monitor_receive_device(monitor_);
            if (!dev) continue;
            DeviceEvent ev;
            const char* action = udev_device_get_action(dev);
            const char* node = udev_device_get_devnode(dev);
            const char* type = udev_device_get_devtype(dev);
            // A missing node becomes an empty string, which ArrivalWatcher ignores.
            ev.devNode = node ? node : "";
            ev.isPartition = type && std::strcmp(type, "partition") == 0;
            // Only "add" and "remove" are told apart; any other action, or none, counts as
            // Changed.
            if (action && std::strcmp(action, "add") == 0)
                ev.action = DeviceEvent::Action::Added;
            else if (action && std::strcmp(action, "remove") == 0)
                ev.action = DeviceEvent::Action::Removed;
            else
                ev.action = DeviceEvent::Action::Changed;
            // ev holds std::string copies, so the device can be released before the callback runs.
            udev_device_unref(dev);
            cb(ev);
        }
    }

    void release() {
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
        if (wake_ >= 0) ::close(wake_);
        monitor_ = nullptr;
        udev_ = nullptr;
        wake_ = -1;
    }

    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    int wake_ = -1;
    // Atomic because stop writes it on the caller's thread while loop reads it on the monitor's
    // thread.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<DeviceMonitor> makeUdevDeviceMonitor() {
    return std::make_unique<UdevDeviceMonitor>();
}

ArrivalWatcher::ArrivalWatcher(DeviceMonitor& monitor,
                               std::function<void(const std::string&)> onArrival)
    : monitor_(monitor), onArrival_(std::move(onArrival)) {}

ArrivalWatcher::~ArrivalWatcher() {
    stop();
}

bool ArrivalWatcher::start(std::string* error) {
    // A second start while running keeps the existing subscription and reports success.
    if (running_) return true;
    // running_ stays false when the monitor fails to start, so stop then does nothing.
    running_ = monitor_.start(
        [this](const DeviceEvent& ev) {
            // Only Added events with a node reach onArrival_; removals and changes are dropped
            // here.
            if (ev.action == DeviceEvent::Action::Added && !ev.devNode.empty())
                onArrival_(ev.devNode);
        },
        error);
    return running_;
}

void ArrivalWatcher::stop() {
    if (!running_) return;
    monitor_.stop();
    running_ = false;
}

}  // namespace pellorin
