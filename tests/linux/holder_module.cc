// A shared object for the end-to-end tests to load under the names they test.
extern "C" int HolderModuleMarker() { return 1; }
