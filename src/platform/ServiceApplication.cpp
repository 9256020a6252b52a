/*
 * The command line decides whether to install or uninstall the systemd unit or to run the service.
 * For a run, a dispatcher thread drives the service through TControlDispatcher while the main
 * thread runs the event loop. When the dispatcher ends it quits the loop, so RunService can join
 * the thread and return. Install and uninstall build the unit from the service's name, its display
 * name and the executable path; any exception becomes a message on stderr and exit code 1.
 */
#include "platform/ServiceApplication.h"

#include "platform/ExecutablePath.h"

#include "platform/ControlDispatcher.h"
#include "platform/ServiceUnit.h"
#include "platform/Text.h"

#include <csignal>
#include <exception>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace {

// Throws rather than writing a unit with an empty executable path; RegisterService turns the throw
// into its error message.
std::string ExecutablePathForUnit() {
    const std::string path = ExecutablePath();
    if (path.empty())
        throw std::runtime_error("cannot tell the executable's full path");
    return path;
}

// For example, a service named "MySvc" gives "mysvc.service".
std::string UnitFileName(const TService& service) {
    return LowerCase(service.Name()) + ".service";
}

} // namespace

bool FindCmdLineSwitch(int argc, const char* const argv[], std::string_view name) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // At least one character must follow the prefix, so a lone "-" or "/" never matches.
        if (arg.size() > 1 && (arg[0] == '-' || arg[0] == '/') &&
            SameTextAscii(arg.substr(1), name))
            return true;
    }
    return false;
}

TServiceApplication::~TServiceApplication() {
    // The service's timer belongs to the loop: it goes first.
    service_.reset();
}

void TServiceApplication::Initialize() {
    std::signal(SIGIO, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // Blocking before any thread exists lets every later thread inherit the blocked mask.
    TControlDispatcher::BlockControlSignals();
}

void TServiceApplication::SetService(std::unique_ptr<TService> service) {
    service_ = std::move(service);
}

int TServiceApplication::Run(int argc, const char* const argv[]) {
    // SILENT is read on its own, so it may stand anywhere on the line; when both INSTALL and
    // UNINSTALL are given, INSTALL wins.
    const bool silent = FindCmdLineSwitch(argc, argv, "SILENT");
    if (FindCmdLineSwitch(argc, argv, "INSTALL"))
        return RegisterService(true, silent);
    if (FindCmdLineSwitch(argc, argv, "UNINSTALL"))
        return RegisterService(false, silent);
    RunService();
    return 0;
}

int TServiceApplication::RegisterService(bool install, bool silent) {
    try {
        const TServiceUnit unit({UnitFileName(*service_), service_->DisplayName(),
                                 ExecutablePathForUnit(), TServiceUnit::DefaultDirectory()});
        install ? unit.Install() : unit.Uninstall();
    } catch (const std::exception& e) {
        std::cerr << "Service \"" << service_->DisplayName() << "\" failed to "
                  << (install ? "install" : "uninstall") << " with error: " << e.what()
                  << std::endl;
        return 1;
    }
    if (!silent)
        std::cout << (install ? "Service installed successfully"
                              : "Service uninstalled successfully")
                  << std::endl;
    return 0;
}

void TServiceApplication::RunService() {
    std::thread dispatcher([this] {
        TControlDispatcher(*service_).Run();
        // Quitting from the dispatcher thread ends loop_.Run on the main thread, which then joins
        // below.
        loop_.Quit();
    });
    loop_.Run();
    dispatcher.join();
}
