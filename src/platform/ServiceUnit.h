// The systemd unit of the service: written by INSTALL, removed by UNINSTALL.
// systemctl is asked to reload and to enable or disable the unit only when the
// machine runs systemd.
#pragma once

#include <string>

struct TServiceUnitSettings {
    std::string UnitName;    // "ostrevin.service"
    std::string Description; // the display name
    std::string ExecPath;    // full path of the executable
    std::string Directory;   // where unit files live
};

class TServiceUnit {
public:
    explicit TServiceUnit(TServiceUnitSettings settings) : settings_(std::move(settings)) {}

    // $OSTREVIN_UNIT_DIR, else /etc/systemd/system.
    static std::string DefaultDirectory();

    std::string Path() const;
    // The unit file's text.
    std::string Text() const;
    // Both throw std::system_error (errno and what failed) or
    // std::runtime_error when systemctl fails.
    void Install() const;
    void Uninstall() const;

private:
    TServiceUnitSettings settings_;
};
