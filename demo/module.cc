// The library the demo's holder loads under the name Vellicor.dll: any
// shared object will do, the tool goes by the name alone.
extern "C" int DemoModuleMarker() { return 1; }
