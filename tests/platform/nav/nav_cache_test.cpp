// Navigation meshes kept on disk: a build files its mesh, a file reads back whole or not
// at all, and tile data with any index outside its array is refused before Detour sees it.

#include "platform/core/game_object.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/nav/nav.h"
#include "platform/nav/nav_cache.h"
#include "platform/physics/physics.h"

#include <DetourNavMesh.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <tuple>

namespace cagebreak {
namespace {

namespace fs = std::filesystem;

// Must match the layout of the written file: Key() reads at offset 8 and Tile() takes everything
// from offset 32 on.
constexpr size_t kFileHeader = 32; // magic, key, checksum, size

// Rounds up to a multiple of 4 by adding 3 and clearing the two low bits: 5 becomes 8, and 8 stays
// 8. Detour pads each array of a tile this way.
size_t Align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

// The constructor runs a whole build, so each test starts with the written file's bytes in memory.
// If the build left no file, file and bytes stay empty; Key() and Tile() check no bounds, so a
// test must assert on file before it calls them.
class NavCacheTest : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's folder;
    // the removal clears leftovers from an earlier process with the same id.
    NavCacheTest() : dir(fs::temp_directory_path() / ("cagebreak-navcache-" + std::to_string(::getpid()))) {
        fs::remove_all(dir);
        // A floor and a wall of sizes no other test builds, so this process has not built
        // the mesh before and the build writes its file.
        World world;
        InstallPhysics(world);
        NavMeshSettings s;
        s.cacheDir = dir.string();
        InstallNavigation(world, s);
        // Counts across fixtures in the process: the first floor is 23.7 wide, the second 23.8. A
        // repeated width would match a mesh already built.
        static int made = 0; // each fixture a floor of its own size
        const float width = 23.7f + 0.1f * static_cast<float>(made++);
        world.RegisterScene(1, [width](World& w) {
            for (auto [name, pos, size, kind] :
                 {std::tuple{"Floor", Vec3(0, -0.5f, 0), Vec3(width, 1, 21.3f), NavSource::Kind::Walkable},
                  std::tuple{"Wall", Vec3(-2, 1, 0), Vec3(15.1f, 2, 1), NavSource::Kind::Obstacle}}) {
                GameObject& o = w.CreateObject(name);
                o.transform().SetPosition(pos);
                o.AddComponent<BoxCollider>(size);
                o.AddComponent<NavSource>(kind);
            }
        });
        // Loading the scene builds the mesh, so physics, navigation with its cache folder and the
        // scene itself must all be in place by now.
        world.LoadSceneNow(1);
        // With an error_code a missing folder gives an empty loop, not an exception, and the
        // tests' own assertion on file reports it.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) {
            file = e.path();
        }
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~NavCacheTest() override { fs::remove_all(dir); }

    uint64_t Key() const {
        uint64_t key;
        // Copied out bytewise, since a byte buffer promises no alignment for a uint64_t.
        std::memcpy(&key, bytes.data() + 8, sizeof key);
        return key;
    }
    std::vector<unsigned char> Tile() const { return {bytes.begin() + kFileHeader, bytes.end()}; }

