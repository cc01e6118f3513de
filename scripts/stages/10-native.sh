# Native build: the core and its unit tests against the fake system.
ensure_packages "${NATIVE_PACKAGES[@]}"
cmake --preset native
cmake --build --preset native -j "$(jobs)"
ctest --preset native -j "$(jobs)"
