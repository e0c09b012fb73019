// cagebreak: the game. With --headless it runs windowless on virtual time.

#include "app/demo.h"
#include "app/options.h"
#include "platform/core/log.h"
#include "platform/core/world.h"

#include <cmath>
#include <cstdio>
#include <iostream>

using namespace cagebreak;

namespace {

int RunHeadless(const app::Options& opt) {
    WorldOptions wo;
    wo.seed = opt.seed;
    World world(std::move(wo));
    world.RegisterScene(0, app::BuildDemoScene);
    world.LoadSceneNow(0);
    constexpr double kFrame = 1.0 / 60.0;
    int64_t frames = 600;
    if (opt.frames) {
        frames = *opt.frames;
    } else if (opt.seconds) {
        frames = static_cast<int64_t>(std::ceil(*opt.seconds / kFrame - 1e-9));
    }
    for (int64_t i = 0; i < frames; ++i) {
        world.Frame(kFrame);
    }
    std::cout << app::DemoSummary(world) << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    app::Options opt = app::ParseOptions(args);
    if (!opt.error.empty()) {
        std::cerr << "cagebreak: " << opt.error << "\n";
        return 2;
    }
    if (opt.help) {
        std::cout << app::HelpText();
        return 0;
    }
    if (opt.version) {
        std::cout << "cagebreak " << CAGEBREAK_VERSION << "\n";
        return 0;
    }
    if (opt.headless) {
        return RunHeadless(opt);
    }
    std::cerr << "cagebreak: the window is not built yet; run with --headless (see --help)\n";
    return 2;
}
