# Fails the build when the custom-action DLL is not of the package's
# bitness, which would otherwise give 1627 at install time and no message.
#   cmake -D DLL=setup-processes-msi.dll -D ARCH=x86|x64 -P check_action_machine.cmake
file(READ "${DLL}" header LIMIT 4096 HEX)
string(LENGTH "${header}" header_length)
if(header_length LESS 128 OR NOT header MATCHES "^4d5a")
  message(FATAL_ERROR "${DLL} is not a Windows DLL")
endif()
# e_lfanew: the PE header's offset, 4 bytes little-endian at 0x3C.
string(SUBSTRING "${header}" 120 8 lfanew_hex)
string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" lfanew_hex "${lfanew_hex}")
math(EXPR lfanew "0x${lfanew_hex}")
# The machine field follows the 4-byte "PE\0\0" signature.
math(EXPR machine_at "(${lfanew} + 4) * 2")
math(EXPR machine_end "${machine_at} + 4")
if(machine_end GREATER header_length)
  message(FATAL_ERROR "${DLL} is not a Windows DLL")
endif()
string(SUBSTRING "${header}" ${machine_at} 4 machine_hex)
string(REGEX REPLACE "(..)(..)" "\\2\\1" machine_hex "${machine_hex}")
if(machine_hex STREQUAL "014c")
  set(dll_arch x86)
elseif(machine_hex STREQUAL "8664")
  set(dll_arch x64)
else()
  set(dll_arch "machine 0x${machine_hex}")
endif()
if(NOT dll_arch STREQUAL ARCH)
  message(FATAL_ERROR "${DLL} is ${dll_arch}, but the package is ${ARCH}: "
                      "an ${ARCH} package needs the ${ARCH} custom-action DLL")
endif()
