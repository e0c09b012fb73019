// Anchors the game library so it links while subsystem folders are still empty.
namespace cagebreak {
int GameLibraryAnchor() { return 0; }
} // namespace cagebreak
