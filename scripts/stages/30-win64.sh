# x64 Windows build with MinGW-w64: unit, image and end-to-end tests under
# Wine; the mixed-bitness case also runs the 32-bit build, made here if missing,
# and so do the MSI kit's example packages and their cases.
ensure_packages "${NATIVE_PACKAGES[@]}" "${WIN32_PACKAGES[@]}" \
  "${WIN64_PACKAGES[@]}" "${MSI_PACKAGES[@]}"
cmake --preset win32
cmake --build --preset win32 -j "$(jobs)"
cmake --preset win64
cmake --build --preset win64 -j "$(jobs)"
ctest --preset win64 -j "$(jobs)"
