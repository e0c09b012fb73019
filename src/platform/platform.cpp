// Anchors the engine library so it links even while a subsystem folder is empty.
namespace cagebreak::platform {
int LibraryAnchor() { return 0; }
} // namespace cagebreak::platform
