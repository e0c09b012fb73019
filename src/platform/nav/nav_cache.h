#pragma once
// Navigation meshes kept on disk between runs: the Detour data of a build, filed under a
// key of everything the build read (geometry and settings). Every arena of a run builds
// the same mesh from the same geometry, and a later run reads it back in well under a
// millisecond instead of running Recast again.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cagebreak::nav_cache {

// Detour tile data that is safe to hand to dtNavMesh::init: the header's counts match the
// size, and every index in it (polygon vertices and neighbours, detail sub-meshes and
// their triangles, the bounding-volume tree) stays inside its array.
bool ValidMeshData(std::span<const unsigned char> data);

// The data filed under `key` in `path`, if the file is there, whole and valid; a damaged
// or foreign file is reported and ignored.
std::optional<std::vector<unsigned char>> Read(const std::string& path, uint64_t key);

// Files `data` under `key` at `path` (its folder made if needed), replacing any file there
// at once, so a reader never sees half of one. Failures are reported and leave no file.
bool Write(const std::string& path, uint64_t key, std::span<const unsigned char> data);

} // namespace cagebreak::nav_cache
