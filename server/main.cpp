// cagebreak-server: the game back-end. See `cagebreak-server --help`.
#include "lib/command.h"

int main(int argc, char** argv) {
    return cagebreak::server::RunCommand(std::vector<std::string>(argv + 1, argv + argc));
}
