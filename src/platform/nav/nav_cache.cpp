/*
 * Keeps a built Detour tile in a file and checks its bytes before handing them back. Writing puts
 * a fixed header with a magic, key, checksum and size in front of the data, fills a temporary file
 * and renames it into place. Reading goes through the same layout, and returns the data only when
 * the header, length, checksum, structure and key all pass. The structural check stands on its own
 * and can be run on tile bytes from elsewhere.
 */
#include "platform/nav/nav_cache.h"

#include "platform/core/fnv.h"
#include "platform/core/log.h"

#include <DetourNavMesh.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace cagebreak::nav_cache {

namespace {

constexpr char kMagic[8] = {'C', 'B', 'N', 'A', 'V', 'M', 'S', 'H'};
constexpr size_t kMaxData = size_t{64} << 20; // far above any arena's few kilobytes
constexpr int kMaxCount = 1 << 20;

// Copied to and from the file as raw memory, 32 bytes without padding in the machine's byte order,
// so changing a field's order or width changes the file format.
struct FileHeader {
    char magic[8];
    uint64_t key;
    uint64_t checksum; // FNV-1a of the data
    uint64_t size;
};

// Rounds up to a multiple of 4, as Detour pads its sections: 13 becomes 16, and 16 stays 16.
constexpr size_t Align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

bool Finite(const float* v, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(v[i])) {
            return false;
        }
    }
    return true;
}

// Reads a T at `offset` of `data` (the data may be unaligned in memory).
template <typename T> T At(std::span<const unsigned char> data, size_t offset) {
    // There is no bounds check here; the caller must know that the whole T lies inside the data.
    T value;
    std::memcpy(&value, data.data() + offset, sizeof value);
    return value;
}

} // namespace

// The checks build on each other: counts are bounded before sizes are computed from them, and the
// sizes must match before any section is read.
bool ValidMeshData(std::span<const unsigned char> data) {
    if (data.size() < sizeof(dtMeshHeader)) {
        return false;
    }
    const auto h = At<dtMeshHeader>(data, 0);
    if (h.magic != DT_NAVMESH_MAGIC || h.version != DT_NAVMESH_VERSION) {
        return false;
    }
    // The counts are signed, and a negative one would turn into a huge size_t in the layout sums
    // below.
    for (int count : {h.polyCount, h.vertCount, h.maxLinkCount, h.detailMeshCount, h.detailVertCount, h.detailTriCount,
                      h.bvNodeCount}) {
        if (count < 0 || count > kMaxCount) {
            return false;
        }
    }
    // Our builds make no off-mesh connections; a tile with any is not ours.
    if (h.offMeshConCount != 0 || h.detailMeshCount != h.polyCount || h.vertCount == 0 || h.polyCount == 0) {
        return false;
    }
    if (!Finite(h.bmin, 3) || !Finite(h.bmax, 3) || !std::isfinite(h.walkableHeight) ||
        !std::isfinite(h.walkableRadius) || !std::isfinite(h.walkableClimb) || !std::isfinite(h.bvQuantFactor)) {
        return false;
    }
    // The layout dtNavMesh::addTile reads, section by section.
    const auto n = [](int count) { return static_cast<size_t>(count); };
    const size_t vertsAt = Align4(sizeof(dtMeshHeader));
    const size_t polysAt = vertsAt + Align4(sizeof(float) * 3 * n(h.vertCount));
    const size_t linksAt = polysAt + Align4(sizeof(dtPoly) * n(h.polyCount));
    const size_t detailMeshesAt = linksAt + Align4(sizeof(dtLink) * n(h.maxLinkCount));
    const size_t detailVertsAt = detailMeshesAt + Align4(sizeof(dtPolyDetail) * n(h.detailMeshCount));
    const size_t detailTrisAt = detailVertsAt + Align4(sizeof(float) * 3 * n(h.detailVertCount));
    const size_t bvAt = detailTrisAt + Align4(4 * n(h.detailTriCount));
    const size_t end = bvAt + Align4(sizeof(dtBVNode) * n(h.bvNodeCount));
    // Exact equality refuses both cut-off data and trailing bytes, and keeps the section reads
    // below in range.
    if (end != data.size()) {
        return false;
    }
    for (int i = 0; i < 3 * h.vertCount; ++i) {
        if (!std::isfinite(At<float>(data, vertsAt + sizeof(float) * n(i)))) {
            return false;
        }
    }
    for (int i = 0; i < 3 * h.detailVertCount; ++i) {
        if (!std::isfinite(At<float>(data, detailVertsAt + sizeof(float) * n(i)))) {
            return false;
        }
    }
    for (int p = 0; p < h.polyCount; ++p) {
        const auto poly = At<dtPoly>(data, polysAt + sizeof(dtPoly) * n(p));
        if (poly.vertCount < 3 || poly.vertCount > DT_VERTS_PER_POLYGON || poly.getType() != DT_POLYTYPE_GROUND) {
            return false;
        }
        for (int j = 0; j < poly.vertCount; ++j) {
            bool external = (poly.neis[j] & DT_EXT_LINK) != 0;
            // A neighbour is stored as its index plus one, with 0 for none, so polyCount itself is
            // valid: with 10 polygons, 10 names polygon 9. External links hold no polygon index.
            if (poly.verts[j] >= h.vertCount || (!external && poly.neis[j] > h.polyCount)) {
                return false;
            }
        }
        const auto detail = At<dtPolyDetail>(data, detailMeshesAt + sizeof(dtPolyDetail) * n(p));
        // Widened before adding, since a 32-bit sum could wrap: base 4294967295 plus 2 would give
        // 1 and pass.
        if (size_t{detail.vertBase} + detail.vertCount > n(h.detailVertCount) ||
            size_t{detail.triBase} + detail.triCount > n(h.detailTriCount)) {
            return false;
        }
        for (int t = 0; t < detail.triCount; ++t) {
            const size_t at = detailTrisAt + 4 * (size_t{detail.triBase} + n(t));
            for (int k = 0; k < 3; ++k) {
                // Indices below the polygon's vertex count name its own corners, and the following
                // ones its detail vertices. With 4 corners and 2 detail vertices, 0 to 5 are
                // valid. The fourth byte of each triangle holds flags, not an index.
                if (data[at + n(k)] >= poly.vertCount + detail.vertCount) {
                    return false;
                }
            }
        }
    }
    // Leaves name a polygon; inner nodes an escape past their subtree, still in the tree.
    for (int b = 0; b < h.bvNodeCount; ++b) {
        const auto node = At<dtBVNode>(data, bvAt + sizeof(dtBVNode) * n(b));
        // An escape may land just past the last node, which ends the walk: at node 3 of 10, -7
        // passes and -8 is refused.
        if (node.i >= 0 ? node.i >= h.polyCount : -node.i > h.bvNodeCount - b) {
            return false;
        }
    }
    return true;
}

