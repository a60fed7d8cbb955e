# Cross build for the box's CPU (32-bit ARM, hard float) with Debian's arm-linux-gnueabihf
# compiler, against the armhf libraries unpacked by scripts/armhf-sysroot into IOT_ARMHF_DIR
# (default build-armhf/). Binaries run under qemu-arm-static from the same folder, both for
# ctest (the cross-compiling emulator) and for the child programs tests start.
#   cmake -S . -B build-armhf/build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)

if(NOT IOT_ARMHF_DIR)
  get_filename_component(IOT_ARMHF_DIR "${CMAKE_CURRENT_LIST_DIR}/../build-armhf" ABSOLUTE)
endif()
set(IOT_ARMHF_DIR "${IOT_ARMHF_DIR}" CACHE PATH "Folder of scripts/armhf-sysroot (sysroot/, qemu/)")
set(IOT_ARMHF_SYSROOT "${IOT_ARMHF_DIR}/sysroot")
# try_compile projects see the toolchain file again; hand them the folder.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IOT_ARMHF_DIR)

# The libraries and headers of the sysroot; programs (pkg-config, the compilers) from the host.
set(CMAKE_FIND_ROOT_PATH "${IOT_ARMHF_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${IOT_ARMHF_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${IOT_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf/pkgconfig:${IOT_ARMHF_SYSROOT}/usr/share/pkgconfig")

# A box in the field outlives 2038: 64-bit time_t and file offsets throughout.
set(lib "${IOT_ARMHF_SYSROOT}/usr/lib/arm-linux-gnueabihf")
set(CMAKE_C_FLAGS_INIT "-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64 -isystem ${IOT_ARMHF_SYSROOT}/usr/include")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_C_FLAGS_INIT}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
      "-L${lib} -Wl,-rpath-link,${lib} -Wl,-rpath-link,${IOT_ARMHF_SYSROOT}/lib/arm-linux-gnueabihf")
endforeach()

set(CMAKE_CROSSCOMPILING_EMULATOR "${IOT_ARMHF_DIR}/qemu/usr/bin/qemu-arm-static;-L;${IOT_ARMHF_SYSROOT}")
