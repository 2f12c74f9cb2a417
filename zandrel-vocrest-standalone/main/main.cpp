// zandrel-vocrest-standalone: the editor in its own window, playing and recording through the
// machine's audio devices.
#include <string>
#include <vector>

#include "zandrel_vocrest_standalone/app.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return zandrel_vocrest_standalone::run(arguments);
}