std::optional<std::vector<unsigned char>> Read(const std::string& path, uint64_t key) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt; // not built yet: no news
    }
    FileHeader header{};
    std::vector<unsigned char> data;
    // The size is bounded before the resize below, so a corrupt header cannot ask for a huge
    // allocation.
    bool whole = static_cast<bool>(in.read(reinterpret_cast<char*>(&header), sizeof header)) &&
                 std::memcmp(header.magic, kMagic, sizeof kMagic) == 0 && header.size <= kMaxData;
    if (whole) {
        data.resize(static_cast<size_t>(header.size));
        whole =
            static_cast<bool>(in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size())));
    }
    // A short read stops here before the checksum is taken, and peek refuses a file longer than
    // its header says.
    if (!whole || in.peek() != std::char_traits<char>::eof() || Fnv1a(data.data(), data.size()) != header.checksum ||
        !ValidMeshData(data)) {
        log::Warning("Navigation cache: " + path + " is damaged; building the mesh again");
        return std::nullopt;
    }
    // Compared last, so damage is reported whatever the key, while a sound file with another key
    // is passed over without a warning.
    if (header.key != key) {
        return std::nullopt; // another input under the same name: built again and replaced
    }
    return data;
}

bool Write(const std::string& path, uint64_t key, std::span<const unsigned char> data) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error is not tested here: without the folder the stream below fails to open, and the
    // flush test catches that.
    fs::create_directories(fs::path(path).parent_path(), ec);
    // One name per writer, so runs and threads filing the same mesh at once do not mix.
    static std::atomic<unsigned> writers{0};
    // The temporary file sits beside the target, so the rename stays within one folder and can
    // replace the old file in one step.
    const std::string temp = path + ".part" + std::to_string(::getpid()) + "-" + std::to_string(++writers);
    FileHeader header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.key = key;
    header.checksum = Fnv1a(data.data(), data.size());
    header.size = data.size();
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&header), sizeof header);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        // Stream errors stick, so this one test also covers a failed open or an earlier failed
        // write.
        if (!out.flush()) {
            out.close();
            fs::remove(temp, ec);
            log::Warning("Navigation cache: could not write " + path);
            return false;
        }
    }
    // The stream's scope has ended, so the file is closed before it takes its final name.
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        log::Warning("Navigation cache: could not write " + path);
        return false;
    }
    return true;
}

} // namespace cagebreak::nav_cache
