# Release builds: stripped, small, the same bytes from any checkout at any time.
#
# Included once from the top-level CMakeLists.txt after project(), whose VERSION
# is the release's only version number.

option(SETUP_PROCESSES_RELEASE
       "Build the shipped programs: stripped, no paths, no link time" OFF)

# The release script takes the version and the zip's notes from the build tree
# rather than reading them from the sources a second way.
if(SETUP_PROCESSES_RELEASE)
  file(WRITE ${CMAKE_BINARY_DIR}/release/version "${PROJECT_VERSION}\n")
  # CRLF: the zip's notes are read on Windows.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/release-readme.txt.in
                 ${CMAKE_BINARY_DIR}/release/README.txt
                 @ONLY NEWLINE_STYLE CRLF)

  # Paths that the compiler would otherwise keep (__FILE__, debug info) are
  # written relative to the checkout, so two checkouts give the same bytes.
  add_compile_options(
    # The last map that matches wins, and the build tree lies in the checkout.
    -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
    -ffile-prefix-map=${CMAKE_BINARY_DIR}=build
    # One section per function and datum, so the linker drops what is unused.
    -ffunction-sections -fdata-sections)
  add_link_options(
    -s -Wl,--gc-sections
    # No link time in the PE header, which would change with every build.
    -Wl,--no-insert-timestamp)
endif()
