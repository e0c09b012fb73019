#pragma once
// A small engine demo scene: wanderers on a plane, driven by routines, delayed calls and
// the world's generator. It exercises the core until the game's scenes exist.

#include <cstdint>
#include <string>

namespace cagebreak {
class World;
}

namespace cagebreak::app {

void BuildDemoScene(World& world);
// One line describing the demo's state: frame, game time, objects and a state hash.
std::string DemoSummary(World& world);

} // namespace cagebreak::app
