# 32-bit Windows build with MinGW-w64; its unit tests run under Wine.
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}"
cmake --preset win32
cmake --build --preset win32 -j "$(jobs)"
ctest --preset win32 -j "$(jobs)"
