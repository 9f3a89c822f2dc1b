// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Block devices arriving and leaving. The no-device dialog's automatic "Retry" listens here;
// a removal changes nothing by itself (a vanished medium is noticed by the next failed read).

#include <functional>
#include <memory>
#include <string>

namespace pellorin {

struct DeviceEvent {
    enum class Action { Added, Removed, Changed };
    Action action = Action::Added;
    std::string devNode;  // "/dev/sdb"
    bool isPartition = false;
};

class DeviceMonitor {
  public:
    using Callback = std::function<void(const DeviceEvent&)>;
    virtual ~DeviceMonitor() = default;
    // Starts delivering events to `callback` (on the monitor's own thread). Fails with a
    // message when the system's monitor cannot be set up.
    virtual bool start(Callback callback, std::string* error = nullptr) = 0;
    // Stops delivering; no callback runs after this returns.
    virtual void stop() = 0;
};

// The udev monitor of the "block" subsystem.
std::unique_ptr<DeviceMonitor> makeUdevDeviceMonitor();

// Calls `onArrival` for each whole disk or partition that arrives; the GUI's no-device
// dialog runs its "Retry" from it. Removals and changes are ignored.
class ArrivalWatcher {
  public:
    ArrivalWatcher(DeviceMonitor& monitor,
                   std::function<void(const std::string& devNode)> onArrival);
    ~ArrivalWatcher();
    ArrivalWatcher(const ArrivalWatcher&) = delete;
    ArrivalWatcher& operator=(const ArrivalWatcher&) = delete;

    bool start(std::string* error = nullptr);
    void stop();

  private:
    DeviceMonitor& monitor_;
    std::function<void(const std::string&)> onArrival_;
    bool running_ = false;
};

}  // namespace pellorin
