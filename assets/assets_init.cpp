// The resources of this library are attached by qt_add_resources; this unit only
// gives the static library a body.
namespace velunor {
int assetsLinked() { return 1; }
} // namespace velunor
