#pragma once
// The engine's media demo: a lit arena with shadows, procedural characters, particles,
// a HUD of every widget kind, sounds and music; keyboard, mouse and touch. Also the
// scenes the rendering and UI benchmarks measure.

#include <string>

namespace cagebreak {
class World;
}

namespace cagebreak::scenes {

struct MediaDemoOptions {
    int characters = 6;
    int obstacles = 40;
    bool hud = true;
};

// Needs the renderer, input, UI and audio installed (null ones are fine).
void BuildMediaDemo(World& world, const MediaDemoOptions& options = {});
// One line: frames, draw calls, triangles, particles, widgets drawn, voices.
std::string MediaDemoSummary(World& world);

// `characters` composite characters walking, `obstacles` props, emitters keeping about
// `particles` particles alive, a camera and a sun. No HUD.
void BuildRenderBenchScene(World& world, int characters, int obstacles, int particles);
// A match-like HUD with many widgets (timer, scores, bars, buttons, a result table).
void BuildBusyHud(World& world);

} // namespace cagebreak::scenes
