// TServiceApplication: the program's host. It owns the main thread's event
// loop and the service object, and either installs or uninstalls the
// service's systemd unit or runs the service process.
#pragma once

#include "platform/EventLoop.h"
#include "platform/Service.h"

#include <memory>
#include <string_view>

// True when an argument is "-name" or "/name", name compared without case.
bool FindCmdLineSwitch(int argc, const char* const argv[], std::string_view name);

class TServiceApplication {
public:
    TServiceApplication() = default;
    ~TServiceApplication();

    // Call first, on the main thread, before any thread is created: ignores
    // SIGIO (a broken file lease) and SIGPIPE, and blocks the control signals.
    void Initialize();
    // Takes ownership of the service object, created on the main thread.
    void SetService(std::unique_ptr<TService> service);
    TEventLoop& MainLoop() { return loop_; }

    // "INSTALL" / "UNINSTALL" (with "SILENT" to drop the confirmation), or,
    // without them, the service process: the dispatcher thread runs while
    // the main thread runs its loop; returns when the dispatcher has ended.
    // The result is the process's exit code.
    int Run(int argc, const char* const argv[]);

private:
    int RegisterService(bool install, bool silent);
    void RunService();

    TEventLoop loop_;
    std::unique_ptr<TService> service_;
};