    fs::path dir;
    fs::path file;
    std::vector<unsigned char> bytes;
};

TEST_F(NavCacheTest, AWrittenMeshReadsBackAndADamagedFileIsRefused) {
    ASSERT_FALSE(file.empty()) << "the build filed its mesh";
    ASSERT_GT(bytes.size(), kFileHeader);
    auto read = nav_cache::Read(file.string(), Key());
    ASSERT_TRUE(read.has_value());
    // Read() hands back the tile data alone, without the file's header.
    EXPECT_EQ(*read, Tile());
    EXPECT_TRUE(nav_cache::ValidMeshData(*read));
    EXPECT_FALSE(nav_cache::Read(file.string(), Key() + 1).has_value()) << "another input's key";
    EXPECT_FALSE(nav_cache::Read((dir / "absent.bin").string(), Key()).has_value());

    struct Damage {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> apply;
    };
    // Each entry spoils the file in one way. The changed byte, at 32 + 40 = 72, leaves length and
    // header as they were, so only a check of the content can catch it.
    const Damage damages[] = {
        {"cut short", [](auto& b) { b.pop_back(); }},
        {"one more byte", [](auto& b) { b.push_back(0); }},
        {"a byte of the mesh changed", [](auto& b) { b[kFileHeader + 40] ^= 1; }},
        {"another format", [](auto& b) { b[0] = 'X'; }},
        {"only the header", [](auto& b) { b.resize(kFileHeader); }},
    };
    for (const Damage& d : damages) {
        std::vector<unsigned char> copy = bytes;
        d.apply(copy);
        fs::path damaged = dir / "damaged.bin";
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before Read() opens it.
        std::ofstream(damaged, std::ios::binary)
            .write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
        // A new sink for each damage, so the count of 1 belongs to this read alone.
        MemoryLogSink sink;
        EXPECT_FALSE(nav_cache::Read(damaged.string(), Key()).has_value()) << d.name;
        EXPECT_EQ(sink.Count("is damaged"), 1) << d.name;
    }
}

TEST_F(NavCacheTest, TileDataWithAnIndexOutsideItsArrayIsRefused) {
    ASSERT_FALSE(file.empty());
    const std::vector<unsigned char> tile = Tile();
    dtMeshHeader h;
    std::memcpy(&h, tile.data(), sizeof h);
    // The faults below edit the first polygon and the first tree node, so both must exist.
    ASSERT_GT(h.polyCount, 0);
    ASSERT_GT(h.bvNodeCount, 0);
    // The offsets follow Detour's tile layout: header, vertices, polygons, links, detail meshes,
    // detail vertices, detail triangles, bounding tree. Each array is padded by itself, so the
    // sizes are rounded one by one and not as a sum. Ten vertices, for example, take 10 * 3 * 4 =
    // 120 bytes.
    const size_t polys = Align4(sizeof h) + Align4(sizeof(float) * 3 * static_cast<size_t>(h.vertCount));
    const size_t details = polys + Align4(sizeof(dtPoly) * static_cast<size_t>(h.polyCount)) +
                           Align4(sizeof(dtLink) * static_cast<size_t>(h.maxLinkCount));
    const size_t detailTris = details + Align4(sizeof(dtPolyDetail) * static_cast<size_t>(h.detailMeshCount)) +
                              Align4(sizeof(float) * 3 * static_cast<size_t>(h.detailVertCount));
    // A detail triangle is four bytes: three corner indices and a flags byte.
    const size_t bv = detailTris + Align4(4 * static_cast<size_t>(h.detailTriCount));

    // Edits the first polygon through a local copy, because the bytes at that offset are not a
    // dtPoly object.
    auto poly = [&](std::vector<unsigned char>& t, const std::function<void(dtPoly&)>& change) {
        dtPoly p;
        std::memcpy(&p, t.data() + polys, sizeof p);
        change(p);
        std::memcpy(t.data() + polys, &p, sizeof p);
    };
    auto header = [&](std::vector<unsigned char>& t, const std::function<void(dtMeshHeader&)>& change) {
        dtMeshHeader m;
        std::memcpy(&m, t.data(), sizeof m);
        change(m);
        std::memcpy(t.data(), &m, sizeof m);
    };
    struct Fault {
        const char* name;
        std::function<void(std::vector<unsigned char>&)> apply;
    };
    // Most limits are missed by one. Vertex indices end at vertCount - 1, so vertCount is the
    // first bad one. Neighbours are stored as index + 1 with 0 for none, so polyCount is still
    // valid and polyCount + 1 is not.
    const Fault faults[] = {
        {"a polygon's vertex past the vertices",
         [&](auto& t) { poly(t, [&](dtPoly& p) { p.verts[1] = static_cast<unsigned short>(h.vertCount); }); }},
        {"a neighbour past the polygons",
         [&](auto& t) { poly(t, [&](dtPoly& p) { p.neis[0] = static_cast<unsigned short>(h.polyCount + 1); }); }},
        {"a polygon of too many sides",
         [&](auto& t) { poly(t, [](dtPoly& p) { p.vertCount = DT_VERTS_PER_POLYGON + 1; }); }},
        {"a detail mesh past the detail vertices",
         [&](auto& t) {
             dtPolyDetail d;
             std::memcpy(&d, t.data() + details, sizeof d);
             // A base equal to the count with one vertex asks for the element just past the array.
             d.vertBase = static_cast<unsigned int>(h.detailVertCount);
             d.vertCount = 1;
             std::memcpy(t.data() + details, &d, sizeof d);
         }},
        {"a detail triangle's corner past its vertices", [&](auto& t) { t[detailTris] = 200; }},
        {"a tree leaf past the polygons",
         [&](auto& t) {
             dtBVNode n;
             std::memcpy(&n, t.data() + bv, sizeof n);
             // A node with i at or above 0 is a leaf holding a polygon index, so polyCount is one
             // too many.
             n.i = h.polyCount;
             std::memcpy(t.data() + bv, &n, sizeof n);
         }},
        {"a tree escape past the tree",
         [&](auto& t) {
             dtBVNode n;
             std::memcpy(&n, t.data() + bv, sizeof n);
             // A negative i is an escape: how many nodes to skip. From the first node, skipping
             // bvNodeCount ends the walk exactly; one more goes past the end.
             n.i = -(h.bvNodeCount + 1);
             std::memcpy(t.data() + bv, &n, sizeof n);
         }},
        {"off-mesh connections", [&](auto& t) { header(t, [](dtMeshHeader& m) { m.offMeshConCount = 1; }); }},
        {"more polygons than the data holds", [&](auto& t) { header(t, [](dtMeshHeader& m) { ++m.polyCount; }); }},
        {"another version", [&](auto& t) { header(t, [](dtMeshHeader& m) { ++m.version; }); }},
        {"four bytes more", [](auto& t) { t.insert(t.end(), 4, 0); }},
    };
    // The unedited tile must pass, or the refusals below would prove nothing about the edits.
    EXPECT_TRUE(nav_cache::ValidMeshData(tile));
    for (const Fault& f : faults) {
        std::vector<unsigned char> copy = tile;
        f.apply(copy);
        EXPECT_FALSE(nav_cache::ValidMeshData(copy)) << f.name;
    }
}

} // namespace
} // namespace cagebreak
