# The module sub-build: every portable driver module, built freestanding with
# the mingw compiler into a PE32 DLL that imports nothing. Included from the
# top-level CMakeLists.txt when KESTRIX_MODULE_BUILD is set.

set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)

set(KESTRIX_MODULE_CFLAGS
  -O2 -ffreestanding -nostdinc -fno-exceptions -fno-rtti
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -mno-stack-arg-probe -fno-stack-protector -fno-ident
  -fno-threadsafe-statics -fno-use-cxa-atexit -fno-tree-loop-distribute-patterns
  -Wall -Wextra -Wno-unused-parameter)

set(KESTRIX_MODULE_LDSCRIPT ${CMAKE_SOURCE_DIR}/cmake/module.ld)
set(KESTRIX_MODULE_LDFLAGS
  -nostdlib -shared -s
  -Wl,--dynamicbase
  -Wl,--entry,_kxModuleEntry@12
  -Wl,--disable-auto-import
  -Wl,--no-insert-timestamp
  -Wl,-T,${KESTRIX_MODULE_LDSCRIPT})

include_directories(${CMAKE_SOURCE_DIR}/include ${CMAKE_SOURCE_DIR}/modules/common/include
  ${CMAKE_SOURCE_DIR}/modules/common/include/freestanding)

# kestrix_add_module(name DEF file.def SOURCES ... [OUTPUT_DIR dir] [FILE_NAME n])
# A module file is <name>.bpd unless FILE_NAME says otherwise; it links the
# module C library of modules/common and nothing else.
function(kestrix_add_module name)
  cmake_parse_arguments(M "" "DEF;OUTPUT_DIR;FILE_NAME" "SOURCES" ${ARGN})
  if(NOT M_OUTPUT_DIR)
    set(M_OUTPUT_DIR ${KESTRIX_DRIVER_DIR})
  endif()
  if(NOT M_FILE_NAME)
    set(M_FILE_NAME ${name})
  endif()
  add_library(${name} MODULE ${M_SOURCES} ${CMAKE_CURRENT_SOURCE_DIR}/${M_DEF})
  target_compile_options(${name} PRIVATE ${KESTRIX_MODULE_CFLAGS})
  target_link_options(${name} PRIVATE ${KESTRIX_MODULE_LDFLAGS})
  target_link_libraries(${name} PRIVATE kxmodc)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".bpd" OUTPUT_NAME ${M_FILE_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIR}
    RUNTIME_OUTPUT_DIRECTORY ${M_OUTPUT_DIR}
    LINK_DEPENDS ${KESTRIX_MODULE_LDSCRIPT})
endfunction()

add_subdirectory(modules/common)
add_subdirectory(modules/accel)
add_subdirectory(platform/ref2d)
add_subdirectory(platform/graphics)
add_subdirectory(modules/ddc)
add_subdirectory(platform/ddc)
add_subdirectory(platform/config)
add_subdirectory(modules/pixbank)
add_subdirectory(tests/modules)
