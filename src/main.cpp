// Program entry: the service application on the main thread, the service
// object created on it, then install, uninstall or run. "ENCODEPASSWORD"
// prints the stored form of a password read from standard input.
#include "config/EncodePasswordCommand.h"
#include "platform/ServiceApplication.h"
#include "service/uMain.h"

#include <iostream>
#include <memory>

int main(int argc, char* argv[]) {
    if (FindCmdLineSwitch(argc, argv, "ENCODEPASSWORD"))
        return RunEncodePasswordCommand(std::cin, std::cout, std::cerr);

    TServiceApplication application;
    application.Initialize();
    application.SetService(std::make_unique<TOstrevin>());
    return application.Run(argc, argv);
}
